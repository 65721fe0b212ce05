// Arithmetic of the 240 x 180 model: sample conversion, raw interleave and four-phase depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <algorithm>
#include <random>

#include "hqvga_planes.h"

namespace Korvane::testing {
namespace {

struct ConversionCase {
    uint16_t sample;
    uint8_t shift;
    int16_t expected;
};

// Catches a conversion that keeps bit 11 and above, misses the sign of the 11-bit value,
// or applies the Jetson shift at the wrong place.
TEST(HqvgaSampleConversion, ElevenBitSignedTimesSixteen) {
    const ConversionCase cases[] = {
        {0x07FF, 0, -16},    {0x03FF, 0, 16368},  {0x0400, 0, -16384}, {0x0000, 0, 0},
        {0x0001, 0, 16},     {0x0801, 0, 16},     {0xFBFF, 0, 16368},  {0x7FF0, 4, -16},
        {0x3FF0, 4, 16368},  {0x000F, 4, 0},      {0x7FF0, 0, -256},
    };
    for (const ConversionCase& c : cases) {
        EXPECT_EQ(hqvga::convertSample(c.sample, c.shift), c.expected)
            << std::hex << "sample 0x" << c.sample << " shift " << int(c.shift);
    }
}

// Catches a swapped plane/row order: sensor row r must become output rows 4r..4r+3, one
// per phase plane, each converted.
TEST(HqvgaRawInterleave, RowsFollowPlaneOrder) {
    HqvgaFrame frame;
    for (int k = 0; k < hqvga::kPhases; ++k) {
        for (size_t i = 0; i < hqvga::kPixels; ++i) frame.sample(k, i) = static_cast<uint16_t>((k * 251 + i) % 1024);
    }
    std::vector<int16_t> raw(hqvga::kPixels * hqvga::kPhases, -1);
    hqvga::interleaveRawImages(frame.staging.data(), 0, raw.data());

    EXPECT_EQ(raw[0], hqvga::convertSample(frame.sample(0, 0), 0));  // row 0 = Q0 row 0
    EXPECT_EQ(raw[719 * 240 + 239], hqvga::convertSample(frame.sample(3, hqvga::kPixels - 1), 0));  // row 719 = Q3 row 179
    for (int r = 0; r < hqvga::kHeight; ++r) {
        for (int k = 0; k < hqvga::kPhases; ++k) {
            for (int c = 0; c < hqvga::kWidth; ++c) {
                ASSERT_EQ(raw[(4 * r + k) * 240 + c], hqvga::convertSample(frame.sample(k, r * 240 + c), 0))
                    << "plane " << k << " row " << r << " column " << c;
            }
        }
    }
}

constexpr double kPi = 3.14159265358979323846;

// Each pixel gets its own phasor (a, b) in sample units (Q0 = Q1 = 512, Q2 = 512 + a,
// Q3 = 512 + b): depth must be phase / 2 pi of the unambiguous range c / 2f and amplitude
// half the phasor length. Catches plane offsets, per-pixel indexing and quadrant errors.
TEST(HqvgaDepth, EveryPixelMatchesItsPhasor) {
    HqvgaFrame frame;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> component(-500, 500);
    std::vector<std::pair<int, int>> phasors(hqvga::kPixels);
    for (size_t i = 0; i < hqvga::kPixels; ++i) {
        const int a = component(random), b = component(random);
        phasors[i] = {a, b};
        frame.sample(0, i) = 512;
        frame.sample(1, i) = 512;
        frame.sample(2, i) = static_cast<uint16_t>(512 + a);
        frame.sample(3, i) = static_cast<uint16_t>(512 + b);
    }
    for (const float frequency : {hqvga::kFrequency37M5, hqvga::kFrequency75M}) {
        DepthPlanes out;
        hqvga::computeDepth(frame.staging.data(), {0, false, frequency}, out.depth.data(), out.amplitude.data(),
                            out.confidence.data());
        const double unambiguousMm = 3e8 / (2.0 * frequency) * 1000.0;
        for (size_t i = 0; i < hqvga::kPixels; ++i) {
            const auto [a, b] = phasors[i];
            double phase = std::atan2(16.0 * a, 16.0 * b);
            if (phase < 0) phase += 2 * kPi;
            ASSERT_NEAR(out.depth[i], phase / (2 * kPi) * unambiguousMm, 2e-3) << "pixel " << i;
            ASSERT_NEAR(out.amplitude[i], 8.0 * std::hypot(a, b), 1e-3) << "pixel " << i;
            ASSERT_EQ(out.confidence[i], out.amplitude[i]);
        }
    }
}

// A pixel with any sample at the ADC's limit (code 1023 or -1024) has a clipped phasor
// and a depth off by an unknown amount: its confidence is 0 so it cannot vouch for that
// depth; amplitude and depth are still reported. One code inside the limit is a valid sample.
TEST(HqvgaDepth, PixelWithASaturatedSampleHasZeroConfidence) {
    struct Case {
        int plane;
        uint16_t sample;  // 12-bit sample holding the signed 11-bit code
        bool saturated;
    };
    const Case cases[] = {{0, 0x3FF, true}, {1, 0x400, true}, {2, 0x3FF, true}, {3, 0x400, true},
                          {2, 0x3FE, false}, {3, 0x401, false}};
    for (const Case& c : cases) {
        HqvgaFrame frame;
        frame.fill({100, 200, 300, 400});
        frame.sample(c.plane, 17) = c.sample;
        DepthPlanes out;
        hqvga::computeDepth(frame.staging.data(), {0, false, hqvga::kFrequency37M5}, out.depth.data(),
                            out.amplitude.data(), out.confidence.data());
        EXPECT_GT(out.amplitude[17], 0.0f);
        EXPECT_EQ(out.confidence[17], c.saturated ? 0.0f : out.amplitude[17])
            << "plane " << c.plane << " sample 0x" << std::hex << c.sample;
        EXPECT_EQ(out.confidence[16], out.amplitude[16]) << "the neighbour is untouched";
    }
}

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The vector loop against the scalar reference, bit for bit, on random 16-bit samples
// (every phase, saturated samples, high bits the conversion discards) with both sample
// shifts, over pixel counts that leave the vector loop a remainder of every size; and the
// whole frame of computeDepth equals the scalar pass. Catches a lane that rounds or orders
// its operations differently, a wrong remainder hand-over and a saturation mask on the
// wrong lanes.
TEST(HqvgaDepth, VectorLoopEqualsScalarReference) {
    HqvgaFrame frame;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sample(0, 0xFFFF);
    for (uint16_t& s : frame.staging) s = static_cast<uint16_t>(sample(random));
    for (size_t i = 0; i < hqvga::kPixels; i += 97) frame.sample(static_cast<int>(i % 4), i) = 0x3FF;  // clipped
    const uint16_t* q = frame.staging.data();
    const hqvga::PhasePlanes planes{{q, q + hqvga::kPixels, q + 2 * hqvga::kPixels, q + 3 * hqvga::kPixels}};
    const float scale = hqvga::depthScale(hqvga::kFrequency37M5);
    for (const uint8_t shift : {uint8_t{0}, uint8_t{4}}) {
        for (const size_t n : {size_t{1}, size_t{7}, size_t{13}, hqvga::kPixels - 3, hqvga::kPixels}) {
            DepthPlanes vector, scalar;
            hqvga::computeDepthPixels(planes, n, shift, scale, true, vector.depth.data(), vector.amplitude.data(),
                                      vector.confidence.data());
            hqvga::computeDepthPixels(planes, n, shift, scale, false, scalar.depth.data(), scalar.amplitude.data(),
                                      scalar.confidence.data());
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(bitsOf(vector.depth[i]), bitsOf(scalar.depth[i])) << "n " << n << " pixel " << i;
                ASSERT_EQ(bitsOf(vector.amplitude[i]), bitsOf(scalar.amplitude[i])) << "n " << n << " pixel " << i;
                ASSERT_EQ(bitsOf(vector.confidence[i]), bitsOf(scalar.confidence[i])) << "n " << n << " pixel " << i;
            }
        }
    }
    DepthPlanes frameOut, scalar;
    hqvga::computeDepth(frame.staging.data(), {0, false, hqvga::kFrequency37M5}, frameOut.depth.data(),
                        frameOut.amplitude.data(), frameOut.confidence.data());
    hqvga::computeDepthPixels(planes, hqvga::kPixels, 0, scale, false, scalar.depth.data(), scalar.amplitude.data(),
                              scalar.confidence.data());
    EXPECT_EQ(frameOut.depth, scalar.depth);
    EXPECT_EQ(frameOut.confidence, scalar.confidence);
}

// Two 11-bit codes (-1024 .. 1023) whose difference is k, as 12-bit samples (low, high).
std::pair<uint16_t, uint16_t> samplesDifferingBy(int k) {
    const int low = k >= 0 ? -1024 : 1023;
    return {static_cast<uint16_t>(low & 0x7FF), static_cast<uint16_t>((low + k) & 0x7FF)};
}

// Every phasor the sensor can produce (a = 16 ka, b = 16 kb, |ka|, |kb| <= 2047), one row of
// 4095 pixels per ka: the vector loop gives the scalar reference's depth, amplitude and
// confidence bit for bit (its amplitude takes a float route the reference does not).
TEST(HqvgaDepth, VectorLoopEqualsScalarOnEverySensorPhasor) {
    constexpr size_t kRow = 4095;
    std::vector<uint16_t> q[4];
    for (auto& plane : q) plane.resize(kRow);
    for (size_t c = 0; c < kRow; ++c) std::tie(q[1][c], q[3][c]) = samplesDifferingBy(static_cast<int>(c) - 2047);
    const hqvga::PhasePlanes planes{{q[0].data(), q[1].data(), q[2].data(), q[3].data()}};
    const float scale = hqvga::depthScale(hqvga::kFrequency75M);
    std::vector<float> vector(3 * kRow), scalar(3 * kRow);
    for (int ka = -2047; ka <= 2047; ++ka) {
        const auto [low, high] = samplesDifferingBy(ka);
        std::fill(q[0].begin(), q[0].end(), low);
        std::fill(q[2].begin(), q[2].end(), high);
        hqvga::computeDepthPixels(planes, kRow, 0, scale, true, vector.data(), vector.data() + kRow,
                                  vector.data() + 2 * kRow);
        hqvga::computeDepthPixels(planes, kRow, 0, scale, false, scalar.data(), scalar.data() + kRow,
                                  scalar.data() + 2 * kRow);
        for (size_t i = 0; i < 3 * kRow; ++i) {
            ASSERT_EQ(bitsOf(vector[i]), bitsOf(scalar[i]))
                << "a " << 16 * ka << " b " << 16 * (static_cast<int>(i % kRow) - 2047) << " plane " << i / kRow;
        }
    }
}

}  // namespace
}  // namespace Korvane::testing
