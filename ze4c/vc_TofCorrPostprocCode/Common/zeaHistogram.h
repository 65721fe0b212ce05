// Histograms of an image region and the positions where their running counts pass a
// number of pixels, from either end.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

// Counts (value >> iShift) of every pixel of the region (the whole image when the region
// is invalid, as by IP_NormalizeRoiRect) into piHist[0 .. iBins - 1], which is cleared
// first. A value whose bin lies beyond the table counts in the last bin, so every pixel is
// counted. False when a pointer is missing or a size is not positive.
bool IP_CalcHistogramOfImageROI(const uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                int32_t* piHist, int iBins, int iShift);

// First bin at which the running count from bin 0 exceeds iSkip; 0 when it never does.
int IP_GetLowBeginPosOfHist(const int32_t* piHist, int iBins, int iSkip);
// The same counting from iBegin up to iEnd (both limited to the table); iBegin when the
// count never exceeds iSkip.
int IP_GetLowBeginPosOfHistWin(const int32_t* piHist, int iBins, int iBegin, int iEnd, int iSkip);
// Last bin at which the running count from the top bin down exceeds iSkip; iBins - 1 when
// it never does.
int IP_GetHighEndPosOfHist(const int32_t* piHist, int iBins, int iSkip);
// The same counting from iEnd down to iBegin (both limited to the table); iEnd when the
// count never exceeds iSkip.
int IP_GetHighEndPosOfHistWin(const int32_t* piHist, int iBins, int iBegin, int iEnd, int iSkip);
