// State and buffers of gray mapping: the windowed gamma curve, its table and the label
// thresholds of the gap filling.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_PP {

inline constexpr int GM_GAMMA_LUT_SIZE = 5000;

typedef struct GrayMapping_Global_Variables {
    BBOOL bEnableInitOnce = 1;     // the gamma table still has to be built
    BBOOL bHasCreateGammaLUT = 0;  // the gamma table exists
    uint16_t usMinRange = 20;      // gray at or below maps to 0
    uint16_t usMaxRange = 800;     // gray that maps to full scale
    uint16_t usMinLabelThresh = 50;   // 8-bit values below are dark
    uint16_t usMaxLabelThresh = 240;  // 8-bit values above are saturated
    float fGamma = 2.2f;
    float fGamma_PreFrm = 2.2f;  // the gamma the table was built with
    BBOOL bEnableGrayMapping = 1;
    BBOOL bEnableGlassHoleFill = 1;
    uint32_t uiTableBuildCnt = 0;
} GM_GLBVAR;

typedef struct GrayMapping_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<GM_GLBVAR> pstGlbVars;
    std::vector<uint32_t> puiGammaLUT;  // GM_GAMMA_LUT_SIZE entries, 4096 = full scale
    // Borrowed from the library's shared scratch at initialisation, never owned here: the
    // 8-bit confidence scratch (mapped gray, then labels) and the 16-bit scratch (per row,
    // the columns of saturated pixels).
    uint8_t* pucTempGrayImg = nullptr;
    uint16_t* pusRowOverExposureIndex = nullptr;
    size_t uiScratchPixels = 0;  // pixels the borrowed images hold
    BBOOL bAllocate_TempGrayImg = 0;
    BBOOL bAllocate_RowOverExposureIndex = 0;
} GM_GLB_BUFFERS;

}  // namespace NAMESPACE_PP
