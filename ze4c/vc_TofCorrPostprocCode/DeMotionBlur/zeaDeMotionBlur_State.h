// State of de-motion-blur (module DMB): the running per-pixel mid level and the marks of
// the last frame, both over the input (sensor) grid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

typedef struct DMB_Global_Variables {
    BBOOL bEnableDeMotionBlur = 0;
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasPhaseOffsetCreated = 0;
    float fMotionBlurThresh = 0.008f;
} DMB_GLBVAR;

typedef struct DMB_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<DMB_GLBVAR> pstGlbVars;
    // Expected sum of a phase pair minus 4096, per input pixel. Kept as a full integer: a
    // mid level more than 127 codes away from 4096 would wrap in a byte.
    std::vector<int32_t> piOffsetImage;
    // Motion marks of the current frame per input pixel (1 = blurred). The flag images have
    // the output size and orientation, so the depth pass carries each mark to the output
    // pixel that reads this input pixel.
    std::vector<uint8_t> pucMarks;
} DMB_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
