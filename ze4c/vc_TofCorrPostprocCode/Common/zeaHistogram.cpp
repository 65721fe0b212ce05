/*
 * Builds a histogram of a region of a 16-bit image and finds, from the low or the high end, the
 * first bin at which the accumulated count exceeds iSkip. Up to iSkip extreme pixels are therefore
 * passed over. The window variants do the same search within a bin range clamped to the table.
 */
#include "vc_TofCorrPostprocCode/Common/zeaHistogram.h"

#include <algorithm>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

bool IP_CalcHistogramOfImageROI(const uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                int32_t* piHist, int iBins, int iShift) {
    if (!pusImage || !piHist || iWidth < 1 || iHeight < 1 || iBins < 1) return false;
    // The shift is clamped to 0 ... 16. A shift of 16 puts every 16-bit value in bin 0.
    const int shift = std::clamp(iShift, 0, 16);
    const RECT16S r = IP_NormalizeRoiRect(rsROIRect, iWidth, iHeight);
    std::fill(piHist, piHist + iBins, 0);
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const uint16_t* row = pusImage + static_cast<size_t>(y) * iWidth;
        // For example, value 1000 with shift 4 lands in bin 62. Any bin past iBins - 1 is folded
        // into the last bin.
        for (int x = r.sXL; x <= r.sXR; ++x) ++piHist[std::min(row[x] >> shift, iBins - 1)];
    }
    return true;
}

int IP_GetLowBeginPosOfHist(const int32_t* piHist, int iBins, int iSkip) {
    if (!piHist || iBins < 1) return 0;
    // The running count is 64-bit, so summing many large 32-bit bins cannot overflow it.
    int64_t count = 0;
    for (int i = 0; i < iBins; ++i) {
        count += piHist[i];
        if (count > iSkip) return i;
    }
    return 0;
}

int IP_GetLowBeginPosOfHistWin(const int32_t* piHist, int iBins, int iBegin, int iEnd, int iSkip) {
    if (!piHist || iBins < 1) return 0;
    const int begin = std::clamp(iBegin, 0, iBins - 1);
    const int end = std::clamp(iEnd, 0, iBins - 1);
    int64_t count = 0;
    // If begin > end after clamping, the loop does not run and begin is returned.
    for (int i = begin; i <= end; ++i) {
        count += piHist[i];
        if (count > iSkip) return i;
    }
    return begin;
}

int IP_GetHighEndPosOfHist(const int32_t* piHist, int iBins, int iSkip) {
    if (!piHist || iBins < 1) return 0;
    int64_t count = 0;
    for (int i = iBins - 1; i >= 0; --i) {
        count += piHist[i];
        if (count > iSkip) return i;
    }
    return iBins - 1;
}

int IP_GetHighEndPosOfHistWin(const int32_t* piHist, int iBins, int iBegin, int iEnd, int iSkip) {
    if (!piHist || iBins < 1) return 0;
    const int begin = std::clamp(iBegin, 0, iBins - 1);
    const int end = std::clamp(iEnd, 0, iBins - 1);
    int64_t count = 0;
    // If begin > end after clamping, the loop does not run and end is returned.
    for (int i = end; i >= begin; --i) {
        count += piHist[i];
        if (count > iSkip) return i;
    }
    return end;
}
