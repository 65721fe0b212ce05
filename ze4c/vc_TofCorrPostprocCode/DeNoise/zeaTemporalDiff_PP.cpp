/*
 * Computes the motion measure in two passes. The first writes the absolute difference of two
 * images into a buffer with a 1-pixel replicated border. The second takes a truncated 3 x 3 mean
 * of that buffer over a region. In the bordered layout the stride is width + 2 and image row y
 * sits at bordered row y + 1, so the mean reads every neighbour without bounds checks. Both passes
 * run rows in parallel and pick the vector or scalar routine by stLoop.bVector. Rows y - 1 ... y +
 * 1 of the difference must be finished before the mean of row y is taken.
 */
#include "vc_TofCorrPostprocCode/DeNoise/zeaTemporalDiff_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace NAMESPACE_PP {
namespace {

constexpr float kNinth = 1.0f / 9.0f;

void absDiffRowScalar(const uint16_t* a, const uint16_t* b, uint16_t* out, int xBegin, int xEnd) {
    // Operands promote to int, so the difference is taken before abs and never wraps.
    for (int x = xBegin; x < xEnd; ++x) out[x] = static_cast<uint16_t>(std::abs(a[x] - b[x]));
}

void absDiffRowVector(const uint16_t* a, const uint16_t* b, uint16_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    for (; x + 8 <= iCount; x += 8) cv::v_store(out + x, cv::v_absdiff(cv::v_load(a + x), cv::v_load(b + x)));
#endif
    absDiffRowScalar(a, b, out, x, iCount);
}

// up, mid, down: the bordered rows above, at and below the output row, each pointing at
// the border column left of the region's first pixel.
void meanRowScalar(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out, int xBegin,
                   int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const int32_t s = up[x] + up[x + 1] + up[x + 2] + mid[x] + mid[x + 1] + mid[x + 2] + down[x] + down[x + 1] +
                          down[x + 2];
        // Truncated: a sum of 100 gives 11.11, stored as 11.
        out[x] = static_cast<uint16_t>(static_cast<float>(s) * kNinth);
    }
}

void meanRowVector(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_uint32x4;
    const cv::v_float32x4 ninth = cv::v_setall_f32(kNinth);
    for (; x + 8 <= iCount; x += 8) {
        v_uint32x4 lo = cv::v_setzero_u32();
        v_uint32x4 hi = cv::v_setzero_u32();
        // Nine values sum to at most 9 x 65535 = 589815, which fits in 32 bits and is exact in
        // float.
        for (const uint16_t* row : {up, mid, down}) {
            for (int dx = 0; dx < 3; ++dx) {
                v_uint32x4 l, h;
                cv::v_expand(cv::v_load(row + x + dx), l, h);
                lo += l;
                hi += h;
            }
        }
        const cv::v_int32x4 mLo = cv::v_trunc(cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo)) * ninth);
        const cv::v_int32x4 mHi = cv::v_trunc(cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi)) * ninth);
        // The means never exceed 65535, so the saturating pack only narrows the values.
        cv::v_store(out + x, cv::v_pack_u(mLo, mHi));
    }
#endif
    meanRowScalar(up, mid, down, out, x, iCount);
}

}  // namespace

void DEN_AbsDiffRowWithBorder(const uint16_t* pusA, const uint16_t* pusB, int iWidth, int iHeight, int y,
                              uint16_t* pusDiff, bool bVector) {
    const size_t stride = static_cast<size_t>(iWidth) + 2;
    const size_t i = static_cast<size_t>(y) * iWidth;
    uint16_t* out = pusDiff + static_cast<size_t>(y + 1) * stride + 1;
    if (bVector) {
        absDiffRowVector(pusA + i, pusB + i, out, iWidth);
    } else {
        absDiffRowScalar(pusA + i, pusB + i, out, 0, iWidth);
    }
    // The left and right border repeat the row's edge pixels. They must be set before the border
    // rows below are copied, so that the corners are replicated too.
    out[-1] = out[0];
    out[iWidth] = out[iWidth - 1];
    // Border row 0 copies bordered row 1, which this call has just completed. Each call writes
    // only from its own row, so the parallel rows need no ordering.
    if (y == 0) std::memcpy(pusDiff, pusDiff + stride, sizeof(uint16_t) * stride);
    if (y == iHeight - 1) std::memcpy(pusDiff + (iHeight + 1) * stride, pusDiff + iHeight * stride, sizeof(uint16_t) * stride);
}

void DEN_AbsDiffWithBorder(const uint16_t* pusA, const uint16_t* pusB, int iWidth, int iHeight, uint16_t* pusDiff,
                           const IP_LOOP_CFG& stLoop) {
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < iHeight; ++y) DEN_AbsDiffRowWithBorder(pusA, pusB, iWidth, iHeight, y, pusDiff, stLoop.bVector);
}

void DEN_Mean3x3Row(const uint16_t* pusDiff, int iWidth, int y, int iXL, int iCount, uint16_t* pusMean, bool bVector) {
    const int stride = iWidth + 2;
    // Bordered row y + 1 holds image row y; its column iXL is the one left of pixel iXL.
    const uint16_t* mid = pusDiff + static_cast<size_t>(y + 1) * stride + iXL;
    if (bVector) {
        meanRowVector(mid - stride, mid, mid + stride, pusMean, iCount);
    } else {
        meanRowScalar(mid - stride, mid, mid + stride, pusMean, 0, iCount);
    }
}

// iHeight is not read; the border supplies the rows above the first image row and below the last.
void DEN_Mean3x3OverRegion(const uint16_t* pusDiff, int iWidth, int /*iHeight*/, const RECT16S& r, uint16_t* pusMean,
                           const IP_LOOP_CFG& stLoop) {
    const int rw = r.sXR - r.sXL + 1;
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = r.sYT; y <= r.sYB; ++y) {
        DEN_Mean3x3Row(pusDiff, iWidth, y, r.sXL, rw, pusMean + static_cast<size_t>(y) * iWidth + r.sXL, stLoop.bVector);
    }
}

}  // namespace NAMESPACE_PP
