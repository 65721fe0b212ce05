// The phase of integer phasors in float arithmetic, written once for one lane (float,
// bool) and for four (OpenCV's 128-bit v_float32x4 and its mask), so that the vector loop
// and the scalar reference round identically. Internal to the 240 x 180 depth.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstdint>

namespace Korvane::hqvga::lanes {

// pi / 4 split into a head with 21 significant bits, so that m * head is exact for every
// multiple m = 0 .. 8 used below, and the float nearest to the rest.
constexpr double kQuarterPi = 0.78539816339744830962;
constexpr float kQuarterPiHead =
    static_cast<float>(static_cast<double>(static_cast<int64_t>(kQuarterPi * (1 << 21))) / (1 << 21));
constexpr float kQuarterPiTail = static_cast<float>(kQuarterPi - static_cast<double>(kQuarterPiHead));
constexpr float kTanEighthPi = 0.41421356f;

struct Scalar {
    using F = float;
    using M = bool;
    static F splat(float v) { return v; }
    static F select(M m, F a, F b) { return m ? a : b; }
    static F min(F a, F b) { return std::min(a, b); }
    static F max(F a, F b) { return std::max(a, b); }
    static M differ(M a, M b) { return a != b; }
    static F negateWhere(M m, F a) { return m ? -a : a; }
};

#if CV_SIMD128
struct Vector {
    using F = cv::v_float32x4;
    using M = cv::v_float32x4;
    static F splat(float v) { return cv::v_setall_f32(v); }
    static F select(M m, F a, F b) { return cv::v_select(m, a, b); }
    static F min(F a, F b) { return cv::v_min(a, b); }
    static F max(F a, F b) { return cv::v_max(a, b); }
    static M differ(M a, M b) { return a ^ b; }
    // Flips the sign bit, which is what negation does.
    static F negateWhere(M m, F a) { return a ^ (m & cv::v_setall_f32(-0.0f)); }
};
#endif

// atan(t) for |t| <= tan(pi / 8): t times a polynomial in t^2 fitted to atan(t) / t with
// nearly equal ripple over that interval; the fit is within 4e-9 of atan, the float
// evaluation within 4e-8.
template <class L>
[[gnu::always_inline]] inline typename L::F smallArctan(typename L::F t) {
    using F = typename L::F;
    const F t2 = t * t;
    F p = L::splat(0.0773402601f);
    p = p * t2 + L::splat(-0.137546301f);
    p = p * t2 + L::splat(0.199619457f);
    p = p * t2 + L::splat(-0.333322018f);
    p = p * t2 + L::splat(0.999999881f);
    return t * p;
}

// The phase atan2(a, b) in [0, 2 pi) of phasors given as y = |a|, x = |b| (exact small
// integers) and the signs of b and a. The angle is a multiple m of pi / 4 plus or minus the
// arctangent of a reduced ratio |t| <= tan(pi / 8): min / max, or beyond tan(pi / 8)
// (min - max) / (min + max), which is pi / 4 less. Reflections about pi / 4 (|a| > |b|),
// pi / 2 (b < 0) and pi (a < 0) change m and the sign. No branches: the phasors of a noisy
// frame point anywhere. Error: the polynomial and the division below 1e-7, the last
// addition's rounding at most half the float spacing near 2 pi (2.4e-7).
template <class L>
[[gnu::always_inline]] inline typename L::F phase(typename L::F y, typename L::F x, typename L::M bNegative,
                                                  typename L::M aNegative) {
    using F = typename L::F;
    const F num = L::min(x, y);
    const F den = L::max(x, y);
    const auto beyond = num > L::splat(kTanEighthPi) * den;
    const F top = L::select(beyond, num - den, num);
    // Both components 0: 0 / 1, phase 0.
    const F bottom = L::max(L::select(beyond, num + den, den), L::splat(1.0f));
    const F arctan = smallArctan<L>(top / bottom);

    const F zero = L::splat(0.0f);
    const auto steep = y > x;
    F m = L::select(beyond, L::splat(1.0f), zero);
    m = L::select(steep, L::splat(2.0f) - m, m);
    m = L::select(bNegative, L::splat(4.0f) - m, m);
    m = L::select(aNegative, L::splat(8.0f) - m, m);
    // Each reflection negates the arctangent: an odd number of them leaves it negated.
    const F signedArctan = L::negateWhere(L::differ(L::differ(steep, bNegative), aNegative), arctan);
    // m * head is exact; the one rounding that matters is the last addition's.
    return m * L::splat(kQuarterPiHead) + (m * L::splat(kQuarterPiTail) + signedArctan);
}

}  // namespace Korvane::hqvga::lanes
