// State and buffers of the correction side's confidence.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

inline constexpr int CC_COEF_HISTORY = 60;
inline constexpr int CC_AMP_LUT_LEN = 500;

typedef struct CalcConfidence_Global_Variables {
    BBOOL bEnableInitOnce = 1;  // the coefficient history is cleared on the next frame
    int32_t iCoefFilterNum = CC_COEF_HISTORY;
    // The coefficients of past frames (depth line K, B and amplitude line K, B), a ring.
    // Frames write it; no frame reads it back while iCoefBufferCnt stays 0, so every frame
    // uses its own coefficients.
    float fDepthCoefBuffer_K[CC_COEF_HISTORY] = {};
    float fDepthCoefBuffer_B[CC_COEF_HISTORY] = {};
    float fAmpCoefBuffer_K[CC_COEF_HISTORY] = {};
    float fAmpCoefBuffer_B[CC_COEF_HISTORY] = {};
    int32_t iCoefBufferCnt = 0;
    int32_t iCoefBufferEndId = -1;  // newest entry, counted without wrap
    double dAmpLUTWidth = 0.0;      // the width the amplitude table was built for; 0: not built
} CC_GLBVAR;

typedef struct CalcConfidence_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<CC_GLBVAR> pstGlbVars;
    std::vector<int32_t> piAmpCoefLUT;  // amplitude factor per amplitude 0..499, 4096 = 1.0; empty: linear factor
} CC_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
