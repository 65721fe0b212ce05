// The motion measure both temporal filters use: the absolute difference between the
// current image and a reference (history or median), averaged over 3 x 3 pixels.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace NAMESPACE_PP {

// Elements of a difference image with its 1-pixel border.
inline size_t DEN_BorderedElements(int iWidth, int iHeight) {
    return static_cast<size_t>(iWidth + 2) * static_cast<size_t>(iHeight + 2);
}

// pusDiff[(y + 1) * (w + 2) + x + 1] = |a - b| at (x, y) for every pixel, and the 1-pixel
// border around it repeats the nearest edge pixel.
void DEN_AbsDiffWithBorder(const uint16_t* pusA, const uint16_t* pusB, int iWidth, int iHeight, uint16_t* pusDiff,
                           const IP_LOOP_CFG& stLoop);

// The same for image row y alone: its bordered row with the left and right border, and for
// the first and last image row also the border row above or below.
void DEN_AbsDiffRowWithBorder(const uint16_t* pusA, const uint16_t* pusB, int iWidth, int iHeight, int y,
                              uint16_t* pusDiff, bool bVector);

// Per region pixel: the integer part of (sum of the 3 x 3 neighbourhood of the bordered
// difference image) x (1/9 in single precision), into pusMean at the pixel's own index
// (w x h image); other pixels of pusMean are not written.
void DEN_Mean3x3OverRegion(const uint16_t* pusDiff, int iWidth, int iHeight, const RECT16S& rsRegion,
                           uint16_t* pusMean, const IP_LOOP_CFG& stLoop);

// The same for one row y of the region: pixels x = iXL ... iXL + iCount - 1 into pusMean[0 ...
// iCount - 1], through the vector loop (remainder scalar) or the scalar routine alone.
void DEN_Mean3x3Row(const uint16_t* pusDiff, int iWidth, int y, int iXL, int iCount, uint16_t* pusMean, bool bVector);

}  // namespace NAMESPACE_PP
