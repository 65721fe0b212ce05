// Mean filters: the selective mean of an 8-bit image and the 3 x 3 box mean of a 16-bit
// image. Both cost the same whatever the window size.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

// The one filter type of IF_ImageMeanFilter8UC_Selected: the mean of the valid values.
inline constexpr int IF_MEAN_TYPE_VALID_VALUES = 1;

// Selective mean over the region (normalised as by IP_NormalizeRoiRect): a value is valid
// when iThSkipLowValuesMax < value < iThSkipHighValuesMin; every region pixel becomes the
// integer quotient of the sum of the valid values in its W x H window (limited as by
// IF_GetLimitedFilterWinSize and cut to the region) by their count, and keeps its value when
// the window holds none. With bounds 0 and 256 zeros are filled from their non-zero
// neighbours and every other pixel is smoothed. False, with the image unchanged, for a
// missing image, a filter type other than IF_MEAN_TYPE_VALID_VALUES, or no memory.
bool IF_ImageMeanFilter8UC_Selected(uint8_t* pucImage, int iWidth, int iHeight, RECT16S rsROIRect, int iFilterWinW,
                                    int iFilterWinH, int iThSkipLowValuesMax, int iThSkipHighValuesMin,
                                    int iFilterType, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// 3 x 3 box mean over the region: every region pixel becomes the integer part of
// (sum of its 3 x 3 neighbourhood) x (1/9 in single precision), the neighbourhood read from
// a copy of the region enlarged by 1 whose border outside the image repeats the edge pixels.
// Regions less than 3 pixels wide or high are left alone. False only for a missing image or
// no memory.
bool IF_SubImgMeanFilter(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                         const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());
