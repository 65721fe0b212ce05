// Gray fixed pattern: the calibrated dark pattern (per column or per pixel) resampled once
// per work status into a pattern image E of the output, subtracted from every gray value.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

typedef struct FPNCorrectInputParas {
    FPN_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;  // output size
    uint16_t usHeight;
    BBOOL bThisWorkStatusChanged;
    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode;  // how the sensor codes gray values
    uint16_t usPixelGrayBgZeroValue;          // the zero level of the 2048 codings
    BBOOL bEnableCalcCostTime;
} FPN_INPARAS;

// Sizes the pattern image for a iWidth x iHeight output. False when memory runs out.
bool FPN_AllocateDynBuffers(FPN_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Builds the pattern image E and decides whether the pattern holds the zero level
// (bFPNColsErrMeanNearZero = 0: the mean of the first calibration-width values is at
// least 1024). FPN_FAIL_* bits, 0 also when the record's type builds nothing.
uint32_t FPN_PreCalculate(FPN_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Subtracts E from iPixels gray values, the result clipped to 0 ... 65535, and says in
// which coding the result is. A pattern holding the zero level gives values in the normal
// coding: E - g for CORR_PIXEL_GRAYBG_MODE_2048DOWN, g - E otherwise. A pattern of
// deviations alone is taken relative to the zero level z: (z - g) - E for 2048DOWN,
// (g - z) - E for 2048UP, g - E for the normal coding; the result is in the normal coding
// too, never left with the 2048 offset. The scalar routine is the reference and the row
// tail of the vector loop.
void FPN_Correct(uint16_t* pusGray, const int16_t* psPattern, int iWidth, int iHeight, bool bPatternHoldsZero,
                 CORR_PIXEL_GRAYBG_MODE eMode, uint16_t usZero, const IP_LOOP_CFG& stLoop);

// The per-call entry: checks, one-time initialisation, pattern build on a work-status
// change, correction; *peOutImageValueMode becomes CORR_PIXEL_GRAYBG_MODE_NORMAL after a
// correction. Any failure bit leaves the image and the mode unchanged.
uint32_t FPN_CorrectFixedPatternNoise(uint16_t* pusImage, const FPN_INPARAS* pstInParas,
                                      CORR_PIXEL_GRAYBG_MODE* peOutImageValueMode);

}  // namespace NAMESPACE_CORR
