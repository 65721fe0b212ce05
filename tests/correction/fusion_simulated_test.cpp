// Multi-frequency fusion and single-frequency de-aliasing end to end: frames of the simulated
// 640 x 480 module (at 320 x 240, every second row and column) through zetcorrRunCorrection,
// against the simulator's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "simulated_correction.h"

namespace {

using namespace NAMESPACE_CORR;
using namespace Korvane::Sim;
using korvane_test::SimulatedCorrection;
using korvane_test::stageDynamicParameters;

constexpr double kRangeTimesMHz = 150000.0071246177;
constexpr uint8_t kFusionFailBit = 0x20;

// A module whose signal at the centre of a white wall at `zM` is as strong as at 1 m: the
// wall's reflectivity falls with the square of its distance below 7.4 m, so neither the
// near walls saturate nor the far ones drown in the ADC's rounding.
VgaSensorConfig simulatedModule(VgaFrequencyMode mode, const Scene& scene, bool noise) {
    VgaSensorConfig c;
    c.mode = mode;
    c.window = vgaHalfWindow();
    c.scene = scene;
    c.noise = noise;
    c.pixel.signalElectrons = 8000.0 * 7.4 * 7.4;
    return c;
}

Scene wallAt(double zM) {
    Scene s;
    s.add(Plane{{0, 0, 1}, zM, std::min(1.0, zM * zM / (7.4 * 7.4))});
    return s;
}

// A wall facing the camera from 0.3 m to 7.4 m, noise-free but for the ADC's whole codes.
// Every pixel unwraps into the right period: its fused depth is the same run's 120 MHz
// depth placed in the period the truth lies in, within one fusion unit; nothing is flagged.
TEST(FusionSimulated, NoiseFreePlaneSweepUnwrapsEveryPixel) {
    const double highPeriodMM = kRangeTimesMHz / kVgaFrequenciesMHz[0];
    for (double z = 0.3; z < 7.45; z += 0.5) {
        const double zM = std::min(z, 7.4);
        SimulatedCorrection sim(simulatedModule(VgaFrequencyMode::Dual, wallAt(zM), false),
                                stageDynamicParameters(false));
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.run(0), 0u) << "wall at " << zM << " m";
        const double unit = sim.unitMM();
        ASSERT_NEAR(unit, 7500.0 / 65535, 1e-6) << "120 and 20 MHz within 4000 mm: one 20 MHz period";
        const GLB_BUFFERS& g = sim.glb();
        const std::vector<int32_t>& high = g.pstGlbDynBuffers->piDepths[0];
        const double highUnit = g.pstGlbFixVars->fThisUnitOfDepthMM[0];
        int checked = 0, flagged = 0;
        double worstFusion = 0.0, worstTruth = 0.0;
        for (size_t i = 0; i < sim.depth.size(); ++i) {
            const double truth = sim.truth().distanceMm[i];
            if (sim.truth().mixed[i] || truth < 300.0 || truth > 7400.0) continue;
            ++checked;
            const double highMM = high[i] * highUnit;
            const double placed = highMM + highPeriodMM * std::round((truth - highMM) / highPeriodMM);
            worstFusion = std::max(worstFusion, std::fabs(sim.depthMM(i) - placed));
            worstTruth = std::max(worstTruth, std::fabs(sim.depthMM(i) - truth));
            if (sim.flag[i] & kFusionFailBit) ++flagged;
        }
        EXPECT_GT(checked, 1000) << zM << " m";
        EXPECT_LE(worstFusion, unit) << "wall at " << zM << " m";
        EXPECT_LT(worstTruth, 1.0) << "wall at " << zM << " m: arctangent table and ADC rounding only";
        EXPECT_EQ(flagged, 0) << zM << " m";
    }
}

// With noise, a pixel unwraps into a wrong period when the error of its 20 MHz phase reaches
// half a 120 MHz period seen at 20 MHz: pi / 6 = 0.52 rad. Walls from 1 m to 7 m of a dark
// material give amplitudes from a few codes to a few hundred. The sample noise of the
// simulated module is about 5 codes (20 electrons of read noise at 4 per code, shot noise
// small at these levels), so the phase noise is about 5 * sqrt(2) / (2 A) = 3.5 / A rad:
// 0.09 rad at 40 codes, where a wrong period is a 5.9-sigma event. The share of wrongly
// unwrapped pixels is printed per amplitude band and must be 0 from 40 codes up.
TEST(FusionSimulated, WronglyUnwrappedShareFallsToZeroWithAmplitude) {
    const double edges[] = {0, 5, 10, 20, 40, 80, 160, 320, 1e9};
    constexpr int kBands = 8;
    long pixels[kBands] = {}, wrong[kBands] = {}, flagged[kBands] = {};
    for (double zM = 1.0; zM <= 7.0; zM += 1.0) {
        Scene scene;
        scene.add(Plane{{0, 0, 1}, zM, 0.3});
        VgaSensorConfig config = simulatedModule(VgaFrequencyMode::Dual, scene, true);
        config.pixel = defaultVgaPixelModel();
        SimulatedCorrection sim(config, stageDynamicParameters(false));
        ASSERT_TRUE(sim.ready());
        const size_t n = sim.depth.size();
        for (uint64_t frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(sim.run(frame), 0u);
            for (size_t i = 0; i < n; ++i) {
                const double truth = sim.truth().distanceMm[i];
                if (sim.truth().mixed[i] || truth <= 0.0 || truth > 7400.0) continue;
                const double a = sim.truth().amplitude[n + i];  // 20 MHz
                int band = 0;
                while (band + 1 < kBands && a >= edges[band + 1]) ++band;
                ++pixels[band];
                if (std::fabs(sim.depthMM(i) - truth) > 300.0) ++wrong[band];
                if (sim.flag[i] & kFusionFailBit) ++flagged[band];
            }
        }
    }
    std::printf("\n  amplitude (codes)   pixels   wrongly unwrapped   fusion-fail flag\n");
    for (int b = 0; b < kBands; ++b) {
        if (pixels[b] == 0) continue;
        std::printf("  %6.0f - %-8.0f %8ld   %8.4f %%          %8.4f %%\n", edges[b], edges[b + 1], pixels[b],
                    100.0 * wrong[b] / pixels[b], 100.0 * flagged[b] / pixels[b]);
    }
    for (int b = 0; b < kBands; ++b) {
        if (edges[b] >= 40) {
            EXPECT_EQ(wrong[b], 0) << "amplitude " << edges[b] << " to " << edges[b + 1];
        }
    }
    EXPECT_GT(pixels[kBands - 1] + pixels[kBands - 2], 1000) << "the bright bands are populated";
}

// Single frequency (120 MHz, 1250 mm unambiguous) with de-aliasing switched on: a wall
// slanting from about 0.6 m on the left to 1.8 m on the right; its far part would read
// 1250 mm short. With the switch off it does; with it on, the far part comes back.
TEST(FusionSimulated, DeAliasingThroughTheRunRestoresTheFarWall) {
    Scene scene;
    scene.add(Plane{{-0.771, 0, 1}, 0.754, 0.6});
    for (bool on : {false, true}) {
        VgaSensorConfig config = simulatedModule(VgaFrequencyMode::Single, scene, true);
        config.pixel = defaultVgaPixelModel();
        SimulatedCorrection sim(config, stageDynamicParameters(on));
        ASSERT_TRUE(sim.ready());
        long far = 0, farRight = 0, near = 0, nearRight = 0;
        for (uint64_t frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(sim.run(frame), 0u);
        }
        for (size_t i = 0; i < sim.depth.size(); ++i) {
            const double truth = sim.truth().distanceMm[i];
            if (sim.truth().mixed[i] || truth <= 0.0) continue;
            const bool right = std::fabs(sim.depthMM(i) - truth) < 50.0;
            if (truth > 1350.0) {
                ++far;
                farRight += right;
            } else if (truth < 1150.0) {
                ++near;
                nearRight += right;
            }
        }
        ASSERT_GT(far, 5000);
        ASSERT_GT(near, 5000);
        if (on) {
            EXPECT_GT(farRight, far * 95 / 100) << "far pixels at their true distance";
            EXPECT_GT(nearRight, near * 95 / 100) << "near pixels stay";
        } else {
            EXPECT_LT(farRight, far / 100) << "without de-aliasing the far wall reads a period short";
        }
    }
}

}  // namespace
