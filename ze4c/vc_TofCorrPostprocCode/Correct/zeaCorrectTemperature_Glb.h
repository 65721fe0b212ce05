// State and buffers of the temperature correction: one calibration record and one offset
// per frequency slot, recomputed every frame from that frame's temperatures.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct TCorrect_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce[CORR_FREQ_SLOTS] = {1, 1, 1, 1};
    int16_t sThisTempOffsetLSB[CORR_FREQ_SLOTS] = {};  // this frame's drift per frequency slot, depth LSB
    CaliLoadState stCaliLoad[CORR_FREQ_SLOTS];
} T_GLB_VARS;

typedef struct TCorrect_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<T_GLB_VARS> pstGlbVars;
    std::unique_ptr<T_CALI_PARAS> pstCaliParas[CORR_FREQ_SLOTS];  // per frequency slot
} T_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
