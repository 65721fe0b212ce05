/*
 * Gives back detail removed by smoothing, in proportion to how textured each pixel is.
 * IF_AdjustWeightImage counts the region's weights into a histogram, and findCut picks the first
 * occupied bin b and a cut c. The same array is then overwritten with a square-root map that
 * stretches b ... c to 0 ... 4096, and the map is applied to the weights in place. IF_ImageEnhance
 * runs that remap first. It then blends the region rows in parallel through the 32-bit vector
 * routine or the scalar one, so every pixel reads an already remapped weight.
 */
#include "vc_TofCorrPostprocCode/DeNoise/zeaDetailEnhance_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

namespace NAMESPACE_PP {
namespace {

constexpr int kZ = 4096;
constexpr int kPeakMinSpan = 500;  // the peak lies at least this far above the first bin

// The cut C and first bin b of the weight histogram.
struct WeightMap {
    int b;
    int c;
};

WeightMap findCut(const uint32_t* h, int iWidth, int iHeight) {
    int b = 0;
    while (b <= kZ && h[b] == 0) ++b;
    if (b > kZ) b = 0;
    // The last bin holding the largest count among [from, kZ].
    const auto peakFrom = [&](int from) {
        int p = from;
        for (int i = from; i <= kZ; ++i) {
            // Using >= moves ties to the later bin.
            if (h[i] >= h[p]) p = i;
        }
        return p;
    };
    int p = peakFrom(b);
    // A peak closer than 500 bins to b is replaced by the peak from b + 500 on, or by bin 4096
    // when b + 500 passes it. After this, p - b is at least 500 unless b + 500 > 4096.
    if (p - b < kPeakMinSpan) p = b + kPeakMinSpan > kZ ? kZ : peakFrom(b + kPeakMinSpan);
    const uint32_t hMax = h[p];
    const uint32_t footLimit = static_cast<uint32_t>(0.3 * hMax);
    int f = p;
    // Walks down from the peak to the first bin whose count is below 30 % of the peak's; f stays
    // at p when no such bin exists down to b.
    for (int i = p - 1; i >= b; --i) {
        if (h[i] < footLimit) {
            f = i;
            break;
        }
    }
    // The first bin where the running count from b exceeds 30 % of the image.
    const uint64_t quota = static_cast<uint64_t>(0.3 * iWidth * iHeight);
    int q = b;
    uint64_t run = 0;
    for (int i = b; i <= kZ; ++i) {
        run += h[i];
        if (run > quota) {
            q = i;
            break;
        }
    }
    // Example: b 100, p 2100, f 1500 and q 1200 give min(1500, 1200, 2060) = 1200. The third term
    // keeps c between b and p, so c never exceeds 4096, and bin 4096 always maps to 4096.
    const int c = std::min({std::max(b + kPeakMinSpan, f), std::max(b + kPeakMinSpan, q),
                            static_cast<int>(0.98 * (p - b) + b)});
    return {b, c};
}

inline uint16_t enhancePixel(uint16_t f, uint16_t g, uint16_t a, float fDetailWeight) {
    // Equal values have no detail to give back, and weight 4096 marks a flat pixel; both cases
    // keep the smoothed value.
    if (f == g || a == kZ) return g;
    const int l = static_cast<int>(static_cast<float>(kZ - a) * fDetailWeight);
    // Example: g 1000, f 1100, a 2048 and detail weight 1.5 give l = 3072, and (4096000 + 307200)
    // >> 12 = 1075, which restores three quarters of the detail.
    const int64_t out = ((static_cast<int64_t>(g) << 12) + (static_cast<int64_t>(f) - g) * l) >> 12;
    return static_cast<uint16_t>(std::clamp<int64_t>(out, 0, 65535));
}

void enhanceRowScalar(uint16_t* img, const uint16_t* low, const uint16_t* weight, float fDetailWeight, int xBegin,
                      int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) img[x] = enhancePixel(img[x], low[x], weight[x], fDetailWeight);
}

// Four pixels at a time in 32-bit lanes: (f - g) * l stays below 2^31 while the detail
// weight is below 8 (65535 x 4096 x 8); larger weights take the scalar routine.
void enhanceRowVector(uint16_t* img, const uint16_t* low, const uint16_t* weight, float fDetailWeight, int iCount) {
    int x = 0;
#if CV_SIMD128
    // Negative detail weights also take the scalar path.
    if (fDetailWeight >= 0.0f && fDetailWeight < 8.0f) {
        using cv::v_int32x4;
        const v_int32x4 vZ = cv::v_setall_s32(kZ);
        const cv::v_float32x4 vDetail = cv::v_setall_f32(fDetailWeight);
        const v_int32x4 vMax = cv::v_setall_s32(65535);
        const v_int32x4 vZero = cv::v_setzero_s32();
        for (; x + 4 <= iCount; x += 4) {
            const v_int32x4 f = cv::v_reinterpret_as_s32(cv::v_load_expand(img + x));
            const v_int32x4 g = cv::v_reinterpret_as_s32(cv::v_load_expand(low + x));
            const v_int32x4 a = cv::v_reinterpret_as_s32(cv::v_load_expand(weight + x));
            const v_int32x4 l = cv::v_trunc(cv::v_cvt_f32(vZ - a) * vDetail);
            const v_int32x4 e = cv::v_min(cv::v_max(((g << 12) + (f - g) * l) >> 12, vZero), vMax);
            // Lanes where f == g or a == 4096 select g, which matches what enhancePixel returns
            // there.
            const v_int32x4 keepLow = (f == g) | (a == vZ);
            cv::v_pack_u_store(img + x, cv::v_select(keepLow, g, e));
        }
    }
#endif
    enhanceRowScalar(img, low, weight, fDetailWeight, x, iCount);
}

}  // namespace

void IF_AdjustWeightImage(uint16_t* pusWeight, int iWidth, int iHeight, const RECT16S& r, uint32_t* puiHist) {
    std::memset(puiHist, 0, sizeof(uint32_t) * IF_ENHANCE_HIST_BINS);
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const uint16_t* row = pusWeight + static_cast<size_t>(y) * iWidth;
        // Weights above 4096 are counted in the last bin.
        for (int x = r.sXL; x <= r.sXR; ++x) ++puiHist[std::min<int>(row[x], kZ)];
    }
    const WeightMap m = findCut(puiHist, iWidth, iHeight);
    float k = 0.0f, bb = 0.0f;
    // k and bb describe the line through (b, 0) and (c, 4096).
    IP_SolveLinearEquation_32F(&k, &bb, static_cast<float>(m.b), 0.0f, static_cast<float>(m.c),
                               static_cast<float>(kZ));
    // The histogram's counts are no longer needed: its bins become the map.
    for (int i = 0; i <= kZ; ++i) {
        uint32_t mapped;
        if (i < m.b) {
            mapped = 0;
        } else if (i >= m.c) {
            mapped = kZ;
        } else {
            // Example: b 100 and c 1200 give k = 4096 / 1100 and bb = -372.4; bin 650 then gives t
            // = 0.5 and maps to 4096 x 0.7071 = 2896.
            const float t = (k * static_cast<float>(i) + bb) / static_cast<float>(kZ);
            const float v = static_cast<float>(kZ) * std::sqrt(std::max(t, 0.0f));
            mapped = v > 65535.0f ? 65535u : static_cast<uint32_t>(v);
        }
        puiHist[i] = mapped;
    }
    for (int y = r.sYT; y <= r.sYB; ++y) {
        uint16_t* row = pusWeight + static_cast<size_t>(y) * iWidth;
        for (int x = r.sXL; x <= r.sXR; ++x) row[x] = static_cast<uint16_t>(puiHist[std::min<int>(row[x], kZ)]);
    }
}

void IF_ImageEnhance(uint16_t* pusImage, const uint16_t* pusLow, uint16_t* pusWeight, int iWidth, int iHeight,
                     const RECT16S& r, float fDetailWeight, uint32_t* puiHist, const IP_LOOP_CFG& stLoop) {
    // The remap runs serially first because it uses the shared histogram, and every row must read
    // remapped weights.
    IF_AdjustWeightImage(pusWeight, iWidth, iHeight, r, puiHist);
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const size_t i = static_cast<size_t>(y) * iWidth + r.sXL;
        if (stLoop.bVector) {
            enhanceRowVector(pusImage + i, pusLow + i, pusWeight + i, fDetailWeight, r.sXR - r.sXL + 1);
        } else {
            enhanceRowScalar(pusImage + i, pusLow + i, pusWeight + i, fDetailWeight, 0, r.sXR - r.sXL + 1);
        }
    }
}

}  // namespace NAMESPACE_PP
