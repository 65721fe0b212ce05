// Denoising of the post-processing library: temporal and spatial filtering of depth, and
// filtering of gray guided by depth. Each step reads its level and method from the
// parameters in force (and the previous run's) in the handle.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame);

}  // namespace NAMESPACE_PP
