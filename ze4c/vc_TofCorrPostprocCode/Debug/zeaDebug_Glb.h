// State of the correction library's diagnostics: whether stage times are measured (the
// cost-time switch of zetcorrInit, for the handle's whole life), the times of the
// per-frequency depth corrections, and the monitor point, one pixel followed through those
// corrections. Nothing is measured or recorded while both are off.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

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
} DBG_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
