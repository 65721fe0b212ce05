// State of the correction library's diagnostics: whether stage times are measured (the
// cost-time switch of zetcorrInit, for the handle's whole life), the times of init, of the
// dynamic configuration and of every frame's stages with their statistics, the times of
// the per-frequency depth corrections, and the monitor point, one pixel followed through
// those corrections. Nothing is measured or recorded while both are off.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace NAMESPACE_CORR {

// Which pixel the monitor point follows, in the output grid of the depth corrections (the
// calibration orientation, before the output is flipped back).
typedef struct Correction_DebugPointMonitor {
    uint8_t ucEnableMonitorPnt = 0;
    uint16_t usMonitorPntX = 0;
    uint16_t usMonitorPntY = 0;
} CORR_DEBUG_MONITOR;

// One frequency slot's depth corrections at the monitor pixel, in depth LSB of that
// frequency, in the order the pipeline subtracts them.
typedef struct Debug_MonitorPointFreq {
    BBOOL bRecorded = 0;        // the pixel was followed in this frame
    int32_t iRawDepth = 0;      // from the phase differences
    int32_t iWigErr = 0;        // wiggling error at the raw distance
    int32_t iAfterWig = 0;
    int32_t iFPPNErr = 0;       // fixed-pattern value, calibrated offset included
    int32_t iAfterFPPN = 0;
    int32_t iTempErr = 0;       // temperature drift of the frame
    int32_t iAfterTemp = 0;
    int32_t iManualOffset = 0;  // the user's offset
    int32_t iCorrected = 0;     // after the manual offset, negative depths wrapped up
} DBG_MONITOR_FREQ;

typedef struct Debug_MonitorPointInfo {
    DBG_MONITOR_FREQ stFreq[4];
    BBOOL bSecWigRecorded = 0;  // the second wiggling correction ran on the pixel
    int32_t iAfterSecWig = 0;   // fused depth after it, output LSB
    float fAfterSecWigMM = 0;
} DBG_MONITOR_INFO;

// Milliseconds of the per-frequency depth corrections: each table build of the last table
// preparation, per calibration slot, and per frame the gathering of each frequency's
// corrections (temperature drift included) and the second wiggling correction.
typedef struct Debug_CostTimesInfo_Correction {
    float fCostTimeMS_TableWIG[4] = {};
    float fCostTimeMS_TableOFS[4] = {};
    float fCostTimeMS_TableFPPN[4] = {};
    float fCostTimeMS_DepthCorrection[4] = {};
    float fCostTimeMS_SecWig = 0;
} DBG_CTIME_CORR;

// Milliseconds of zetcorrInit's steps.
typedef struct Debug_CostTimesInfo_Init {
    float fCostTimeMS_Total = 0;
    float fCostTimeMS_PRE_CheckFixedParas = 0;
    float fCostTimeMS_PRE_AllocateGlbBuffer = 0;
    float fCostTimeMS_PRE_InitOnce = 0;
    float fCostTimeMS_InitOnce_AllocateFixBuffers = 0;
    float fCostTimeMS_InitOnce_SetGlbFixVars = 0;
    float fCostTimeMS_InitOnce_LoadCaliParas = 0;
    // The modules' variables get their initial values when their blocks are allocated, so
    // this step's time is part of fCostTimeMS_InitOnce_AllocateFixBuffers and it reads 0.
    float fCostTimeMS_InitOnce_SetModuleArithInit = 0;
    float fCostTimeMS_InitOnce_AllocateDynBuffers = 0;
    float fCostTimeMS_InitOnce_InitModuleArithAndPreCalc = 0;
} DBG_CTIME_INIT;

// Milliseconds of one frame's stages (float fields only: the statistics go field by field).
typedef struct Debug_CostTimesInfo_RunCorrection {
    float fCostTimeMS_Total = 0;
    float fCostTimeMS_InitEachFrame = 0;
    float fCostTimeMS_RunWorkMode = 0;
    float fCostTimeMS_AE = 0;
    float fCostTimeMS_REG = 0;
    // Per frequency slot: de-motion-blur with the phase differences, the whole pipeline,
    // depth and amplitude with the additive corrections, and the gathering of those
    // corrections (temperature drift included).
    float fCostTimeMS_PhaseDiffProcess[4] = {};
    float fCostTimeMS_Pipeline[4] = {};
    float fCostTimeMS_CalcDepthAndAmp[4] = {};
    float fCostTimeMS_DepthCorrection[4] = {};
    float fCostTimeMS_CorrectAmp = 0;   // amplitude corrections (with depth and flags when done together)
    float fCostTimeMS_CorrectFlag = 0;
    float fCostTimeMS_SDA = 0;          // single-frequency de-aliasing
    float fCostTimeMS_MFF = 0;          // multi-frequency fusion with its second wiggling correction
    float fCostTimeMS_CC_Total = 0;     // confidence
    float fCostTimeMS_CC_CalcParas = 0;   // its factors
    float fCostTimeMS_CC_CalcConfid = 0;  // its per-pixel pass (the flag penalty included)
    float fCostTimeMS_CPC_Total = 0;    // point cloud
    float fCostTimeMS_CPC_InitOnce = 0;   // the ray table's rebuild
    float fCostTimeMS_CPC_CalcPC = 0;     // the points; Z replaces the depth in the same pass
    float fCostTimeMS_DepthToDEPTH16 = 0;
} DBG_CTIME_RUN;

// Which optional stages ran, and were timed, in this frame.
typedef struct Debug_CostTimesRunSwitches {
    BBOOL bEnableCostTime_AE = 0;
    BBOOL bEnableCostTime_REG = 0;
    BBOOL bEnableCostTime_DepthCorr[4] = {};
    BBOOL bEnableCostTime_CorrectAmp = 0;
    BBOOL bEnableCostTime_CorrectFlag = 0;
    BBOOL bEnableCostTime_SDA = 0;
    BBOOL bEnableCostTime_MFF = 0;
    BBOOL bEnableCostTime_CPC = 0;
    BBOOL bEnableCostTime_DepthToDEPTH16 = 0;
    int iFreqsNum = 0;  // frequency pipelines of the frame
} DBG_CTIME_RUN_ON;

// Cost times of the handle's life: init, the last dynamic configuration, and the frames.
typedef struct Debug_Global_Variables_Dynamic {
    DBG_CTIME_INIT stCostTimeInit;
    DBG_CTIME_DYN stCostTimeDyn;
    DBG_RUN_STATISTICS<DBG_CTIME_RUN> stRun;
    DBG_CTIME_RUN_ON stRunOn;
} DBG_GLBVAR_DYN;

typedef struct Debug_Global_Variables {
    BBOOL bEnableCalcCostTime = 0;
    CORR_DEBUG_MONITOR stMonitorPntCtrl;
    DBG_MONITOR_INFO stMonitorPntInfo;
    DBG_CTIME_CORR stCostTimeCorr;
} DBG_GLBVAR;

typedef struct Debug_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<DBG_GLBVAR> pstGlbVars;
    std::unique_ptr<DBG_GLBVAR_DYN> pstGlbVarsDyn;  // made only for a handle that measures cost times
} DBG_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
