// Gray mapping of the post-processing library: the 16-bit gray image becomes 8 bits, in
// its own buffer.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

PP_MODULE_RESULT GM_MapGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame);

}  // namespace NAMESPACE_PP
