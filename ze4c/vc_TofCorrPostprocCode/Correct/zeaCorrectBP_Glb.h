// State and buffers of the bad-pixel correction.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectBP_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    CaliLoadState stCaliLoad;
} BP_GLB_VARS;

typedef struct CorrectBP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<BP_GLB_VARS> pstGlbVars;
    std::unique_ptr<BP_CALI_PARAS> pstCaliParas;
} BP_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
