// The run of the post-processing library behind zetppRunPostProcess's checks, and the
// handle check every call makes.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

// The handle when it is usable; otherwise null with the success bits set: 1 for a null
// handle or one without fixed variables, 1 and 4 for one not at its own address, 16 for
// one whose initialisation failed.
GLB_BUFFERS* PP_CheckHandle(void* pGlbBuffer, uint32_t* puiSuccFlag);

// Runs one frame on a checked handle: depth (denoising, outliers, confidence, the valid
// distance, point cloud and depth format), then gray (denoising and mapping).
void PP_RunFrame(GLB_BUFFERS& stGlb, PP_DATAS& stDatas, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                 uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
