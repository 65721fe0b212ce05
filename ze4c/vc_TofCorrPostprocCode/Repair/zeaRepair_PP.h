// Depth outlier removal of the post-processing library: outliers at the level eRDOLvl,
// and the medium-class flying-pixel repair with the radius the level selects.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

PP_MODULE_RESULT RDO_RemoveOutliers(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT RDO_RepairFlyPixels(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);

}  // namespace NAMESPACE_PP
