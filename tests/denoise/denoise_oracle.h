// Straightforward references of the denoising and outlier filters: neighbours read through
// clamped coordinates from unmodified copies, no working copies, no vectors, one thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../image_filters/filter_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace denoise_test {

using Image = std::vector<uint16_t>;
using Flags = std::vector<uint8_t>;

// Each value is the level plus a normal draw, truncated toward zero by the int cast and clamped
// into 0..65535; a fixed seed gives the same image on every run.
inline Image noisyPlane(int w, int h, int level, int sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
    Image img(static_cast<size_t>(w) * h);
    for (uint16_t& v : img) v = static_cast<uint16_t>(std::clamp(level + static_cast<int>(noise(rng)), 0, 65535));
    return img;
}

inline Image randomImage(int w, int h, int lo, int hi, unsigned seed) {
    return filter_test::randomImage<uint16_t>(w, h, lo, hi, seed);
}

using filter_test::at;
using filter_test::inside;
// Every way a per-pixel pass may run; all must give the scalar single-thread result.
using filter_test::kLoopVariants;

// 4096 exp(-d^2 / (2 sigma^2 + 1e-6)) + 0.5, truncated.
inline uint32_t gauss(double d2, double sigma) {
    // The 1e-6 keeps a sigma of 0 from dividing by zero. With d2 = 0 the result is 4096; with d2 =
    // 8 and sigma 4 it is 4096 * exp(-0.25) + 0.5 = 3190.47, truncated to 3190.
    return static_cast<uint32_t>(4096.0 * std::exp(-d2 / (2.0 * sigma * sigma + 1e-6)) + 0.5);
}

// Bilateral reference: W x H window, flags 0x50 excluded, float sums in window order.
inline Image bilateralOracle(const Image& img, const Flags* flags, int w, int h, const RECT16S& r, int winW,
                             int winH, double sigmaDist, int sigma, int len) {
    Image out = img;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const uint32_t c = img[static_cast<size_t>(y) * w + x];
            float s = 0.0f, v = 0.0f;
            // Offsets run from -(win / 2) to win - win / 2 - 1, so a 3-wide window covers -1..1
            // and a 4-wide one covers -2..1, one extra column to the left and row above.
            for (int dy = -(winH / 2); dy <= winH - winH / 2 - 1; ++dy) {
                for (int dx = -(winW / 2); dx <= winW - winW / 2 - 1; ++dx) {
                    const uint32_t n = at(img, w, h, x + dx, y + dy);
                    // The difference is taken larger minus smaller so the unsigned subtraction
                    // never wraps.
                    const uint32_t d = n > c ? n - c : c - n;
                    // A difference equal to len already gets no weight, like the table's closing
                    // entry.
                    if (d >= static_cast<uint32_t>(len)) continue;
                    if (flags != nullptr && (at(*flags, w, h, x + dx, y + dy) & 0x50) != 0) continue;
                    // Both factors are at most 4096, so their product is at most 2^24; it fits in
                    // uint32 and converts to float exactly.
                    const float wt = static_cast<float>(gauss(static_cast<double>(d) * d, sigma) *
                                                        gauss(dx * dx + dy * dy, sigmaDist));
                    // Float sums depend on order, so the filter under test must add its neighbours
                    // in this same row-by-row window order to match bit for bit.
                    s += wt;
                    v += wt * static_cast<float>(n);
                }
            }
            const bool flagged = flags != nullptr && ((*flags)[static_cast<size_t>(y) * w + x] & 0x50) != 0;
            // A flagged centre keeps its value, and so does one whose neighbours were all excluded
            // (s = 0).
            if (!flagged && s > 0.0f) {
                out[static_cast<size_t>(y) * w + x] =
                    static_cast<uint16_t>(std::clamp(std::floor(v / s), 0.0f, 65535.0f));
            }
        }
    }
    return out;
}

}  // namespace denoise_test

namespace denoise_test {

// Non-local means reference: circular search window of radius r, 3 x 3 blocks, weights of
// the table below min(N, 3 sigma), flags 0x50 excluded, float sums in offset order.
inline Image nonLocalMeansOracle(const Image& img, const Flags* flags, int w, int h, const RECT16S& r, int radius,
                                 int sigma, int len) {
    // The block difference must stay below the smaller of len and 3 sigma; for example, len 3000
    // and sigma 400 give 1200.
    const uint32_t neff = std::min<uint32_t>(len, 3u * sigma);
    const auto excluded = [&](int x, int y) { return flags != nullptr && (at(*flags, w, h, x, y) & 0x50) != 0; };
    Image out = img;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const uint16_t c = img[static_cast<size_t>(y) * w + x];
            float s = 0.0f, v = 0.0f, m = 0.0f;
            for (int sy = -radius; sy <= radius; ++sy) {
                for (int sx = -radius; sx <= radius; ++sx) {
                    // Offsets outside the circle are skipped: with radius 2, (2, 0) is kept and
                    // (2, 1) gives 1.25 and is dropped.
                    if (static_cast<float>(sx * sx) / (radius * radius) + static_cast<float>(sy * sy) / (radius * radius) >
                        1.0f) {
                        continue;
                    }
                    uint32_t d = 0;
                    for (int by = -1; by <= 1; ++by) {
                        for (int bx = -1; bx <= 1; ++bx) {
                            d += static_cast<uint32_t>(
                                std::abs(at(img, w, h, x + bx, y + by) - at(img, w, h, x + sx + bx, y + sy + by)));
                        }
                    }
                    // Out-of-reach or excluded offsets still take part, but with weight 0.
                    const float wt = d < neff && !excluded(x + sx, y + sy)
                                         ? static_cast<float>(gauss(static_cast<double>(d) * d, sigma))
                                         : 0.0f;
                    s += wt;
                    v += wt * static_cast<float>(at(img, w, h, x + sx, y + sy));
                    m = std::max(m, wt);
                }
            }
            if (!excluded(x, y) && s > 0.0f) {
                // The centre is added once more with the largest weight seen, on top of its own
                // weight from offset (0, 0).
                const float q = std::floor((v + m * static_cast<float>(c)) / (s + m));
                out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(q, 0.0f, 65535.0f));
            }
        }
    }
    return out;
}

// Outlier-removal reference: each step reads depth and flags as the previous step left them,
// from whole copies taken before it writes. Thresholds of the level as given (radius r,
// tolerances, C, A, B); bit 6 dense, 4 medium, 3 isolated; bEdges re-confirms at edges.
inline void outlierOracle(Image& depth, Flags& flags, int w, int h, const RECT16S& r, int radius, int maxLsb,
                          int minLsb, int findCount, int dense, int isolated, bool bEdges) {
    // kAny is the union of the three class bits; clearing it removes any earlier class before a
    // step sets a new one.
    constexpr uint8_t kDense = 0x40, kMedium = 0x10, kIsolated = 0x08, kAny = 0x58;
    const auto window = [&](int x, int y, auto f) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) f(x + dx, y + dy);
        }
    };
    const auto region = [&](auto f) {
        for (int y = r.sYT; y <= r.sYB; ++y) {
            for (int x = r.sXL; x <= r.sXR; ++x) f(x, y, static_cast<size_t>(y) * w + x);
        }
    };
    // Every depth comparison and the final medians read this copy, never depths already rewritten.
    const Image d0 = depth;
    region([&](int x, int y, size_t i) {
        const int c = d0[i];
        // The tolerance is depth / 32 clamped into minLsb..maxLsb: depth 3200 gives 100, which
        // lies within 30..300.
        const int t = std::min(maxLsb, std::max(minLsb, c >> 5));
        int count = 0;
        window(x, y, [&](int xx, int yy) { count += std::abs(at(d0, w, h, xx, yy) - c) >= t ? 1 : 0; });
        // Bits outside kAny are kept; the dense bit is set when at least findCount window pixels
        // differ by t or more.
        flags[i] = static_cast<uint8_t>((flags[i] & ~kAny) | (count >= findCount ? kDense : 0));
    });
    if (bEdges) {
        const Flags f1 = flags;
        region([&](int x, int y, size_t i) {
            if ((f1[i] & kDense) == 0) return;
            const int c = d0[i];
            // The edge tolerance is depth / 8, clamped the same way.
            const int e = std::min(maxLsb, std::max(c >> 3, minLsb));
            bool edge = false;
            window(x, y, [&](int xx, int yy) {
                // A dense pixel loses its bit when any non-dense neighbour in f1 lies within e of
                // its depth.
                edge = edge || ((at(f1, w, h, xx, yy) & kDense) == 0 && std::abs(at(d0, w, h, xx, yy) - c) < e);
            });
            if (edge) flags[i] = static_cast<uint8_t>(flags[i] & ~kDense);
        });
    }
    const int side = 2 * radius + 1;
    // When the region is narrower or shorter than the window, the pixels keep only the first
    // steps' dense bits and are neither classed nor repaired.
    if (r.sXR - r.sXL + 1 < side || r.sYB - r.sYT + 1 < side) return;
    const Flags f2 = flags;
    region([&](int x, int y, size_t i) {
        int sum = 0;
        // Each neighbour adds flag >> 6, so bit 6 adds 1 and bit 7 adds 2.
        window(x, y, [&](int xx, int yy) { sum += at(f2, w, h, xx, yy) >> 6; });
        // Only dense pixels are classed: a sum above dense stays dense, a sum above isolated
        // becomes medium, and anything lower becomes isolated.
        const uint8_t cls = (f2[i] & kDense) == 0 ? 0 : sum > dense ? kDense : sum > isolated ? kMedium : kIsolated;
        flags[i] = static_cast<uint8_t>((flags[i] & ~kAny) | cls);
    });
    const Flags f3 = flags;
    region([&](int x, int y, size_t i) {
        if ((f3[i] & kIsolated) == 0) return;
        std::vector<uint16_t> clean;
        window(x, y, [&](int xx, int yy) {
            // Only neighbours with no class bit count as clean, and their depths come from the
            // original copy.
            if ((at(f3, w, h, xx, yy) & kAny) == 0) clean.push_back(at(d0, w, h, xx, yy));
        });
        if (clean.empty()) return;
        std::sort(clean.begin(), clean.end());
        // Index size / 2 takes the upper middle value of an even count: of four values, the third.
        depth[i] = clean[clean.size() / 2];
    });
}

}  // namespace denoise_test
