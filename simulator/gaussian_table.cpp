/*
 * Builds a table of 65536 standard-normal quantiles once, then turns 64-bit random words into
 * normal draws by table lookup. The constructor evaluates inverseNormal at the midpoints (i + 0.5)
 * / 65536. instance() hands every caller the same table. fill() splits each word from the caller's
 * Random into four 16-bit indices into that table.
 */
#include "gaussian_table.h"

#include <cmath>
#include <cstdint>

namespace Korvane::Sim {

namespace {

// Acklam's rational approximation of the inverse normal distribution function, refined
// by one Halley step on erfc to double precision.
double inverseNormal(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    // Below low the lower-tail fit is used. Above 1 - low the same fit is applied to 1 - p with
    // its sign flipped, so the result is odd about p = 0.5. p must lie strictly between 0 and 1
    // for the logarithms.
    const double low = 0.02425;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2.0 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    } else if (p <= 1.0 - low) {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    } else {
        const double q = std::sqrt(-2.0 * std::log(1.0 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    }
    // e is how far the normal CDF at x misses p. u divides it by the normal density at x, giving
    // the Newton step that the return line corrects for curvature.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2.0 * 3.14159265358979323846) * std::exp(x * x / 2.0);
    return x - u / (1.0 + x * u / 2.0);
}

}  // namespace

GaussianTable::GaussianTable() {
    // Using midpoints keeps p away from 0 and 1: the first entry uses p = 0.5 / 65536, about
    // 7.6e-6, so the logarithms stay finite.
    for (int i = 0; i < 65536; ++i) quantiles_[i] = static_cast<float>(inverseNormal((i + 0.5) / 65536.0));
}

const GaussianTable& GaussianTable::instance() {
    // A function-local static: the first call builds it and pays for the 65536 evaluations, and
    // every later call gets the same object.
    static const GaussianTable table;
    return table;
}

void GaussianTable::fill(Random& random, float* out, size_t count) const {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint64_t r = random.next();
        out[i] = quantiles_[r & 0xFFFF];
        out[i + 1] = quantiles_[(r >> 16) & 0xFFFF];
        out[i + 2] = quantiles_[(r >> 32) & 0xFFFF];
        out[i + 3] = quantiles_[r >> 48];
    }
    // One to three leftover draws take a whole new word and use only its low 16-bit fields, so
    // count = 6 consumes two words.
    if (i < count) {
        uint64_t r = random.next();
        for (; i < count; ++i, r >>= 16) out[i] = quantiles_[r & 0xFFFF];
    }
}

}  // namespace Korvane::Sim
