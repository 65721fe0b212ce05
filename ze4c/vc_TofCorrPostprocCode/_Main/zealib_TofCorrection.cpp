/*
 * Implements the library's exported C entry points around one heap handle. zetcorrInit checks the
 * fixed parameters, then builds the handle step by step: the handle itself, its fixed variables,
 * the module blocks, the calibration, the dynamic buffers and the frame model.
 * zetcorrSetDynamicConfig and zetcorrRunCorrection check both mask pointers, zero the masks and
 * validate the handle before handing off to the MAINC_ routines. zetcorrRelease frees only memory
 * that GLB_HasOwnAddress accepts. The use-case queries need no handle and read
 * UC_GetUsecaseLayout. Init step durations go through scoped timers whose target is null when cost
 * time is off.
 */
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaUsecase_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCaliParas_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFixParas_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMain_TofCorrection.h"

using namespace NAMESPACE_CORR;

namespace {

// The %s takes the six-character build date from DBG_BuildDateYYMMDD. snprintf cuts the whole text
// to CORR_VERSION_TEXT_BYTES including its terminator.
constexpr const char* kVersionFormat = "zealib_TofCorrection_V2.0.7.2_%s";

// Binary megabytes: 1048576 bytes gives 1.0000 and 524288 gives 0.5000 with the %.4f format.
double toMB(uint32_t bytes) { return bytes / 1024.0 / 1024.0; }

// Called at the end of init and after every dynamic configuration, so the logged dynamic total
// includes bytes added since init, such as the phase-difference buffers.
void logBufferTotals(const GLB_BUFFERS& g, uint8_t ucLog, const char* pcFile) {
    DBG_WriteLog(ucLog, pcFile,
                 "------ Fixed GlbBufferBytes:    %u Bytes (%.4f MB)\n"
                 "------ Dynamic GlbBufferBytes:  %u Bytes (%.4f MB)\n",
                 g.uiFixBufferBytes, toMB(g.uiFixBufferBytes), g.uiDynBufferBytes, toMB(g.uiDynBufferBytes));
}

// Only called once createHandle has returned a handle, and that happens only after pstGlbFixVars
// was allocated and filled, so the dereference has a target.
void logFrameStructure(const GLB_FIX_VARS& v, uint8_t ucLog) {
    DBG_WriteLog(ucLog, DBG_INIT_LOG_FILE,
                 "\nFrame structure:\n"
                 "------ ucInSubFrmsNum:      %d\n"
                 "------ ucModFreqsNum:       %d\n"
                 "------ ucDepthPhaseNum:     %d\n"
                 "------ cIn1stPhaseId:       F1- %02d, F2- %02d, F3- %02d, F4- %02d\n"
                 "------ cIn1stBgPhaseId:     F1- %02d, F2- %02d, F3- %02d, F4- %02d\n"
                 "------ cInGrayId:           %02d\n"
                 "------ cInBgId:             %02d, %02d\n"
                 "------ eArithWorkMode:      %d\n",
                 v.ucInSubFrmsNum, v.ucModFreqsNum, v.ucDepthPhaseNum, v.cIn1stPhaseId[0], v.cIn1stPhaseId[1],
                 v.cIn1stPhaseId[2], v.cIn1stPhaseId[3], v.cIn1stBgPhaseId[0], v.cIn1stBgPhaseId[1],
                 v.cIn1stBgPhaseId[2], v.cIn1stBgPhaseId[3], v.cInGrayId, v.cInBgId[0], v.cInBgId[1],
                 v.eArithWorkMode);
}

// Each null pointer is logged on its own, so both can show in one log. On false the callers return
// without touching either mask, because there is nowhere to write.
bool flagPointersGiven(uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucLog, const char* pcFile) {
    if (puiSuccFlag == nullptr) {
        DBG_WriteLog(ucLog, pcFile, "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
    }
    if (puiAbnormalFlag == nullptr) {
        DBG_WriteLog(ucLog, pcFile, "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n");
    }
    return puiSuccFlag != nullptr && puiAbnormalFlag != nullptr;
}

// Where an init step is timed; null (nothing timed) without the cost-time switch.
float* initTime(DBG_CTIME_INIT* pstTimes, float DBG_CTIME_INIT::*pfField) {
    // The pointer-to-member picks which float of the times record gets the duration, e.g.
    // &DBG_CTIME_INIT::fCostTimeMS_PRE_InitOnce.
    return pstTimes != nullptr ? &(pstTimes->*pfField) : nullptr;
}

// The output and working images, and the phase-difference buffers, which are in use from
// init until the dynamic parameters say otherwise. False (and the bit set) when one fails.
bool allocateDynBuffers(GLB_BUFFERS& g, uint32_t* puiSucc, uint8_t ucLog) {
    constexpr const char* kLog = DBG_INIT_LOG_FILE;
    if (!GLB_AllocateImageBuffers(g)) {
        *puiSucc |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        DBG_WriteLog(ucLog, kLog, "    ------ output or working image buffers malloc failed\n");
        return false;
    }
    // These buffers are sized by input width and frequency count. With zero modulation frequencies
    // none are allocated and uiDynBufferBytes is left as it is.
    if (g.pstGlbFixVars->ucModFreqsNum > 0) {
        try {
            const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
            // The returned byte count is added to what uiDynBufferBytes already holds rather than
            // replacing it.
            g.uiDynBufferBytes += PDP_AllocateDynGlbBuffers(*g.pGlbBuffer_PDP, fix.usInImgWidth, fix.ucModFreqsNum);
        } catch (const std::bad_alloc&) {
            *puiSucc |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
            DBG_WriteLog(ucLog, kLog, "    ------ phase-difference working buffers malloc failed\n");
            // The image buffers from the first step stay in the handle. createHandle still returns
            // that handle, with the allocation bit set.
            return false;
        }
    }
    return true;
}

// Steps of zetcorrInit after the parameter checks; null when the handle cannot be made.
// With pstTimes (cost time on) every step's milliseconds go there.
std::unique_ptr<GLB_BUFFERS> createHandle(CORR_FIXPARA& p, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog,
                                          DBG_CTIME_INIT* pstTimes) {
    constexpr const char* kLog = DBG_INIT_LOG_FILE;
    std::unique_ptr<GLB_BUFFERS> g;
    try {
        // This timer covers only the allocation of the handle itself and stops when the try block
        // ends.
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_PRE_AllocateGlbBuffer));
        g = std::make_unique<GLB_BUFFERS>();
    } catch (const std::bad_alloc&) {
        *puiSucc |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        DBG_WriteLog(ucLog, kLog, "    ------ CORR_GLBBUFFER* pstOuterGlbBuffers malloc failed\n");
        return nullptr;
    }
    // The handle records its own address. zetcorrRelease tests it through GLB_HasOwnAddress before
    // freeing and clears it just before the memory goes.
    g->pGlbBufferAddress = g.get();
    // The count logged here is the constant 8; it is not queried from the platform.
    DBG_WriteLog(ucLog, kLog, "\nCurrent platform support SIMD, SIMD_UINT16_STEP is %d \n", 8);
    // The count the per-pixel passes use (half the processors unless set otherwise).
    DBG_WriteLog(ucLog, kLog, "\nCurrent thread count is %d \n", THR_GetThreadCount());

    // This timer lives until createHandle returns, so fCostTimeMS_PRE_InitOnce spans every later
    // step, including any early return.
    DBG_ScopeTimer initOnceTimer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_PRE_InitOnce));
    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_InitOnce_SetGlbFixVars));
        try {
            g->pstGlbFixVars = std::make_unique<GLB_FIX_VARS>();
        } catch (const std::bad_alloc&) {
            *puiSucc |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
            DBG_WriteLog(ucLog, kLog, "    ------ Global_Variables_Fixed* pstGlbFixVars malloc failed\n");
            return nullptr;
        }
        // Only the handle and the fixed variables are counted as fixed bytes at this point.
        g->uiFixBufferBytes = sizeof(GLB_BUFFERS) + sizeof(GLB_FIX_VARS);
        // Bits found while deriving the frame layout are ORed into the success mask, e.g.
        // CORR_INTI_FAIL_INVALID_WORKMODE for a use case without a work mode.
        MAINC_SetGlbFixVars(p, *g->pstGlbFixVars, puiSucc);
    }
    // Only the work-mode bit gets a detailed message here.
    if ((*puiSucc & CORR_INTI_FAIL_INVALID_WORKMODE) != 0) {
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_INTI_FAIL_INVALID_WORKMODE:\n"
                     "    ------ zetcorrInit() -> CORR_FIXPARA* pstFixParas -> eUsecaseID: = %d\n"
                     "           has no work mode\n",
                     static_cast<int>(p.eUsecaseID));
    }
    // Any success bit stops init. Returning null lets the unique_ptr free the handle and its fixed
    // variables.
    if (*puiSucc != 0) return nullptr;

    bool bModuleBlocks = false;
    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_InitOnce_AllocateFixBuffers));
        bModuleBlocks = GLB_AllocateModuleBlocks(*g);
        // The cost-time variables hang off the debug module block, so they are tried only after
        // the module blocks exist, and only when cost time is on.
        if (bModuleBlocks && pstTimes != nullptr) {
            try {
                g->pGlbBuffer_DBG->pstGlbVarsDyn = std::make_unique<DBG_GLBVAR_DYN>();
            } catch (const std::bad_alloc&) {
                // The handle works without its cost-time variables; the files say so.
            }
        }
    }
    if (!bModuleBlocks) {
        *puiSucc |= CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        DBG_WriteLog(ucLog, kLog, "    ------ the output-data block or a module block malloc failed\n");
        return nullptr;
    }
    // Stage times are measured for the handle's whole life when asked for at init.
    g->pGlbBuffer_DBG->pstGlbVars->bEnableCalcCostTime = pstTimes != nullptr ? 1 : 0;

    // A blob that cannot be used leaves every calibration-based correction off; the caller
    // learns it from the abnormal mask as well as from the log.
    bool bCaliLoaded = false;
    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_InitOnce_LoadCaliParas));
        // A failed load does not stop init: the handle is still built, and only the abnormal bit
        // below records it.
        bCaliLoaded = CALI_LoadCaliParas(*g, p, ucLog);
    }
    if (!bCaliLoaded) *puiAbnormal |= CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER;

    bool bDynBuffers = false;
    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_InitOnce_AllocateDynBuffers));
        bDynBuffers = allocateDynBuffers(*g, puiSucc, ucLog);
    }
    // Without dynamic buffers the frame model is skipped. The handle goes back with
    // CORR_INIT_FAIL_GLB_BUFFER_ALLOCATE set, and the header says such a handle must be released.
    if (!bDynBuffers) return g;
    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_InitOnce_InitModuleArithAndPreCalc));
        // Bits this step sets in either mask are left for zetcorrInit to report; the handle is
        // returned in any case.
        PRE_InitFrameModel(*g, puiSucc, puiAbnormal, ucLog);
    }
    return g;
}

}  // namespace

extern "C" {

ZE4C_EXPORT void* zetcorrInit(CORR_FIXPARA* pstFixParas, uint32_t* puiInitSuccFlag, uint32_t* puiInitAbnormalFlag,
                              uint8_t ucEnableLogFile, uint8_t ucEnableCostTimeLogFile) {
    constexpr const char* kLog = DBG_INIT_LOG_FILE;
    const uint8_t ucLog = ucEnableLogFile;
    // Only 1 enables cost time; any other value, e.g. 2, acts as 0.
    const uint8_t ucCostTime = ucEnableCostTimeLogFile == 1 ? 1 : 0;
    // Timing starts before any check, so the total includes the parameter logging and checks.
    const double dStartMS = DBG_StartMS(ucCostTime);
    DBG_ResetLogFile(ucLog, kLog, "\nTof correction algorithm is initializing ...\n\n");
    if (!flagPointersGiven(puiInitSuccFlag, puiInitAbnormalFlag, ucLog, kLog)) {
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization failure!\n");
        return nullptr;
    }
    *puiInitSuccFlag = 0;
    *puiInitAbnormalFlag = 0;
    DBG_StartInitCostTimeFiles(ucCostTime);
    DBG_CTIME_INIT stTimes;
    // With a null record, every initTime call yields null and no init step is timed.
    DBG_CTIME_INIT* pstTimes = ucCostTime == 1 ? &stTimes : nullptr;

    {
        DBG_ScopeTimer timer(initTime(pstTimes, &DBG_CTIME_INIT::fCostTimeMS_PRE_CheckFixedParas));
        // The fields are logged only when there is a structure to log. The check itself receives
        // the pointer, null included. createHandle dereferences it only when the check left the
        // success mask at zero.
        if (pstFixParas != nullptr) MAINC_LogFixedParas(*pstFixParas, ucLog);
        MAINC_CheckFixedParas(pstFixParas, puiInitSuccFlag, puiInitAbnormalFlag, ucLog);
    }
    if (*puiInitSuccFlag != 0) {
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization failure!\n");
        // A null record means the cost-time file gets no per-step init times.
        DBG_WriteInitCostTime(ucCostTime, nullptr);
        return nullptr;
    }
    if (*puiInitAbnormalFlag != 0) {
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization exception! %s\n", DBG_GBK_INIT_EXCEPTION);
    }

    // The structure is passed non-const because, per the header, invalid fields are corrected in
    // the caller's own CORR_FIXPARA.
    std::unique_ptr<GLB_BUFFERS> g = createHandle(*pstFixParas, puiInitSuccFlag, puiInitAbnormalFlag, ucLog, pstTimes);
    if (!g) {
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization failure!\n");
        DBG_WriteInitCostTime(ucCostTime, nullptr);
        return nullptr;
    }
    logFrameStructure(*g->pstGlbFixVars, ucLog);
    DBG_WriteLog(ucLog, kLog, "\nGlobal buffers has already allocated successfully! \n");
    logBufferTotals(*g, ucLog, kLog);
    // A handle can arrive here with success bits, e.g. after failed dynamic buffers. It is still
    // returned below, and the caller must release it.
    if (*puiInitSuccFlag != 0) {
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization failure!\n");
    } else {
        if (*puiInitAbnormalFlag != 0) {
            DBG_WriteLog(ucLog, kLog, "\n\nInitialization exception! %s\n", DBG_GBK_INIT_EXCEPTION);
        }
        DBG_WriteLog(ucLog, kLog, "\n\nInitialization successfully!\n");
    }
    stTimes.fCostTimeMS_Total = DBG_StopMS(ucCostTime, dStartMS);
    DBG_GLBVAR_DYN* pstCostVars = DBG_CostTimeVars(*g);
    // The times are stored in the handle only when its cost-time variables exist. Only then does
    // DBG_WriteInitCostTime get the record.
    if (pstCostVars != nullptr) pstCostVars->stCostTimeInit = stTimes;
    DBG_WriteInitCostTime(ucCostTime, pstCostVars != nullptr ? &stTimes : nullptr);
    // Ownership passes to the caller; only zetcorrRelease frees the handle.
    return g.release();
}

ZE4C_EXPORT void zetcorrSetDynamicConfig(void* pGlbBuffer, const CORR_DYNPARA* pstDynParas, uint32_t* puiSuccFlag,
                                         uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    constexpr const char* kLog = DBG_DYNCONFIG_LOG_FILE;
    const uint8_t ucLog = ucEnableLogFile;
    DBG_ResetLogFile(ucLog, kLog, "\nTof correction algorithm is setting dynamic parameters ...\n\n");
    if (!flagPointersGiven(puiSuccFlag, puiAbnormalFlag, ucLog, kLog)) return;
    *puiSuccFlag = 0;
    *puiAbnormalFlag = 0;

    GLB_BUFFERS* g = GLB_CheckHandle(pGlbBuffer, false, puiSuccFlag, ucLog, kLog);
    if (g == nullptr) {
        DBG_WriteLog(ucLog, kLog, "\n\nDynamic parameters set failure!\n");
        return;
    }
    // Measured when the handle was made with cost time.
    DBG_GLBVAR_DYN* pstCostVars = DBG_CostTimeVars(*g);
    DBG_CTIME_DYN stTimes;
    // Whether this call is timed follows the cost-time choice made at init, not any argument of
    // this call.
    const double dStartMS = DBG_StartMS(pstCostVars != nullptr ? 1 : 0);
    CORR_DYNPARA stDyn;
    {
        DBG_ScopeTimer timer(pstCostVars != nullptr ? &stTimes.fCostTimeMS_PRE_CheckDynamicParas : nullptr);
        if (pstDynParas == nullptr) {
            // A null parameter pointer is not a failure: the defaults are applied and only the
            // abnormal mask records it.
            stDyn = MAINC_DefaultDynParas();
            *puiAbnormalFlag |= CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER;
            DBG_WriteLog(ucLog, kLog,
                         "\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER:\n"
                         "    ------ zetcorrSetDynamicConfig() -> CORR_DYNPARA* pstDynParas: = NULL\n"
                         "\n\nDynamic parameters has set to default value!\n");
        } else {
            MAINC_LogDynParas(*pstDynParas, ucLog);
            // The checked values are copied into stDyn, so the caller's const structure is never
            // changed, even when fields are out of range.
            stDyn = MAINC_CheckDynParas(*pstDynParas, puiAbnormalFlag, ucLog);
        }
    }
    {
        DBG_ScopeTimer timer(pstCostVars != nullptr ? &stTimes.fCostTimeMS_SetDynamicdParas : nullptr);
        // The values are applied even when the checks set abnormal bits; out-of-range fields have
        // already been replaced in stDyn.
        MAINC_ApplyDynParas(*g, stDyn);
    }
    if (pstCostVars != nullptr) {
        stTimes.fCostTimeMS_Total = DBG_StopMS(1, dStartMS);
        pstCostVars->stCostTimeDyn = stTimes;
        DBG_WriteDynConfigCostTime(stTimes);
    }
    logBufferTotals(*g, ucLog, kLog);
    if (*puiAbnormalFlag != 0) {
        DBG_WriteLog(ucLog, kLog, "\n\nDynamic parameters set exception! %s\n", DBG_GBK_DYNCONFIG_EXCEPTION);
    } else {
        DBG_WriteLog(ucLog, kLog, "\n\nDynamic parameters set successfully!\n");
    }
}

ZE4C_EXPORT void zetcorrRunCorrection(void* pGlbBuffer, CORR_INDATAS* pstInDatas, CORR_OUTDATAS* pstOutDatas,
                                      uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    constexpr const char* kLog = DBG_RUN_LOG_FILE;
    const uint8_t ucLog = ucEnableLogFile;
    DBG_ResetLogFile(ucLog, kLog, "\nTof correction algorithm is running ...\n\n");
    if (!flagPointersGiven(puiSuccFlag, puiAbnormalFlag, ucLog, kLog)) return;
    *puiSuccFlag = 0;
    *puiAbnormalFlag = 0;

    // The handle, input and output are checked in that order. Only the first one that fails gets
    // its bit, and the frame runs only when all three pass.
    GLB_BUFFERS* g = GLB_CheckHandle(pGlbBuffer, true, puiSuccFlag, ucLog, kLog);
    if (g == nullptr) {
        // handle rejected; logged by the check
    } else if (pstInDatas == nullptr) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_INDATAS_POINTER;
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_FAIL_INVALID_INDATAS_POINTER:\n"
                     "    ------ zetcorrRunCorrection() -> CORR_INDATAS* pstInDatas: = NULL\n");
    } else if (pstOutDatas == nullptr) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER;
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER:\n"
                     "    ------ Error: the inner output images buffer 'CORR_OUTDATAS* pstOutDatas' = NULL\n");
    } else {
        // The start and finish calls bracket the frame, and the scoped timer inside them records
        // the frame's total time.
        DBG_StartRunCostTime(*g);
        {
            DBG_ScopeTimer timer(DBG_RunTime(*g, &DBG_CTIME_RUN::fCostTimeMS_Total));
            MAINC_RunFrame(*g, *pstInDatas, *pstOutDatas, puiSuccFlag, puiAbnormalFlag, ucLog);
        }
        DBG_FinishRunCostTime(*g);
    }
    // The closing message depends only on the success mask; abnormal bits still count as a
    // successful run.
    DBG_WriteLog(ucLog, kLog,
                 *puiSuccFlag == 0 ? "\n\nTof correction algorithm run successfully!\n"
                                   : "\n\nTof correction algorithm run failure!\n");
}

ZE4C_EXPORT void zetcorrRelease(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    constexpr const char* kLog = DBG_RELEASE_LOG_FILE;
    const uint8_t ucLog = ucEnableLogFile;
    DBG_ResetLogFile(ucLog, kLog, "\nTof correction algorithm is releasing ...\n\n");
    // Both the caller's pointer-to-pointer and the handle it points to must be non-null, and the
    // release log says which case failed.
    if (pGlbBuffer == nullptr || *pGlbBuffer == nullptr) {
        DBG_WriteLog(ucLog, kLog,
                     "    ------ Error: the input pGlbBuffer == NULL\n\n\nTof correction algorithm release failure!\n");
        return;
    }
    // Memory that is not a handle at its own address (a copy, or foreign memory) is never
    // freed: freeing it would corrupt the heap or free the original twice.
    if (!GLB_HasOwnAddress(*pGlbBuffer)) {
        DBG_WriteLog(ucLog, kLog,
                     "    ------ Error: the input pGlbBuffer has been changed\n"
                     "\n\nTof correction algorithm release failure!\n");
        return;
    }
    // From here the unique_ptr owns the handle, so its memory and whatever GLB_BUFFERS owns are
    // freed at reset.
    std::unique_ptr<GLB_BUFFERS> g(static_cast<GLB_BUFFERS*>(*pGlbBuffer));
    g->pGlbBufferAddress = nullptr;
    g.reset();
    *pGlbBuffer = nullptr;
    DBG_WriteLog(ucLog, kLog, "\nThe global buffers has been successfully freed!\n");
}

ZE4C_EXPORT void zetcorrGetVersion(char* pcDllVersion) {
    // Six date digits plus the terminator.
    char date[7];
    DBG_BuildDateYYMMDD(date);
    char text[CORR_VERSION_TEXT_BYTES];
    std::snprintf(text, sizeof(text), kVersionFormat, date);
    if (pcDllVersion != nullptr) {
        // Copies strlen+1 bytes, at most CORR_VERSION_TEXT_BYTES because the text came from a
        // buffer of that size. The destination must hold that many.
        std::memcpy(pcDllVersion, text, std::strlen(text) + 1);
        return;
    }
    // With no destination, the version goes to the version file, and logging is forced on (1)
    // whatever the caller's log settings.
    DBG_ResetLogFile(1, DBG_VERSION_FILE, "\nCurrent dll_TofCorrection.dll/lib/so/a Version is:\n");
    DBG_WriteLog(1, DBG_VERSION_FILE, "\n%s\n", text);
}

ZE4C_EXPORT uint8_t zetcorrGetUsecaseImagesCnt(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum) {
    return UC_GetUsecaseLayout(ucUsecaseID, ucDepthPhaseNum).ucInSubFrmsNum;
}

ZE4C_EXPORT uint8_t zetcorrGetUsecaseModFreqsCnt(uint8_t ucUsecaseID) {
    // The frequency count does not depend on the phase count, so 4 is passed only to satisfy the
    // look-up.
    return UC_GetUsecaseLayout(ucUsecaseID, 4).ucModFreqsNum;
}

ZE4C_EXPORT int8_t zetcorrGetUsecaseThisFreq1stPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum, int iIndex) {
    // There are four frequency slots, indices 0 to 3; any other index gives -1 instead of reading
    // the layout array.
    if (iIndex < 0 || iIndex > 3) return -1;
    return UC_GetUsecaseLayout(ucUsecaseID, ucDepthPhaseNum).cIn1stPhaseId[iIndex];
}

ZE4C_EXPORT int8_t zetcorrGetUsecaseThisFreq1stBgPhIdx(uint8_t ucUsecaseID, uint8_t ucDepthPhaseNum, int iIndex) {
    // Same range as the phase look-up: indices 0 to 3 give the first background-phase image of
    // that frequency, and any other index gives -1.
    if (iIndex < 0 || iIndex > 3) return -1;
    return UC_GetUsecaseLayout(ucUsecaseID, ucDepthPhaseNum).cIn1stBgPhaseId[iIndex];
}

ZE4C_EXPORT int8_t zetcorrGetUsecaseGrayIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum) {
    // A single gray index needs no bounds check; the table's -1 already marks a use case without a
    // gray image.
    return UC_GetUsecaseLayout(ucUsecaseID, m_ucDepthPhaseNum).cInGrayId;
}

ZE4C_EXPORT int8_t zetcorrGetUsecaseBackgroundIdx(uint8_t ucUsecaseID, uint8_t m_ucDepthPhaseNum, int iIndex) {
    // Only two backgrounds exist; any other index is absent rather than read out of range.
    if (iIndex < 0 || iIndex > 1) return -1;
    return UC_GetUsecaseLayout(ucUsecaseID, m_ucDepthPhaseNum).cInBgId[iIndex];
}

}  // extern "C"
