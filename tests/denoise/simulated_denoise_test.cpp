// Denoising and outlier removal on frames of the simulated 640 x 480 module (at 320 x 240,
// every second row and column), corrected by zetcorrRunCorrection and post-processed by
// zetppRunPostProcess, against the simulator's ground truth: the recursive filter's noise
// ratio, the bilateral filter on a flat wall, the default chain's noise and bias, the width
// of a depth step, and what becomes of the mixed pixels at depth edges. Each test prints its
// figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "simulated_correction.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

using korvane_test::SimulatedCorrection;
using korvane_test::stageDynamicParameters;
using namespace Korvane::Sim;

constexpr uint8_t kFlying = 0x40;
constexpr uint8_t kRdoBits = 0x58;

VgaSensorConfig moduleLookingAt(const Scene& scene) {
    VgaSensorConfig c;
    c.mode = VgaFrequencyMode::Dual;
    c.window = vgaHalfWindow();
    c.scene = scene;
    c.noise = true;
    return c;
}

Scene wallAt(double zM, double reflectivity = 0.5) {
    Scene s;
    s.add(Plane{{0, 0, 1}, zM, reflectivity});
    return s;
}

// A box whose face is 200 mm in front of the wall behind it, covering the image's left half.
Scene stepScene() {
    Scene s = wallAt(1.5);
    s.add(Box{{-2.0, -2.0, 1.3}, {0.0, 2.0, 1.6}, 0.5});
    return s;
}

// Boxes and a sphere in front of a wall: many depth edges with mixed pixels.
Scene edgeScene() {
    Scene s = wallAt(2.5);
    s.add(Box{{-0.6, -0.4, 1.2}, {-0.1, 0.3, 1.5}, 0.5});
    s.add(Box{{0.2, 0.1, 1.8}, {0.6, 0.5, 2.0}, 0.4});
    s.add(Sphere{{0.3, -0.3, 1.4}, 0.15, 0.6});
    return s;
}

PP_DYNPARA chainOff(int w, int h) {
    PP_DYNPARA p{};
    p.sXR = static_cast<int16_t>(w - 1);
    p.sYB = static_cast<int16_t>(h - 1);
    p.ucEnableDeFlyPixelStyle = 1;
    p.usValidDistMaxMM = 10000;
    return p;
}

// The library's default chain: temporal FIR and spatial bilateral at level 3, outlier
// removal at level 5, medium-class repair (style 0).
PP_DYNPARA defaultChain(int w, int h) {
    PP_DYNPARA p = chainOff(w, h);
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    p.ucEnableDeFlyPixelStyle = 0;
    return p;
}

// Correction then post-processing of one simulated module's frames.
class SimulatedChain {
public:
    SimulatedChain(const Scene& scene, const PP_DYNPARA& p)
        : corr_(moduleLookingAt(scene), stageDynamicParameters(false)) {
        uint32_t init = 1;
        pp_ = zetppInit(&init, corr_.width(), corr_.height(), 0, 0);
        uint32_t succ = 1, abnormal = 0;
        zetppSetDynamicConfig(pp_, &p, corr_.width(), corr_.height(), &succ, &abnormal, 0);
        ok_ = corr_.ready() && pp_ != nullptr && init == 0 && succ == 0;
    }
    ~SimulatedChain() { zetppRelease(&pp_, 0); }
    SimulatedChain(const SimulatedChain&) = delete;
    SimulatedChain& operator=(const SimulatedChain&) = delete;

    bool ok() const { return ok_; }
    // Frame n: raw holds the corrected depth, depth the post-processed one (both in mm).
    bool run(uint64_t n) {
        if (corr_.run(n) != 0) return false;
        const size_t count = corr_.depth.size();
        raw.resize(count);
        for (size_t i = 0; i < count; ++i) raw[i] = corr_.depthMM(i);
        const uint16_t w = static_cast<uint16_t>(corr_.width()), h = static_cast<uint16_t>(corr_.height());
        PP_IMG d{OIMG_NAME_DEPTH, corr_.depth.data(), w, h, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        d.stInfo.stDepthInfo.fUnitOfDepthMM = corr_.unitMM();
        d.stInfo.stDepthInfo.fModFreqMHZ[0] = 120.0f;
        d.stInfo.stDepthInfo.fModFreqMHZ[1] = 20.0f;
        PP_IMG a{OIMG_NAME_AMP, corr_.amp.data(), w, h, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_IMG f{OIMG_NAME_FLAG, corr_.flag.data(), w, h, OIMG_DTYPE_FLAG, OIMG_DTYPE_FLAG, {}};
        PP_IMG c{OIMG_NAME_CONFIDENCE, corr_.confidence.data(), w, h, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
        PP_DATAS datas{};
        datas.pstDepth = &d;
        datas.pstAmp = &a;
        datas.pstFlag = &f;
        datas.pstConfidence = &c;
        uint32_t succ = 1, abnormal = 0;
        zetppRunPostProcess(pp_, &datas, &succ, &abnormal, 0);
        depth.resize(count);
        for (size_t i = 0; i < count; ++i) depth[i] = corr_.depthMM(i);
        return succ == 0;
    }
    const VgaGroundTruth& truth() const { return corr_.truth(); }
    const std::vector<uint8_t>& flag() const { return corr_.flag; }
    const std::vector<uint8_t>& confidence() const { return corr_.confidence; }
    int width() const { return corr_.width(); }
    int height() const { return corr_.height(); }
    // Pixels at least 8 from the image edge, on a surface, not mixed.
    bool interior(size_t i) const {
        const int x = static_cast<int>(i % width()), y = static_cast<int>(i / width());
        return x >= 8 && y >= 8 && x < width() - 8 && y < height() - 8 && !truth().mixed[i] &&
               truth().distanceMm[i] > 0.0f;
    }

    std::vector<double> raw, depth;

private:
    SimulatedCorrection corr_;
    void* pp_ = nullptr;
    bool ok_ = false;
};

struct Moments {
    double n = 0, sum = 0, sum2 = 0;
    void add(double v) { n += 1, sum += v, sum2 += v * v; }
    double mean() const { return sum / n; }
    double sd() const { return std::sqrt(std::max(0.0, sum2 / n - mean() * mean())); }
};

// Recursive filter at level 3 on a still wall: y = x/2 + y_prev/2 has a steady-state noise
// variance of 1/3 of the input's, a standard deviation ratio of 1/sqrt(3) = 0.577. The
// deviations are taken from the truth: a pixel's mean over a few frames would understate the
// filtered noise, whose frames are correlated.
TEST(SimulatedDenoise, RecursiveFilterSteadyStateNoiseRatio) {
    PP_DYNPARA p = chainOff(320, 240);
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    SimulatedChain sim(wallAt(1.5), p);
    ASSERT_TRUE(sim.ok());
    Moments raw, out;
    for (uint64_t frame = 0; frame < 24; ++frame) {
        ASSERT_TRUE(sim.run(frame));
        if (frame < 8) continue;  // the history settles (its weight halves every frame)
        for (size_t i = 0; i < sim.depth.size(); ++i) {
            if (!sim.interior(i)) continue;
            raw.add(sim.raw[i] - sim.truth().distanceMm[i]);
            out.add(sim.depth[i] - sim.truth().distanceMm[i]);
        }
    }
    const double ratio = out.sd() / raw.sd();
    std::printf("  FIR level 3: error sd %.2f mm -> %.2f mm, ratio %.3f (1/sqrt(3) = 0.577)\n", raw.sd(), out.sd(),
                ratio);
    EXPECT_NEAR(ratio, 1.0 / std::sqrt(3.0), 0.03);
}

// Bilateral filter at level 3 on a flat wall: the spatial deviation from the truth falls at
// least threefold.
TEST(SimulatedDenoise, BilateralOnAFlatWall) {
    PP_DYNPARA p = chainOff(320, 240);
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    SimulatedChain sim(wallAt(1.5), p);
    ASSERT_TRUE(sim.ok());
    Moments raw, out;
    for (uint64_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(sim.run(frame));
        for (size_t i = 0; i < sim.depth.size(); ++i) {
            if (!sim.interior(i)) continue;
            raw.add(sim.raw[i] - sim.truth().distanceMm[i]);
            out.add(sim.depth[i] - sim.truth().distanceMm[i]);
        }
    }
    std::printf("  bilateral level 3, wall at 1.5 m: error sd %.2f mm -> %.2f mm (%.1fx), mean %.3f -> %.3f mm\n",
                raw.sd(), out.sd(), raw.sd() / out.sd(), raw.mean(), out.mean());
    EXPECT_GE(raw.sd() / out.sd(), 3.0);
}

// The default chain on fronto-parallel walls: the error's deviation at least halves and its
// mean moves by less than 0.25 mm. The filters truncate (the recursive blend's shift by 12
// settles one depth unit low, the bilateral quotient's floor half a unit): together about
// 1.1 units of 0.114 mm, a few thousandths of a percent of the distance.
TEST(SimulatedDenoise, DefaultChainHalvesTheNoiseWithoutBias) {
    for (const double zM : {1.0, 2.5}) {
        SimulatedChain sim(wallAt(zM), defaultChain(320, 240));
        ASSERT_TRUE(sim.ok());
        Moments raw, out;
        for (uint64_t frame = 0; frame < 12; ++frame) {
            ASSERT_TRUE(sim.run(frame));
            if (frame < 4) continue;
            for (size_t i = 0; i < sim.depth.size(); ++i) {
                if (!sim.interior(i)) continue;
                raw.add(sim.raw[i] - sim.truth().distanceMm[i]);
                out.add(sim.depth[i] - sim.truth().distanceMm[i]);
            }
        }
        std::printf("  default chain, wall at %.1f m: error sd %.2f mm -> %.2f mm (%.1fx), mean %.3f -> %.3f mm\n", zM,
                    raw.sd(), out.sd(), raw.sd() / out.sd(), raw.mean(), out.mean());
        EXPECT_GE(raw.sd() / out.sd(), 2.0) << zM;
        EXPECT_NEAR(out.mean(), raw.mean(), 0.25) << zM;
    }
}

// Column where a profile first reaches `level`, interpolated between pixels.
double crossing(const std::vector<double>& profile, double level) {
    for (size_t x = 1; x < profile.size(); ++x) {
        if (profile[x] >= level && profile[x - 1] < level) {
            return x - 1 + (level - profile[x - 1]) / (profile[x] - profile[x - 1]);
        }
    }
    return -1.0;
}

// A 200 mm step (the box's face in front of the wall) stays sharp: across the edge the
// depth averaged over the middle rows rises from 10 % to 90 % of the step within 3 pixels.
TEST(SimulatedDenoise, DepthStepStaysSharp) {
    SimulatedChain sim(stepScene(), defaultChain(320, 240));
    ASSERT_TRUE(sim.ok());
    const int w = sim.width(), h = sim.height();
    // The edge column: the first column of the middle row whose truth is on the wall.
    int edge = 0;
    while (edge < w && sim.truth().zMm[static_cast<size_t>(h / 2) * w + edge] < 1400.0f) ++edge;
    ASSERT_GT(edge, 20);
    ASSERT_LT(edge, w - 20);
    std::vector<double> rawProfile(17, 0.0), outProfile(17, 0.0);
    int rows = 0;
    for (uint64_t frame = 0; frame < 8; ++frame) {
        ASSERT_TRUE(sim.run(frame));
        if (frame < 4) continue;
        for (int y = h / 2 - 40; y < h / 2 + 40; ++y, ++rows) {
            for (int k = 0; k < 17; ++k) {
                const size_t i = static_cast<size_t>(y) * w + edge - 8 + k;
                rawProfile[k] += sim.raw[i];
                outProfile[k] += sim.depth[i];
            }
        }
    }
    const auto width = [&](std::vector<double> profile) {
        for (double& v : profile) v /= rows;
        const double near = profile.front(), far = profile.back();
        return crossing(profile, near + 0.9 * (far - near)) - crossing(profile, near + 0.1 * (far - near));
    };
    const double rawWidth = width(rawProfile), outWidth = width(outProfile);
    std::printf("  200 mm step: 10-90 %% width %.2f px corrected, %.2f px after the default chain\n", rawWidth,
                outWidth);
    EXPECT_GT(outWidth, 0.0);
    EXPECT_LE(outWidth, 3.0);
}

// Mixed pixels at depth edges: with the style the SDK runs (1: medium clusters left to the
// confidence step) at least 90 % end repaired (error below 1 % of the depth) or with
// confidence 0. With the library's default style 0 (re-confirmation at edges, medium
// clusters snapped to the nearer surface) every mixed pixel must end on a surface: repaired,
// zeroed, or within 1 % of the depth of a surface within 2 pixels. A mixed pixel leans
// towards the nearer, brighter surface, so snapping often picks the surface its centre ray
// does not see; that counts as unrepaired against the centre ray's truth, not as a flying
// pixel left in the air.
TEST(SimulatedDenoise, MixedPixelsAreRepairedOrLoseTheirConfidence) {
    for (const uint8_t style : {uint8_t{0}, uint8_t{1}}) {
        PP_DYNPARA p = defaultChain(320, 240);
        p.ucEnableDeFlyPixelStyle = style;
        SimulatedChain sim(edgeScene(), p);
        ASSERT_TRUE(sim.ok());
        long mixed = 0, repaired = 0, unconfident = 0, rawGood = 0, unmarked = 0, onNeighbour = 0;
        const int w = sim.width(), h = sim.height();
        // Within 1 % of the truth of some pixel within 2 of it: the depth of one of the
        // surfaces the pixel straddles, though not the one its centre sees.
        const auto onANeighbouringSurface = [&](size_t i, double depth) {
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
                    const double t = sim.truth().distanceMm[static_cast<size_t>(y + dy) * w + x + dx];
                    if (t > 0.0 && std::fabs(depth - t) < 0.01 * t) return true;
                }
            }
            return false;
        };
        for (uint64_t frame = 0; frame < 6; ++frame) {
            ASSERT_TRUE(sim.run(frame));
            if (frame < 2) continue;
            for (size_t i = 0; i < sim.depth.size(); ++i) {
                const double truth = sim.truth().distanceMm[i];
                if (!sim.truth().mixed[i] || truth <= 0.0) continue;
                ++mixed;
                if (std::fabs(sim.raw[i] - truth) < 0.01 * truth) ++rawGood;
                if (std::fabs(sim.depth[i] - truth) < 0.01 * truth) {
                    ++repaired;
                } else if (sim.confidence()[i] == 0) {
                    ++unconfident;
                } else if (onANeighbouringSurface(i, sim.depth[i])) {
                    ++onNeighbour;
                } else if ((sim.flag()[i] & kRdoBits) == 0) {
                    ++unmarked;
                }
            }
        }
        ASSERT_GT(mixed, 500);
        const double handled = static_cast<double>(repaired + unconfident) / mixed;
        std::printf("  style %d, mixed pixels: %ld; within 1 %% before post-processing %.1f %%; after: repaired "
                    "%.1f %%, confidence 0 %.1f %%, together %.1f %%; of the rest, on a neighbouring surface "
                    "%.1f %%, unmarked %.1f %%\n",
                    style, mixed, 100.0 * rawGood / mixed, 100.0 * repaired / mixed, 100.0 * unconfident / mixed,
                    100.0 * handled, 100.0 * onNeighbour / mixed, 100.0 * unmarked / mixed);
        if (style == 1) {
            EXPECT_GE(handled, 0.90);
        } else {
            EXPECT_GE(handled + static_cast<double>(onNeighbour) / mixed, 0.95);
        }
    }
}

// False positives on noisy flat walls from 1 m to 4 m (reflectivity 0.3, the first four
// frames, so the first runs without the recursive filter's help): the share of wall pixels
// outlier removal marks (any class) and the share that loses its confidence by it, per
// distance and style, with the corrected depth's noise. A flat wall is no cluster of flying
// pixels: at most 1 % may lose its confidence, at any of these distances.
TEST(SimulatedDenoise, FalsePositivesOnFlatWalls) {
    std::printf("  wall   noise (sd)   style   marked by outlier removal   confidence 0\n");
    for (const double zM : {1.0, 2.0, 3.0, 4.0}) {
        for (const uint8_t style : {uint8_t{0}, uint8_t{1}}) {
            PP_DYNPARA p = defaultChain(320, 240);
            p.ucEnableDeFlyPixelStyle = style;
            SimulatedChain sim(wallAt(zM, 0.3), p);
            ASSERT_TRUE(sim.ok());
            long pixels = 0, marked = 0, zeroed = 0;
            Moments noise;
            for (uint64_t frame = 0; frame < 4; ++frame) {
                ASSERT_TRUE(sim.run(frame));
                for (size_t i = 0; i < sim.depth.size(); ++i) {
                    if (!sim.interior(i)) continue;
                    ++pixels;
                    noise.add(sim.raw[i] - sim.truth().distanceMm[i]);
                    const bool bMarked = (sim.flag()[i] & kRdoBits) != 0;
                    marked += bMarked;
                    zeroed += bMarked && sim.confidence()[i] == 0;
                }
            }
            std::printf("  %.0f m   %6.1f mm     %d       %8.3f %%                  %8.3f %%\n", zM, noise.sd(), style,
                        100.0 * marked / pixels, 100.0 * zeroed / pixels);
            ASSERT_GT(pixels, 10000);
            EXPECT_LE(static_cast<double>(zeroed) / pixels, 0.01) << zM << " m, style " << int{style};
        }
    }
}

}  // namespace
