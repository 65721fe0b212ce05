// State and buffers of the mask correction.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectMASK_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    CaliLoadState stCaliLoad;
} MASK_GLB_VARS;

typedef struct CorrectMASK_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<MASK_GLB_VARS> pstGlbVars;
    std::unique_ptr<MASK_CALI_PARAS> pstCaliParas;
} MASK_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
