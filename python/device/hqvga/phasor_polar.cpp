/*
 * Converts integer phasors to polar form, reusing the shared single-lane phase so it rounds like
 * the vector loop.
 */
#include "phasor_polar.h"

#include <cmath>
#include <cstdlib>

#include "phasor_lanes.h"

namespace Korvane::hqvga {

float phasorPhase(int a, int b) {
    return lanes::phase<lanes::Scalar>(static_cast<float>(std::abs(a)), static_cast<float>(std::abs(b)), b < 0,
                                       a < 0);
}

float phasorHalfLength(int a, int b) {
    // Computed in double, then rounded once to float.
    return static_cast<float>(0.5 * std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
}

}  // namespace Korvane::hqvga
