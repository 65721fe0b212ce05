// Vector forms of the depth and amplitude of four phase-difference pairs, bit-identical
// to CD_DepthOfPhaseDiff and CD_AmplitudeOfPhaseDiff. Only for sources that use OpenCV's
// universal intrinsics; guard every use with CD_HAS_SIMD.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"

#if CV_SIMD128 && CV_SIMD128_64F
#define CD_HAS_SIMD 1

namespace NAMESPACE_CORR {

// The per-pixel helpers are always inlined into their loops, whose constants then stay in
// registers.
#define CD_SIMD_INLINE inline __attribute__((always_inline))

// floor(4095 * num / den) for 0 <= num < den <= 65536, equal to the scalar integer
// division. Both operands are exact in double; a quotient that is not a whole number lies
// at least 1 / den >= 2^-16 below the next one, far more than the rounding error of the
// double division (below 2^-41 for quotients under 4096), so truncating it gives the
// floor. This leaves the divider one division per lane and needs no correction step.
CD_SIMD_INLINE cv::v_int32x4 CD_Trunc4095Quotient(const cv::v_int32x4& vNum, const cv::v_int32x4& vDen) {
    const cv::v_int32x4 vN = cv::v_shl<12>(vNum) - vNum;  // 4095 * num
    const cv::v_float64x2 vLo = IP_CvtF64(vN) / IP_CvtF64(vDen);
    const cv::v_float64x2 vHi = IP_CvtF64High(vN) / IP_CvtF64High(vDen);
    return cv::v_combine_low(IP_TruncF64(vLo), IP_TruncF64(vHi));
}

// The same floor for 0 <= num <= 4095, num < den <= 8190 (both halves of the octant when
// |x| and |y| are at most 4095, the differences of 12-bit samples), in single precision:
// 4095 * num < 2^24 and den are exact floats, the quotient lies below 4096, where a float's
// rounding error is at most 2^-13 < 1 / den, so truncation again gives the floor (checked
// for every such pair). Four lanes per division instead of two.
CD_SIMD_INLINE cv::v_int32x4 CD_Trunc4095Quotient12(const cv::v_int32x4& vNum, const cv::v_int32x4& vDen) {
    const cv::v_int32x4 vN = cv::v_shl<12>(vNum) - vNum;  // 4095 * num
    return cv::v_trunc(cv::v_cvt_f32(vN) / cv::v_cvt_f32(vDen));
}

CD_SIMD_INLINE cv::v_int32x4 CD_DepthOfPhaseDiff4(cv::v_int32x4 vX, cv::v_int32x4 vY, const int32_t* piLut) {
    const cv::v_int32x4 vZero = cv::v_setzero_s32();
    const cv::v_int32x4 vHalf = cv::v_setall_s32(15000);
    const cv::v_int32x4 vQuarter = cv::v_setall_s32(7500);
    const cv::v_int32x4 vEighth = cv::v_setall_s32(3750);
    const cv::v_int32x4 vOnAxis = cv::v_select(vX < vZero, vHalf, vZero);  // result where Y = 0
    const cv::v_int32x4 mYZero = vY == vZero;

    const cv::v_int32x4 mYNeg = vY < vZero;
    vX = cv::v_select(mYNeg, vZero - vX, vX);
    vY = cv::v_select(mYNeg, vZero - vY, vY);
    cv::v_int32x4 vDepth = cv::v_select(mYNeg, vHalf, vZero);

    const cv::v_int32x4 mXPos = vX > vZero;
    const cv::v_int32x4 vC = cv::v_select(mXPos, vY, vZero - vX);
    const cv::v_int32x4 vD = cv::v_select(mXPos, vX, vY);
    vDepth += cv::v_select(mXPos, vZero, vQuarter);

    const cv::v_int32x4 mLess = vC < vD;
    const cv::v_int32x4 vNum = cv::v_select(mLess, vC, vC - vD);
    // Lanes on the Y axis may have a zero denominator; their result is replaced below.
    const cv::v_int32x4 vDen = cv::v_max(cv::v_select(mLess, vD, vC + vD), cv::v_setall_s32(1));
    const cv::v_int32x4 vAngle = cv::v_lut(piLut, CD_Trunc4095Quotient(vNum, vDen));
    vDepth += cv::v_select(mLess, vAngle, vEighth + vAngle);
    return cv::v_select(mYZero, vOnAxis, vDepth);
}

CD_SIMD_INLINE cv::v_int32x4 CD_AmplitudeOfPhaseDiff4(const cv::v_int32x4& vX, const cv::v_int32x4& vY) {
    const cv::v_float64x2 vHalf = cv::v_setall_f64(0.5);
    const cv::v_float64x2 vXLo = IP_CvtF64(vX), vXHi = IP_CvtF64High(vX);
    const cv::v_float64x2 vYLo = IP_CvtF64(vY), vYHi = IP_CvtF64High(vY);
    const cv::v_float64x2 vLo = cv::v_sqrt(vXLo * vXLo + vYLo * vYLo) + vHalf;
    const cv::v_float64x2 vHi = cv::v_sqrt(vXHi * vXHi + vYHi * vYHi) + vHalf;
    // The scalar routine's truncation (OpenCV's own v_trunc of doubles rounds on NEON, which
    // turned sqrt = 32768 into 16385 on arm64 against the scalar 16384).
    const cv::v_int32x4 vRounded = cv::v_combine_low(IP_TruncF64(vLo), IP_TruncF64(vHi));
    return (vRounded + cv::v_setall_s32(1)) >> 1;
}

// Whether no lane of x or y is -32768, whose negation does not fit in 16 bits: the eight-lane
// forms below are exact for every other pair.
CD_SIMD_INLINE bool CD_FitsDepth16(const cv::v_int16x8& vX, const cv::v_int16x8& vY) {
    const cv::v_int16x8 vMin = cv::v_setall_s16(INT16_MIN);
    return !cv::v_check_any((vX == vMin) | (vY == vMin));
}

// Whether every lane of x and y lies within -4095 .. 4095, as differences of 12-bit samples
// do: CD_DepthOfPhaseDiff8<true> then takes the table index in single precision.
CD_SIMD_INLINE bool CD_Fits12Bit(const cv::v_int16x8& vX, const cv::v_int16x8& vY) {
    return cv::v_check_all(cv::v_max(cv::v_abs(vX), cv::v_abs(vY)) <= cv::v_setall_u16(4095));
}

// CD_DepthOfPhaseDiff of eight pairs that pass CD_FitsDepth16 (and CD_Fits12Bit when
// k12Bit), with a table of entries 0 .. 3750 (CD_TableRange): the octant reduction in 16-bit
// lanes (c and d within 0 .. 32767, their sum, up to 65534, read as unsigned), the table
// index as in CD_DepthOfPhaseDiff4, the depth below 30001. Lanes 0-3 go to vLo.
template <bool k12Bit>
CD_SIMD_INLINE void CD_DepthOfPhaseDiff8(cv::v_int16x8 vX, cv::v_int16x8 vY, const int32_t* piLut,
                                         cv::v_int32x4& vLo, cv::v_int32x4& vHi) {
    using namespace cv;
    const v_int16x8 vZero = v_setzero_s16();
    const v_int16x8 vHalf = v_setall_s16(15000);
    const v_int16x8 vOnAxis = v_select(vX < vZero, vHalf, vZero);  // result where Y = 0
    const v_int16x8 mYZero = vY == vZero;

    const v_int16x8 mYNeg = vY < vZero;
    vX = v_select(mYNeg, v_sub_wrap(vZero, vX), vX);
    vY = v_select(mYNeg, v_sub_wrap(vZero, vY), vY);
    v_int16x8 vDepth = v_select(mYNeg, vHalf, vZero);

    const v_int16x8 mXPos = vX > vZero;
    const v_int16x8 vC = v_select(mXPos, vY, v_sub_wrap(vZero, vX));
    const v_int16x8 vD = v_select(mXPos, vX, vY);
    vDepth = v_add_wrap(vDepth, v_select(mXPos, vZero, v_setall_s16(7500)));

    const v_int16x8 mLess = vC < vD;
    const v_int16x8 vNum = v_select(mLess, vC, v_sub_wrap(vC, vD));
    // Lanes on the Y axis may have a zero denominator; their result is replaced below.
    const v_uint16x8 vDen =
        v_max(v_reinterpret_as_u16(v_select(mLess, vD, v_add_wrap(vC, vD))), v_setall_u16(1));
    v_int32x4 vNumLo, vNumHi;
    v_expand(vNum, vNumLo, vNumHi);
    v_uint32x4 vDenLo, vDenHi;
    v_expand(vDen, vDenLo, vDenHi);
    const auto quotient = [](const v_int32x4& vN, const v_uint32x4& vD) {
        if constexpr (k12Bit) return CD_Trunc4095Quotient12(vN, v_reinterpret_as_s32(vD));
        return CD_Trunc4095Quotient(vN, v_reinterpret_as_s32(vD));
    };
    const v_int32x4 vAngleLo = v_lut(piLut, quotient(vNumLo, vDenLo));
    const v_int32x4 vAngleHi = v_lut(piLut, quotient(vNumHi, vDenHi));
    const v_int16x8 vAngle = v_pack(vAngleLo, vAngleHi);
    vDepth = v_add_wrap(vDepth, v_select(mLess, vAngle, v_add_wrap(v_setall_s16(3750), vAngle)));
    v_expand(v_select(mYZero, vOnAxis, vDepth), vLo, vHi);
}

// floor((floor(sqrt(s) + 0.5) + 1) / 2) of four sums of squares s, in double as the scalar
// routine computes it.
CD_SIMD_INLINE cv::v_int32x4 CD_AmplitudeOfSquares4(const cv::v_int32x4& vS) {
    const cv::v_float64x2 vHalf = cv::v_setall_f64(0.5);
    const cv::v_float64x2 vLo = cv::v_sqrt(IP_CvtF64(vS)) + vHalf;
    const cv::v_float64x2 vHi = cv::v_sqrt(IP_CvtF64High(vS)) + vHalf;
    const cv::v_int32x4 vRounded = cv::v_combine_low(IP_TruncF64(vLo), IP_TruncF64(vHi));
    return (vRounded + cv::v_setall_s32(1)) >> 1;
}

// CD_AmplitudeOfPhaseDiff of eight pairs that pass CD_FitsDepth16: x^2 + y^2 (at most
// 2 * 32767^2 < 2^31) by a pairwise multiply-add of the interleaved values.
CD_SIMD_INLINE cv::v_int16x8 CD_AmplitudeOfPhaseDiff8(const cv::v_int16x8& vX, const cv::v_int16x8& vY) {
    cv::v_int16x8 vPairsLo, vPairsHi;
    cv::v_zip(vX, vY, vPairsLo, vPairsHi);
    // Amplitudes stay below 23171, so the signed pack cannot saturate.
    return cv::v_pack(CD_AmplitudeOfSquares4(cv::v_dotprod(vPairsLo, vPairsLo)),
                      CD_AmplitudeOfSquares4(cv::v_dotprod(vPairsHi, vPairsHi)));
}

// floor(sqrt(s) + 0.5) of eight sums of squares 0 <= s <= 2 * 4095^2 (those of differences
// of 12-bit samples), lanes 0-3 in vSLo, without double precision: the rounded single-
// precision root r0 is within one of the result r (s and its root are rounded to 24 bits,
// an error far below 0.5 for roots under 5793), and r is the one integer with
// r^2 - r < s <= r^2 + r (the root of an integer is never a half-integer; r = 0 only for
// s = 0), so one step up or down in integers makes it exact. The same result as the double computation of
// CD_AmplitudeOfSquares4 (checked for every such s).
CD_SIMD_INLINE cv::v_int16x8 CD_RoundedRootSmall8(const cv::v_int32x4& vSLo, const cv::v_int32x4& vSHi) {
    using namespace cv;
    const v_int16x8 vR0 = v_pack(v_round(v_sqrt(v_cvt_f32(vSLo))), v_round(v_sqrt(v_cvt_f32(vSHi))));
    v_int32x4 vSqLo, vSqHi, vRLo, vRHi;
    v_mul_expand(vR0, vR0, vSqLo, vSqHi);  // r0^2 below 2^26
    v_expand(vR0, vRLo, vRHi);
    // Lanes of all ones (-1) where r0 is one too small, or one too large.
    const v_int16x8 mUp = v_pack(vSLo > vSqLo + vRLo, vSHi > vSqHi + vRHi);
    const v_int16x8 mDown =
        v_pack(vSLo <= vSqLo - vRLo, vSHi <= vSqHi - vRHi) & (vR0 > v_setzero_s16());
    return vR0 - mUp + mDown;
}

// CD_AmplitudeOfPhaseDiff of eight pairs that pass CD_Fits12Bit, through CD_RoundedRootSmall8.
CD_SIMD_INLINE cv::v_int16x8 CD_AmplitudeOfPhaseDiff8Small(const cv::v_int16x8& vX, const cv::v_int16x8& vY) {
    cv::v_int16x8 vPairsLo, vPairsHi;
    cv::v_zip(vX, vY, vPairsLo, vPairsHi);
    const cv::v_int16x8 vR = CD_RoundedRootSmall8(cv::v_dotprod(vPairsLo, vPairsLo), cv::v_dotprod(vPairsHi, vPairsHi));
    // r below 5793: r + 1 does not overflow 16 bits.
    return (vR + cv::v_setall_s16(1)) >> 1;
}

}  // namespace NAMESPACE_CORR

#else
#define CD_HAS_SIMD 0
#endif
