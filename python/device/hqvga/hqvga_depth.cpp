#include "hqvga_depth.h"

#include <opencv2/core/hal/intrin.hpp>

#include "phasor_lanes.h"
#include "phasor_polar.h"

namespace Korvane::hqvga {

namespace {

constexpr float kFourPi = 12.566371f;
constexpr float kSpeedOfLight = 3e8f;  // metres per second, as the sensor's depth scale uses

// The scalar reference of one pixel.
void depthOfPixel(const PhasePlanes& planes, size_t i, uint8_t shift, float metresPerRadian, float* depth,
                  float* amplitude, float* confidence) {
    const int16_t v0 = convertSample(planes.q[0][i], shift);
    const int16_t v1 = convertSample(planes.q[1][i], shift);
    const int16_t v2 = convertSample(planes.q[2][i], shift);
    const int16_t v3 = convertSample(planes.q[3][i], shift);
    // Exact integers: both differences of two converted samples fit in int16.
    const int a = v2 - v0;
    const int b = v3 - v1;
    depth[i] = phasorPhase(a, b) * metresPerRadian * 1000.0f;
    amplitude[i] = phasorHalfLength(a, b);
    // A clipped sample bends the phasor: the depth is off by an unknown amount, so its
    // confidence must not vouch for it (the amplitude, large there, would).
    const bool saturated = isSaturated(v0) || isSaturated(v1) || isSaturated(v2) || isSaturated(v3);
    confidence[i] = saturated ? 0.0f : amplitude[i];
}

#if CV_SIMD128
// convertSample on eight samples.
cv::v_int16x8 convertSamples(const uint16_t* samples, uint8_t shift) {
    const cv::v_uint16x8 widened = (cv::v_load(samples) >> shift) << 5;
    return cv::v_reinterpret_as_s16(widened) >> 1;
}

cv::v_int16x8 saturatedMask(const cv::v_int16x8& v) {
    return (v == cv::v_setall_s16(kSaturatedLow)) | (v == cv::v_setall_s16(kSaturatedHigh));
}

// Four pixels from their differences and their saturation mask (all bits set: saturated).
[[gnu::always_inline]] inline void depthOfFour(const cv::v_int32x4& va, const cv::v_int32x4& vb,
                                               const cv::v_int32x4& saturated, const cv::v_float32x4& metresPerRadian,
                                               float* depth, float* amplitude, float* confidence) {
    const cv::v_float32x4 zero = cv::v_setzero_f32();
    const cv::v_float32x4 fa = cv::v_cvt_f32(va);
    const cv::v_float32x4 fb = cv::v_cvt_f32(vb);
    const cv::v_float32x4 phase = lanes::phase<lanes::Vector>(cv::v_abs(fa), cv::v_abs(fb), fb < zero, fa < zero);
    cv::v_store(depth, phase * metresPerRadian * cv::v_setall_f32(1000.0f));
    // Half the length in float gives the reference's double result bit for bit here: a and b
    // are multiples of 16 below 2^15, so a^2 + b^2 = 256 (ka^2 + kb^2) with ka^2 + kb^2 <
    // 2^24 is exact in float, the float square root is correctly rounded, and the square
    // root of an integer below 2^31 never lies close enough to a point halfway between two
    // floats for the double's rounding to decide differently.
    const cv::v_float32x4 length = cv::v_setall_f32(0.5f) * cv::v_sqrt(fa * fa + fb * fb);
    cv::v_store(amplitude, length);
    cv::v_store(confidence, cv::v_select(cv::v_reinterpret_as_f32(saturated), zero, length));
}
#endif

}  // namespace

float depthScale(float frequencyHz) { return kSpeedOfLight / (kFourPi * frequencyHz); }

void interleaveRawImages(const uint16_t* staging, uint8_t shift, int16_t* raw) {
    for (int k = 0; k < kPhases; ++k) {
        const uint16_t* plane = staging + k * kPixels;
        for (int r = 0; r < kHeight; ++r) {
            const uint16_t* in = plane + r * kWidth;
            int16_t* out = raw + (kPhases * r + k) * kWidth;
            for (int c = 0; c < kWidth; ++c) out[c] = convertSample(in[c], shift);
        }
    }
}

void computeDepthPixels(const PhasePlanes& planes, size_t n, uint8_t shift, float metresPerRadian, bool vectorLoop,
                        float* depth, float* amplitude, float* confidence) {
    size_t i = 0;
#if CV_SIMD128
    if (vectorLoop) {
        const cv::v_float32x4 scale = cv::v_setall_f32(metresPerRadian);
        for (; i + 8 <= n; i += 8) {
            const cv::v_int16x8 v0 = convertSamples(planes.q[0] + i, shift);
            const cv::v_int16x8 v1 = convertSamples(planes.q[1] + i, shift);
            const cv::v_int16x8 v2 = convertSamples(planes.q[2] + i, shift);
            const cv::v_int16x8 v3 = convertSamples(planes.q[3] + i, shift);
            // The differences fit in int16 (OpenCV's 16-bit subtraction saturates, which
            // never happens here).
            cv::v_int32x4 aLo, aHi, bLo, bHi, satLo, satHi;
            cv::v_expand(v2 - v0, aLo, aHi);
            cv::v_expand(v3 - v1, bLo, bHi);
            cv::v_expand(saturatedMask(v0) | saturatedMask(v1) | saturatedMask(v2) | saturatedMask(v3), satLo, satHi);
            depthOfFour(aLo, bLo, satLo, scale, depth + i, amplitude + i, confidence + i);
            depthOfFour(aHi, bHi, satHi, scale, depth + i + 4, amplitude + i + 4, confidence + i + 4);
        }
    }
#endif
    for (; i < n; ++i) depthOfPixel(planes, i, shift, metresPerRadian, depth, amplitude, confidence);
}

void computeDepth(const uint16_t* staging, const PhaseSettings& settings, float* depth, float* amplitude,
                  float* confidence) {
    const uint16_t* q0 = staging;
    const uint16_t* q1 = staging + kPixels;
    const uint16_t* q2 = staging + 2 * kPixels;
    const uint16_t* q3 = staging + 3 * kPixels;
    // The rotated order is the standard one read with planes Q3, Q0, Q1, Q2 in place of
    // Q0, Q1, Q2, Q3.
    const PhasePlanes planes = settings.rotatedOrder ? PhasePlanes{{q3, q0, q1, q2}} : PhasePlanes{{q0, q1, q2, q3}};
    computeDepthPixels(planes, kPixels, settings.shift, depthScale(settings.frequencyHz), true, depth,
                       amplitude, confidence);
}

}  // namespace Korvane::hqvga
