#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"

namespace NAMESPACE_PP {

// The denoising filters are not part of this build: the images pass unchanged.
PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) {
    return PP_MODULE_ABSENT;
}

PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) {
    return PP_MODULE_ABSENT;
}

PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& /*stGlb*/, PP_GRAY_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

}  // namespace NAMESPACE_PP
