// Depth fidelity figures of delivered frames against the simulator's ground truth, under
// the names the depth-camera field uses: accuracy (median and 99th-percentile absolute
// error, median signed error, in millimetres and % of the distance), fill rate, temporal
// noise, wrongly unwrapped pixels and the handling of mixed (flying) pixels.
//
// Which pixels count: only pixels whose ray meets a surface, whose sensor pixel (behind the
// lens) lies inside the sensor and the lens's image circle, so that light reaches it.
// "Smooth" pixels see one surface over their whole footprint; "mixed" pixels straddle a
// depth edge. Smooth pixels within 8 sensor pixels of one of the module's bad pixels
// (stuck phase samples) count in every figure but the false positives: the 3 x 3 mean of
// the phase differences spreads a stuck pixel's samples into its neighbours before the
// bad-pixel correction replaces the pixel itself, and the fusion's failure expansion and
// the outlier removal's windows then remove pixels up to about 8 pixels around it. The
// false positives are the flat-surface pixels removed away from all that. Errors are taken along each pixel's ray (the delivered z scaled by the true
// distance over the true z) against the true radial distance.
#pragma once

#include <cstddef>
#include <vector>

#include "fidelity_run.h"
#include "vga_sensor.h"

namespace Korvane::Fidelity {

struct DistanceBand {
    double loMm = 0.0;  // inclusive
    double hiMm = 0.0;  // exclusive, except for the whole range
};

inline constexpr DistanceBand kWholeRange{300.0, 4500.0};
// 0.3 - 0.5 - 1 - 1.5 - 2 - 3 - 4.5 m.
const std::vector<DistanceBand>& reportBands();

// A pixel whose error exceeds half the unambiguous range of the 120 MHz frequency took the
// wrong wrap count in the fusion.
inline constexpr double kWrongUnwrapMm = 0.5 * Sim::kVgaUnambiguousRangeMmMHz / Sim::kVgaFrequenciesMHz[0];

struct AccuracyFigures {
    DistanceBand band;
    size_t smoothSamples = 0;  // smooth pixel-frames in the band
    size_t validSamples = 0;   // of them delivered with depth and confidence above 0
    double fillRate = 0.0;     // valid / smooth
    double medianAbsMm = 0.0;
    double p99AbsMm = 0.0;
    double medianAbsPct = 0.0;    // |error| / distance, per cent
    double p99AbsPct = 0.0;
    double medianSignedMm = 0.0;  // positive: too long (the field's "Z accuracy")
    double medianSignedPct = 0.0;
    size_t wrongUnwrapped = 0;    // valid samples with |error| above kWrongUnwrapMm
    double wrongUnwrapShare = 0.0;
    size_t cleanSamples = 0;      // smooth samples away from the module's bad pixels
    size_t cleanRemoved = 0;      // of them delivered with depth 0 or confidence 0
    double falsePositiveShare = 0.0;  // cleanRemoved / cleanSamples
    size_t noisePixels = 0;       // smooth pixels valid in every frame
    double temporalNoiseMm = 0.0; // median over them of the standard deviation over the frames
};

struct MixedFigures {
    size_t samples = 0;  // mixed pixel-frames
    size_t removed = 0;  // of them delivered with depth 0 or confidence 0
    double removedShare = 0.0;
};

struct SceneFigures {
    std::vector<AccuracyFigures> bands;  // reportBands(), in order
    AccuracyFigures whole;               // kWholeRange
    MixedFigures mixed;
};

// Figures of frames[settle ...] (the frames before let the temporal filter and the
// confidence's history fill).
SceneFigures measureFrames(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle);

// |error| / distance (per cent) of every valid smooth sample of frames[settle ...] in
// `band`, appended to `out`: pooled over several scenes for one median over a range.
void collectRelativeErrors(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle,
                           const DistanceBand& band, std::vector<float>& out);

// Errors and temporal noise of smooth pixels in 100 mm bins of the true distance, pooled
// over the scenes added: what the error and noise curves are drawn from. Every
// `pixelStride`-th pixel is taken, which keeps a full report's samples in memory.
class DistanceProfile {
public:
    static constexpr double kBinMm = 100.0;
    explicit DistanceProfile(size_t pixelStride = 1) : stride_(pixelStride == 0 ? 1 : pixelStride) {}

    void add(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames, size_t settle);

    struct Bin {
        double loMm = 0.0;
        size_t samples = 0;
        double medianAbsMm = 0.0;
        double p99AbsMm = 0.0;
        double medianSignedMm = 0.0;
        double medianAbsPct = 0.0;
        size_t noisePixels = 0;
        double temporalNoiseMm = 0.0;
    };
    // The bins holding samples, nearest first.
    std::vector<Bin> bins() const;

private:
    size_t stride_;
    std::vector<std::vector<float>> signedMm_;  // per bin
    std::vector<std::vector<float>> relative_;  // |error| / distance, per bin
    std::vector<std::vector<float>> noise_;     // per bin, one per pixel valid in every frame
};

// The mean signed error (mm) of each pixel over frames[settle ...]; NaN where the pixel is
// not counted or not valid in every one of them.
std::vector<float> meanErrorMap(const Sim::VgaSensor& sensor, const std::vector<DeliveredFrame>& frames,
                                size_t settle);

}  // namespace Korvane::Fidelity
