// The recursive temporal filter: each pixel is blended with its history by a weight that
// falls as the local (3 x 3 averaged) difference to the history grows, so still areas
// average over frames and moving ones follow the current frame.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_Glb.h"

namespace NAMESPACE_PP {

// The slot's weight table for a level, rebuilt only when sigma, length or power changed:
// for d = 0 ... N - 1, e = exp(-d^2 / (2 sigma^2 + 1e-6)),
// w(d) = integer part of (4096 (2e / (1 + e))^p + 0.5), at most 4096 * fFIRWeightHistory.
// False when slot or level is out of range.
bool FIR_PrepareWeightTable(FIR_GLB_BUFFER& b, int iSlot, int iLevel);

// Filters pusImage (iWidth x iHeight, at most the size of the dynamic buffers) in place
// within the region (normalised, inside the image) for image slot iSlot at level iLevel:
// with D the 3 x 3 mean of |current - history|, every region pixel with 0 < D < N becomes
// ((4096 - w(D)) * current + w(D) * history) >> 12; then the whole image becomes the
// slot's history. The first frame of a history only starts it. Nothing happens for a
// region less than 3 pixels wide or high, a level below 1, a slot above 2 or missing
// buffers.
void FIR_ImageFiniteImpulseReponseFilter_Gauss(FIR_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight,
                                               const RECT16S& rsRegion, int iSlot, int iLevel,
                                               const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
