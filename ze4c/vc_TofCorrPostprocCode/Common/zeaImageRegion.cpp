/*
 * Geometry helpers shared by the filters: region normalisation, window size limiting, window
 * offset tables in three shapes, centred expansion with edge replication, and border-replicated
 * region copies. The offset tables are index deltas for one row stride, so a filter adds them to a
 * pixel's index to reach its window. The bordered copies let a filter read whole windows without
 * bound checks while it overwrites the image.
 */
#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

RECT16S IP_NormalizeRoiRect(RECT16S r, int iWidth, int iHeight) {
    // Corners are inclusive, so a 640 x 480 image gives (0, 0, 639, 479).
    const RECT16S whole = {0, 0, static_cast<int16_t>(iWidth - 1), static_cast<int16_t>(iHeight - 1)};
    const bool negative = r.sXL < 0 || r.sYT < 0 || r.sXR < 0 || r.sYB < 0;
    const bool outside = r.sXL >= iWidth || r.sXR >= iWidth || r.sYT >= iHeight || r.sYB >= iHeight;
    // An all-zero rectangle would be a valid 1 x 1 region at the origin, but here it means the
    // whole image.
    const bool allZero = r.sXL == 0 && r.sYT == 0 && r.sXR == 0 && r.sYB == 0;
    const bool inverted = r.sXL > r.sXR || r.sYT > r.sYB;
    return (negative || outside || allZero || inverted) ? whole : r;
}

void IF_GetLimitedFilterWinSize(int* piWinW, int* piWinH) {
    int w = std::clamp(*piWinW, 1, IF_MAX_FILTER_WIN_POSITIONS);
    int h = std::max(*piWinH, 1);
    // The product is taken in 64 bits. For example, 30 x 20 = 600 > 441, so H is cut to 441 / 30 =
    // 14, giving 420 positions.
    if (w * static_cast<int64_t>(h) > IF_MAX_FILTER_WIN_POSITIONS) h = IF_MAX_FILTER_WIN_POSITIONS / w;
    *piWinW = w;
    *piWinH = h;
}

namespace {

enum class WinShape { Full, SkipCenter, Ellipse };

int windowOffsets(int32_t* piShift, int iWinW, int iWinH, int iStride, WinShape eShape) {
    IF_GetLimitedFilterWinSize(&iWinW, &iWinH);
    const int rW = iWinW / 2;
    const int rH = iWinH / 2;
    int n = 0;
    // Rows run from -rH to iWinH - rH - 1, so an even window has one more row before the centre
    // than after it. For example, H = 4 gives -2 ... 1.
    for (int y = -rH; y <= iWinH - rH - 1; ++y) {
        for (int x = -rW; x <= iWinW - rW - 1; ++x) {
            if (eShape == WinShape::SkipCenter && x == 0 && y == 0) continue;
            if (eShape == WinShape::Ellipse) {
                if (rW == 0 || rH == 0) {
                    // Degenerate ellipse: the single row (or column) through the centre.
                    if ((rW == 0 && x != 0) || (rH == 0 && y != 0)) continue;
                } else {
                    const float fx = static_cast<float>(x);
                    const float fy = static_cast<float>(y);
                    // Normalised ellipse distance. For W = H = 5 (rW = rH = 2), (2, 1) gives 1.25
                    // and is dropped, while (1, 1) gives 0.5 and is kept, leaving 13 of 25
                    // positions.
                    const float d = fx * fx / static_cast<float>(rW * rW) + fy * fy / static_cast<float>(rH * rH);
                    if (d > 1.0f) continue;
                }
            }
            piShift[n++] = y * iStride + x;
        }
    }
    return n;
}

template <typename T>
bool expand(const T* pIn, int iInW, int iInH, T* pOut, int iOutW, int iOutH) {
    if (!pIn || !pOut || iInW < 1 || iInH < 1 || iOutW < iInW || iOutH < iInH) return false;
    // Half the size difference is rounded up. For example, output width 7 around input width 4
    // gives ox = 2, leaving 2 replicated columns on the left and 1 on the right.
    const int ox = static_cast<int>((iOutW - iInW) * 0.5 + 0.5);
    const int oy = static_cast<int>((iOutH - iInH) * 0.5 + 0.5);
    for (int y = 0; y < iOutH; ++y) {
        // Output rows above and below the input repeat the input's first or last row.
        const T* src = pIn + static_cast<size_t>(std::clamp(y - oy, 0, iInH - 1)) * iInW;
        T* dst = pOut + static_cast<size_t>(y) * iOutW;
        std::fill(dst, dst + ox, src[0]);
        std::memcpy(dst + ox, src, sizeof(T) * iInW);
        std::fill(dst + ox + iInW, dst + iOutW, src[iInW - 1]);
    }
    return true;
}

}  // namespace

int IF_CalcCoorShiftInFilterWin(int32_t* piShift, int iWinW, int iWinH, int iStride) {
    return windowOffsets(piShift, iWinW, iWinH, iStride, WinShape::Full);
}

int IF_CalcCoorShiftInFilterWin_SkipCenter(int32_t* piShift, int iWinW, int iWinH, int iStride) {
    return windowOffsets(piShift, iWinW, iWinH, iStride, WinShape::SkipCenter);
}

int IF_CalcCoorShiftInFilterWin_Ellipse(int32_t* piShift, int iWinW, int iWinH, int iStride) {
    return windowOffsets(piShift, iWinW, iWinH, iStride, WinShape::Ellipse);
}

bool IP_ExpandImageIn2Out(const uint16_t* pusIn, int iInW, int iInH, uint16_t* pusOut, int iOutW, int iOutH) {
    return expand(pusIn, iInW, iInH, pusOut, iOutW, iOutH);
}

bool IP_ExpandImageIn2Out(const int32_t* piIn, int iInW, int iInH, int32_t* piOut, int iOutW, int iOutH) {
    return expand(piIn, iInW, iInH, piOut, iOutW, iOutH);
}

bool IP_ExpandImageIn2Out(const FLAG_PIXEL* pcIn, int iInW, int iInH, FLAG_PIXEL* pcOut, int iOutW, int iOutH) {
    return expand(pcIn, iInW, iInH, pcOut, iOutW, iOutH);
}

template <typename T>
void IP_CopyRowWithBorder(const T* pIn, int iWidth, int iHeight, const RECT16S& r, int iRadius, int iRow, T* pOut) {
    const int w = r.sXR - r.sXL + 1 + 2 * iRadius;
    const T* src = pIn + static_cast<size_t>(std::clamp(iRow, 0, iHeight - 1)) * iWidth;
    // Columns [x0, x1) of the copy lie inside the image; the rest repeat the edge pixels.
    const int x0 = std::max(0, iRadius - r.sXL);
    // Copy column k maps to image column r.sXL - iRadius + k. For example, with sXL = 0 and
    // iRadius = 2, x0 = 2, so the row starts with two copies of pixel 0.
    const int x1 = std::min(w, iWidth - (r.sXL - iRadius));
    std::fill(pOut, pOut + x0, src[0]);
    std::memcpy(pOut + x0, src + (r.sXL - iRadius + x0), sizeof(T) * (x1 - x0));
    std::fill(pOut + x1, pOut + w, src[iWidth - 1]);
}

template <typename T>
void IP_CopyRegionWithBorder(const T* pIn, int iWidth, int iHeight, const RECT16S& r, int iRadius, T* pOut) {
    const int w = r.sXR - r.sXL + 1 + 2 * iRadius;
    const int h = r.sYB - r.sYT + 1 + 2 * iRadius;
    for (int y = 0; y < h; ++y) {
        // Copy row y maps to image row r.sYT - iRadius + y. The row copy clamps it, so rows beyond
        // the image repeat its top or bottom row.
        IP_CopyRowWithBorder(pIn, iWidth, iHeight, r, iRadius, r.sYT - iRadius + y, pOut + static_cast<size_t>(y) * w);
    }
}

// Explicit instantiations for the element types these templates are compiled for here.
template void IP_CopyRegionWithBorder<uint8_t>(const uint8_t*, int, int, const RECT16S&, int, uint8_t*);
template void IP_CopyRegionWithBorder<uint16_t>(const uint16_t*, int, int, const RECT16S&, int, uint16_t*);
template void IP_CopyRegionWithBorder<int32_t>(const int32_t*, int, int, const RECT16S&, int, int32_t*);
template void IP_CopyRowWithBorder<uint16_t>(const uint16_t*, int, int, const RECT16S&, int, int, uint16_t*);

void IP_SolveLinearEquation_32F(float* pfK, float* pfB, float fX1, float fY1, float fX2, float fY2) {
    float dx = fX2 - fX1;
    // A nearly vertical line gets a tiny nudge instead of a division by zero, which yields a very
    // steep but finite slope.
    if (std::fabs(dx) < 1e-6f) dx += 1e-6f;
    *pfK = (fY2 - fY1) / dx;
    *pfB = fY1 - *pfK * fX1;
}
