// Depth outlier removal of the post-processing library: outliers at the level eRDOLvl,
// and the medium-class flying-pixel repair with the radius the level selects.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

// Creates the module's state (level table) at initialisation; false when memory is short.
bool RDO_CreateModule(GLB_BUFFERS& stGlb);

// Allocates the working images while eRDOLvl is above 0 and releases them otherwise (for
// the image size given at initialisation); false when the allocation failed.
bool RDO_UpdateDynBuffers(GLB_BUFFERS& stGlb);

// Outlier removal at the level in force. A frame without depth or with a non-positive size
// is left alone and, with ucEnableLogFile 1, logged to the run log.
PP_MODULE_RESULT RDO_RemoveOutliers(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame, uint8_t ucEnableLogFile = 0);
PP_MODULE_RESULT RDO_RepairFlyPixels(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);

}  // namespace NAMESPACE_PP
