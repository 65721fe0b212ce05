// State and buffers of auto exposure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

inline constexpr int AE_MAX_BLOCKS = 221;  // capacity of a block layout
inline constexpr int AE_FILTER_LEN = 5;

// Moving mean of the last proposals.
typedef struct AE_IntTimeFilter {
    int32_t iFilterIndex = -1;
    int32_t iFilterTotalFrms = 0;
    uint16_t usIntTimeList[AE_FILTER_LEN] = {};
} AE_INTFILTER;

typedef struct AE_Global_Variables {
    BBOOL bEnableInitOnce = 1;  // the block layout is computed on the next run
    BBOOL bEnableCorrect = 0;
    RECT16S rsAERoiRect = {0, 0, 0, 0};  // output pixels, inclusive
    uint16_t usOverExposurePhaseThres = 240;  // distance of phase values from 2048
    uint16_t usOverExposureGrayThres = 2000;  // distance of gray values from their zero level
    uint16_t usOptimalAmpl = 200;             // target of the largest block amplitude
    uint16_t usContrastThres = 0;             // gray-to-amplitude ratio above which a pixel is left out
    AE_INTFILTER stIntTimeFilter_Phase;
    AE_INTFILTER stIntTimeFilter_Gray;
    RECT16S rsAERoiRect_Pre = {0, 0, 0, 0};  // ROI setting of the last block layout
    BBOOL bHasSetBlock = 0;
    int32_t iBlockStartX = 0;
    int32_t iBlockStartY = 0;
    int32_t iBlockWidth = 0;
    int32_t iBlockHeight = 0;
    int32_t iBlockNumX = 0;
    int32_t iBlockNumY = 0;
    uint16_t usLayoutWidth = 0;  // output size and read-out of the last block layout
    uint16_t usLayoutHeight = 0;
    int32_t iLayoutStepX = 0;
    int32_t iLayoutStepY = 0;
} AE_GLBVAR;

typedef struct AE_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<AE_GLBVAR> pstGlbVars;
    std::vector<uint16_t> pusPhaseMeanImg;  // one per output pixel
    uint16_t pusBlksMean[AE_MAX_BLOCKS] = {};
    float pfBlksStd[AE_MAX_BLOCKS] = {};
} AE_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
