// Denoising of the post-processing library: temporal and spatial filtering of depth, and
// filtering of gray guided by depth. Each step reads its level and method from the
// parameters in force (and the previous run's) in the handle.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

// Creates the filter modules' state (level tables, no images) at initialisation; false
// when memory is short.
bool DN_CreateModules(GLB_BUFFERS& stGlb);

// Allocates the images of the filters the parameters in force use and releases those of
// the filters they no longer use (for the image size given at initialisation); false when
// an allocation failed (that filter then does nothing).
bool DN_UpdateDynBuffers(GLB_BUFFERS& stGlb);

PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame);

}  // namespace NAMESPACE_PP
