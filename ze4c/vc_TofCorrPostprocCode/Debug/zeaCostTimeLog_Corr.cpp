/*
 * Connects the correction library's run to the cost-time statistics and files. Every entry point
 * reaches the debug variables through DBG_CostTimeVars. It yields null unless the debug buffer,
 * its fixed variables and the cost-time switch (== 1) are all present, so with timing off no field
 * is touched. A frame begins with DBG_StartRunCostTime, which zeroes the record and the stage
 * switches. During the frame, DBG_RunTime hands out field pointers for timing and DBG_MarkRunStage
 * records which optional stages ran. DBG_FinishRunCostTime then folds the record into the
 * statistics and appends a block to the run file.
 */
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"

#include <cstdio>

#include "vc_TofCorrPostprocCode/Common/zeaUsecase_Corr.h"

namespace NAMESPACE_CORR {

DBG_GLBVAR_DYN* DBG_CostTimeVars(GLB_BUFFERS& stGlb) {
    const DBG_GLB_BUFFERS* dbg = stGlb.pGlbBuffer_DBG.get();
    // pstGlbVarsDyn may itself be null; every caller treats null as timing off.
    if (dbg == nullptr || !dbg->pstGlbVars || dbg->pstGlbVars->bEnableCalcCostTime != 1) return nullptr;
    return dbg->pstGlbVarsDyn.get();
}

float* DBG_RunTime(GLB_BUFFERS& stGlb, float DBG_CTIME_RUN::*pfField) {
    DBG_GLBVAR_DYN* d = DBG_CostTimeVars(stGlb);
    // A null result matches DBG_ScopeTimer's "timing off": no clock is read and nothing is added.
    return d != nullptr ? &(d->stRun.stCostTimeRun.*pfField) : nullptr;
}

float* DBG_RunTime(GLB_BUFFERS& stGlb, float (DBG_CTIME_RUN::*pfField)[4], int iSlot) {
    DBG_GLBVAR_DYN* d = DBG_CostTimeVars(stGlb);
    // The per-frequency arrays hold four entries; slots outside 0 ... 3 get null rather than an
    // out-of-range address.
    if (d == nullptr || iSlot < 0 || iSlot > 3) return nullptr;
    return &(d->stRun.stCostTimeRun.*pfField)[iSlot];
}

void DBG_MarkRunStage(GLB_BUFFERS& stGlb, BBOOL DBG_CTIME_RUN_ON::*pbSwitch) {
    DBG_GLBVAR_DYN* d = DBG_CostTimeVars(stGlb);
    // Only a marked stage gets its line in this frame's block.
    if (d != nullptr) d->stRunOn.*pbSwitch = 1;
}

void DBG_StartInitCostTimeFiles(uint8_t ucEnableCostTime) {
    // Both files are restarted at initialisation, so a run file never mixes the blocks of two
    // inits.
    DBG_ResetLogFile(ucEnableCostTime, DBG_INIT_COSTTIME_FILE, "\nCalculating cost time of zetcorrInit() ...\n\n");
    DBG_ResetLogFile(ucEnableCostTime, DBG_RUN_COSTTIME_FILE, "\nThis file has been reset in zetcorrInit() !\n");
}

void DBG_WriteInitCostTime(uint8_t ucEnableCostTime, const DBG_CTIME_INIT* pstTimes) {
    DBG_FILE_PTR file = DBG_OpenLogFile(ucEnableCostTime, DBG_INIT_COSTTIME_FILE, "ab");
    if (!file) return;
    // Cost time is on but no timing record exists, so the file says so instead of listing times.
    if (pstTimes == nullptr) {
        std::fputs("\nAbnormal: the inner char* pGlbBuffer_DBG = NULL\n", file.get());
        return;
    }
    const DBG_CTIME_INIT& t = *pstTimes;
    std::fprintf(file.get(),
                 "\n Total Cost Time:                             %.4f ms\n"
                 "------ Check Fixed Parameters:                  %.4f ms\n"
                 "------ Allocate Global Buffer:                  %.4f ms\n"
                 "------ Init Once - Total:                       %.4f ms\n"
                 "       = InitOnce_AllocateFixBuffers:           %.4f ms\n"
                 "       + InitOnce_SetGlbFixVars:                %.4f ms\n"
                 "       + InitOnce_LoadCaliParas:                %.4f ms\n"
                 "       + InitOnce_ModuleArithInit:              %.4f ms\n"
                 "       + InitOnce_AllocateDynBuffers:           %.4f ms\n"
                 "       + InitOnce_InitModuleArithAndPreCalc:    %.4f ms\n",
                 t.fCostTimeMS_Total, t.fCostTimeMS_PRE_CheckFixedParas, t.fCostTimeMS_PRE_AllocateGlbBuffer,
                 t.fCostTimeMS_PRE_InitOnce, t.fCostTimeMS_InitOnce_AllocateFixBuffers,
                 t.fCostTimeMS_InitOnce_SetGlbFixVars, t.fCostTimeMS_InitOnce_LoadCaliParas,
                 t.fCostTimeMS_InitOnce_SetModuleArithInit, t.fCostTimeMS_InitOnce_AllocateDynBuffers,
                 t.fCostTimeMS_InitOnce_InitModuleArithAndPreCalc);
}

void DBG_WriteDynConfigCostTime(const DBG_CTIME_DYN& stTimes) {
    DBG_WriteDynConfigCostTimeFile(DBG_DYNCONFIG_COSTTIME_FILE, "zetcorrSetDynamicConfig", stTimes);
}

void DBG_StartRunCostTime(GLB_BUFFERS& stGlb) {
    DBG_GLBVAR_DYN* d = DBG_CostTimeVars(stGlb);
    if (d == nullptr) return;
    // Timers add to these fields, so the record must be zeroed at the start of every frame or the
    // times pile up across frames. The switches are cleared so that only stages run this frame get
    // printed.
    d->stRun.stCostTimeRun = DBG_CTIME_RUN{};
    d->stRunOn = DBG_CTIME_RUN_ON{};
}

namespace {

void writeRunBlock(std::FILE* f, const GLB_FIX_VARS& fix, const DBG_GLBVAR_DYN& d) {
    const DBG_RUN_STATISTICS<DBG_CTIME_RUN>& s = d.stRun;
    const DBG_CTIME_RUN_ON& on = d.stRunOn;
    std::fprintf(f,
                 "\n--------------------------------------------- Frame: %d\n"
                 "uiFrameID         = %d\n"
                 "iCostTime_RunCnt  = %d\n"
                 "\nCalculating cost time of zetcorrRunCorrection() ...\n\n"
                 "eUsecaseID        = %s\n",
                 static_cast<int>(fix.uiArithFrmCnt), static_cast<int>(fix.uiFrameID),
                 static_cast<int>(s.uiCostTimeRunCnt), UC_GetUsecaseName(fix.eUsecaseID));
    const DBG_CostTimeLines<DBG_CTIME_RUN> lines(f, s);
    std::fputs("\n\n======================== Total Cost Time:\n", f);
    lines.line("Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_Total; });
    lines.line("------ PRE_InitEachFrame:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_InitEachFrame; });
    lines.line("------ Run Work Mode Processing:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_RunWorkMode; });
    if (on.bEnableCostTime_AE == 1) {
        lines.line("------ Run Auto Exposure Processing:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_AE; });
    }
    if (on.bEnableCostTime_REG == 1) {
        lines.line("------ Run Registration Processing:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_REG; });
    }
    std::fputs("\n\n======================== Sub Modules Cost Time:\n", f);
    char label[64];
    // The frequency count is capped at 4, the size of the per-frequency arrays.
    for (int i = 0; i < on.iFreqsNum && i < 4; ++i) {
        std::fputs("\n", f);
        // label is reused for each line, which is safe because line writes it at once, before the
        // next snprintf overwrites it.
        std::snprintf(label, sizeof(label), "F%d Phase Diff Process - Total Cost Time:", i + 1);
        lines.line(label, [i](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_PhaseDiffProcess[i]; });
        std::snprintf(label, sizeof(label), "F%d Pipeline - Total Cost Time:", i + 1);
        lines.line(label, [i](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_Pipeline[i]; });
        std::snprintf(label, sizeof(label), "F%d CalcDepthAndAmp - Total Cost Time:", i + 1);
        lines.line(label, [i](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_CalcDepthAndAmp[i]; });
        if (on.bEnableCostTime_DepthCorr[i] == 1) {
            std::snprintf(label, sizeof(label), "F%d Depth Correction - Total Cost Time:", i + 1);
            lines.line(label, [i](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_DepthCorrection[i]; });
        }
    }
    std::fputs("\n", f);
    if (on.bEnableCostTime_CorrectAmp == 1) {
        lines.line("Amplitude Correction - Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_CorrectAmp; });
    }
    if (on.bEnableCostTime_CorrectFlag == 1) {
        lines.line("Flag Correction - Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_CorrectFlag; });
    }
    if (on.bEnableCostTime_SDA == 1) {
        lines.line("Single Frequency DeAliasing - Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_SDA; });
    }
    if (on.bEnableCostTime_MFF == 1) {
        lines.line("Multi Frequency Fusion:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_MFF; });
    }
    // The confidence line has no switch and is always written.
    lines.line("Calculate Confidence - Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_CC_Total; });
    if (on.bEnableCostTime_CPC == 1) {
        lines.line("Calculate Point Cloud - Total Cost Time:", [](const DBG_CTIME_RUN& t) { return t.fCostTimeMS_CPC_Total; });
    }
}

}  // namespace

void DBG_FinishRunCostTime(GLB_BUFFERS& stGlb) {
    const DBG_GLB_BUFFERS* dbg = stGlb.pGlbBuffer_DBG.get();
    if (dbg == nullptr || !dbg->pstGlbVars || dbg->pstGlbVars->bEnableCalcCostTime != 1) return;
    // Cost time is on but its dynamic variables are missing, so an error line goes to the run file
    // instead of a block.
    if (!dbg->pstGlbVarsDyn) {
        DBG_WriteLog(1, DBG_RUN_COSTTIME_FILE, "\nError: pstDBGGlbVarsDyn == NULL!\n");
        return;
    }
    DBG_GLBVAR_DYN& d = *dbg->pstGlbVarsDyn;
    // The statistics are updated before writing, so this frame already counts in the mean, min and
    // max shown. After 10000 frames they stay frozen.
    DBG_UpdateRunStatistics(d.stRun);
    DBG_FILE_PTR file = DBG_OpenRunCostTimeFile(DBG_RUN_COSTTIME_FILE);
    // When the file cannot be opened the block is skipped silently, but the statistics have still
    // been updated.
    if (file) writeRunBlock(file.get(), *stGlb.pstGlbFixVars, d);
}

}  // namespace NAMESPACE_CORR
