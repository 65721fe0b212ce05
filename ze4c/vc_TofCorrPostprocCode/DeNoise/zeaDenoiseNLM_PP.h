// Non-local means: each pixel becomes the weighted mean of the pixels of its search window
// whose 3 x 3 neighbourhoods resemble its own, the weight falling with the summed absolute
// difference of the two blocks.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseNLM_Glb.h"

namespace NAMESPACE_PP {

// The slot's weight table for a level, rebuilt only when sigma or length changed (length at
// most 6000): entry d = integer part of (4096 exp(-d^2 / (2 sigma^2 + 1e-6)) + 0.5). False
// for a slot or level out of range.
bool NLM_PrepareIntensityTable(NLM_GLB_BUFFER& b, int iSlot, int iLevel);

// Non-local means of pusImage within the region (normalised, inside the image) with the
// level's search radius (circle, at most 6) and the slot's table, flags (pucFlag & 0x50; may
// be null) excluding pixels: per region pixel p with value c, for each search offset s,
// D = sum over the 3 x 3 block of |img(p + b) - img(p + s + b)|, w = table[D] for
// D < min(N, 3 sigma), else 0, and 0 for an excluded p + s; S = sum w, V = sum w img(p + s)
// in single precision in offset order, M = max w. An excluded centre keeps c; otherwise
// floor((V + M c) / (S + M)) when S > 0, else c. Nothing happens for a level below 1, a slot
// above 2 or missing buffers.
void NLM_ImageNonLocalMeansDenoise(NLM_GLB_BUFFER& b, uint16_t* pusImage, const uint8_t* pucFlag, int iWidth,
                                   int iHeight, const RECT16S& rsRegion, int iSlot, int iLevel,
                                   const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
