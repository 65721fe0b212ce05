/*
 * Writes the post-processing library's cost-time files, reusing the correction library's file
 * helpers and statistics. DBG_StartInitCostTimeFiles empties the init and run files, and
 * DBG_WriteInitCostTime then appends the init times, so they must be called in that order. During
 * a frame, steps write their times into the fields DBG_RunTime points at. DBG_FinishRunCostTime
 * then folds that record into the running statistics and appends the frame's block. Nothing is
 * measured or written unless the switch is exactly 1.
 */
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_PP.h"

#include <cstdio>

namespace NAMESPACE_PP {

using NAMESPACE_CORR::DBG_CostTimeLines;
using NAMESPACE_CORR::DBG_FILE_PTR;

// A pointer-to-member names the field, so one function serves every step:
// &DBG_CTIME_RUN::fCostTimeMS_RunGray yields that field's address inside stRun.stCostTimeRun. A
// null result tells the caller to skip the timing.
float* DBG_RunTime(DBG_GLB_BUFFER* pstDbg, float DBG_CTIME_RUN::*pfField) {
    if (pstDbg == nullptr || pstDbg->bEnableCalcCostTime != 1) return nullptr;
    return &(pstDbg->stRun.stCostTimeRun.*pfField);
}

// Both files are opened with "wb", so each is truncated and starts with its given text. When the
// switch is not 1, neither file is touched and older contents stay.
void DBG_StartInitCostTimeFiles(uint8_t ucEnableCostTime) {
    NAMESPACE_CORR::DBG_ResetLogFile(ucEnableCostTime, DBG_PP_INIT_COSTTIME_FILE,
                                     "\nCalculating cost time of zetppInit() ...\n\n");
    NAMESPACE_CORR::DBG_ResetLogFile(ucEnableCostTime, DBG_PP_RUN_COSTTIME_FILE,
                                     "\nThis file has been reset in zetppInit() !\n");
}

void DBG_WriteInitCostTime(uint8_t ucEnableCostTime, const DBG_CTIME_INIT* pstTimes) {
    // Opened in append mode so the times follow the first line written by
    // DBG_StartInitCostTimeFiles.
    DBG_FILE_PTR file = NAMESPACE_CORR::DBG_OpenLogFile(ucEnableCostTime, DBG_PP_INIT_COSTTIME_FILE, "ab");
    if (!file) return;
    // A null pstTimes still leaves a line in the file instead of a silent return.
    if (pstTimes == nullptr) {
        std::fputs("\nAbnormal: the inner char* pGlbBuffer_DBG = NULL\n", file.get());
        return;
    }
    std::fprintf(file.get(),
                 "\n Total Cost Time:                     %.4f ms\n"
                 "------ Allocate Global Buffer:          %.4f ms\n"
                 "------ Init Once - Total:               %.4f ms\n"
                 "       = InitOnce_SetGlbFixVars:        %.4f ms\n"
                 "       + InitOnce_ModuleArithInit:      %.4f ms\n",
                 pstTimes->fCostTimeMS_Total, pstTimes->fCostTimeMS_PRE_AllocateGlbBuffer,
                 pstTimes->fCostTimeMS_PRE_InitOnce, pstTimes->fCostTimeMS_InitOnce_SetGlbFixVars,
                 pstTimes->fCostTimeMS_InitOnce_ModuleArithInit);
}

void DBG_WriteDynConfigCostTime(const DBG_CTIME_DYN& stTimes) {
    // Passes this library's file name and function label to the shared writer, so both libraries'
    // dynamic-configuration files come from the same code.
    NAMESPACE_CORR::DBG_WriteDynConfigCostTimeFile(DBG_PP_DYNCONFIG_COSTTIME_FILE, "zetppSetDynamicConfig", stTimes);
}

namespace {

using R = DBG_CTIME_RUN;

// Prints one frame: a header carrying uiFrameCnt, then one line per step, grouped into totals and
// sub-modules. Each line passes its label and a lambda that chooses which field of R
// DBG_CostTimeLines takes from the statistics s.
void writeRunBlock(std::FILE* f, const DBG_GLB_BUFFER& d, uint32_t uiFrameCnt) {
    const NAMESPACE_CORR::DBG_RUN_STATISTICS<R>& s = d.stRun;
    // The library has no frame number of its own but its count of runs, so both lines
    // carry it.
    std::fprintf(f,
                 "\n--------------------------------------------- Frame: %d\n"
                 "uiFrameID         = %d\n"
                 "iCostTime_RunCnt  = %d\n"
                 "\nCalculating cost time of zetppRunPostProcess() ...\n\n",
                 static_cast<int>(uiFrameCnt), static_cast<int>(uiFrameCnt), static_cast<int>(s.uiCostTimeRunCnt));
    const DBG_CostTimeLines<R> lines(f, s);
    std::fputs("\n\n======================== Total Cost Time:\n", f);
    lines.line("Total Cost Time:", [](const R& t) { return t.fCostTimeMS_Total; });
    lines.line("------ PRE_InitEachFrame:", [](const R& t) { return t.fCostTimeMS_InitEachFrame; });
    lines.line("------ Run Depth Processing:", [](const R& t) { return t.fCostTimeMS_RunDepth; });
    lines.line("------ Run Gray Processing:", [](const R& t) { return t.fCostTimeMS_RunGray; });
    lines.line("------ Run Gray Mapping:", [](const R& t) { return t.fCostTimeMS_RunGrayMapping; });
    std::fputs("\n\n======================== Sub Modules Cost Time:\n", f);
    std::fputs("\n", f);
    lines.line("Depth Processing - Total Cost Time:", [](const R& t) { return t.fCostTimeMS_Depth_Total; });
    lines.line("------ InitImages:", [](const R& t) { return t.fCostTimeMS_Depth_InitImages; });
    lines.line("------ TDeNoise:", [](const R& t) { return t.fCostTimeMS_Depth_TDeNoise; });
    lines.line("------ RepairDepthOutliers:", [](const R& t) { return t.fCostTimeMS_Depth_RepairDepthOutliers; });
    lines.line("------ SDeNoise:", [](const R& t) { return t.fCostTimeMS_Depth_SDeNoise; });
    lines.line("------ CalcConfidence:", [](const R& t) { return t.fCostTimeMS_Depth_CalcConfidence; });
    lines.line("------ DistLimit:", [](const R& t) { return t.fCostTimeMS_Depth_DistLimit; });
    lines.line("------ CalcPointCloud:", [](const R& t) { return t.fCostTimeMS_Depth_CalcPointCloud; });
    lines.line("------ FreeMemory:", [](const R& t) { return t.fCostTimeMS_Depth_FreeMemory; });
    std::fputs("\n", f);
    lines.line("Gray Processing - Total Cost Time:", [](const R& t) { return t.fCostTimeMS_Gray_Total; });
    lines.line("------ InitImages:", [](const R& t) { return t.fCostTimeMS_Gray_InitImages; });
    lines.line("------ DeNoise:", [](const R& t) { return t.fCostTimeMS_Gray_DeNoise; });
    lines.line("------ FreeMemory:", [](const R& t) { return t.fCostTimeMS_Gray_FreeMemory; });
    std::fputs("\n", f);
    lines.line("Calculate Confidence - Total Cost Time:", [](const R& t) { return t.fCostTimeMS_CC_Total; });
    // The point-cloud line is written only for frames in which that module ran and was timed, so
    // blocks of different frames can differ in length.
    if (d.bEnableCostTime_CPC == 1) {
        std::fputs("\n", f);
        lines.line("Calculate Point Cloud - Total Cost Time:", [](const R& t) { return t.fCostTimeMS_CPC_Total; });
    }
}

}  // namespace

void DBG_FinishRunCostTime(DBG_GLB_BUFFER& stDbg, uint32_t uiFrameCnt) {
    if (stDbg.bEnableCalcCostTime != 1) return;
    // The statistics are updated before the file is opened, so a file that cannot be opened still
    // leaves this frame counted.
    NAMESPACE_CORR::DBG_UpdateRunStatistics(stDbg.stRun);
    DBG_FILE_PTR file = NAMESPACE_CORR::DBG_OpenRunCostTimeFile(DBG_PP_RUN_COSTTIME_FILE);
    if (file) writeRunBlock(file.get(), stDbg, uiFrameCnt);
}

}  // namespace NAMESPACE_PP
