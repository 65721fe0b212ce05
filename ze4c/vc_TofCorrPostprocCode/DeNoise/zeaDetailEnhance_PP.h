// Detail enhancement after edge-preserving smoothing: the summed filter weights tell flat
// areas (high weight) from textured ones; textured pixels get part of the removed detail
// back, amplified by the detail weight.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace NAMESPACE_PP {

inline constexpr int IF_ENHANCE_HIST_BINS = 4097;

// Remaps the weight image (values 0 ... 4096 expected) over the region through its
// histogram (puiHist: IF_ENHANCE_HIST_BINS counts of scratch): weights below the first
// occupied bin b become 0, weights from the cut C on become 4096, and b ... C - 1 follow
// 4096 sqrt((K i + B) / 4096) on the line through (b, 0) and (C, 4096).
void IF_AdjustWeightImage(uint16_t* pusWeight, int iWidth, int iHeight, const RECT16S& rsRegion, uint32_t* puiHist);

// Per region pixel with input f (pusImage), smoothed g (pusLow) and remapped weight a: when
// f != g and a != 4096, pusImage = ((g << 12) + (f - g) * int((4096 - a) * fDetailWeight)) >> 12
// limited to 0 ... 65535; otherwise g.
void IF_ImageEnhance(uint16_t* pusImage, const uint16_t* pusLow, uint16_t* pusWeight, int iWidth, int iHeight,
                     const RECT16S& rsRegion, float fDetailWeight, uint32_t* puiHist,
                     const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
