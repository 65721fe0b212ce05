// Confidence and point cloud of the post-processing library. The confidence step writes
// stFrame.pucConfidence (0 to 255); the point-cloud step writes stFrame.pfPointCloud and,
// when the depth's output value type asks for Z, rewrites the depth from the points.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

PP_MODULE_RESULT CC_CalcConfidence(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT CPC_CalcPointCloud(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);

}  // namespace NAMESPACE_PP
