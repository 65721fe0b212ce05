// Phase differences, the calibration-group-aware 3 x 3 mean filter with its edge flags,
// and de-motion-blur.
#include <algorithm>
#include <random>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"

namespace correction_test {
namespace {

// A PDP block with working sets for one frequency and a calibration map whose columns
// are the output columns plus iCaliStartX.
struct PdpRig {
    int w, h;
    PDP_GLB_BUFFERS pdp;
    COOR_MAP_OUT2CALI map{};
    std::vector<uint16_t> phases[4];
    std::vector<int16_t> d31, d42;
    PDP_INOUTPARAS p;

    PdpRig(int width, int height, int caliStartX = 0) : w(width), h(height), d31(w * h), d42(w * h) {
        pdp.pstGlbVars = std::make_unique<PDP_GLBVAR>();
        PDP_AllocateDynGlbBuffers(pdp, w, 1);
        for (int x = 0; x < w; ++x) map.iRoiXMapLUT[x] = x + caliStartX;
        map.iRoiXMapUnitLen = w;
        pdp.pstGlbVars->pstCoorMap = &map;
        for (auto& ph : phases) ph.assign(w * h, 2048);
        p.pThisGlbBuffer = &pdp;
        p.usWidth = p.usOutWidth = static_cast<uint16_t>(w);
        p.usHeight = static_cast<uint16_t>(h);
        p.ucDepthPhaseNum = 4;
        p.ucModFreqsNum = 1;
    }
    uint32_t run() {
        for (int k = 0; k < 4; ++k) p.pusPhases[k] = phases[k].data();
        p.psPhaseDiff[0] = d31.data();
        p.psPhaseDiff[1] = d42.data();
        return PDP_PhaseDiffProcess(p, 0);
    }
    // The differences unfiltered into raw31 / raw42, then filtered into d31 / d42.
    void runUnfilteredThenFiltered(std::vector<int16_t>& raw31, std::vector<int16_t>& raw42) {
        pdp.pstGlbVars->bEnablePhaseProcess = 0;
        ASSERT_EQ(run(), PDP_SUCCESS);
        raw31 = d31, raw42 = d42;
        pdp.pstGlbVars->bEnablePhaseProcess = 1;
        ASSERT_EQ(run(), PDP_SUCCESS);
    }
};

TEST(PhaseDiff, DifferencesSaturateAndTwoPhaseNeedsItsReference) {
    PdpRig rig(13, 3);
    rig.pdp.pstGlbVars->bEnablePhaseProcess = 0;
    const uint16_t px[4][3] = {{1000, 65535, 0}, {2000, 0, 65535}, {3000, 0, 65535}, {1500, 65535, 0}};
    for (int i = 0; i < 39; ++i) {
        for (int k = 0; k < 4; ++k) rig.phases[k][i] = px[k][i % 3];
    }
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    for (int i = 0; i < 39; ++i) {
        const int16_t d31[3] = {-2000, 32767, -32768};
        const int16_t d42[3] = {-500, 32767, -32768};
        ASSERT_EQ(rig.d31[i], d31[i % 3]) << i;
        ASSERT_EQ(rig.d42[i], d42[i % 3]) << i;
    }
    rig.p.ucDepthPhaseNum = 2;
    EXPECT_EQ(rig.run(), PDP_FAIL_INVALID_IN_PHASE_IMG | PDP_FAIL_INVALID_CALC_PHASE_DIFF);
}

TEST(PhaseEdgeFlags, GroupBoundaryBetweenCalibrationColumns39And40) {
    PdpRig rig(50, 2, 10);  // output column 29 is calibration column 39
    ASSERT_TRUE(PDP_BuildPhaseEdgeFlags(rig.pdp, 50, 50, CORR_PIXEL_MIRROR_OFF, CORR_PIXEL_BINNING_OFF));
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[29], PDP_EDGE_RIGHT);
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[30], PDP_EDGE_LEFT);
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[0], PDP_EDGE_NONE);
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[28], PDP_EDGE_NONE);
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[49], PDP_EDGE_NONE);
    // Mirrored left/right, image column i reads output column 49 - i: calibration column 40
    // is image column 19, whose right neighbour lies across the edge.
    ASSERT_TRUE(PDP_BuildPhaseEdgeFlags(rig.pdp, 50, 50, CORR_PIXEL_MIRROR_LR, CORR_PIXEL_BINNING_OFF));
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[19], PDP_EDGE_RIGHT);
    EXPECT_EQ(rig.pdp.piPhaseEdgeFlag[20], PDP_EDGE_LEFT);
    // Without a map there are no flags, and the filter does not run.
    rig.pdp.pstGlbVars->pstCoorMap = nullptr;
    rig.pdp.pstGlbVars->bHasPhaseEdgeCreated = 0;
    rig.phases[0][5] = 3000;
    EXPECT_EQ(rig.run(), PDP_SUCCESS);
    EXPECT_EQ(rig.p.uiAbnormalFlag, PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG);
    EXPECT_EQ(rig.d31[5], 952) << "unfiltered";
}

// The reference of the filter: 3 x 3 sums over the edge-replicated image, columns across a
// group edge replaced by the centre column, times the single-precision 1/9, truncated.
int16_t referenceFilter(const std::vector<int16_t>& img, int w, int h, int x, int y, int16_t flag) {
    const auto at = [&](int xx, int yy) {
        return img[std::clamp(yy, 0, h - 1) * w + std::clamp(xx, 0, w - 1)];
    };
    const auto col = [&](int xx) { return at(xx, y - 1) + at(xx, y) + at(xx, y + 1); };
    int left = col(x - 1), right = col(x + 1);
    if (flag == 1 || flag == 3) right = col(x);
    if (flag == 2 || flag == 3) left = col(x);
    const float s = static_cast<float>(left + col(x) + right) * 0.11111111f;
    return static_cast<int16_t>(std::clamp(static_cast<int>(s), -32768, 32767));
}

TEST(PhaseDiffFilter, MatchesTheReferenceForAnyWidthAndThreadCount) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(0, 65535), twelveBit(0, 4095);
    for (int w : {45, 8, 3}) {
        const int h = 5;
        PdpRig rig(w, h, 20);  // a group edge between output columns 19 and 20 when wide enough
        // 16-bit samples (differences that saturate) in even rows, 12-bit ones in odd rows.
        for (auto& ph : rig.phases) {
            for (size_t i = 0; i < ph.size(); ++i) ph[i] = static_cast<uint16_t>(i / w % 2 ? twelveBit(rng) : any(rng));
        }
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "width " << w << ", threads " << threads);
            THR_SetThreadCount(threads);
            std::vector<int16_t> raw31, raw42;
            ASSERT_NO_FATAL_FAILURE(rig.runUnfilteredThenFiltered(raw31, raw42));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int16_t flag = rig.pdp.piPhaseEdgeFlag[x];
                    ASSERT_EQ(rig.d31[y * w + x], referenceFilter(raw31, w, h, x, y, flag)) << x << "," << y;
                    ASSERT_EQ(rig.d42[y * w + x], referenceFilter(raw42, w, h, x, y, flag)) << x << "," << y;
                }
            }
        }
        THR_SetThreadCount(0);
    }
}

// The reference of the mean near calibrated bad pixels: the good samples of the same
// weighted window (edge-replicated, group edges applied), their sum divided by their
// weights' count and truncated; the full mean where the window holds no bad sample with a
// weight, or no good one.
int16_t referenceWithoutBad(const std::vector<int16_t>& img, const std::vector<uint8_t>& bad, int w, int h, int x,
                            int y, int16_t flag) {
    static const int kWeights[4][3] = {{1, 1, 1}, {1, 2, 0}, {0, 2, 1}, {0, 3, 0}};
    int sum = 0, count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int i = std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1);
            if (bad[i]) continue;
            sum += kWeights[flag][dx + 1] * img[i];
            count += kWeights[flag][dx + 1];
        }
    }
    if (count == 0 || count == 9) return referenceFilter(img, w, h, x, y, flag);
    return static_cast<int16_t>(sum / count);
}

// Stuck pixels, a bad column beside a group edge, a bad row and a corner pixel (whose
// replicated border copies are bad as well) are left out of their neighbours' means; every
// other pixel keeps the full mean bit for bit, at widths that leave vector remainders, on
// one and on four threads. Gray-only bad pixels (class 2) stay in.
TEST(PhaseDiffFilter, CalibratedBadPixelsAreLeftOutOfTheMean) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 4095);
    for (int w : {45, 23, 3}) {
        const int h = 7;
        PdpRig rig(w, h, 20);
        for (auto& ph : rig.phases) {
            for (auto& v : ph) v = static_cast<uint16_t>(any(rng));
        }
        std::vector<uint8_t> cls(w * h, 0);
        const auto mark = [&](int x, int y, uint8_t c) {
            if (x < w && y < h) cls[y * w + x] |= c;
        };
        mark(0, 0, 1);
        mark(w / 2, 3, 3);
        mark(w / 2 + 1, 3, 1);  // two neighbouring stuck pixels
        mark(w - 1, 1, 2);      // bad in gray only
        for (int x = 0; x < w; ++x) mark(x, 5, 1);
        for (int y = 0; y < h; ++y) mark(19, y, 1);
        std::vector<uint8_t> bad(w * h);
        for (int i = 0; i < w * h; ++i) bad[i] = cls[i] & 1;
        rig.p.pucBadPixelFlag = cls.data();
        rig.p.uiBadPixelFlagVersion = 1;
        rig.p.usOutHeight = static_cast<uint16_t>(h);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "width " << w << ", threads " << threads);
            THR_SetThreadCount(threads);
            std::vector<int16_t> raw31, raw42;
            ASSERT_NO_FATAL_FAILURE(rig.runUnfilteredThenFiltered(raw31, raw42));
            int leftOut = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int16_t flag = rig.pdp.piPhaseEdgeFlag[x];
                    const int i = y * w + x;
                    ASSERT_EQ(rig.d31[i], referenceWithoutBad(raw31, bad, w, h, x, y, flag)) << x << "," << y;
                    ASSERT_EQ(rig.d42[i], referenceWithoutBad(raw42, bad, w, h, x, y, flag)) << x << "," << y;
                    leftOut += rig.d31[i] != referenceFilter(raw31, w, h, x, y, flag);
                }
            }
            EXPECT_GT(leftOut, w * 2) << "the bad samples must change their neighbours' means";
        }
        THR_SetThreadCount(0);
    }
}

// The mask follows the bad-pixel image's version, the mirrored read-out map and digital
// binning; map entries outside the input are ignored.
TEST(PhaseDiffFilter, BadPixelMaskFollowsTheReadOutAndItsVersion) {
    const int w = 12, h = 4;
    PdpRig rig(w, h);
    for (int i = 0; i < w * h; ++i) rig.phases[0][i] = static_cast<uint16_t>(2048 + 100 * (i % 5));
    std::vector<uint8_t> cls(w * h, 0);
    cls[1 * w + 4] = 1;
    rig.p.pucBadPixelFlag = cls.data();
    rig.p.uiBadPixelFlagVersion = 7;
    rig.p.usOutHeight = h;
    const auto badAt = [&](int x, int y) { return rig.pdp.pucBadExpanded[(y + 1) * (w + 2) + x + 1] != 0; };
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    EXPECT_TRUE(badAt(4, 1));
    EXPECT_EQ(rig.pdp.piBadNeighbourhood.size(), 9u);

    // A new image under the same version is not read again; a new version is.
    cls[1 * w + 4] = 0;
    cls[2 * w + 7] = 1;
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    EXPECT_TRUE(badAt(4, 1));
    rig.p.uiBadPixelFlagVersion = 8;
    const std::vector<int16_t> before = rig.d31;
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    EXPECT_FALSE(badAt(4, 1));
    EXPECT_TRUE(badAt(7, 2));
    EXPECT_NE(rig.d31[2 * w + 6], before[2 * w + 6]);

    // Mirrored left/right: output pixel (x, y) reads input (w - 1 - x, y); entries beyond
    // the input are skipped.
    std::vector<int32_t> map(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) map[y * w + x] = y * w + (w - 1 - x);
    }
    map[0] = -5;
    map[1] = w * h + 3;
    cls[0] = cls[1] = 1;
    rig.p.piOut2PhaseMap = map.data();
    PDP_BuildBadPixelMask(rig.pdp, rig.p);
    EXPECT_TRUE(badAt(w - 1 - 7, 2));
    EXPECT_FALSE(badAt(7, 2));
    EXPECT_EQ(std::count(rig.pdp.pucBadExpanded.begin(), rig.pdp.pucBadExpanded.end(), 1), 1);

    // Digital binning: an output half as wide, column x read from input column 2x.
    rig.p.piOut2PhaseMap = nullptr;
    rig.p.bBinnedColumns = 1;
    rig.p.usOutWidth = w / 2;
    std::fill(cls.begin(), cls.end(), 0);
    cls[3 * (w / 2) + 5] = 1;
    PDP_BuildBadPixelMask(rig.pdp, rig.p);
    EXPECT_TRUE(badAt(10, 3));
    // An output that does not fit the input builds no mask.
    rig.p.usOutWidth = w;
    PDP_BuildBadPixelMask(rig.pdp, rig.p);
    EXPECT_TRUE(rig.pdp.piBadNeighbourhood.empty());

    // Without a bad-pixel image the mean is the full one everywhere.
    rig.p.bBinnedColumns = 0;
    rig.p.pucBadPixelFlag = nullptr;
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    const std::vector<int16_t> plain = rig.d31;
    rig.pdp.pstGlbVars->bEnablePhaseProcess = 0;
    ASSERT_EQ(rig.run(), PDP_SUCCESS);
    const std::vector<int16_t> raw = rig.d31;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(plain[y * w + x], referenceFilter(raw, w, h, x, y, 0)) << x << "," << y;
    }
}

// Clipped samples (0, 4095 and above) mark ucIsDepthAbnormal on the output pixel that reads
// them, through each read-out layout, for four phases and for the two measured phases of
// two-phase frames, in the pass that takes the differences, filtered or not; no other bit or
// pixel changes. With background phases the marks follow the raw samples the pre-processing
// marked before it subtracted the background, not the changed samples. Widths leave vector
// remainders; one and three threads.
TEST(ClippedSamples, MarkTheOutputPixelsThatReadThem) {
    const struct {
        const char* name;
        int outW, phases;
        bool mirrored, binned, background;
    } cases[] = {
        {"direct, four phases", 37, 4, false, false, false},
        {"direct, narrow", 5, 4, false, false, false},
        {"two phases", 21, 2, false, false, false},
        {"mirrored", 19, 4, true, false, false},
        {"digitally binned", 13, 4, false, true, false},
        {"background phases, four", 37, 4, false, false, true},
        {"background phases, two", 21, 2, false, false, true},
        {"background phases, mirrored", 19, 4, true, false, true},
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> level(1, 4094), pick(0, 30);
    for (const auto& c : cases) {
        const int h = 6;
        const int inW = c.binned ? 2 * c.outW : c.outW;
        PdpRig rig(inW, h);
        std::vector<uint16_t>* phases = rig.phases;
        for (int k = 0; k < 4; ++k) {
            std::vector<uint16_t>& ph = phases[k];
            ph.resize(inW * h);
            for (auto& v : ph) {
                const int r = pick(rng);
                v = static_cast<uint16_t>(r == 0 ? 0 : r == 1 ? 4095 : r == 2 ? 65535 : level(rng));
            }
        }
        std::vector<int32_t> map(c.outW * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < c.outW; ++x) map[y * c.outW + x] = (h - 1 - y) * inW + x;
        }
        const auto clippedAt = [&](int q) {
            bool clipped = false;
            for (int k = 0; k < c.phases; ++k) clipped = clipped || phases[k][q] == 0 || phases[k][q] >= 4095;
            return clipped;
        };
        std::vector<uint16_t> reference(inW * h, 2048);  // two-phase frames: the calibrated reference
        PHASE_FPPN_GLB_BUFFERS ref;
        ref.pstGlbVars = std::make_unique<PHASE_FPPN_GLB_VARS>();
        ref.pstGlbVars->bHasPhaseFPPNCreated = 1;
        ref.usPhaseFPPN = reference;
        rig.p.usOutWidth = static_cast<uint16_t>(c.outW);
        rig.p.usOutHeight = static_cast<uint16_t>(h);
        rig.p.ucDepthPhaseNum = static_cast<uint8_t>(c.phases);
        rig.p.bBinnedColumns = c.binned ? 1 : 0;
        rig.p.piOut2PhaseMap = c.mirrored ? map.data() : nullptr;
        rig.p.pGlbBuffer_PhaseFPPN = &ref;
        std::vector<uint8_t> expectedClipped(inW * h);
        for (int q = 0; q < inW * h; ++q) expectedClipped[q] = clippedAt(q);
        if (c.background) {
            // The pre-processing marks the raw samples, then subtracts the background: a
            // clipped sample moves into range and a good one onto the converter's ends.
            const uint16_t* raw[4] = {phases[0].data(), phases[1].data(), phases[2].data(), phases[3].data()};
            PDP_MarkRawClippedSamples(rig.pdp, 0, raw, c.phases, inW * h);
            std::vector<uint16_t> bg(inW * h);
            for (int q = 0; q < inW * h; ++q) bg[q] = static_cast<uint16_t>(q % 3 == 0 ? 4000 : 100);
            for (int k = 0; k < c.phases; ++k) PRE_SubtractBgPhase(phases[k].data(), bg.data(), inW * h);
            int moved = 0;
            for (int q = 0; q < inW * h; ++q) moved += clippedAt(q) != (expectedClipped[q] != 0);
            ASSERT_GT(moved, 0) << "the subtraction must move samples across the ends";
        }
        std::vector<uint8_t> before(c.outW * h);
        for (auto& f : before) f = static_cast<uint8_t>(rng() & 0x7F);
        for (int threads : {1, 3}) {
            for (int filter : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads << ", filter " << filter);
                THR_SetThreadCount(threads);
                std::vector<uint8_t> flags = before;
                rig.pdp.pstGlbVars->bEnablePhaseProcess = static_cast<BBOOL>(filter);
                rig.p.pstFlag = reinterpret_cast<FLAG_PIXEL*>(flags.data());
                ASSERT_EQ(rig.run(), PDP_SUCCESS);
                int marked = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < c.outW; ++x) {
                        const int o = y * c.outW + x;
                        const int q = c.mirrored ? map[o] : y * inW + (c.binned ? 2 * x : x);
                        ASSERT_EQ(flags[o], before[o] | (expectedClipped[q] ? 0x80 : 0)) << x << "," << y;
                        marked += expectedClipped[q];
                    }
                }
                EXPECT_GT(marked, 0);
                EXPECT_LT(marked, c.outW * h);
            }
        }
        THR_SetThreadCount(0);
    }
}

TEST(PhaseDiffFilter, UniformImageIsUnchanged) {
    for (int v : {1234, -1234, 0, 3641}) {
        PdpRig rig(17, 4);
        for (auto& x : rig.phases[0]) x = static_cast<uint16_t>(2048 + (v > 0 ? v : 0));
        for (auto& x : rig.phases[2]) x = static_cast<uint16_t>(2048 - (v < 0 ? v : 0));
        ASSERT_EQ(rig.run(), PDP_SUCCESS);
        for (int16_t d : rig.d31) ASSERT_EQ(d, v);
    }
}

struct DmbRig {
    int n;
    DMB_GLB_BUFFERS dmb;
    std::vector<uint16_t> phases[4];
    DMB p;

    explicit DmbRig(int pixels) : n(pixels) {
        dmb.pstGlbVars = std::make_unique<DMB_GLBVAR>();
        dmb.pstGlbVars->bEnableDeMotionBlur = 1;
        DMB_AllocateDynGlbBuffers(dmb, n, 1);
        for (auto& ph : phases) ph.assign(n, 0);
        p.pThisGlbBuffer = &dmb;
        p.usWidth = static_cast<uint16_t>(n);
        p.usHeight = 1;
        p.ucDepthPhaseNum = 4;
        for (int k = 0; k < 4; ++k) p.pusPhases[k] = phases[k].data();
    }
};

// A static scene whose pair sums sit 304 codes above 4096: nothing is marked and the mid
// level converges to s13 - 4096 exactly (a byte would have wrapped it to 48).
TEST(DeMotionBlur, StaticSceneConvergesToItsMidLevel) {
    DmbRig rig(5);
    for (int i = 0; i < 5; ++i) {
        rig.phases[0][i] = 2400, rig.phases[2][i] = 2000;  // s13 = 4400
        rig.phases[1][i] = 2100, rig.phases[3][i] = 2300;  // s24 = 4400
    }
    for (int frame = 0; frame < 30; ++frame) ASSERT_EQ(DMB_DeMotionBlurProcess(rig.p, 0), DMB_SUCCESS);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.dmb.pucMarks[i], 0);
        EXPECT_NEAR(rig.dmb.piOffsetImage[i], 304, 1);
        EXPECT_EQ(rig.phases[0][i], 2400);
    }
}

// A pixel whose pairs disagree by more than the threshold is marked and its first two
// phases are rebuilt from the other two and the mid level; a pixel within it is not.
TEST(DeMotionBlur, MarksAndRebuildsDisagreeingPairs) {
    DmbRig rig(2);
    for (int i = 0; i < 2; ++i) {
        rig.phases[0][i] = 2048, rig.phases[2][i] = 2048, rig.phases[1][i] = 2048, rig.phases[3][i] = 2048;
    }
    ASSERT_EQ(DMB_DeMotionBlurProcess(rig.p, 0), DMB_SUCCESS);  // first frame: mid level 4096
    ASSERT_EQ(rig.dmb.piOffsetImage[0], 0);
    rig.phases[0][0] = 2500;  // s13 = 4548 against s24 = 4096: beyond 0.8 %
    rig.phases[0][1] = 2060;  // s13 = 4108: within
    ASSERT_EQ(DMB_DeMotionBlurProcess(rig.p, 0), DMB_SUCCESS);
    EXPECT_EQ(rig.dmb.pucMarks[0], 1);
    EXPECT_EQ(rig.dmb.pucMarks[1], 0);
    EXPECT_EQ(rig.phases[0][0], 4096 - 2048);
    EXPECT_EQ(rig.phases[1][0], 4096 - 2048);
    EXPECT_EQ(rig.phases[0][1], 2060);

    rig.dmb.pstGlbVars->bEnableDeMotionBlur = 0;
    rig.phases[0][0] = 3000;
    EXPECT_EQ(DMB_DeMotionBlurProcess(rig.p, 0), DMB_SUCCESS);
    EXPECT_EQ(rig.phases[0][0], 3000) << "off: nothing changes";
    rig.dmb.pstGlbVars->bEnableDeMotionBlur = 1;
    rig.p.pusPhases[2] = nullptr;
    EXPECT_EQ(DMB_DeMotionBlurProcess(rig.p, 0), DMB_FAIL_INVALID_IN_IMG | DMB_FAIL_INVALID_MOTION_BLUR_MARKS);
}

// The vector loop on several threads marks, averages and rebuilds exactly as the scalar
// routine on one, frame after frame (the mid level carries over): a pixel count over one
// thread block with a remainder that is not a multiple of the vector width. Pairs near the
// threshold, far beyond it, and sums that wrap 16 bits all occur.
TEST(DeMotionBlur, VectorLoopOnSeveralThreadsEqualsTheScalarRoutine) {
    const int n = IP_LOOP_BLOCK + 125;
    DmbRig scalar(n), vector(n);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> mid(1700, 2400), step(-30, 30), any(0, 65535);
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < n; ++i) {
            const int base = mid(rng);
            for (int k = 0; k < 4; ++k) scalar.phases[k][i] = uint16_t(base + step(rng));
            if (i % 11 == 0) scalar.phases[0][i] = uint16_t(any(rng));
        }
        for (int k = 0; k < 4; ++k) vector.phases[k] = scalar.phases[k];
        ASSERT_EQ(DMB_DeMotionBlurProcess(scalar.p, 0, IP_LOOP_CFG{1, false}), DMB_SUCCESS);
        ASSERT_EQ(DMB_DeMotionBlurProcess(vector.p, 0, IP_LOOP_CFG{3, true}), DMB_SUCCESS);
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(scalar.phases[k], vector.phases[k]) << "phase " << k;
        ASSERT_EQ(scalar.dmb.piOffsetImage, vector.dmb.piOffsetImage);
        ASSERT_EQ(scalar.dmb.pucMarks, vector.dmb.pucMarks);
        if (frame > 0) {
            const auto marked = std::count(scalar.dmb.pucMarks.begin(), scalar.dmb.pucMarks.end(), 1);
            EXPECT_GT(marked, n / 20);
            EXPECT_LT(marked, n);
        }
    }
}

// One thread-count setting serves both libraries: the correction library's setter moves
// the loop configuration every shared routine starts from.
TEST(ThreadCount, OneSettingForEveryPass) {
    THR_SetThreadCount(3);
    EXPECT_EQ(IP_DefaultLoopCfg().iThreads, 3);
    IP_SetThreadCount(2);
    EXPECT_EQ(THR_GetThreadCount(), 2);
    THR_SetThreadCount(0);
    EXPECT_GE(IP_DefaultLoopCfg().iThreads, 1);
    EXPECT_EQ(IP_DefaultLoopCfg().iThreads, THR_GetThreadCount());
}

}  // namespace
}  // namespace correction_test
