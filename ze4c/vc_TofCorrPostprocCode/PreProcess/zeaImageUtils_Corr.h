// Image utilities of the work modes: mirroring in place or while copying, the copy of gray
// and background sub-frames into their outputs (digital-binning column selection, then
// un-mirroring), conversion of gray and background values to the normal coding, the
// sample byte swap, background-phase subtraction and the all-zero test.
//
// The per-sample passes run as stLoop says (threads, vector steps of 8 samples with the
// scalar routine as reference and tail); the results never depend on it.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Types.h"

namespace NAMESPACE_CORR {

// Flips a W x H image in place: up/down swaps rows, left/right columns, both reverses the
// image; off (and any mode above 3) does nothing. Images over 640 x 480 are left alone.
void PRE_FlipImage(uint16_t* pusImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode);
void PRE_FlipImage(uint8_t* pucImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode);
void PRE_FlipImage(int32_t* piImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode);

// Writes the W x H output from an input of iInWidth columns: with binning 1x2 or 2x2 and
// iInWidth = 2 W, output column x is input column 2x, otherwise the image is copied; then
// the output is flipped by eMirror.
void PRE_ProcessInToOut(const uint16_t* pusIn, int iInWidth, uint16_t* pusOut, int iWidth, int iHeight,
                        CORR_PIXEL_BINNING_MODE eBinning, CORR_PIXEL_MIRROR_MODE eMirror,
                        const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// v := max(z - v, 0) (values coded downwards from z).
void PRE_InvertAboutZero(uint16_t* pusImg, int iPixels, uint16_t usZero,
                         const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());
// v := max(v - z, 0) (values coded upwards from z).
void PRE_SubtractZero(uint16_t* pusImg, int iPixels, uint16_t usZero,
                      const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// v := (v with its two bytes swapped) >> ucShift.
void PRE_SwapBytesShift(uint16_t* pusImg, int iPixels, uint8_t ucShift,
                        const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// phase := clamp(2055 + phase - background phase, 0, 65535).
void PRE_SubtractBgPhase(uint16_t* pusPhase, const uint16_t* pusBgPhase, int iPixels,
                         const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// out := clamp(in, 0, 65535): depth units into the 16-bit depth image.
void PRE_SaturateToU16(const int32_t* piIn, uint16_t* pusOut, int iPixels,
                       const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

bool PRE_IsImageAllZero(const uint16_t* pusImg, int iPixels);

}  // namespace NAMESPACE_CORR
