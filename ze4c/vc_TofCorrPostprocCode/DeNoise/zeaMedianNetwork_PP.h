// Medians of a few values per lane: the vector loops of the temporal and spatial medians
// sort n vectors of eight pixels with an odd-even transposition network (n passes of
// compare-exchange) and take the value at position n / 2, the same value the scalar
// routines find by partial sorting.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

#include <utility>

namespace NAMESPACE_PP {

#if CV_SIMD128
// Sorts v[0 ... n - 1] lane by lane and returns v[n / 2].
inline cv::v_uint16x8 DEN_MedianOfVectors(cv::v_uint16x8* v, int n) {
    for (int pass = 0; pass < n; ++pass) {
        for (int i = pass % 2; i + 1 < n; i += 2) {
            const cv::v_uint16x8 lo = cv::v_min(v[i], v[i + 1]);
            v[i + 1] = cv::v_max(v[i], v[i + 1]);
            v[i] = lo;
        }
    }
    return v[n / 2];
}
#endif

}  // namespace NAMESPACE_PP
