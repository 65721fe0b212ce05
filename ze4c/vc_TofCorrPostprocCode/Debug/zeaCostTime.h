// Stage timing of both algorithm libraries: the clock, the running statistics over the
// frames, the statistics lines of the cost-time files and the bounded run cost-time file.
// Nothing here reads the clock or touches a file unless the caller's switch is 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_CORR {

// Milliseconds since an arbitrary start. The default reads a monotonic clock: a stage
// time from the time of day turns negative or huge when the system clock is set.
using DBG_CLOCK_MS = double (*)();
double DBG_NowMS();

// Replaces the clock for every later measurement and returns the one in use; null
// restores the default. Tests use it to make the cost-time files deterministic.
DBG_CLOCK_MS DBG_SetClock(DBG_CLOCK_MS pfnClock);

// A stage's start, and its milliseconds at the end; both are 0 without reading the clock
// when timing is off.
inline double DBG_StartMS(BBOOL bEnable) { return bEnable == 1 ? DBG_NowMS() : 0.0; }
inline float DBG_StopMS(BBOOL bEnable, double dStartMS) {
    return bEnable == 1 ? static_cast<float>(DBG_NowMS() - dStartMS) : 0.0f;
}

// Adds the time of the scope it lives in to *pfMS (a stage that runs twice in a frame
// counts both); a null pfMS (timing off) reads no clock.
class DBG_ScopeTimer {
public:
    explicit DBG_ScopeTimer(float* pfMS) : pfMS_(pfMS), dStartMS_(pfMS != nullptr ? DBG_NowMS() : 0.0) {}
    ~DBG_ScopeTimer() { stop(); }
    // Adds the time so far and stops timing.
    void stop() {
        if (pfMS_ != nullptr) *pfMS_ += static_cast<float>(DBG_NowMS() - dStartMS_);
        pfMS_ = nullptr;
    }
    DBG_ScopeTimer(const DBG_ScopeTimer&) = delete;
    DBG_ScopeTimer& operator=(const DBG_ScopeTimer&) = delete;

private:
    float* pfMS_;
    double dStartMS_;
};

// Milliseconds of a dynamic configuration's steps (zetcorrSetDynamicConfig and
// zetppSetDynamicConfig time the same three).
typedef struct Debug_CostTimesInfo_DynamicConfig {
    float fCostTimeMS_Total = 0;
    float fCostTimeMS_PRE_CheckDynamicParas = 0;
    float fCostTimeMS_SetDynamicdParas = 0;
} DBG_CTIME_DYN;

// Empties pcFileName and writes the times of the dynamic configuration pcFunction.
void DBG_WriteDynConfigCostTimeFile(const char* pcFileName, const char* pcFunction, const DBG_CTIME_DYN& stTimes);

// Frames that enter the run statistics; later frames are still written with the frozen
// statistics.
inline constexpr uint32_t DBG_MAX_COSTTIME_RUN_CNT = 10000;

// The run cost-time files are bounded: before a frame's block is appended to a file that
// has reached this size, the file is emptied and restarted with a line saying so. Without
// the bound a long stream fills the disk (a block is a few kilobytes per frame, and only
// an init with cost time empties the file otherwise). 4 MiB keeps well over a thousand
// frames of history.
inline constexpr long DBG_RUN_COSTTIME_FILE_MAX_BYTES = 4L * 1024 * 1024;

enum DBG_CALC_TYPE { DBG_CALC_TYPE_MIN = 1, DBG_CALC_TYPE_MAX = 2, DBG_CALC_TYPE_ADD = 3 };

// A timing record is a plain struct of float milliseconds only, so the statistics can go
// field by field over its values.
template <class Times>
inline constexpr bool DBG_IS_TIMES_RECORD =
    std::is_trivially_copyable_v<Times> && sizeof(Times) % sizeof(float) == 0;

// acc := min, max or sum of acc and cur, field by field.
template <class Times>
void DBG_CalcRunCostTime(Times& acc, const Times& cur, DBG_CALC_TYPE eType) {
    static_assert(DBG_IS_TIMES_RECORD<Times>);
    constexpr size_t n = sizeof(Times) / sizeof(float);
    float a[n];
    float c[n];
    std::memcpy(a, &acc, sizeof(Times));
    std::memcpy(c, &cur, sizeof(Times));
    for (size_t i = 0; i < n; ++i) {
        if (eType == DBG_CALC_TYPE_MIN) a[i] = c[i] < a[i] ? c[i] : a[i];
        if (eType == DBG_CALC_TYPE_MAX) a[i] = c[i] > a[i] ? c[i] : a[i];
        if (eType == DBG_CALC_TYPE_ADD) a[i] += c[i];
    }
    std::memcpy(&acc, a, sizeof(Times));
}

// sum / count field by field; zeros when nothing was counted.
template <class Times>
Times DBG_CalcRunCostTimeMean(const Times& sum, uint32_t uiCount) {
    static_assert(DBG_IS_TIMES_RECORD<Times>);
    constexpr size_t n = sizeof(Times) / sizeof(float);
    float s[n];
    std::memcpy(s, &sum, sizeof(Times));
    for (size_t i = 0; i < n; ++i) s[i] = uiCount == 0 ? 0.0f : s[i] / static_cast<float>(uiCount);
    Times mean;
    std::memcpy(&mean, s, sizeof(Times));
    return mean;
}

// The run statistics of a handle: this frame's record and, over the first
// DBG_MAX_COSTTIME_RUN_CNT frames, the first frame's, the smallest, the largest and the sum.
template <class Times>
struct DBG_RUN_STATISTICS {
    Times stCostTimeRun{};
    uint32_t uiCostTimeRunCnt = 0;
    Times stCostTimeRun_Frm1st{};
    Times stCostTimeRun_Min{};
    Times stCostTimeRun_Max{};
    Times stCostTimeRun_Sum{};
};

// Adds this frame's record to the statistics, unless the count has reached its limit.
template <class Times>
void DBG_UpdateRunStatistics(DBG_RUN_STATISTICS<Times>& s) {
    if (s.uiCostTimeRunCnt >= DBG_MAX_COSTTIME_RUN_CNT) return;
    ++s.uiCostTimeRunCnt;
    if (s.uiCostTimeRunCnt == 1) {
        s.stCostTimeRun_Frm1st = s.stCostTimeRun;
        s.stCostTimeRun_Min = s.stCostTimeRun;
        s.stCostTimeRun_Max = s.stCostTimeRun;
        s.stCostTimeRun_Sum = Times{};
    }
    DBG_CalcRunCostTime(s.stCostTimeRun_Min, s.stCostTimeRun, DBG_CALC_TYPE_MIN);
    DBG_CalcRunCostTime(s.stCostTimeRun_Max, s.stCostTimeRun, DBG_CALC_TYPE_MAX);
    DBG_CalcRunCostTime(s.stCostTimeRun_Sum, s.stCostTimeRun, DBG_CALC_TYPE_ADD);
}

// Writes one statistics line: the label padded to 48 columns, then this frame, mean,
// maximum, minimum and first frame.
void DBG_WriteCostTimeLine(std::FILE* pFile, const char* pcLabel, float fThis, float fMean, float fMax, float fMin,
                           float fFrm1st);

// The five records one statistics line reads from.
template <class Times>
class DBG_CostTimeLines {
public:
    DBG_CostTimeLines(std::FILE* pFile, const DBG_RUN_STATISTICS<Times>& s)
        : pFile_(pFile), s_(s), mean_(DBG_CalcRunCostTimeMean(s.stCostTimeRun_Sum, s.uiCostTimeRunCnt)) {}

    // field(record) selects the value of one stage in a record.
    template <class Field>
    void line(const char* pcLabel, Field field) const {
        DBG_WriteCostTimeLine(pFile_, pcLabel, field(s_.stCostTimeRun), field(mean_), field(s_.stCostTimeRun_Max),
                              field(s_.stCostTimeRun_Min), field(s_.stCostTimeRun_Frm1st));
    }

private:
    std::FILE* pFile_;
    const DBG_RUN_STATISTICS<Times>& s_;
    Times mean_;
};

// Opens a run cost-time file for appending one frame's block; a file that has reached
// DBG_RUN_COSTTIME_FILE_MAX_BYTES is emptied first and starts with
// "\nThis file has been reset after reaching %ld bytes !\n". Null when it cannot be opened.
DBG_FILE_PTR DBG_OpenRunCostTimeFile(const char* pcFileName);

}  // namespace NAMESPACE_CORR
