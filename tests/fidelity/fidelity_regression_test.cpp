// The depth the library delivers through its C interface, in its default configuration,
// on the simulated module with every systematic error injected and its calibration loaded,
// stays as close to the truth as the camera promises: a change to a correction, the fusion
// or a filter that degrades the depth fails here. The scenes are a few of the fidelity
// report's (tools/fidelity), with fewer frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fidelity_metrics.h"
#include "fidelity_run.h"
#include "fidelity_scenes.h"

namespace {

using namespace Korvane::Fidelity;

constexpr size_t kSettle = 4;  // frames that fill the temporal filter and the confidence history
constexpr int kMeasured = 6;

struct SceneRun {
    std::string name;
    bool wall = false;
    SceneFigures filtered;    // default configuration
    SceneFigures unfiltered;  // post-processing filters off
};

std::vector<DeliveredFrame> run(const RenderedScene& scene, const PipelineSetting& setting, std::string& error) {
    std::vector<DeliveredFrame> frames = runThroughCInterface(scene, setting, error);
    if (error.empty() && frames.size() != kSettle + kMeasured) error = "wrong number of frames delivered";
    return frames;
}

double median(std::vector<float> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Walls at 0.3, 0.75, 1.8 and 2.8 m (seeing 0.3 - 4.5 m between them) and a board before a
// wall (depth edges), each run with the default configuration and with the filters off.
TEST(SimulatedFidelity, DefaultConfigurationMeetsTheFidelityTargets) {
    std::vector<SceneRun> scenes;
    std::vector<float> wallRelativeErrors;  // |e| / d in per cent, every wall sample
    for (const FidelityScene& scene : regressionScenes()) {
        const RenderedScene rendered(scene, static_cast<int>(kSettle) + kMeasured);
        std::string error;
        const std::vector<DeliveredFrame> filtered = run(rendered, defaultSetting(), error);
        ASSERT_EQ(error, "") << scene.name;
        SceneRun s{scene.name, scene.wall, measureFrames(rendered.sensor, filtered, kSettle), {}};
        if (scene.wall) collectRelativeErrors(rendered.sensor, filtered, kSettle, kWholeRange, wallRelativeErrors);
        const std::vector<DeliveredFrame> unfiltered = run(rendered, filtersOff(), error);
        ASSERT_EQ(error, "") << scene.name;
        s.unfiltered = measureFrames(rendered.sensor, unfiltered, kSettle);
        scenes.push_back(std::move(s));
    }

    // Accuracy on smooth walls (a correction that leaves its error in, a wrong unit or
    // offset): one median of |error| / distance over every wall pixel from 0.3 to 4.5 m
    // within 0.1 %. Each wall on its own keeps its median |error| within 0.1 % of its
    // nearest distance plus the 1 mm the whole-millimetre output truncates away, so an
    // error at one distance does not hide in the pooled median.
    {
        SCOPED_TRACE("median error");
        const double pooled = median(wallRelativeErrors);
        std::printf("median |error| / distance over %zu wall samples, 0.3 - 4.5 m: %.4f %%\n",
                    wallRelativeErrors.size(), pooled);
        EXPECT_GT(wallRelativeErrors.size(), 4u * kMeasured * 200000u);
        EXPECT_LE(pooled, 0.1);
        for (const SceneRun& s : scenes) {
            if (!s.wall) continue;
            double nearestMm = kWholeRange.hiMm;
            for (const AccuracyFigures& b : s.filtered.bands) {
                if (b.validSamples > 0) nearestMm = std::min(nearestMm, b.band.loMm);
            }
            std::printf("%-12s median |e| %.2f mm, p99 %.1f mm, signed %+.2f mm, fill %.1f %%\n", s.name.c_str(),
                        s.filtered.whole.medianAbsMm, s.filtered.whole.p99AbsMm, s.filtered.whole.medianSignedMm,
                        100.0 * s.filtered.whole.fillRate);
            EXPECT_LE(s.filtered.whole.medianAbsMm, 0.001 * nearestMm + 1.0) << s.name;
            // No tail of spoilt pixels: a bad pixel's samples kept in its neighbours' phase
            // mean left some of them wrong by several millimetres (p99 7.1 mm at 1.8 m).
            EXPECT_LE(s.filtered.whole.p99AbsMm, 5.0) << s.name;
        }
    }

    // The fusion's wrap count: of the pixels delivered with confidence, at most 0.01 % lie a
    // wrap of the 120 MHz frequency (1249 mm) away from the truth, in every scene.
    {
        SCOPED_TRACE("wrongly unwrapped");
        for (const SceneRun& s : scenes) {
            std::printf("%-12s wrongly unwrapped %zu of %zu (%.4f %%); before the filters %.4f %%\n",
                        s.name.c_str(), s.filtered.whole.wrongUnwrapped, s.filtered.whole.validSamples,
                        100.0 * s.filtered.whole.wrongUnwrapShare, 100.0 * s.unfiltered.whole.wrongUnwrapShare);
            EXPECT_GT(s.filtered.whole.validSamples, 0u) << s.name;
            EXPECT_LE(s.filtered.whole.wrongUnwrapShare, 1e-4) << s.name;
        }
    }

    // The temporal and spatial denoising and the outlier removal at least halve the temporal
    // noise, in every scene and distance band where the unfiltered noise is at least 1.5 mm.
    // Nearer, the unfiltered noise is about one millimetre, the output's step: a filtered
    // pixel whose depth sits near a millimetre boundary still flips by 1 mm between frames,
    // which holds the filtered figure near 0.45 mm whatever the filters do.
    {
        SCOPED_TRACE("temporal noise");
        constexpr double kResolvableMm = 1.5;
        int checked = 0;
        for (const SceneRun& s : scenes) {
            for (size_t b = 0; b < s.filtered.bands.size(); ++b) {
                const AccuracyFigures& after = s.filtered.bands[b];
                const AccuracyFigures& before = s.unfiltered.bands[b];
                if (after.noisePixels < 1000 || before.noisePixels < 1000) continue;
                std::printf("%-12s %4.1f - %3.1f m: noise %.2f mm before the filters, %.2f mm after (%.2f)\n",
                            s.name.c_str(), after.band.loMm / 1000.0, after.band.hiMm / 1000.0,
                            before.temporalNoiseMm, after.temporalNoiseMm,
                            after.temporalNoiseMm / before.temporalNoiseMm);
                if (before.temporalNoiseMm < kResolvableMm) continue;
                ++checked;
                EXPECT_LE(after.temporalNoiseMm, 0.5 * before.temporalNoiseMm)
                    << s.name << ", " << after.band.loMm << " - " << after.band.hiMm << " mm";
            }
        }
        EXPECT_GE(checked, 3) << "too few bands with resolvable noise: the scenes no longer test the filters";
    }

    // Flying pixels: at least 90 % of the pixels whose footprint straddles a depth edge are
    // removed (depth 0) or delivered with confidence 0, while on flat walls the filters
    // remove at most 1 % of the pixels away from the module's bad pixels: removing
    // everything would meet the first figure alone.
    {
        SCOPED_TRACE("mixed pixels");
        size_t mixed = 0, removed = 0;
        for (const SceneRun& s : scenes) {
            mixed += s.filtered.mixed.samples;
            removed += s.filtered.mixed.removed;
            if (s.wall) {
                std::printf("%-12s false positives on the flat wall %.3f %% (%.3f %% without the filters); zeroed "
                            "with the bad pixels' surroundings %.2f %%\n",
                            s.name.c_str(), 100.0 * s.filtered.whole.falsePositiveShare,
                            100.0 * s.unfiltered.whole.falsePositiveShare,
                            100.0 * (1.0 - s.filtered.whole.fillRate));
                EXPECT_GT(s.filtered.whole.cleanSamples, s.filtered.whole.smoothSamples / 2) << s.name;
                EXPECT_LE(s.filtered.whole.falsePositiveShare, 0.01) << s.name;
                // The module's bad pixels are repaired and their surroundings delivered (1.7 -
                // 3.2 % of a wall was removed when the phase mean spread the bad samples).
                EXPECT_GE(s.filtered.whole.fillRate, 0.995) << s.name;
            } else {
                std::printf("%-12s mixed pixels removed or zeroed %.1f %% (%.1f %% without the filters)\n",
                            s.name.c_str(), 100.0 * s.filtered.mixed.removedShare,
                            100.0 * s.unfiltered.mixed.removedShare);
            }
        }
        ASSERT_GT(mixed, 1000u) << "the scenes have depth edges";
        EXPECT_GE(static_cast<double>(removed) / static_cast<double>(mixed), 0.9);
    }
}

// The figures see what the corrections do: on the same wall with every correction off the
// median error is far outside the bound (the injected offsets alone are 25 mm at 120 MHz).
TEST(SimulatedFidelity, ErrorsLeftUncorrectedAreMeasured) {
    const FidelityScene wall = regressionScenes()[2];
    ASSERT_TRUE(wall.wall);
    const PipelineSetting allOff = correctionAblation().back();
    ASSERT_EQ(allOff.name, "all corrections off");
    const RenderedScene rendered(wall, static_cast<int>(kSettle) + kMeasured);
    std::string error;
    const std::vector<DeliveredFrame> frames = run(rendered, allOff, error);
    ASSERT_EQ(error, "");
    std::vector<float> relative;
    collectRelativeErrors(rendered.sensor, frames, kSettle, kWholeRange, relative);
    std::printf("%s with every correction off: median |error| / distance %.3f %%\n", wall.name.c_str(),
                median(relative));
    EXPECT_GT(median(relative), 0.5);
}

}  // namespace
