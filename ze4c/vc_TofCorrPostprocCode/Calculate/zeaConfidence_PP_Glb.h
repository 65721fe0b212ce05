// State and buffers of the post-processing confidence: the ten-frame history of the two
// histogram parameters, the coefficient tables built from them and the histograms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_PP {

inline constexpr int CC_AMP_BINS = 500;      // amplitude histogram and coefficient table
inline constexpr int CC_DEPTH_BINS = 65536;  // depth histogram and coefficient table
inline constexpr int CC_COEF_FILTER_NUM = 10;
inline constexpr int CC_COEF_MAX = 128;  // the largest coefficient of either table

typedef struct CalcConfidence_Global_Variables {
    BBOOL bEnableInitOnce = 1;             // the parameter history is reset at the next call
    BBOOL bEnableRepairLowConfidence = 0;  // hole repair; set from ucEnableDeHoles
    uint8_t ucThRepairLowConfidence = 51;  // threshold T, 0 ... 255; set from the dynamic parameter
    int32_t iCoefFilterNum = CC_COEF_FILTER_NUM;
    float fAmpHistParasBuffer[CC_COEF_FILTER_NUM] = {};    // ring of the last amplitude parameters A
    float fDepthHistParasBuffer[CC_COEF_FILTER_NUM] = {};  // ring of the last depth parameters D
    int32_t iCoefBufferCnt = 0;     // entries stored
    int32_t iCoefBufferEndId = -1;  // index of the newest entry
    // The parameters the coefficient tables were built with; the tables are rebuilt only
    // when the (history-averaged) parameter changes. Negative: not built yet.
    float fAmpHistPara_LastFrame = -1.0f;
    float fDepthHistPara_LastFrame = -1.0f;
    uint32_t uiTableBuildCnt = 0;  // table builds (amplitude and depth counted apart)
} CC_GLBVAR;

typedef struct CalcConfidence_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<CC_GLBVAR> pstGlbVars;
    std::vector<uint8_t> pucAmpCoefLUT;    // CC_AMP_BINS coefficients 0 ... 128
    std::vector<uint8_t> pucDepthCoefLUT;  // CC_DEPTH_BINS coefficients 20 ... 128
    std::vector<int32_t> piAmpHist;         // CC_AMP_BINS
    std::vector<int32_t> piDepthHist;       // CC_DEPTH_BINS
    // Confidence by the product of the two coefficients (0 ... 128 * 128), and by the depth
    // coefficient alone (0 ... 128): fixed, filled once from CC_ConfidenceOfCoefs and
    // CC_ConfidenceOfDepthCoef so that a pixel costs one multiplication and one look-up.
    std::vector<uint8_t> pucConfOfCoefProduct;
    std::vector<uint8_t> pucConfOfDepthCoef;
} CC_GLB_BUFFERS;

}  // namespace NAMESPACE_PP
