// Four-phase continuous-wave depth of the 240 x 180 sensor: sample conversion, the raw
// interleave and the per-pixel arctangent. Plain functions over the staging layout so the
// device model, its tests and the benchmark share one implementation.
//
// Staging layout: four phase planes Q0..Q3 in capture order, each 240 x 180 unsigned
// 16-bit samples, row-major, back to back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvane::hqvga {

inline constexpr int kWidth = 240;
inline constexpr int kHeight = 180;
inline constexpr int kPhases = 4;
inline constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

inline constexpr float kFrequency37M5 = 37'500'000.0f;  // range 4000 mm
inline constexpr float kFrequency75M = 75'000'000.0f;   // range 2000 mm

// Bits 0..10 of (sample >> shift) read as a signed 11-bit number, times 16
// (-16384 .. 16368); higher bits are discarded.
inline int16_t convertSample(uint16_t sample, uint8_t shift) {
    const auto widened = static_cast<uint16_t>((sample >> shift) << 5);
    return static_cast<int16_t>(static_cast<int16_t>(widened) >> 1);
}

// The converted values of the ADC's limits (codes -1024 and 1023): a sample there was
// clipped by the sensor.
inline constexpr int16_t kSaturatedLow = -16384;
inline constexpr int16_t kSaturatedHigh = 16368;
inline bool isSaturated(int16_t converted) { return converted == kSaturatedLow || converted == kSaturatedHigh; }

// Metres per radian of phase at a modulation frequency in hertz.
float depthScale(float frequencyHz);

// raw (240 x 720 int16): sensor row r becomes output rows 4r .. 4r+3, one per phase plane.
void interleaveRawImages(const uint16_t* staging, uint8_t shift, int16_t* raw);

struct PhaseSettings {
    uint8_t shift;       // sample shift of the platform
    bool rotatedOrder;   // range 2000: a = Q1 - Q3, b = Q2 - Q0 (else a = Q2 - Q0, b = Q3 - Q1)
    float frequencyHz;   // modulation frequency the depth is computed for
};

// The four planes of a frame in the order the phase differences read them:
// a = q[2] - q[0], b = q[3] - q[1].
struct PhasePlanes {
    const uint16_t* q[kPhases];
};

// The per-pixel pass of computeDepth over pixels 0 .. n-1 of the planes, depth = phase x
// metresPerRadian x 1000 in float. With vectorLoop false the scalar reference does every
// pixel; otherwise it finishes what the vector loop leaves, and the results are bit for
// bit the same.
void computeDepthPixels(const PhasePlanes& planes, size_t n, uint8_t shift, float metresPerRadian, bool vectorLoop,
                        float* depth, float* amplitude, float* confidence);

// depth in millimetres (0 .. c / 2f; the phase within 5e-7 rad of atan2 in double, see
// phasor_polar.h), amplitude = half the phasor length, confidence =
// amplitude except 0 for a pixel with a saturated sample; each plane holds kPixels floats.
void computeDepth(const uint16_t* staging, const PhaseSettings& settings, float* depth, float* amplitude,
                  float* confidence);

}  // namespace Korvane::hqvga
