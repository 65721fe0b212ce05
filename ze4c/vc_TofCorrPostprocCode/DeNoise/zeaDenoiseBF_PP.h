// Edge-preserving spatial filters: the bilateral filter (distance and intensity weights,
// flagged pixels excluded) and the unilateral filter of gray (intensity weights only),
// each optionally followed by detail enhancement.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_Glb.h"

namespace NAMESPACE_PP {

// The slot's intensity table of a level, rebuilt only when sigma or length changed:
// N + 1 entries, entry d = integer part of (4096 exp(-d^2 / (2 sigma^2 + 1e-6)) + 0.5)
// for d < N and 0 at d = N. False for a slot or level out of range.
bool BF_PrepareIntensityTable(BF_GLB_BUFFER& b, int iSlot, int iLevel);
// The slot's distance table over a W x H window (row by row), rebuilt only when W, H or
// sigma changed: integer part of (4096 exp(-(x^2 + y^2) / (2 sigma^2 + 1e-6)) + 0.5).
void BF_PrepareDistTable(BF_GLB_BUFFER& b, int iSlot, int iWinW, int iWinH, float fSigmaDist);

// The slot's rows of products intensity x distance that the bilateral filter reads, rebuilt
// only after one of the two tables was.
void BF_PrepareWeightTable(BF_GLB_BUFFER& b, int iSlot);

// Window, distance sigma and intensity table of one bilateral run.
typedef struct BilateralParameters {
    int iWinW;
    int iWinH;
    float fSigmaDist;
    int iSlot;
    int iLevel;            // selects the slot's intensity table row
    bool bEnhance;         // detail enhancement after smoothing
    float fDetailWeight;   // gain of the restored detail
} BF_PARAS;

// Bilateral filter of pusImage within the region (normalised, inside the image). Per region
// pixel with centre c, over the W x H window (border replicated): weight = intensity(|v - c|)
// x distance(position), 0 for d >= N or a flagged neighbour (pucFlag & 0x50; pucFlag may be
// null); S = sum of weights, V = sum of weight * v, both single precision in window order.
// A flagged centre keeps c, every other pixel becomes floor(V / S). Nothing happens for a
// region smaller than the window, a level below 1, a slot above 2 or missing buffers.
void BF_ImageBilteralFilterDenoise(BF_GLB_BUFFER& b, uint16_t* pusImage, const uint8_t* pucFlag, int iWidth,
                                   int iHeight, const RECT16S& rsRegion, const BF_PARAS& stParas,
                                   const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Unilateral filter of gray guided by itself over a W x H window cut to the region: weight
// = intensity(|guide(n) - guide(c)|) for d < N; every region pixel becomes
// (sum of weight * value) / (sum of weight) in integers. Nothing happens for a region
// smaller than the window, a level below 1, a slot above 2 or missing buffers.
void BF_ImageUnilateralFilterDenoise(BF_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight,
                                     const RECT16S& rsRegion, int iWinW, int iWinH, int iSlot, int iLevel,
                                     bool bEnhance, float fDetailWeight,
                                     const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_PP
