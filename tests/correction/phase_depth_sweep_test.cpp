// The phase differences and the depth pass in one sweep (SP_RunWithPhaseDifferences) give
// what the two passes give in turn (PDP_PhaseDiffProcess, then SP_RunSFreqPipeline): every
// output image, the phase-difference images and the flags, for each read-out layout, with
// the phase filter on and off, calibrated bad pixels, clipped samples, motion marks and
// every additive correction, at a width that leaves vector remainders, on one and three
// threads. A row handed to the depth pass before the filter, the bad-pixel fix-ups or the
// clipped-sample marks of that row were done, or a band of rows skipped or done twice,
// shows here.
#include <algorithm>
#include <random>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"

namespace correction_test {
namespace {

enum class Layout { Direct, Binned, Mirrored };

// Everything one frequency's sweep reads and writes, built the same way for both runs.
struct SweepRig {
    int inW, outW, h;
    CD_GLB_BUFFERS cd;
    PDP_GLB_BUFFERS pdp;
    COOR_MAP_OUT2CALI caliMap{};
    std::vector<uint16_t> phases[4];
    std::vector<int16_t> d31, d42;
    std::vector<int32_t> map, fppn, depth, wigErr, rawDepth;
    std::vector<int32_t> wigLut{5, -7, 9, -11, 13, -15, 17, -19};
    std::vector<uint16_t> amp;
    std::vector<uint8_t> motion, badClass;
    std::vector<FLAG_PIXEL> flags;

    SweepRig(Layout layout, int outWidth, int height, bool bFilter, uint32_t uiSeed)
        : inW(layout == Layout::Binned ? 2 * outWidth : outWidth), outW(outWidth), h(height) {
        cd.pstGlbVars = std::make_unique<CD_GLBVAR>();
        CD_InitOnce(cd);
        pdp.pstGlbVars = std::make_unique<PDP_GLBVAR>();
        pdp.pstGlbVars->bEnablePhaseProcess = bFilter ? 1 : 0;
        PDP_AllocateDynGlbBuffers(pdp, inW, 1);
        // Calibration groups of 40 columns starting at column 20: a group edge inside the row.
        for (int x = 0; x < outW; ++x) caliMap.iRoiXMapLUT[x] = x + 20;
        caliMap.iRoiXMapUnitLen = outW;
        pdp.pstGlbVars->pstCoorMap = &caliMap;

        std::mt19937 rng(uiSeed);
        std::uniform_int_distribution<int> level(1, 4094), pick(0, 40), corr(-3000, 3000);
        const size_t inPixels = static_cast<size_t>(inW) * h, outPixels = static_cast<size_t>(outW) * h;
        for (auto& ph : phases) {
            ph.resize(inPixels);
            // Mostly 12-bit levels, now and then a clipped sample at either end.
            for (auto& v : ph) {
                const int k = pick(rng);
                v = static_cast<uint16_t>(k == 0 ? 0 : k == 1 ? 4095 : level(rng));
            }
        }
        d31.assign(inPixels, 0);
        d42.assign(inPixels, 0);
        motion.resize(inPixels);
        for (auto& m : motion) m = pick(rng) < 4 ? 1 : 0;
        fppn.resize(outPixels);
        for (auto& v : fppn) v = corr(rng);
        depth.assign(outPixels, 0);
        wigErr.assign(outPixels, 0);
        rawDepth.assign(outPixels, 0);
        amp.assign(outPixels, 0);
        flags.assign(outPixels, FLAG_PIXEL{});
        badClass.assign(outPixels, 0);
        for (size_t i = 3; i < outPixels; i += 17) badClass[i] = 1;  // bad in depth and amplitude
        if (layout == Layout::Mirrored) {
            map.resize(outPixels);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < outW; ++x) map[y * outW + x] = (h - 1 - y) * inW + (outW - 1 - x);
            }
        }
    }

    PDP_INOUTPARAS pdpParas(Layout layout) {
        PDP_INOUTPARAS p;
        p.pThisGlbBuffer = &pdp;
        for (int k = 0; k < 4; ++k) p.pusPhases[k] = phases[k].data();
        p.psPhaseDiff[0] = d31.data();
        p.psPhaseDiff[1] = d42.data();
        p.usWidth = static_cast<uint16_t>(inW);
        p.usHeight = static_cast<uint16_t>(h);
        p.usOutWidth = static_cast<uint16_t>(outW);
        p.usOutHeight = static_cast<uint16_t>(h);
        p.ucModFreqsNum = 1;
        p.ucDepthPhaseNum = 4;
        p.ePixelMirrorMode = layout == Layout::Mirrored ? CORR_PIXEL_MIRROR_UDLR : CORR_PIXEL_MIRROR_OFF;
        p.pucBadPixelFlag = badClass.data();
        p.uiBadPixelFlagVersion = 1;
        p.piOut2PhaseMap = layout == Layout::Mirrored ? map.data() : nullptr;
        p.bBinnedColumns = layout == Layout::Binned ? 1 : 0;
        p.pstFlag = flags.data();
        return p;
    }

    SP_INPARAS spParas(Layout layout) {
        SP_INPARAS in;
        in.piAtan2Lut = cd.piAtan2LUT_DistLSB.data();
        in.psPhaseDiff[0] = d31.data();
        in.psPhaseDiff[1] = d42.data();
        in.usInWidth = static_cast<uint16_t>(inW);
        in.usInHeight = static_cast<uint16_t>(h);
        in.usOutWidth = static_cast<uint16_t>(outW);
        in.usOutHeight = static_cast<uint16_t>(h);
        in.bSkipInvalidDigitalBinningCols = layout == Layout::Binned ? 1 : 0;
        in.piOut2PhaseMap = layout == Layout::Mirrored ? map.data() : nullptr;
        in.pucPhaseMarks = motion.data();
        in.stCorr.piWigLUT = wigLut.data();
        in.stCorr.iWigLUTStartMM = 1000;
        in.stCorr.iWigLUTLen = static_cast<int32_t>(wigLut.size());
        in.stCorr.piWigCorrErrImage = wigErr.data();
        in.stCorr.piBaseFreqRawDepth = rawDepth.data();
        in.stCorr.piFPPNImage = fppn.data();
        in.stCorr.iTempOffsetLSB = 120;
        in.stCorr.iManualOffsetLSB = -35;
        // About 1.2 m per 30000 LSB: the depths reach every entry of the table and beyond.
        in.stCorr.fUnitOfDepth = 0.0416667f;
        return in;
    }

    SP_OUTPARAS outParas() { return SP_OUTPARAS{depth.data(), amp.data(), flags.data()}; }
};

// The outputs of both runs; the phase-difference images too unless the sweep kept only
// rows, when they must be left as they were (zero).
void expectSameOutputs(const SweepRig& a, const SweepRig& b, bool bRowsOnly = false) {
    if (bRowsOnly) {
        const auto zero = [](const std::vector<int16_t>& v) {
            return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
        };
        EXPECT_TRUE(zero(b.d31) && zero(b.d42));
    } else {
        EXPECT_EQ(a.d31, b.d31);
        EXPECT_EQ(a.d42, b.d42);
    }
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.amp, b.amp);
    EXPECT_EQ(a.wigErr, b.wigErr);
    EXPECT_EQ(a.rawDepth, b.rawDepth);
    ASSERT_EQ(a.flags.size(), b.flags.size());
    for (size_t i = 0; i < a.flags.size(); ++i) ASSERT_EQ(a.flags[i].ucFlagValue, b.flags[i].ucFlagValue) << i;
}

TEST(PhaseDepthSweep, EqualsThePhaseDifferencesThenTheDepthPass) {
    const struct {
        const char* name;
        Layout layout;
        bool filter, rowsOnly;
    } cases[] = {
        {"direct, filtered", Layout::Direct, true, false},
        {"direct, filtered, rows only", Layout::Direct, true, true},
        {"direct, unfiltered", Layout::Direct, false, false},
        {"direct, unfiltered, rows only", Layout::Direct, false, true},
        {"digitally binned, filtered, rows only", Layout::Binned, true, true},
        {"mirrored, filtered", Layout::Mirrored, true, false},
        // The mirrored layout needs the images: it writes them even when asked for rows only.
        {"mirrored, filtered, rows only asked", Layout::Mirrored, true, true},
    };
    const int outW = 45, h = 11;  // 45 = 5 * 8 + 5: remainders of both vector widths
    for (const auto& c : cases) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
            THR_SetThreadCount(threads);
            SweepRig twoPasses(c.layout, outW, h, c.filter, 21);
            PDP_INOUTPARAS p2 = twoPasses.pdpParas(c.layout);
            ASSERT_EQ(PDP_PhaseDiffProcess(p2, 0), PDP_SUCCESS);
            ASSERT_EQ(SP_RunSFreqPipeline(twoPasses.spParas(c.layout), twoPasses.outParas()), 0u);

            SweepRig oneSweep(c.layout, outW, h, c.filter, 21);
            PDP_INOUTPARAS p1 = oneSweep.pdpParas(c.layout);
            p1.bRowsOnly = c.rowsOnly ? 1 : 0;
            ASSERT_EQ(PDP_PreparePhaseDiff(p1), PDP_SUCCESS);
            ASSERT_EQ(SP_RunWithPhaseDifferences(p1, oneSweep.spParas(c.layout), oneSweep.outParas()), 0u);

            expectSameOutputs(twoPasses, oneSweep, c.rowsOnly && c.layout != Layout::Mirrored);
            // The fixture reaches what it is meant to: clipped marks, wraps and motion marks.
            const auto has = [&](uint8_t bit) {
                return std::any_of(oneSweep.flags.begin(), oneSweep.flags.end(),
                                   [&](const FLAG_PIXEL& f) { return (f.ucFlagValue & bit) != 0; });
            };
            EXPECT_TRUE(has(0x80) && has(0x08) && has(0x01));
        }
    }
    THR_SetThreadCount(0);
}

// A depth pass that cannot run (no arctangent table) reports what the depth pass alone
// reports, and the differences with their clipped-sample marks are made all the same, as
// when the two passes run in turn.
TEST(PhaseDepthSweep, FailingDepthPassStillMakesTheDifferences) {
    SweepRig twoPasses(Layout::Direct, 13, 4, true, 5);
    PDP_INOUTPARAS p2 = twoPasses.pdpParas(Layout::Direct);
    ASSERT_EQ(PDP_PhaseDiffProcess(p2, 0), PDP_SUCCESS);
    SP_INPARAS in2 = twoPasses.spParas(Layout::Direct);
    in2.piAtan2Lut = nullptr;
    const uint32_t uiExpected = SP_RunSFreqPipeline(in2, twoPasses.outParas());
    ASSERT_NE(uiExpected, 0u);

    SweepRig oneSweep(Layout::Direct, 13, 4, true, 5);
    PDP_INOUTPARAS p1 = oneSweep.pdpParas(Layout::Direct);
    ASSERT_EQ(PDP_PreparePhaseDiff(p1), PDP_SUCCESS);
    SP_INPARAS in1 = oneSweep.spParas(Layout::Direct);
    in1.piAtan2Lut = nullptr;
    EXPECT_EQ(SP_RunWithPhaseDifferences(p1, in1, oneSweep.outParas()), uiExpected);
    expectSameOutputs(twoPasses, oneSweep);
    EXPECT_TRUE(std::any_of(oneSweep.d31.begin(), oneSweep.d31.end(), [](int16_t v) { return v != 0; }));
}

}  // namespace
}  // namespace correction_test
