/*
 * Opens, truncates and appends to the correction library's text log files. Each open lasts for one
 * message, and DBG_FILE_PTR closes the file when it leaves scope. Every writer gets its file from
 * DBG_OpenLogFile, so both a switch other than 1 and a failed open end in a silent return.
 */
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace NAMESPACE_CORR {

DBG_FILE_PTR DBG_OpenLogFile(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcMode) {
    if (ucEnableLogFile != 1) return nullptr;
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen gives an empty
    // handle and fclose is never called with null.
    return DBG_FILE_PTR(std::fopen(pcFileName, pcMode));
}

void DBG_ResetLogFile(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcFirstText) {
    DBG_FILE_PTR file = DBG_OpenLogFile(ucEnableLogFile, pcFileName, "wb");
    if (!file) return;
    std::fputs(pcFirstText, file.get());
}

void DBG_WriteLog(uint8_t ucEnableLogFile, const char* pcFileName, const char* pcFormat, ...) {
    DBG_FILE_PTR file = DBG_OpenLogFile(ucEnableLogFile, pcFileName, "ab");
    if (!file) return;
    va_list args;
    va_start(args, pcFormat);
    std::vfprintf(file.get(), pcFormat, args);
    va_end(args);
}

void DBG_WriteDynParasDump(uint8_t ucEnableLogFile, const char* pcFileName, const DBG_PARA_FIELD* pstFields,
                           size_t uiFieldsNum) {
    DBG_FILE_PTR file = DBG_OpenLogFile(ucEnableLogFile, pcFileName, "ab");
    if (!file) return;
    std::fputs("\n       DynamicParas:\n", file.get());
    for (size_t i = 0; i < uiFieldsNum; ++i) std::fprintf(file.get(), "%-39s%d\n", pstFields[i].pcName, pstFields[i].iValue);
}

void DBG_BuildDateYYMMDD(char pcOut[7]) {
    // From the compiler's "Mmm dd yyyy".
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // __DATE__ pads a one-digit day with a space, which becomes '0' at pcOut[4], so day " 7" is
    // written as "07". The month is the index of the matching three-letter name plus one; the
    // third name, for example, gives "03". If no name matches, the month stays 1.
    const char* date = __DATE__;
    int month = 1;
    for (int m = 0; m < 12; ++m) {
        if (std::strncmp(date, kMonths + 3 * m, 3) == 0) month = m + 1;
    }
    pcOut[0] = date[9];
    pcOut[1] = date[10];
    pcOut[2] = static_cast<char>('0' + month / 10);
    pcOut[3] = static_cast<char>('0' + month % 10);
    pcOut[4] = date[4] == ' ' ? '0' : date[4];
    pcOut[5] = date[5];
    pcOut[6] = '\0';
}

}  // namespace NAMESPACE_CORR
