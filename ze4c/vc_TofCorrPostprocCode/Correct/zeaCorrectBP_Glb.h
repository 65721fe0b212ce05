// State and buffers of the bad-pixel correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// Bits of the flag image: a pixel's class, a bit set of the image kinds it is bad in.
inline constexpr uint8_t BP_KIND_DEPTH_AMP = 1;  // depth and amplitude
inline constexpr uint8_t BP_KIND_GRAY_BG = 2;    // gray and background

typedef struct CorrectBP_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasThisFrmInitOnce = 0;  // the flag image was (re)built in this frame
    BBOOL bHasThisFlagCreated = 0;  // a flag image exists for the current work status
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;  // pushed with the mode; the lists carry their own transform
    uint8_t ucCorrectNearRadius = 1;                // half-size of the first ring
    uint16_t usFlagWidth = 0;                       // size the flag image was built for
    uint16_t usFlagHeight = 0;
    uint32_t uiFlagImgVersion = 0;  // advances at every build of the flag image
} BP_GLB_VARS;

typedef struct CorrectBP_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<BP_GLB_VARS> pstGlbVars;
    std::unique_ptr<BP_CALI_PARAS> pstCaliParas;
    std::vector<uint8_t> pucBPFlagImg;  // per output pixel: the class of a bad pixel, 0 elsewhere
    // The calibration lists moved to working coordinates (without class), in list order.
    std::vector<COOR2D16S> stWorkPoints;
    std::vector<int16_t> sWorkRows;
    std::vector<int16_t> sWorkCols;
} BP_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
