// Medians for denoising: the temporal median over the last frames, which replaces a pixel
// by the median of its stored values where the local (3 x 3 averaged) difference to that
// median shows no motion, and the spatial medians over the elliptic window.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseMF_Glb.h"

namespace NAMESPACE_PP {

// Temporal median of pusImage (iWidth x iHeight, at most the dynamic buffers' size) within
// the region (normalised, inside the image) for image slot iSlot at level iLevel, threshold
// iThreshold in image units: the image is stored in the slot's ring; with n = min(stored,
// F) >= 2, each region pixel whose 3 x 3 mean difference D to the median of the n stored
// values satisfies 0 < D <= threshold becomes that median. The median of the stored frames
// includes the current one; with 10 frames it is the value at position 5 (the upper middle).
// Nothing happens for a region less than 3 pixels wide or high, a level below 1, a slot
// above 2 or missing buffers.
void MF_ImageMedianFilter(MF_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& rsRegion,
                          int iSlot, int iLevel, int iThreshold, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Side of the spatial median's window for a level: min(level + 2 * radius, 4).
int DEN_SpatialMedianSide(int iLevel, int iMedianFilterRadius);

// Spatial median over the elliptic N x N window (border replicated), N = iWinSide: each
// region pixel becomes the median m of its window when |m - value| <= iThreshold, else keeps
// its value. pusScratch holds the working copy ((region width + 4) x (region height + 4)
// values). Nothing happens for a region smaller than the window or a side outside 1 ... 4.
void IF_ImageMedianFilter_SelectedNear(uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& rsRegion,
                                       int iWinSide, int iThreshold, uint16_t* pusScratch,
                                       const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());
// The same without a threshold: every region pixel becomes its median.
void IF_ImageMedianFilter_PP(uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& rsRegion, int iWinSide,
                             uint16_t* pusScratch, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
