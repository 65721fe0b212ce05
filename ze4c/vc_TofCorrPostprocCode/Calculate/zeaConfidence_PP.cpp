#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"

namespace NAMESPACE_PP {

// Confidence and point cloud are not part of this build: nothing is written, and the run
// treats the confidence as not computed.
PP_MODULE_RESULT CC_CalcConfidence(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

PP_MODULE_RESULT CPC_CalcPointCloud(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

}  // namespace NAMESPACE_PP
