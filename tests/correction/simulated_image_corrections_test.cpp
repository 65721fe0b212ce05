// The image-domain corrections and auto exposure on the simulated 640 x 480 module with its
// calibration: bad pixels, rows and columns injected in the raw samples are repaired;
// the gray fixed pattern and lens shading are removed down to a flat field; auto exposure
// fed back to the module settles at its target amplitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "simulated_correction.h"
#include "vga_calibration.h"

namespace {

using namespace NAMESPACE_CORR;
using namespace Korvane::Sim;
using korvane_test::SimulatedCorrection;
using korvane_test::stageDynamicParameters;
namespace cal = Korvane::Calibration;

// Builds the error maps from the same `config.errors` the sensor injects, describes them as a V3_1
// calibration and returns the serialized blob, so the library is calibrated for exactly the
// defects in the raw frames.
std::vector<uint8_t> calibrationOf(const VgaSensorConfig& config) {
    return cal::writeCalibrationBlob(
               cal::describeVgaCalibration(config, buildVgaErrorMaps(config.errors), cal::BlobVersion::V3_1))
        .bytes;
}

// Dual frequency over the full 640 x 480 window with one footprint sample; the error switches stay
// at their defaults for each test to turn on.
VgaSensorConfig fullModule(const Scene& scene, bool noise) {
    VgaSensorConfig c;
    c.mode = VgaFrequencyMode::Dual;
    c.window = vgaFullWindow();
    c.scene = scene;
    c.noise = noise;
    c.footprintSamples = 1;
    return c;
}

// The plane's normal is turned 0.25 rad about the y axis, so distance, and with it gray and
// amplitude, change across x rather than forming a constant field.
Scene tiltedWall(double d, double reflectivity) {
    Scene s;
    s.add(Plane{normalized({std::sin(0.25), 0.0, std::cos(0.25)}), d, reflectivity});
    return s;
}

struct Stats {
    double mean = 0, sd = 0;
    int n = 0;
};

// Mean and spread of the image's values around (x, y) within radius r whose pixels are
// not bad in `kind`.
Stats neighbours(const std::vector<uint16_t>& img, const std::vector<uint8_t>& cls, int kind, int x, int y, int r) {
    double s = 0, s2 = 0;
    Stats st;
    // The square is clipped to the 640 x 480 frame, so a corner pixel with r = 2 sees only a 3 x 3
    // block of 9 pixels.
    for (int yy = std::max(y - r, 0); yy <= std::min(y + r, 479); ++yy) {
        for (int xx = std::max(x - r, 0); xx <= std::min(x + r, 639); ++xx) {
            const size_t i = static_cast<size_t>(yy) * 640 + xx;
            // Neighbours bad in the same class are left out; when called from `outliers`, this
            // also drops the centre pixel itself.
            if (cls[i] & kind) continue;
            s += img[i];
            s2 += static_cast<double>(img[i]) * img[i];
            ++st.n;
        }
    }
    // With no good neighbour, n stays 0 and the divisor 1 gives a mean of 0 instead of a division
    // by zero.
    st.mean = s / std::max(st.n, 1);
    // E[x²] − mean² can come out slightly negative from rounding, so it is clamped at 0 before the
    // square root.
    st.sd = std::sqrt(std::max(s2 / std::max(st.n, 1) - st.mean * st.mean, 0.0));
    return st;
}

// Pixels bad in `kind` whose value lies beyond 3 sigma (at least 1 code) of their good
// neighbours in the 5 x 5 square.
int outliers(const std::vector<uint16_t>& img, const std::vector<uint8_t>& cls, int kind, int* checked) {
    int bad = 0;
    *checked = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if ((cls[y * 640 + x] & kind) == 0) continue;
            const Stats st = neighbours(img, cls, kind, x, y, 2);
            // Pixels with fewer than 6 good neighbours, such as those inside adjacent bad rows,
            // are neither judged nor counted in `checked`.
            if (st.n < 6) continue;
            ++*checked;
            // The spread is floored at 1 code: in a flat neighbourhood with sd 0, a pixel must
            // still differ by more than 3 codes to count.
            if (std::fabs(img[y * 640 + x] - st.mean) > 3.0 * std::max(st.sd, 1.0)) ++bad;
        }
    }
    return bad;
}

TEST(SimulatedImageCorrections, DeadPixelsRowsAndColumnsAreRepaired) {
    VgaSensorConfig config = fullModule(tiltedWall(1.2, 0.6), true);
    config.errors.on.badPixels = true;
    // Class bit 1 marks pixels bad for depth and amplitude, bit 2 pixels bad for gray; these are
    // the two `kind` values passed to `outliers` below.
    const std::vector<uint8_t>& cls = buildVgaErrorMaps(config.errors).badClass;
    // The pass with the correction off shows the injected defects are visible, which is what gives
    // the zero counts of the pass with it on their meaning.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "bad-pixel correction on" : "off");
        CORR_DYNPARA dyn = stageDynamicParameters(false, 640, 480);
        dyn.ucEnableCorrBP = on ? 1 : 0;
        SimulatedCorrection sim(config, dyn, calibrationOf(config));
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.run(3), 0u);
        EXPECT_EQ(sim.abnormal() & CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL, 0u);
        int depthChecked = 0, grayChecked = 0;
        const int depthOut = outliers(sim.depth, cls, 1, &depthChecked);
        // Amplitude is judged on the same pixels with the same class as depth, so it refills
        // `depthChecked` with the same count.
        const int ampOut = outliers(sim.amp, cls, 1, &depthChecked);
        const int grayOut = outliers(sim.gray, cls, 2, &grayChecked);
        std::printf("bad pixels %s: depth %d, amplitude %d of %d beyond 3 sigma of their neighbours, gray %d of %d\n",
                    on ? "corrected" : "uncorrected", depthOut, ampOut, depthChecked, grayOut, grayChecked);
        ASSERT_GT(depthChecked, 1500);  // 2 rows, a column and the points of classes 1 and 3
        ASSERT_GT(grayChecked, 1000);
        if (on) {
            EXPECT_EQ(depthOut, 0);
            EXPECT_EQ(ampOut, 0);
            EXPECT_EQ(grayOut, 0);
        } else {
            EXPECT_GT(depthOut, depthChecked / 2) << "the stuck samples must show without the correction";
            EXPECT_GT(grayOut, grayChecked / 2);
        }
    }
}

// The gray image against the simulator's ground truth (the light without shading and
// dark pattern): the spread of their ratio over the lit pixels.
double grayNonUniformity(const SimulatedCorrection& sim) {
    const VgaGroundTruth& t = sim.truth();
    double s = 0, s2 = 0;
    int n = 0;
    for (size_t i = 0; i < sim.gray.size(); ++i) {
        // Pixels whose true gray is below 200 codes are left out of the ratio.
        if (t.gray[i] < 200.0f) continue;
        const double r = sim.gray[i] / static_cast<double>(t.gray[i]);
        s += r;
        s2 += r * r;
        ++n;
    }
    const double mean = s / n;
    // The result is the coefficient of variation of the ratio: sd / mean, so 0.01 means a 1 %
    // spread.
    return std::sqrt(std::max(s2 / n - mean * mean, 0.0)) / mean;
}

TEST(SimulatedImageCorrections, GrayFixedPatternAndShadingLeaveAFlatField) {
    VgaSensorConfig config = fullModule(tiltedWall(1.0, 0.7), false);
    config.errors.on.grayFixedPattern = true;
    config.errors.on.lensShading = true;
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "corrections on" : "off");
        CORR_DYNPARA dyn = stageDynamicParameters(false, 640, 480);
        dyn.ucEnableCorrFPN = on ? 1 : 0;
        dyn.ucEnableCorrLUMA = on ? 1 : 0;
        SimulatedCorrection sim(config, dyn, calibrationOf(config));
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.run(0), 0u);
        EXPECT_EQ(sim.abnormal() & (CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL | CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL), 0u);
        // The extremes of the true gray are used only in the printout.
        const auto [lo, hi] = std::minmax_element(sim.truth().gray.begin(), sim.truth().gray.end());
        const double nonUniformity = grayNonUniformity(sim);
        std::printf("gray %s: non-uniformity %.3f %% (true gray %.0f ... %.0f codes)\n", on ? "corrected" : "uncorrected",
                    100.0 * nonUniformity, *lo, *hi);
        if (on) {
            EXPECT_LE(nonUniformity, 0.01);
        } else {
            EXPECT_GT(nonUniformity, 0.05);
        }
    }
}

// The largest block mean of the amplitude (20 x 20 blocks of the 320 x 240 output, pixels
// marked saturated left out), and whether any block's 120 MHz phase mean is over-exposed.
struct Exposure {
    double amplitude = 0;
    bool overExposed = false;
};

Exposure exposureOf(const SimulatedCorrection& sim) {
    Exposure e;
    const int W = sim.width(), H = sim.height();
    // The layout comes from `sensor()`, which is reached here through a non-const reference to
    // `sim`.
    const VgaFrameLayout& layout = const_cast<SimulatedCorrection&>(sim).sensor().layout();
    const uint16_t* phases[4];
    // The four phase sub-images of the first frequency, indexed below with the output index y * W
    // + x.
    for (int k = 0; k < 4; ++k) phases[k] = sim.raw().data() + layout.subImageOffset(VgaFrameLayout::firstPhase(0) + k);
    // Only whole 20 x 20 blocks are used; a 320 x 240 output gives 16 x 12 = 192 blocks.
    for (int by = 0; by + 20 <= H; by += 20) {
        for (int bx = 0; bx + 20 <= W; bx += 20) {
            double sum = 0;
            int n = 0, far = 0;
            for (int y = by; y < by + 20; ++y) {
                for (int x = bx; x < bx + 20; ++x) {
                    const size_t i = static_cast<size_t>(y) * W + x;
                    // The shift divides the sum of the four phases by 4: 2400 + 2300 + 2200 + 2100
                    // = 9000 → 2250, which is 202 codes from 2048 and so not far.
                    const int mean = (phases[0][i] + phases[1][i] + phases[2][i] + phases[3][i]) >> 2;
                    // `far` is counted before the saturation skip, so pixels flagged saturated
                    // still count towards over-exposure.
                    far += std::abs(mean - 2048) > 240 ? 1 : 0;
                    if (sim.flag[i] & 2) continue;
                    sum += sim.amp[i];
                    ++n;
                }
            }
            e.amplitude = std::max(e.amplitude, sum / std::max(n, 1));
            // A block is over-exposed when more than 4 of its 400 pixels have a phase mean more
            // than 240 codes from 2048.
            e.overExposed = e.overExposed || far > 4;
        }
    }
    return e;
}

TEST(SimulatedAutoExposure, ClosedLoopSettlesAtTheTargetAmplitude) {
    VgaSensorConfig config = fullModule(tiltedWall(1.5, 0.4), true);
    config.window = vgaHalfWindow();
    // The loop starts once from a short time and once from a long one, so it approaches the target
    // from both sides.
    for (uint32_t start : {100u, 2000u}) {
        SCOPED_TRACE(testing::Message() << "from " << start << " us");
        config.integrationTimeUs = start;
        CORR_DYNPARA dyn = stageDynamicParameters(false);
        dyn.ucEnableAE = 1;
        SimulatedCorrection sim(config, dyn);
        ASSERT_TRUE(sim.ready());
        Exposure e;
        uint32_t time = start;
        for (int frame = 0; frame < 10; ++frame) {
            ASSERT_EQ(sim.run(frame), 0u);
            e = exposureOf(sim);
            const CORR_OUTDATAS& out = sim.outDatas();
            std::printf("  frame %d at %4u us: largest block amplitude %.0f%s; times for the next frame: phase %u us, "
                        "gray %u us\n",
                        frame, time, e.amplitude, e.overExposed ? ", over-exposed" : "", out.usAEIntTimeUS[0],
                        out.usAEIntTimeUS[4]);
            // Only when bit 0 of the flag is set is the returned phase time fed back to the
            // sensor; an empty string from `setIntegrationTime` means it was accepted.
            if (out.ucSetAEIntTimeFlag & 1) {
                time = out.usAEIntTimeUS[0];
                ASSERT_EQ(sim.sensor().setIntegrationTime(time), "");
            }
        }
        // Frame 10 is taken at the last time fed back and is the only frame checked against the
        // target of 200 ± 20.
        ASSERT_EQ(sim.run(10), 0u);
        e = exposureOf(sim);
        EXPECT_NEAR(e.amplitude, 200.0, 20.0) << "at " << time << " us";
        EXPECT_FALSE(e.overExposed);
    }
}

TEST(SimulatedAutoExposure, SwitchedOffLeavesTheIntegrationTimesAlone) {
    VgaSensorConfig config = fullModule(tiltedWall(1.5, 0.4), true);
    config.window = vgaHalfWindow();
    config.integrationTimeUs = 300;
    // The default stage parameters leave auto exposure off.
    SimulatedCorrection sim(config, stageDynamicParameters(false));
    ASSERT_TRUE(sim.ready());
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(sim.run(frame), 0u);
        const CORR_OUTDATAS& out = sim.outDatas();
        EXPECT_EQ(out.ucSetAEIntTimeFlag, 0);
        // Entries 0, 1, 4 and 5 of the time table must all keep the configured 300 us.
        for (int k : {0, 1, 4, 5}) EXPECT_EQ(out.usAEIntTimeUS[k], 300) << "entry " << k;
    }
}

}  // namespace
