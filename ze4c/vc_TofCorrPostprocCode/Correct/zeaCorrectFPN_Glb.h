// State and buffers of the gray fixed-pattern-noise correction.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectFPN_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    CaliLoadState stCaliLoad;
} FPN_GLB_VARS;

typedef struct CorrectFPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<FPN_GLB_VARS> pstGlbVars;
    std::unique_ptr<FPN_CALI_PARAS> pstCaliParas;
} FPN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
