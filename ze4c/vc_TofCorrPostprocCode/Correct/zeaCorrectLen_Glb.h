// State and buffers of the lens-distortion correction.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectLEN_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bEnableFillUnvalidPixels = 1;  // sources outside the image take the nearest edge pixel
    BBOOL bEnableCutUnvalidPixels = 1;   // apply the record's zoom
    CaliLoadState stCaliLoad;
} LEN_GLB_VARS;

typedef struct CorrectLEN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<LEN_GLB_VARS> pstGlbVars;
    std::unique_ptr<LEN_CALI_PARAS> pstCaliParas;
} LEN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
