// Single-frequency de-aliasing on hand-built depth and amplitude images of one frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasing_Corr.h"

namespace {

using namespace NAMESPACE_CORR;

constexpr int kPeriod = 30000;
constexpr float kUnit120MHz = 1250.0f / kPeriod;  // mm per depth unit at 120 MHz

struct DeAliasRig {
    int W, H;
    std::vector<uint16_t> depth;
    std::vector<uint16_t> amp;
    std::unique_ptr<SDA_GLB_BUFFERS> buf;
    SDA_INPARAS in{};
    SDA_OUTPARAS out{};

    DeAliasRig(int w, int h) : W(w), H(h), depth(w * h), amp(w * h), buf(SDA_AllocateDynBuffer(w)) {
        in.pThisGlbBuffer = buf.get();
        in.pusDepth = depth.data();
        in.pusAmp = amp.data();
        in.iWidth = w;
        in.iHeight = h;
        in.fUnitOfDepthMM = kUnit120MHz;
        in.iMaxDistLSB = kPeriod;
    }
    uint32_t run() { return SDA_RunSFreqDeAliasing(in, out); }
};

// A wall slanting from 600 mm on the left to 1700 mm on the right, seen at 120 MHz (1250 mm
// unambiguous): its far part wraps to 0..450 mm with the low amplitude of a far object.
std::vector<double> slantedWall(DeAliasRig& rig) {
    std::vector<double> truth(rig.depth.size());
    for (int y = 0; y < rig.H; ++y) {
        for (int x = 0; x < rig.W; ++x) {
            const size_t i = static_cast<size_t>(y) * rig.W + x;
            truth[i] = 600.0 + 1100.0 * x / (rig.W - 1);
            const double units = std::round(truth[i] / kUnit120MHz);
            rig.depth[i] = static_cast<uint16_t>(static_cast<int>(units) % kPeriod);
            rig.amp[i] = static_cast<uint16_t>(4.0e8 / (truth[i] * truth[i]));
        }
    }
    return truth;
}

TEST(DeAliasing, WrappedFarPixelsMoveBackOnePeriod) {
    DeAliasRig rig(160, 12);
    const std::vector<double> truth = slantedWall(rig);
    ASSERT_EQ(rig.run(), SDA_SUCCESS);
    EXPECT_GE(rig.buf->pstGlbVars->cDepthAliasingFrmCnt, 1);
    int wrong = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        if (std::fabs(rig.depth[i] * kUnit120MHz - truth[i]) > 0.1) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "pixels not at their true distance after de-aliasing";
    const float thresholdMM = rig.buf->pstGlbVars->fThAliasDepthMaxMM_PreFrm;
    EXPECT_GT(thresholdMM, 450.0f) << "the threshold lies in the empty gap between 450 and 600 mm";
    EXPECT_LT(thresholdMM, 600.0f);
}

// The counter of aliased frames climbs to 10 and falls back one per unaliased frame; after
// 1000 unaliased frames the stored threshold is forgotten.
TEST(DeAliasing, HistoryAcrossFrames) {
    DeAliasRig rig(160, 4);  // enough columns to fill 40 % of the bins beyond the threshold
    for (int frame = 0; frame < 12; ++frame) {
        slantedWall(rig);
        ASSERT_EQ(rig.run(), SDA_SUCCESS);
    }
    const SDA_GLBVAR& g = *rig.buf->pstGlbVars;
    EXPECT_EQ(g.cDepthAliasingFrmCnt, 10);
    EXPECT_EQ(g.iDepthAliasCorrFrmCnt, 12);
    EXPECT_GT(g.usThAliasDepthMax_PreFrm, 0);

    for (int frame = 0; frame < 1000; ++frame) {
        // Depths from 0 to 14000 units and a bright plane at 20000: a span well below the
        // period (no aliasing) with a valley, so the threshold stays above 0.
        for (size_t i = 0; i < rig.depth.size(); ++i) {
            const bool plane = i >= 480;
            rig.depth[i] = static_cast<uint16_t>(plane ? 20000 : i * 29);
            rig.amp[i] = plane ? 1000 : 300;
        }
        ASSERT_EQ(rig.run(), SDA_SUCCESS);
        if (frame == 0) {
            EXPECT_EQ(g.cDepthAliasingFrmCnt, 9);
        }
        if (frame == 998) {
            EXPECT_GT(g.fThAliasDepthMaxMM_PreFrm, 0.0f) << "999 frames are not enough to forget";
        }
    }
    EXPECT_EQ(g.cDepthAliasingFrmCnt, 0);
    EXPECT_EQ(g.usThAliasDepthMax_PreFrm, 0);
    EXPECT_EQ(g.fThAliasDepthMaxMM_PreFrm, 0.0f);
}

TEST(DeAliasing, DepthsInTheLowerHalfOfThePeriodNeverMove) {
    DeAliasRig rig(50, 20);
    std::mt19937 rng(7);
    for (int frame = 0; frame < 20; ++frame) {
        for (size_t i = 0; i < rig.depth.size(); ++i) {
            rig.depth[i] = static_cast<uint16_t>(rng() % (kPeriod / 2));
            rig.amp[i] = static_cast<uint16_t>(rng() % 2000);
        }
        const std::vector<uint16_t> before = rig.depth;
        ASSERT_EQ(rig.run(), SDA_SUCCESS);
        ASSERT_EQ(rig.depth, before) << "frame " << frame;
    }
    EXPECT_EQ(rig.buf->pstGlbVars->cDepthAliasingFrmCnt, 0);
}

TEST(DeAliasing, InvalidInputsFailAndMissingBuffersDoNothing) {
    struct Case {
        const char* what;
        void (*spoil)(DeAliasRig&);
    } const cases[] = {
        {"no depth", [](DeAliasRig& r) { r.in.pusDepth = nullptr; }},
        {"no amplitude", [](DeAliasRig& r) { r.in.pusAmp = nullptr; }},
        {"empty image", [](DeAliasRig& r) { r.in.iHeight = 0; }},
        {"unit 0", [](DeAliasRig& r) { r.in.fUnitOfDepthMM = 0.0f; }},
        {"period beyond 16 bits", [](DeAliasRig& r) { r.in.iMaxDistLSB = 70000; }},
        {"wider than the buffers", [](DeAliasRig& r) { r.in.iWidth = 200; }},
    };
    for (const Case& c : cases) {
        DeAliasRig rig(16, 4);
        c.spoil(rig);
        EXPECT_EQ(rig.run(), SDA_FAIL_INVALID_INPUT) << c.what;
    }
    DeAliasRig rig(16, 4);
    slantedWall(rig);
    const std::vector<uint16_t> before = rig.depth;
    rig.in.pThisGlbBuffer = nullptr;
    EXPECT_EQ(rig.run(), SDA_SUCCESS);
    EXPECT_EQ(rig.depth, before);
}

}  // namespace
