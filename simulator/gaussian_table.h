// Fast standard-normal draws for per-sample sensor noise: each 64-bit random word gives
// four draws, looked up by 16-bit index in a table of the normal distribution's
// quantiles at (i + 0.5) / 65536. The marginal is normal to within that quantisation
// (tails end at about 4.3 sigma), plenty for sensor noise and about twenty times faster
// than a polar-method draw.
#pragma once

#include <cstddef>

#include "random.h"

namespace Korvane::Sim {

class GaussianTable {
public:
    static const GaussianTable& instance();
    // Fills `out` with `count` standard-normal draws from `random`.
    void fill(Random& random, float* out, size_t count) const;

private:
    GaussianTable();
    float quantiles_[65536];
};

}  // namespace Korvane::Sim
