/*
 * Turns a VgaErrorModel of error amplitudes into VgaErrorMaps for the 640 x 480 sensor: polynomial
 * coefficients, per-pixel tables and bad-pixel lists. Some of these the maps evaluate back in
 * millimetres. buildVgaErrorMaps calls one builder per error kind and expects a model that
 * checkVgaErrorModel accepts, since bad rows and columns index the maps directly. The random
 * builders each draw from their own stream of the model's seed (1 FPPN residual, 2 bad points, 3
 * gray columns), so one seed always reproduces the same maps. Coefficients are stored in units of
 * errPrecisionMm, and fppnMm and temperatureMm scale back by it.
 */
#include "vga_errors.h"

#include <algorithm>
#include <cmath>

#include "pixel_model.h"
#include "random.h"
#include "vga_frame_layout.h"

namespace Korvane::Sim {

namespace {

constexpr int kW = VgaErrorMaps::kWidth;
constexpr int kH = VgaErrorMaps::kHeight;
constexpr double kCentreX = 319.5;  // sensor centre, 0-based
constexpr double kCentreY = 239.5;

bool inRange(double v, double low, double high) { return v >= low && v <= high; }

// Lines must lie on the sensor, at most 16 of them, two apart at least.
bool validLines(const std::vector<uint16_t>& lines, int size) {
    if (lines.size() > 16) return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] >= size) return false;
        for (size_t j = 0; j < i; ++j) {
            // Any two lines whose indices differ by less than 3 fail, so 10 and 12 are rejected
            // while 10 and 13 pass.
            if (std::abs(static_cast<int>(lines[i]) - lines[j]) < 3) return false;
        }
    }
    return true;
}

void buildFppn(const VgaErrorModel& m, VgaErrorMaps& maps) {
    // S(X, Y) = bowl * ((X - cX)^2 + (Y - cY)^2) / rc^2 + tilt * (X - cX) / 640 over
    // 1-based coordinates, expanded into the record's order-2 polynomial.
    const double cX = kCentreX + 1.0;
    // The centre in 1-based coordinates is (320.5, 240.5), so rc2 = 160560.5. At pixel (1, 1) the
    // bowl term reaches about 0.993 of fppnBowlMm.
    const double cY = kCentreY + 1.0;
    const double rc2 = cX * cX + cY * cY;
    for (int f = 0; f < 2; ++f) {
        const double bowl = m.fppnBowlMm[f] / rc2 / m.errPrecisionMm;
        const double tilt = m.fppnTiltMm[f] / kW / m.errPrecisionMm;
        // The expansion gives p0 + p1 X + p2 Y + p3 X^2 + p4 X Y + p5 Y^2, the order fppnMm
        // evaluates. At the centre all of its terms cancel to zero.
        const double p[6] = {bowl * (cX * cX + cY * cY) - tilt * cX, -2.0 * bowl * cX + tilt, -2.0 * bowl * cY, bowl, 0.0, bowl};
        for (int i = 0; i < 6; ++i) maps.fppnSurface[f][i] = static_cast<float>(p[i]);
    }
    Random random = Random::forStream(m.seed, 1);
    maps.fppnResidual.resize(static_cast<size_t>(kW) * kH);
    const double sigma = m.fppnPixelMm / m.errPrecisionMm;
    // Each residual is a normal draw in precision units, clamped to int8. With errPrecisionMm =
    // 0.1 it spans at most +-12.7 mm.
    for (int8_t& e : maps.fppnResidual) e = static_cast<int8_t>(std::clamp(std::round(sigma * random.normal()), -127.0, 127.0));
}

void buildWiggling(const VgaErrorModel& m, VgaErrorMaps& maps) {
    for (int f = 0; f < 2; ++f) {
        const double range = kVgaUnambiguousRangeMmMHz / kVgaFrequenciesMHz[f];
        // The unambiguous range is divided into 30000 units, and the amplitude is expressed in
        // those units.
        const double unitMm = range / 30000.0;
        const double amplitude = m.wigglingMm[f] / unitMm;
        // Fourth and eighth harmonics of the phase (period a quarter and an eighth of the
        // range), as four-phase sampling of a non-sinusoidal modulation produces.
        const float w = static_cast<float>(2.0 * kPi * 4.0 / range);
        // Coefficient 0 holds the angular frequency w and 1 a constant. Coefficients 2-3 are the
        // cos and sin terms at w, 4-5 the same at 2w, and 6-7 linear and quadratic terms.
        // wigglingLsb evaluates them in that order.
        const double p[8] = {w, 0.0, 0.7 * amplitude, 0.4 * amplitude, 0.25 * amplitude, -0.1 * amplitude, 0.0, 0.0};
        for (int i = 0; i < 8; ++i) maps.wiggling[f][i] = static_cast<float>(p[i]);
    }
}

void buildTemperatureAndOffsets(const VgaErrorModel& m, VgaErrorMaps& maps) {
    for (int f = 0; f < 2; ++f) {
        maps.temperature[f][0] = 0.0f;
        // Drift is linear in sensor and driver temperature, in precision units. The constant term
        // is zero because temperatureMm subtracts the value at the calibration temperatures.
        maps.temperature[f][1] = static_cast<float>(m.sensorMmPerC[f] / m.errPrecisionMm);
        maps.temperature[f][2] = static_cast<float>(m.driverMmPerC[f] / m.errPrecisionMm);
        maps.globalOffsetMm[f] = static_cast<float>(m.globalOffsetMm[f]);
        for (int b = 0; b < VgaErrorMaps::kOffsetBlocks; ++b) {
            // Block offsets follow a fixed sine over block index and frequency, independent of the
            // seed, with blockOffsetMm as amplitude.
            maps.blockOffsetMm[f][b] = static_cast<float>(m.blockOffsetMm * std::sin(0.9 * b + 1.7 * f));
        }
    }
}

void buildBadPixels(const VgaErrorModel& m, VgaErrorMaps& maps) {
    maps.badClass.assign(static_cast<size_t>(kW) * kH, 0);
    std::vector<uint8_t> blocked(static_cast<size_t>(kW) * kH, 0);  // bad or next to bad
    // Marks the 3 x 3 neighbourhood, clipped at the sensor edges. Later isolated points must avoid
    // every marked pixel.
    auto block = [&](int u, int v) {
        for (int dv = -1; dv <= 1; ++dv) {
            for (int du = -1; du <= 1; ++du) {
                if (u + du >= 0 && u + du < kW && v + dv >= 0 && v + dv < kH) blocked[(v + dv) * kW + u + du] = 1;
            }
        }
    };
    for (size_t i = 0; i < m.badRows.size(); ++i) {
        const int row = m.badRows[i];
        // Rows alternate class 3 and 1, columns 2 and 3. Each entry carries class * 1000 + index,
        // with u = -2 for a row and -3 for a column. badClass ORs the classes, so a pixel where a
        // row and a column cross gets both.
        const uint8_t cls = i % 2 == 0 ? 3 : 1;
        maps.badEntries.push_back({-2, static_cast<int16_t>(cls * 1000 + row)});
        for (int u = 0; u < kW; ++u) {
            maps.badClass[row * kW + u] |= cls;
            block(u, row);
        }
    }
    for (size_t i = 0; i < m.badColumns.size(); ++i) {
        const int column = m.badColumns[i];
        const uint8_t cls = i % 2 == 0 ? 2 : 3;
        maps.badEntries.push_back({-3, static_cast<int16_t>(cls * 1000 + column)});
        for (int v = 0; v < kH; ++v) {
            maps.badClass[v * kW + column] |= cls;
            block(column, v);
        }
    }
    // Isolated points, so that each has good neighbours to be repaired from.
    Random random = Random::forStream(m.seed, 2);
    int placed = 0;
    while (placed < m.badPoints) {
        const int u = static_cast<int>(random.uniform() * kW);
        const int v = static_cast<int>(random.uniform() * kH);
        // Rejection sampling: a blocked spot is redrawn, so placed points never touch each other
        // or a bad line.
        if (blocked[v * kW + u]) continue;
        // Picks class 1, 2 or 3, one for each third of uniform()'s range.
        const uint8_t cls = static_cast<uint8_t>(1 + static_cast<int>(random.uniform() * 3));
        maps.badEntries.push_back({static_cast<int16_t>(u), static_cast<int16_t>(cls * 1000 + v)});
        maps.badClass[v * kW + u] = cls;
        block(u, v);
        ++placed;
    }
}

void buildGrayColumns(const VgaErrorModel& m, VgaErrorMaps& maps) {
    Random random = Random::forStream(m.seed, 3);
    maps.grayColumns.resize(kW);
    for (int16_t& c : maps.grayColumns) {
        // Each column's gray level is the zero level plus a normal offset with grayColumnCodes as
        // sigma, clamped to +-200 codes.
        c = static_cast<int16_t>(kVgaZeroLevel + std::clamp(std::round(m.grayColumnCodes * random.normal()), -200.0, 200.0));
    }
}

// Block gains of a vignetting that falls with the square of the distance from the centre,
// and the gain of every pixel as the shading correction interpolates it: bilinear between
// block centres, extrapolated linearly over the half block at each border.
void buildShading(const VgaErrorModel& m, VgaErrorMaps& maps) {
    constexpr int b = VgaErrorMaps::kShadingBlock;
    constexpr int lx = kW / b;
    constexpr int ly = kH / b;
    // The 0-based pixel coordinate of block k's centre, on either axis.
    auto centreX = [](int k) { return static_cast<float>(k * b + (b >> 1)) - 0.5f; };
    // The squared distance from the top-left block's centre to the sensor centre. Dividing by it
    // gives that block exactly shadingCornerGain, while the centre gets gain 1.
    const double cornerR2 = (centreX(0) - kCentreX) * (centreX(0) - kCentreX) + (centreX(0) - kCentreY) * (centreX(0) - kCentreY);
    maps.shadingBlocks.resize(static_cast<size_t>(lx) * ly);
    for (int my = 0; my < ly; ++my) {
        for (int kx = 0; kx < lx; ++kx) {
            const double dx = centreX(kx) - kCentreX;
            const double dy = centreX(my) - kCentreY;
            maps.shadingBlocks[my * lx + kx] =
                static_cast<float>(1.0 + (m.shadingCornerGain - 1.0) * (dx * dx + dy * dy) / cornerR2);
        }
    }
    std::vector<float>& g = maps.shadingGain;
    g.assign(static_cast<size_t>(kW) * kH, 0.0f);
    auto P = [&](int my, int kx) { return maps.shadingBlocks[my * lx + kx]; };
    const int half = b >> 1;
    for (int y = half; y <= kH - half - 1; ++y) {
        // mm is the block whose centre is at or above y (k does the same for x). bw is that
        // block's weight, 1 at y = centreX(mm) and falling linearly to 0 at the next centre.
        const int mm = static_cast<int>(std::ceil((y + 1) / static_cast<float>(b) - 0.5f)) - 1;
        const float bw = 1.0f - (static_cast<float>(y) - centreX(mm)) / b;
        for (int x = half; x <= kW - half - 1; ++x) {
            const int k = static_cast<int>(std::ceil((x + 1) / static_cast<float>(b) - 0.5f)) - 1;
            const float a = 1.0f - (static_cast<float>(x) - centreX(k)) / b;
            g[y * kW + x] = a * bw * P(mm, k) + (1 - a) * bw * P(mm, k + 1) + a * (1 - bw) * P(mm + 1, k) +
                            (1 - a) * (1 - bw) * P(mm + 1, k + 1);
        }
        // The half block at each end lies outside the block centres. Each value continues the
        // straight line through the values half a block and a whole block further in.
        for (int x = 0; x < half; ++x) g[y * kW + x] = 2 * g[y * kW + x + half] - g[y * kW + x + b];
        for (int x = kW - half; x < kW; ++x) g[y * kW + x] = 2 * g[y * kW + x - half] - g[y * kW + x - b];
    }
    // Runs after all interior rows are complete, so the border rows extrapolate from full columns
    // and the corners get filled too.
    for (int x = 0; x < kW; ++x) {
        for (int y = 0; y < half; ++y) g[y * kW + x] = 2 * g[(y + half) * kW + x] - g[(y + b) * kW + x];
        for (int y = kH - half; y < kH; ++y) g[y * kW + x] = 2 * g[(y - half) * kW + x] - g[(y - b) * kW + x];
    }
}

void buildMask(const VgaErrorModel& m, VgaErrorMaps& maps) {
    maps.maskXMin.resize(kH);
    maps.maskXMax.resize(kH);
    maps.inside.assign(static_cast<size_t>(kW) * kH, 0);
    const double r2 = m.maskRadiusPx * m.maskRadiusPx;
    for (int v = 0; v < kH; ++v) {
        // Rows beyond the radius get halfWidth 0, so xMin = 320 and xMax = 319 and no pixel is
        // inside. With radius 260, row 0 spans 219 to 420. Radius 400 exceeds the corner distance
        // of about 399.3, so the whole sensor is inside.
        const double halfWidth = std::sqrt(std::max(0.0, r2 - (v - kCentreY) * (v - kCentreY)));
        maps.maskXMin[v] = static_cast<uint16_t>(std::clamp(std::ceil(kCentreX - halfWidth), 0.0, kW - 1.0));
        maps.maskXMax[v] = static_cast<uint16_t>(std::clamp(std::floor(kCentreX + halfWidth), 0.0, kW - 1.0));
        for (int u = maps.maskXMin[v]; u <= maps.maskXMax[v]; ++u) maps.inside[v * kW + u] = 1;
    }
}

}  // namespace

VgaErrorSwitches VgaErrorSwitches::all() {
    // Turns on all nine switches.
    return VgaErrorSwitches{true, true, true, true, true, true, true, true, true};
}

bool VgaErrorSwitches::any() const {
    return fixedPatternPhaseNoise || wiggling || temperatureDrift || offsets || lensDistortion || badPixels ||
           grayFixedPattern || lensShading || mask;
}

std::string checkVgaErrorModel(const VgaErrorModel& m) {
    // Returns the message of the first rule that fails, or an empty string when all pass.
    if (!inRange(m.errPrecisionMm, 0.01, 1.0)) return "error precision must be 0.01 to 1 mm";
    for (int f = 0; f < 2; ++f) {
        if (!inRange(m.fppnBowlMm[f], -50, 50) || !inRange(m.fppnTiltMm[f], -50, 50)) return "FPPN surface must be within 50 mm";
        if (!inRange(m.wigglingMm[f], 0, 100)) return "wiggling amplitude must be 0 to 100 mm";
        if (!inRange(m.sensorMmPerC[f], -10, 10) || !inRange(m.driverMmPerC[f], -10, 10)) {
            return "temperature drift must be within 10 mm per degC";
        }
        if (!inRange(m.globalOffsetMm[f], -500, 500)) return "global offset must be within 500 mm";
    }
    if (!inRange(m.fppnPixelMm, 0, 4)) return "FPPN pixel noise must be 0 to 4 mm";
    if (!inRange(m.calibrationSensorC, -40, 150) || !inRange(m.calibrationDriverC, -40, 150)) {
        return "calibration temperatures must be -40 to 150 degC";
    }
    if (!inRange(m.blockOffsetMm, 0, 100)) return "block offsets must be 0 to 100 mm";
    const LensDistortion& d = m.distortion;
    if (!inRange(d.k1, -0.3, 0.3) || !inRange(d.k2, -0.1, 0.1) || !inRange(d.k3, -0.05, 0.05) ||
        !inRange(d.p1, -0.01, 0.01) || !inRange(d.p2, -0.01, 0.01)) {
        return "lens distortion out of range (|k1| <= 0.3, |k2| <= 0.1, |k3| <= 0.05, |p1|, |p2| <= 0.01)";
    }
    if (m.badPoints < 0 || m.badPoints > 2000) return "bad points must be 0 to 2000";
    if (!validLines(m.badRows, kH) || !validLines(m.badColumns, kW)) {
        return "bad rows and columns: at most 16 each, on the sensor, at least 3 apart";
    }
    if (!inRange(m.grayColumnCodes, 0, 50)) return "gray column pattern must be 0 to 50 codes";
    if (!inRange(m.shadingCornerGain, 1, 3)) return "shading corner gain must be 1 to 3";
    if (!inRange(m.maskRadiusPx, 260, 400)) return "mask radius must be 260 to 400 pixels";
    return {};
}

VgaErrorMaps buildVgaErrorMaps(const VgaErrorModel& model) {
    VgaErrorMaps maps;
    maps.model = model;
    buildFppn(model, maps);
    buildWiggling(model, maps);
    buildTemperatureAndOffsets(model, maps);
    buildBadPixels(model, maps);
    buildGrayColumns(model, maps);
    buildShading(model, maps);
    buildMask(model, maps);
    return maps;
}

double VgaErrorMaps::fppnMm(int f, int u, int v) const {
    const float* p = fppnSurface[f];
    const double x = u + 1.0;
    const double y = v + 1.0;
    const double surface = p[0] + p[1] * x + p[2] * y + p[3] * x * x + p[4] * x * y + p[5] * y * y;
    // Surface and residual are both in precision units, so their sum is scaled back to
    // millimetres.
    return (surface + fppnResidual[static_cast<size_t>(v) * kWidth + u]) * model.errPrecisionMm;
}

double VgaErrorMaps::offsetMm(int f, int u) const {
    // u picks one of kOffsetBlocks equal-width column bands.
    return globalOffsetMm[f] + blockOffsetMm[f][u / (kWidth / kOffsetBlocks)];
}

double VgaErrorMaps::wigglingLsb(int f, double mm) const {
    const float* p = wiggling[f];
    const double w = p[0];
    return p[1] + p[2] * std::cos(w * mm) + p[3] * std::sin(w * mm) + p[4] * std::cos(2 * w * mm) +
           p[5] * std::sin(2 * w * mm) + p[6] * mm + p[7] * mm * mm;
}

double VgaErrorMaps::temperatureMm(int f, double sensorC, double driverC) const {
    const float* p = temperature[f];
    auto poly = [p](double x, double y) { return p[0] + p[1] * x + p[2] * y; };
    // Zero at the calibration temperatures. Example: sensorMmPerC 0.5, with the sensor 10 degC
    // above calibration and the driver at it, gives about 5 mm.
    return (poly(sensorC, driverC) - poly(model.calibrationSensorC, model.calibrationDriverC)) * model.errPrecisionMm;
}

}  // namespace Korvane::Sim
