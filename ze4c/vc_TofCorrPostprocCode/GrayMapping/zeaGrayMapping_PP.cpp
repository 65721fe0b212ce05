#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"

namespace NAMESPACE_PP {

// Gray mapping is not part of this build: the gray image stays 16 bits and the run
// reports the mapping as failed.
PP_MODULE_RESULT GM_MapGray(GLB_BUFFERS& /*stGlb*/, PP_GRAY_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

}  // namespace NAMESPACE_PP
