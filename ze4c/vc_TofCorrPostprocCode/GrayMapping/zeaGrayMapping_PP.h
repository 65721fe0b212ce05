// Gray mapping of the post-processing library: the 16-bit gray image becomes 8 bits in its
// own buffer through a windowed gamma curve (gray 20 and below -> 0, 800 and above -> 255,
// 255 x^(1/2.2) between), then short dark gaps between saturated pixels of a row, the holes
// glass reflections leave in over-exposed areas, are filled with 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

enum GM_SUCCESS_FLAG : uint32_t {
    GM_SUCCESS = 0,
    GM_FAIL_INVALID_INOUT_POINTER = 1,
    GM_FAIL_INVALID_GLB_VARS_POINTER = 2,
    GM_FAIL_NO_CREATE_GAMMA_LUT = 4,
    GM_FAIL_GRAY_GAMMA_TRANSFER = 8,
};

// Labels of the gap filling.
inline constexpr uint8_t GM_LABEL_DARK = 1;
inline constexpr uint8_t GM_LABEL_SATURATED = 2;
// Saturated columns at most this far apart enclose a gap that may be filled (20 pixels).
inline constexpr int GM_MAX_GAP_SPAN = 21;
// Saturated columns at most this far apart enclose a gap that is always filled (2 pixels).
inline constexpr int GM_ALWAYS_FILL_SPAN = 3;

typedef struct GrayMappingInputParas {
    GM_GLB_BUFFERS* pThisGlbBuffer = nullptr;
    uint16_t* pusInGray = nullptr;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
} GM_INPARAS;

typedef struct GrayMappingOutput_Paras {
    uint8_t* pucOutGray = nullptr;  // the same memory as pusInGray, read as bytes
} GM_OUTPARAS;

// The module's state with its initial values and its gamma table memory; null when memory
// runs out. The scratch images are borrowed with GM_BorrowScratch.
std::unique_ptr<GM_GLB_BUFFERS> GM_AllocateGlbBuffers();
void GM_InitGlbVars(GM_GLB_BUFFERS& stBuf);
// The library's 8-bit and 16-bit scratch images, each of uiPixels pixels.
void GM_BorrowScratch(GM_GLB_BUFFERS& stBuf, uint8_t* pucGray8, uint16_t* pusIndex16, size_t uiPixels);

// LUT[i] = integer part of (4096 (i / 1024)^(1 / fGamma) + 0.5), i = 0 ... iSize - 1,
// single-precision power.
void IP_CalcGammaLUT16US(uint32_t* puiLUT, int iSize, float fGamma);

// The scale of the input window, 1024 / (max - min) in single precision.
float GM_GrayScale(const GM_GLBVAR& stVars);

// The 8-bit value of one gray value: v = max(g - min, 0) * fScale in single precision,
// k = integer part of (v + 0.5) limited to the last table entry, min((LUT[k] 256) >> 12, 255).
uint8_t GM_MapGrayValue(uint16_t usGray, uint16_t usMinRange, float fScale, const uint32_t* puiLUT);

// Labels of n 8-bit values: dark below usMinLabelThresh, saturated above usMaxLabelThresh
// (both limited to 0 ... 255), 0 between. The scalar routine is the reference and the tail
// of the vector one, which works sixteen values per step.
void GM_OverExposureAreaMarkingScalar(const uint8_t* pucGray, uint8_t* pucLabel, size_t n, uint8_t ucDark,
                                      uint8_t ucSaturated);
void GM_OverExposureAreaMarkingVector(const uint8_t* pucGray, uint8_t* pucLabel, size_t n, uint8_t ucDark,
                                      uint8_t ucSaturated);

// One row: between consecutive saturated columns a < b with b - a <= 21, the gap becomes 255
// when b - a <= 3 or a pixel of the gap is dark. pusColumns holds at least iWidth entries.
void GM_OverExposureAreaFill(uint8_t* pucRow, const uint8_t* pucLabelRow, int iWidth, uint16_t* pusColumns);

// The 16-bit gray of the input becomes 8 bits in the same memory. Returns GM_SUCCESS_FLAG
// bits. Results do not depend on stLoop.
uint32_t GM_GrayMapping(const GM_INPARAS& stIn, GM_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                        const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// The run's step on the frame's gray image.
PP_MODULE_RESULT GM_MapGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
