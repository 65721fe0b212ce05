/*
 * Measures how closely delivered depth frames match a simulated sensor's ground truth. classify
 * labels each output pixel from its true distance, whether it is lit, whether ground truth marks
 * it mixed, and a dilated map of stuck pixels. Each measurement then walks the frames from index
 * settle onward, turning per-pixel ray errors into medians, 99th percentiles, shares and a
 * temporal noise. measureFrames reports per distance band, over kWholeRange, and for mixed pixels.
 * DistanceProfile::add accumulates into fixed-width distance bins across calls, and bins()
 * summarises them.
 */
#include "fidelity_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Korvane::Fidelity {

namespace {

// Ignored pixels have no positive true distance or are unlit; the two smooth kinds differ only in
// whether a stuck pixel lies within kBadReach.
enum class PixelClass : uint8_t { Ignored, Smooth, SmoothNearBad, Mixed };

bool smooth(PixelClass c) { return c == PixelClass::Smooth || c == PixelClass::SmoothNearBad; }

// Sensor pixels around a stuck one that its samples reach (phase mean, lens interpolation)
// or that are removed with it (fusion failure expansion, outlier windows): measured on a
// flat wall, removals fall to the level of clean pixels beyond this.
constexpr int kBadReach = 8;

// Whether light reaches the sensor pixel behind output pixel i: the pixel and its eight
// neighbours (the lens correction interpolates between them) lie on the sensor and inside
// the image circle.
bool lit(const Sim::VgaSensor& sensor, size_t i) {
    const Sim::SensorPosition& p = sensor.sensorPosition(i);
    // Rounds to the nearest sensor pixel; the border test below keeps the whole 3x3 neighbourhood
    // inside the maps, so u runs from 1 to kW - 2.
    const int u = static_cast<int>(std::lround(p.u));
    const int v = static_cast<int>(std::lround(p.v));
    constexpr int kW = Sim::VgaErrorMaps::kWidth;
    constexpr int kH = Sim::VgaErrorMaps::kHeight;
    if (u < 1 || v < 1 || u > kW - 2 || v > kH - 2) return false;
    // With the mask error switched off, every pixel that passes the border test counts as lit.
    if (!sensor.config().errors.on.mask) return true;
    const std::vector<uint8_t>& inside = sensor.errorMaps().inside;
    for (int dv = -1; dv <= 1; ++dv) {
        for (int du = -1; du <= 1; ++du) {
            if (inside[static_cast<size_t>(v + dv) * kW + static_cast<size_t>(u + du)] == 0) return false;
        }
    }
    return true;
}

// Per sensor pixel, whether a pixel with stuck phase samples (bad-pixel class bit 1) lies
// within kBadReach of it (in both directions): the bad pixels dilated by a square.
std::vector<uint8_t> nearBadPixels(const Sim::VgaSensor& sensor) {
    constexpr int kW = Sim::VgaErrorMaps::kWidth;
    constexpr int kH = Sim::VgaErrorMaps::kHeight;
    std::vector<uint8_t> near(static_cast<size_t>(kW) * kH, 0);
    if (!sensor.config().errors.on.badPixels) return near;
    const std::vector<uint8_t>& bad = sensor.errorMaps().badClass;
    // Separable square dilation: a horizontal pass into rows, then a vertical pass into near. Each
    // bad pixel costs 17 writes per pass instead of 289; a bad pixel at x = 3 marks x = 0 to 11,
    // clamped at the left edge.
    std::vector<uint8_t> rows(near.size(), 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Only the lowest bit of the bad-pixel class counts.
            if ((bad[static_cast<size_t>(y) * kW + x] & 1) == 0) continue;
            for (int dx = std::max(x - kBadReach, 0); dx <= std::min(x + kBadReach, kW - 1); ++dx) {
                rows[static_cast<size_t>(y) * kW + dx] = 1;
            }
        }
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (rows[static_cast<size_t>(y) * kW + x] == 0) continue;
            for (int dy = std::max(y - kBadReach, 0); dy <= std::min(y + kBadReach, kH - 1); ++dy) {
                near[static_cast<size_t>(dy) * kW + x] = 1;
            }
        }
    }
    return near;
}

std::vector<PixelClass> classify(const Sim::VgaSensor& sensor) {
    const Sim::VgaGroundTruth& truth = sensor.groundTruth();
    const std::vector<uint8_t> nearBad = nearBadPixels(sensor);
    std::vector<PixelClass> classes(truth.distanceMm.size(), PixelClass::Ignored);
    for (size_t i = 0; i < classes.size(); ++i) {
        // classes is indexed by output pixel, nearBad by sensor pixel.
        if (truth.distanceMm[i] <= 0.0f || !lit(sensor, i)) continue;
        if (truth.mixed[i] != 0) {
            classes[i] = PixelClass::Mixed;
            continue;
        }
        const Sim::SensorPosition& p = sensor.sensorPosition(i);
        // lit has already kept the rounded position inside the sensor grid, so this index stays
        // within nearBad.
        const size_t at = static_cast<size_t>(std::lround(p.v)) * Sim::VgaErrorMaps::kWidth +
                          static_cast<size_t>(std::lround(p.u));
        classes[i] = nearBad[at] != 0 ? PixelClass::SmoothNearBad : PixelClass::Smooth;
    }
    return classes;
}

// A sample counts only if both depth and confidence are positive; a cleared confidence therefore
// counts as a removal.
bool valid(const DeliveredFrame& f, size_t i) { return f.depth[i] > 0.0f && f.confidence[i] > 0.0f; }

// The delivered z scaled onto the ray, minus the true distance.
double rayError(const DeliveredFrame& f, const Sim::VgaGroundTruth& truth, size_t i) {
    // Depth is z along the optical axis, and distance / z converts it to range along the ray.
    // Example: depth 990, distance 1010, z 1000 gives 999.9 - 1010 = -10.1 mm.
    return static_cast<double>(f.depth[i]) * truth.distanceMm[i] / truth.zMm[i] - truth.distanceMm[i];
}

// One pixel's errors over the frames: the temporal noise is their sample standard deviation.
struct PixelMoments {
    double sum = 0.0;
    double sumSq = 0.0;
    size_t n = 0;
    void add(double e) {
        sum += e;
        sumSq += e * e;
        ++n;
    }
    double sampleStd() const {
        const double mean = sum / static_cast<double>(n);
        // Uses the n - 1 divisor, so it needs n >= 2, which every caller checks. The max with 0
        // keeps rounding from giving a negative variance.
        return std::sqrt(std::max(0.0, (sumSq - static_cast<double>(n) * mean * mean) / static_cast<double>(n - 1)));
    }
};

bool inBand(const DistanceBand& b, double mm, bool closedTop) {
    // Half-open [lo, hi) unless closedTop. With closedTop, 4500 falls in {3000, 4500}.
    return mm >= b.loMm && (mm < b.hiMm || (closedTop && mm == b.hiMm));
}

// The value at rank floor(q * (n - 1)) of the ascending order; 0 for no values.
double quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0.0;
    // The cast truncates. With 10 values and q = 0.99, k = 8 (from 8.91), the ninth smallest; with
    // one value, k = 0. nth_element reorders v.
    const auto k = static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[static_cast<size_t>(k)];
}

double share(size_t part, size_t whole) { return whole == 0 ? 0.0 : static_cast<double>(part) / whole; }

AccuracyFigures measureBand(const DistanceBand& band, bool closedTop, const Sim::VgaSensor& sensor,
                            const std::vector<PixelClass>& classes, const std::vector<DeliveredFrame>& frames,
                            size_t settle) {
    const Sim::VgaGroundTruth& truth = sensor.groundTruth();
    AccuracyFigures a;
    a.band = band;
    std::vector<double> absMm, absPct, signedMm, signedPct, noise;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (!smooth(classes[i]) || !inBand(band, truth.distanceMm[i], closedTop)) continue;
        const bool clean = classes[i] == PixelClass::Smooth;
        PixelMoments moments;
        for (size_t k = settle; k < frames.size(); ++k) {
            // smoothSamples includes invalid samples, so fillRate is valid over all. cleanRemoved
            // counts removals of pixels far from any stuck pixel, which gives falsePositiveShare.
            ++a.smoothSamples;
            a.cleanSamples += clean ? 1 : 0;
            if (!valid(frames[k], i)) {
                a.cleanRemoved += clean ? 1 : 0;
                continue;
            }
            const double e = rayError(frames[k], truth, i);
            const double pct = 100.0 * e / truth.distanceMm[i];
            absMm.push_back(std::fabs(e));
            absPct.push_back(std::fabs(pct));
            signedMm.push_back(e);
            signedPct.push_back(pct);
            // Counts an error larger than kWrongUnwrapMm as a wrong unwrap.
            if (std::fabs(e) > kWrongUnwrapMm) ++a.wrongUnwrapped;
            moments.add(e);
        }
        // Noise is taken only from pixels valid in every measured frame, so gaps never shorten a
        // series. It needs at least two frames after settle.
        if (moments.n >= 2 && moments.n == frames.size() - settle) noise.push_back(moments.sampleStd());
    }
    a.validSamples = absMm.size();
    a.fillRate = share(a.validSamples, a.smoothSamples);
    a.falsePositiveShare = share(a.cleanRemoved, a.cleanSamples);
    a.medianAbsMm = quantile(absMm, 0.5);
    a.p99AbsMm = quantile(absMm, 0.99);
    a.medianAbsPct = quantile(absPct, 0.5);
    a.p99AbsPct = quantile(absPct, 0.99);
    a.medianSignedMm = quantile(signedMm, 0.5);
    a.medianSignedPct = quantile(signedPct, 0.5);
    a.wrongUnwrapShare = share(a.wrongUnwrapped, a.validSamples);
    a.noisePixels = noise.size();
    a.temporalNoiseMm = quantile(noise, 0.5);
    return a;
}

}  // namespace

const std::vector<DistanceBand>& reportBands() {
    static const std::vector<DistanceBand> bands{{300.0, 500.0},   {500.0, 1000.0},  {1000.0, 1500.0},
                                                 {1500.0, 2000.0}, {2000.0, 3000.0}, {3000.0, 4500.0}};
    return bands;
}

SceneFigures measureFrames(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle) {
    const std::vector<PixelClass> classes = classify(sensor);
    SceneFigures s;
    for (size_t b = 0; b < reportBands().size(); ++b) {
        // Only the last band includes its upper limit, so a pixel at exactly 4500 mm is reported.
        const bool last = b + 1 == reportBands().size();
        s.bands.push_back(measureBand(reportBands()[b], last, sensor, classes, frames, settle));
    }
    // The whole range is measured directly from the pixels, not combined from the band figures.
    s.whole = measureBand(kWholeRange, true, sensor, classes, frames, settle);
    for (size_t i = 0; i < classes.size(); ++i) {
        if (classes[i] != PixelClass::Mixed) continue;
        // Mixed pixels count only toward removal; their errors are not measured.
        for (size_t k = settle; k < frames.size(); ++k) {
            ++s.mixed.samples;
            if (!valid(frames[k], i)) ++s.mixed.removed;
        }
    }
    s.mixed.removedShare = share(s.mixed.removed, s.mixed.samples);
    return s;
}

void collectRelativeErrors(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle,
                           const DistanceBand& band, std::vector<float>& out) {
    const std::vector<PixelClass> classes = classify(sensor);
    const Sim::VgaGroundTruth& truth = sensor.groundTruth();
    for (size_t i = 0; i < classes.size(); ++i) {
        if (!smooth(classes[i]) || !inBand(band, truth.distanceMm[i], true)) continue;
        for (size_t k = settle; k < frames.size(); ++k) {
            if (valid(frames[k], i)) {
                // Appends percent errors to out without clearing it, so calls accumulate.
                out.push_back(static_cast<float>(100.0 * std::fabs(rayError(frames[k], truth, i)) / truth.distanceMm[i]));
            }
        }
    }
}

void DistanceProfile::add(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle) {
    const std::vector<PixelClass> classes = classify(sensor);
    const Sim::VgaGroundTruth& truth = sensor.groundTruth();
    // Only every stride_-th output pixel is sampled.
    for (size_t i = 0; i < classes.size(); i += stride_) {
        const double d = truth.distanceMm[i];
        if (!smooth(classes[i]) || !inBand(kWholeRange, d, true)) continue;
        // Bins are floor(d / kBinMm) and grow on demand. All three vectors are resized together,
        // so one index addresses the same bin in each.
        const size_t bin = static_cast<size_t>(d / kBinMm);
        if (bin >= signedMm_.size()) {
            signedMm_.resize(bin + 1);
            relative_.resize(bin + 1);
            noise_.resize(bin + 1);
        }
        PixelMoments moments;
        for (size_t k = settle; k < frames.size(); ++k) {
            if (!valid(frames[k], i)) continue;
            const double e = rayError(frames[k], truth, i);
            signedMm_[bin].push_back(static_cast<float>(e));
            relative_[bin].push_back(static_cast<float>(100.0 * std::fabs(e) / d));
            moments.add(e);
        }
        // Same rule as measureBand: the noise needs a valid sample in every frame after settle.
        if (moments.n >= 2 && moments.n == frames.size() - settle) {
            noise_[bin].push_back(static_cast<float>(moments.sampleStd()));
        }
    }
}

std::vector<DistanceProfile::Bin> DistanceProfile::bins() const {
    std::vector<Bin> out;
    for (size_t b = 0; b < signedMm_.size(); ++b) {
        // Empty bins are skipped. A bin with samples but no full-series pixel reports noisePixels
        // 0 and temporalNoiseMm 0.
        if (signedMm_[b].empty()) continue;
        Bin bin;
        bin.loMm = static_cast<double>(b) * kBinMm;
        bin.samples = signedMm_[b].size();
        // v is reused for each figure. The reordering by nth_element is harmless because the
        // absolute value is applied element by element.
        std::vector<double> v(signedMm_[b].begin(), signedMm_[b].end());
        bin.medianSignedMm = quantile(v, 0.5);
        for (double& e : v) e = std::fabs(e);
        bin.medianAbsMm = quantile(v, 0.5);
        bin.p99AbsMm = quantile(v, 0.99);
        v.assign(relative_[b].begin(), relative_[b].end());
        bin.medianAbsPct = quantile(v, 0.5);
        v.assign(noise_[b].begin(), noise_[b].end());
        bin.noisePixels = v.size();
        bin.temporalNoiseMm = quantile(v, 0.5);
        out.push_back(bin);
    }
    return out;
}

std::vector<float> meanErrorMap(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames,
                                size_t settle) {
    const std::vector<PixelClass> classes = classify(sensor);
    const Sim::VgaGroundTruth& truth = sensor.groundTruth();
    // NaN marks pixels with no mean: ignored ones, or ones invalid in any measured frame. Unlike
    // the other measures, mixed pixels are included.
    std::vector<float> map(classes.size(), std::numeric_limits<float>::quiet_NaN());
    // With no frame after settle, every pixel stays NaN, which also avoids dividing by zero below.
    if (frames.size() <= settle) return map;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (classes[i] == PixelClass::Ignored) continue;
        double sum = 0.0;
        bool all = true;
        // Stops at the first invalid frame, so a partial sum is never used.
        for (size_t k = settle; k < frames.size() && all; ++k) {
            all = valid(frames[k], i);
            if (all) sum += rayError(frames[k], truth, i);
        }
        if (all) map[i] = static_cast<float>(sum / static_cast<double>(frames.size() - settle));
    }
    return map;
}

}  // namespace Korvane::Fidelity
