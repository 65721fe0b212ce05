// Straightforward references for the image filters: every neighbour read through clamped
// coordinates from an unmodified copy, no border copies, no vectors, one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace filter_test {

template <typename T>
std::vector<T> randomImage(int w, int h, int lo, int hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<T> img(static_cast<size_t>(w) * h);
    for (T& v : img) v = static_cast<T>(dist(rng));
    return img;
}

template <typename T>
T at(const std::vector<T>& img, int w, int h, int x, int y) {
    return img[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
}

inline bool inside(const RECT16S& r, int x, int y) { return x >= r.sXL && x <= r.sXR && y >= r.sYT && y <= r.sYB; }

// Every way a per-pixel pass may run; all must give the reference's result.
inline const IP_LOOP_CFG kLoopVariants[] = {{1, false}, {1, true}, {3, true}, {2, false}};

}  // namespace filter_test
