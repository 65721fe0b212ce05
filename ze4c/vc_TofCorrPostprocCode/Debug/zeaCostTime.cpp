/*
 * Holds the clock used for stage timing and writes the cost-time files. The clock is a function
 * pointer kept in an atomic created on first use, so it can be swapped while other threads read
 * it; each reading calls whichever function is set at that moment. The run file is opened for
 * appending and is restarted once it reaches its byte limit.
 */
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

#include <atomic>
#include <chrono>

namespace NAMESPACE_CORR {
namespace {

double steadyNowMS() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<DBG_CLOCK_MS>& clockInUse() {
    // A function-local static is initialised once even when first calls come at the same time.
    // Relaxed ordering is enough because only the pointer itself is exchanged.
    static std::atomic<DBG_CLOCK_MS> clock{&steadyNowMS};
    return clock;
}

}  // namespace

double DBG_NowMS() { return clockInUse().load(std::memory_order_relaxed)(); }

DBG_CLOCK_MS DBG_SetClock(DBG_CLOCK_MS pfnClock) {
    return clockInUse().exchange(pfnClock != nullptr ? pfnClock : &steadyNowMS, std::memory_order_relaxed);
}

void DBG_WriteCostTimeLine(std::FILE* pFile, const char* pcLabel, float fThis, float fMean, float fMax, float fMin,
                           float fFrm1st) {
    std::fprintf(pFile, "%-48s%.4f ms  (mean- %.4f ms,  max- %.4f ms,  min- %.4f,  Frm1st- %.4f ms)\n", pcLabel, fThis,
                 fMean, fMax, fMin, fFrm1st);
}

void DBG_WriteDynConfigCostTimeFile(const char* pcFileName, const char* pcFunction, const DBG_CTIME_DYN& stTimes) {
    DBG_FILE_PTR file = DBG_OpenLogFile(1, pcFileName, "wb");
    if (!file) return;
    std::fprintf(file.get(),
                 "\nCalculating cost time of %s() ...\n\n"
                 "\n Total Cost Time:                 %.4f ms\n"
                 "------ Check Dynamic Parameters:    %.4f ms\n"
                 "------ Set Dynamic Parameters:      %.4f ms\n",
                 pcFunction, stTimes.fCostTimeMS_Total, stTimes.fCostTimeMS_PRE_CheckDynamicParas,
                 stTimes.fCostTimeMS_SetDynamicdParas);
}

DBG_FILE_PTR DBG_OpenRunCostTimeFile(const char* pcFileName) {
    DBG_FILE_PTR file(std::fopen(pcFileName, "ab"));
    if (!file) return file;
    // Append mode leaves the position at the start on some C libraries until the first
    // write: seek to the end to read the size.
    std::fseek(file.get(), 0, SEEK_END);
    // ftell returns -1 on failure, which is below the limit, so in that case the file is kept as
    // opened.
    const long lBytes = std::ftell(file.get());
    if (lBytes < DBG_RUN_COSTTIME_FILE_MAX_BYTES) return file;
    // Reopening with "wb" empties the file; the line written next records the size it had reached.
    file.reset(std::fopen(pcFileName, "wb"));
    if (file) std::fprintf(file.get(), "\nThis file has been reset after reaching %ld bytes !\n", lBytes);
    return file;
}

}  // namespace NAMESPACE_CORR
