// Lens shading: the calibrated gain of every block interpolated once per work status into
// a gain image G of the output (bilinear between block centres, extrapolated linearly
// over the half block at each border); every gray value is multiplied by its gain.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

typedef struct LumaCorrectInputParas {
    LUMA_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;  // output size
    uint16_t usHeight;
    BBOOL bThisWorkStatusChanged;
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;
    BBOOL bEnableCalcCostTime;
} LUMA_INPARAS;

// Sizes the gain image for a iWidth x iHeight output. False when memory runs out.
bool LUMA_AllocateDynBuffers(LUMA_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Builds the gain image from the block gains (type 1 only; none with a full-sensor
// calibration read through a window, CALI_FULL_OFF_ONLY). The block table is read with the
// calibration's own number of block columns and every block index is bounded by it, so
// outputs that are not a whole number of blocks wide or high stay inside the table.
// LUMA_FAIL_* bits; 0 also when no gain image applies.
uint32_t LUMA_CalcLUMAImgByBlockErr(LUMA_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Each of the gray values becomes the integer part of value x gain, clipped to
// 0 ... 65535. The scalar routine is the reference and the row tail of the vector loop.
void LUMA_Correct(uint16_t* pusGray, const float* pfGain, int iWidth, int iHeight, const IP_LOOP_CFG& stLoop);

// The per-call entry: checks, one-time initialisation, gain image build on a work-status
// change, correction. The value mode is not changed. Any failure bit leaves the image
// unchanged; without a gain image it is returned unchanged with success.
uint32_t LUMA_CorrectLensShadingNoise(uint16_t* pusImage, const LUMA_INPARAS* pstInParas,
                                      CORR_PIXEL_GRAYBG_MODE* peOutImageValueMode);

}  // namespace NAMESPACE_CORR
