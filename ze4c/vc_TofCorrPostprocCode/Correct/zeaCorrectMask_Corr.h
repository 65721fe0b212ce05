// The mask: output pixels outside the optically valid area, from the calibrated valid
// column range of every row or a per-pixel mask image, marked in the flag image.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Glb.h"

namespace NAMESPACE_CORR {

typedef struct MaskCorrectInputParas {
    MASK_GLB_BUFFERS* pThisGlbBuffer;
    int32_t iWidth;  // output size
    int32_t iHeight;
    BBOOL bThisWorkStatusChanged;
} MASK_INPARAS;

// Sizes the mask image for a iWidth x iHeight output. False when memory runs out.
bool MASK_AllocateDynBuffers(MASK_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Builds the mask image of the output: each output pixel reads the calibration row range
// or mask byte of the calibration pixel behind it (through the output-to-calibration map
// with a full-sensor calibration, else at the same position, both with the calibration's
// own row length). True when a mask was built.
bool MASK_CreateMaskImg(MASK_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// While the module is enabled: (re)builds the mask when there is none or the work status
// changed, then sets ucIsMask where the mask is MASK_VALUE_MASKED and clears it elsewhere.
// Without a mask the flags stay as they are.
void MASK_CorrectMaskInvalidPixels(FLAG_PIXEL* pstFlag, const MASK_INPARAS* pstInParas);

}  // namespace NAMESPACE_CORR
