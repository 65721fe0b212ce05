// Diagnostic log files of the correction library: plain-text files in the working
// directory, written only when the caller switches logging on for a call. Every writer
// takes the switch first and does nothing unless it is 1; a file that cannot be opened
// is skipped silently, so logging never changes a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace NAMESPACE_CORR {

struct DBG_FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
// A log file open for one message, closed when the message is written.
using DBG_FILE_PTR = std::unique_ptr<std::FILE, DBG_FileCloser>;

inline constexpr const char* DBG_INIT_LOG_FILE = "zealib_tofcorrection_init_log.txt";
inline constexpr const char* DBG_DYNCONFIG_LOG_FILE = "zealib_tofcorrection_dynconfig_log.txt";
inline constexpr const char* DBG_RUN_LOG_FILE = "zealib_tofcorrection_run_log.txt";
inline constexpr const char* DBG_RELEASE_LOG_FILE = "zealib_tofcorrection_release_log.txt";
inline constexpr const char* DBG_VERSION_FILE = "zealib_tofcorrection_version.txt";

// Phrases of the log texts, in the GBK code page the log files use.
inline constexpr const char* DBG_GBK_INIT_EXCEPTION = "\xb3\xf5\xca\xbc\xbb\xaf\xd2\xec\xb3\xa3\xa3\xa1";  // "initialisation abnormal!"
inline constexpr const char* DBG_GBK_DYNCONFIG_EXCEPTION =
    "\xb6\xaf\xcc\xac\xb2\xce\xca\xfd\xc5\xe4\xd6\xc3\xd2\xec\xb3\xa3\xa3\xa1";  // "dynamic configuration abnormal!"
inline constexpr const char* DBG_GBK_INVALID_INPUT = "\xca\xe4\xc8\xeb\xca\xfd\xbe\xdd\xce\xde\xd0\xa7";  // "input data invalid"
inline constexpr const char* DBG_GBK_PHASE_DIFF_FAIL =
    "\xcf\xe0\xce\xbb\xb2\xee\xcd\xbc\xbc\xc6\xcb\xe3\xca\xa7\xb0\xdc";  // "phase-difference image failed"
inline constexpr const char* DBG_GBK_CALC_DEPTH_FAIL = "\xc9\xee\xb6\xc8\xbc\xc6\xcb\xe3\xca\xa7\xb0\xdc";  // "depth calculation failed"
inline constexpr const char* DBG_GBK_INVALID_DYNPARA = "\xb6\xaf\xcc\xac\xb2\xce\xca\xfd\xce\xde\xd0\xa7";  // "dynamic parameter invalid"

inline constexpr const char* DBG_GBK_BP_CORRECT_FAIL =
    "\xbb\xb5\xb5\xe3\xd0\xa3\xd5\xfd\xca\xa7\xb0\xdc";  // "bad-pixel correction failed"
inline constexpr const char* DBG_GBK_CORRECT_FAIL = "\xd0\xa3\xd5\xfd\xca\xa7\xb0\xdc";  // "correction failed"

// Phrases of the confidence and point-cloud modules' failures (both libraries).
inline constexpr const char* DBG_GBK_INVALID_OUT_CONFIDENCE =
    "\xce\xde\xd0\xa7\xb5\xc4\xca\xe4\xb3\xf6\xd6\xc3\xd0\xc5\xb6\xc8\xcd\xbc\xd6\xb8\xd5\xeb";  // "invalid output confidence image pointer"
inline constexpr const char* DBG_GBK_INVALID_GLB_VARS =
    "\xce\xde\xd0\xa7\xb5\xc4\xc8\xab\xbe\xd6\xb1\xe4\xc1\xbf\xbd\xe1\xb9\xb9\xcc\xe5\xd6\xb8\xd5\xeb";  // "invalid global-variables record pointer"
inline constexpr const char* DBG_GBK_INVALID_MODULE_BUFFER =
    "\xce\xde\xd0\xa7\xb5\xc4\xc4\xa3\xbf\xe9\xc8\xab\xbe\xd6"
    "buffer";  // "invalid module global buffer"
inline constexpr const char* DBG_GBK_NO_PC_COOR_MAP =
    "\xce\xb4\xc9\xfa\xb3\xc9\xb5\xe3\xd4\xc6\xcd\xbc\xd7\xf8\xb1\xea\xd3\xb3\xc9\xe4\xb1\xed";  // "point-cloud coordinate map not created"

// Empties pcFileName and writes pcFirstText into it.
void DBG_ResetLogFile(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcFirstText);

// The library's build date as six digits YYMMDD (a one-digit day padded with 0).
void DBG_BuildDateYYMMDD(char pcOut[7]);

// Opens pcFileName for one message in the fopen mode pcMode ("ab" appends, "wb" empties);
// null when the switch is not 1 or the file cannot be opened.
DBG_FILE_PTR DBG_OpenLogFile(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcMode);

// One integer field of a parameter dump: its log name and value.
struct DBG_PARA_FIELD {
    const char* pcName;
    int iValue;
};

// Appends the dynamic parameters as received: "\n       DynamicParas:\n", then per field its
// name padded to 39 columns and its value.
void DBG_WriteDynParasDump(uint8_t ucEnableLogFile, const char* pcFileName, const DBG_PARA_FIELD* pstFields,
                           size_t uiFieldsNum);

// Appends printf-formatted text to pcFileName.
void DBG_WriteLog(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace NAMESPACE_CORR
