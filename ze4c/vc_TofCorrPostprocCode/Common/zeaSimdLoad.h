// Loads and conversions shared by the vector loops. Only for sources that use OpenCV's
// universal intrinsics.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

#include <cstdint>
#include <cstring>

// Four bytes at any address widened to 32-bit lanes. The bytes go through an aligned word:
// OpenCV's widening load reads them as one int, which needs 4-byte alignment (UBSan reports
// the misaligned read for byte images and flag records at arbitrary pixel offsets).
inline cv::v_uint32x4 IP_LoadExpandFourBytes(const void* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return cv::v_load_expand_q(reinterpret_cast<const uint8_t*>(&word));
}

#if CV_SIMD128_64F
// The low (high) two 32-bit lanes converted to double exactly. OpenCV's NEON conversion goes
// through single precision, which rounds values beyond 2^24 (4095 * 4137 = 16941015 became
// 16941016): NEON builds widen to 64-bit integers first; elsewhere the conversion is exact.
inline cv::v_float64x2 IP_CvtF64(const cv::v_int32x4& v) {
#if CV_NEON
    cv::v_int64x2 vLo, vHi;
    cv::v_expand(v, vLo, vHi);
    return cv::v_cvt_f64(vLo);
#else
    return cv::v_cvt_f64(v);
#endif
}
inline cv::v_float64x2 IP_CvtF64High(const cv::v_int32x4& v) {
#if CV_NEON
    cv::v_int64x2 vLo, vHi;
    cv::v_expand(v, vLo, vHi);
    return cv::v_cvt_f64(vHi);
#else
    return cv::v_cvt_f64_high(v);
#endif
}

// Truncation toward zero of two doubles of magnitude below 2^31 - 1 into the low lanes (the
// high lanes 0), as the scalar cast gives it. OpenCV's NEON v_trunc of doubles rounds half
// away from zero (vcvtaq), so NEON builds take floor for the non-negative and -floor(-v)
// for the others; elsewhere v_trunc is the single truncating conversion.
inline cv::v_int32x4 IP_TruncF64(const cv::v_float64x2& v) {
#if CV_NEON
    const cv::v_int32x4 vFloor = cv::v_floor(v);
    const cv::v_int32x4 vCeil = cv::v_setzero_s32() - cv::v_floor(cv::v_setzero_f64() - v);
    return cv::v_select(vFloor < cv::v_setzero_s32(), vCeil, vFloor);
#else
    return cv::v_trunc(v);
#endif
}
#endif
