#include "device/hqvga/phasor_polar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <algorithm>
#include <vector>

namespace Korvane::hqvga {
namespace {

constexpr double kTwoPi = 6.283185307179586;

uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The exact phase in [0, 2 pi), from the double-precision arctangent.
double exactPhase(int a, int b) {
    const double angle = std::atan2(static_cast<double>(a), static_cast<double>(b));
    return angle < 0.0 ? angle + kTwoPi : angle;
}

// Distance between two phases on the circle: 2 pi - tiny and 0 are neighbours.
double circularDistance(double x, double y) {
    const double d = std::fabs(x - y);
    return std::min(d, kTwoPi - d);
}

float libraryHalfLength(int a, int b) {
    return static_cast<float>(0.5 * std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
}

// Checks every phasor: the phase within 1e-6 rad of the exact one (on the circle) and
// inside [0, 2 pi], the half length bit for bit the double-precision value. Returns the
// largest phase error seen. (The vector loop is held to these results bit for bit by the
// depth tests.)
double expectPhasorResults(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    double worst = 0.0;
    int failures = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const float phase = phasorPhase(a[i], b[i]);
        const double error = circularDistance(phase, exactPhase(a[i], b[i]));
        worst = std::max(worst, error);
        const bool ok = error <= 1e-6 && phase >= 0.0f && phase <= 6.2831855f &&
                        bitsOf(phasorHalfLength(a[i], b[i])) == bitsOf(libraryHalfLength(a[i], b[i]));
        if (!ok && ++failures <= 5) {
            ADD_FAILURE() << "a " << a[i] << " b " << b[i] << ": phase " << phase << " vs " << exactPhase(a[i], b[i])
                          << ", half length " << phasorHalfLength(a[i], b[i]);
        }
    }
    EXPECT_EQ(failures, 0);
    return worst;
}

// Phase differences are differences of two samples converted to multiples of 16 in
// -16384 .. 16368, so a and b are 16 k with |k| <= 2047: every such pair is checked. A
// wrong octant, reflection or constant, or a series too short fails here.
TEST(PhasorPolar, EverySensorPhasorIsWithinTheBound) {
    std::vector<int32_t> a, b;
    a.reserve(4095 * 4095 + 1);
    b.reserve(4095 * 4095 + 1);
    for (int ka = -2047; ka <= 2047; ++ka) {
        for (int kb = -2047; kb <= 2047; ++kb) {
            a.push_back(16 * ka);
            b.push_back(16 * kb);
        }
    }
    a.push_back(0);
    b.push_back(0);
    const double worst = expectPhasorResults(a, b);
    // The float spacing near 2 pi is 4.8e-7: the error is of that order, not just under 1e-6.
    EXPECT_LT(worst, 5e-7);
}

TEST(PhasorPolar, ArbitraryComponentsAndTheAxesAreWithinTheBound) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> component(-32767, 32767);
    std::vector<int32_t> a, b;
    for (int i = 0; i < 2'000'001; ++i) {
        a.push_back(component(random));
        b.push_back(component(random));
    }
    for (const int ea : {0, 1, -1, 32767, -32767}) {
        for (const int eb : {0, 1, -1, 32767, -32767}) {
            a.push_back(ea);
            b.push_back(eb);
        }
    }
    expectPhasorResults(a, b);
}

// The quadrant boundaries come out exactly where the arctangent puts them (to the float
// nearest the multiple of pi / 2), and a zero phasor has phase 0.
TEST(PhasorPolar, AxesAndTheZeroPhasor) {
    struct Case {
        int a, b;
        double expected;
    };
    for (const Case& c : {Case{0, 0, 0.0}, Case{0, 5, 0.0}, Case{7, 0, kTwoPi / 4}, Case{0, -3, kTwoPi / 2},
                          Case{-9, 0, 3 * kTwoPi / 4}, Case{4, 4, kTwoPi / 8}, Case{-4, 4, 7 * kTwoPi / 8}}) {
        EXPECT_EQ(phasorPhase(c.a, c.b), static_cast<float>(c.expected)) << "a " << c.a << " b " << c.b;
    }
}

}  // namespace
}  // namespace Korvane::hqvga
