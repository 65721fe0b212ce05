// Confidence of the correction library: the factors and the flag penalty on a small frame
// whose amplitude statistics fix the amplitude table (and the linear factor without it),
// de-aliasing on and off, the input check of the run, and vector against scalar and one
// thread against several on large random frames.
#include <algorithm>
#include <random>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"

namespace correction_test {
namespace {

// Per-pixel inputs and the confidence output of one frame; every vector is indexed by the same
// pixel index, row by row.
struct Frame {
    std::vector<uint16_t> depth, amp;
    std::vector<FLAG_PIXEL> flags;
    std::vector<uint8_t> confidence;
};

// Wraps the confidence module's buffers: with bTable the amplitude table starts as CC_AMP_LUT_LEN
// zeros and the run fills it (piAmpCoefLUT[5] reads 1359 afterwards), without it the table stays
// empty and the linear amplitude factor applies.
struct ConfidenceModule {
    CC_GLB_BUFFERS b;
    explicit ConfidenceModule(bool bTable) {
        b.pstGlbVars = std::make_unique<CC_GLBVAR>();
        if (bTable) b.piAmpCoefLUT.assign(CC_AMP_LUT_LEN, 0);
    }
    // The height comes from the pixel count, so an 8-pixel frame of width 8 has height 1; bAmp
    // false passes a null amplitude pointer, leaving confidence from depth and flags only.
    std::vector<uint8_t> run(Frame& f, int iW, uint8_t ucDeAliasing, uint8_t ucFreqs = 1, bool bAmp = true) {
        CC_INPARAS in{};
        in.pThisGlbBuffer = &b;
        in.pusDepth = f.depth.data();
        in.pusAmp = bAmp ? f.amp.data() : nullptr;
        in.pucFlag = f.flags.data();
        in.iWidth = iW;
        in.iHeight = static_cast<int32_t>(f.depth.size()) / iW;
        in.ucModFreqsNum = ucFreqs;
        in.ucHasDeAliasing = ucDeAliasing;
        in.fUnitOfDepthMM = 0.5f;
        // Prefilled with 77, so a pixel the module never writes shows up as a mismatch.
        f.confidence.assign(f.depth.size(), 77);
        EXPECT_EQ(CC_CalculateConfidence(in, CC_OUTPARAS{f.confidence.data()}), static_cast<uint32_t>(CC_SUCCESS));
        return f.confidence;
    }
};

// Depth is the same 20000 everywhere, so the amplitude and the flags are the only inputs that
// differ between pixels.
Frame frameOf(std::vector<uint16_t> amp, std::vector<uint8_t> flags) {
    Frame f;
    f.depth.assign(amp.size(), 20000);
    f.amp = std::move(amp);
    for (uint8_t v : flags) f.flags.push_back(FLAG_PIXEL{v});
    return f;
}

TEST(CorrectionConfidence, TableFactorsAndFlagPenalties) {
    // Mean 4.5 and maximum 10 give the narrowest table (width 100): LUT(1) = 61,
    // LUT(5) = 1359, LUT(10) = 3883, LUT(0) = 0.
    const std::vector<uint16_t> amp = {10, 5, 5, 1, 0, 5, 5, 5};
    const std::vector<uint8_t> flags = {0, 0, 0x01, 0, 0, 0x20, 0x80, 0x41};
    struct Case {
        const char* name;
        uint8_t ucDeAliasing, ucFreqs;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Depth factor 1.2 (307): base 255, 101, 101, 4, 0, 101, 101, 101; unflagged x4,
        // motion x2, fusion failure x4 / 256, abnormal depth and mask or flying pixel 0.
        {"de-aliasing off", 0, 1, {255, 255, 202, 16, 0, 1, 0, 0}},
        // Depth factor 2.2, cut at 2.0 (512): base 255, 169, 169, 7, 0, 169, 169, 169.
        {"de-aliased, one frequency", 1, 1, {255, 255, 255, 28, 0, 2, 0, 0}},
        {"de-aliased, two frequencies", 1, 2, {255, 255, 255, 28, 0, 2, 0, 0}},
    };
    // A fresh module for each case, so a table built in one case cannot carry into the next.
    for (const Case& c : cases) {
        ConfidenceModule m(true);
        Frame f = frameOf(amp, flags);
        EXPECT_EQ(m.run(f, 8, c.ucDeAliasing, c.ucFreqs), c.expected) << c.name;
        // The table entry is the same under every de-aliasing setting: it depends only on the
        // amplitude statistics.
        EXPECT_EQ(m.b.piAmpCoefLUT[5], 1359) << c.name;
    }
}

TEST(CorrectionConfidence, AmplitudesBeyondTheTableUseItsLastEntry) {
    ConfidenceModule m(true);
    // 65535 lies past the table's end, yet its confidence is 255, the same as 499.
    Frame f = frameOf({65535, 499, 2, 2}, {0, 0, 0, 0});
    // Mean 16509.5 and maximum 65535: width 200, LUT(2) = 121, LUT(499) = 6144.
    EXPECT_EQ(m.run(f, 4, 0), (std::vector<uint8_t>{255, 255, 36, 36}));
    EXPECT_EQ(m.b.piAmpCoefLUT[499], 6144);
}

TEST(CorrectionConfidence, LinearAmplitudeFactorWithoutTableAndDepthOnlyWithoutAmplitude) {
    // Mean 55, maximum 100: the line through (59.5, 0.6) and (91, 1.5), 117 a - 4505 in
    // 4096ths; amplitude 10 has a negative factor.
    ConfidenceModule linear(false);
    // The four pixels of amplitude 10 fall below the line's zero (4505 / 117 is about 38.5) and
    // end at 0.
    Frame f = frameOf({100, 100, 100, 100, 10, 10, 10, 10}, {0, 0, 0, 0, 0, 0, 0, 0x20});
    EXPECT_EQ(linear.run(f, 8, 0), (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));

    ConfidenceModule depthOnly(true);
    Frame g = frameOf({1, 1}, {0, 0x20});
    // With no amplitude pointer the table is not consulted; the unflagged pixel still reaches 255
    // and the 0x20 pixel drops to 3.
    EXPECT_EQ(depthOnly.run(g, 2, 0, 1, false), (std::vector<uint8_t>{255, 3}));
}

TEST(CorrectionConfidence, FailedInputCheckFillsTheImageWith255) {
    FixedParas fp;
    Handle h(&fp.p);
    ASSERT_EQ(h.uiSucc, 0u);
    h.fix().fUnitOfOutDepth = 1.0f;
    std::vector<uint16_t> depth(128, 1000);
    std::vector<FLAG_PIXEL> flags(128, FLAG_PIXEL{0});
    std::vector<uint8_t> confidence(128, 9);
    uint32_t uiSucc = 0;
    // A null amplitude pointer fails the input check; the call returns false, sets only the
    // confidence failure bit and overwrites all 128 pixels with 255.
    EXPECT_FALSE(MAIC_RunCalculateConfidence(h.glb(), confidence.data(), depth.data(), nullptr, flags.data(), 0,
                                             &uiSucc, 0));
    EXPECT_EQ(uiSucc, static_cast<uint32_t>(CORR_ARITH_FAIL_CALC_CONFIDENCE));
    EXPECT_EQ(confidence, std::vector<uint8_t>(128, 255));

    // Cleared so the second call's bits are not mixed with the first's.
    uiSucc = 0;
    // A null output pointer adds its own bit on top of the general failure bit.
    EXPECT_FALSE(MAIC_RunCalculateConfidence(h.glb(), nullptr, depth.data(), depth.data(), flags.data(), 0, &uiSucc, 0));
    EXPECT_EQ(uiSucc, static_cast<uint32_t>(CORR_ARITH_FAIL_CALC_CONFIDENCE | CORR_ARITH_FAIL_INVALID_OUT_CONFIDENCE_POINTER));
}

// Seeded generator, so the frame repeats exactly; every third amplitude spans the full range, the
// rest stay below 700, and every fourth pixel gets a random flag byte.
Frame randomFrame(int iW, int iH, uint32_t seed) {
    std::mt19937 rng(seed);
    Frame f;
    const size_t n = static_cast<size_t>(iW) * iH;
    for (size_t i = 0; i < n; ++i) {
        f.depth.push_back(static_cast<uint16_t>(rng() % 65536));
        f.amp.push_back(static_cast<uint16_t>(i % 3 == 0 ? rng() % 65536 : rng() % 700));
        f.flags.push_back(FLAG_PIXEL{static_cast<uint8_t>(i % 4 == 0 ? rng() % 256 : 0)});
    }
    f.confidence.assign(n, 0);
    return f;
}

TEST(CorrectionConfidence, VectorEqualsScalarForEveryPathAndWidth) {
    // A table without order, and one that saturates as the module's does (eight pixels
    // beyond its knee take the flat value without a look-up).
    std::vector<int32_t> luts[2] = {std::vector<int32_t>(CC_AMP_LUT_LEN), std::vector<int32_t>(CC_AMP_LUT_LEN)};
    for (int i = 0; i < CC_AMP_LUT_LEN; ++i) {
        luts[0][i] = (i * 37) % 8193;
        luts[1][i] = std::min(i * 40, 6144);
    }
    // Entry 0 stays zero, as LUT(0) = 0 is in the module's table.
    luts[0][0] = 0;
    const CC_COEFS coefs[] = {{0, 307, 0, 0}, {0, 563, 117, -4505}, {-3, 900, 40, 100}};
    // Widths 13 and 31 are not multiples of 8, so the eight-at-a-time path also meets a tail.
    for (int iW : {8, 13, 31}) {
        Frame f = randomFrame(iW, 7, 11u + iW);
        for (const CC_COEFS& c : coefs) {
            // Path 0 uses the unordered table, 1 the linear factor, 2 no amplitude, 3 the
            // saturating table.
            for (int path = 0; path < 4; ++path) {
                const std::vector<int32_t>& lut = luts[path == 3 ? 1 : 0];
                CC_INPARAS in{};
                in.pusDepth = f.depth.data();
                in.pusAmp = path == 2 ? nullptr : f.amp.data();
                in.pucFlag = f.flags.data();
                in.iWidth = iW;
                in.iHeight = 7;
                const int32_t* piLut = path == 0 || path == 3 ? lut.data() : nullptr;
                std::vector<uint8_t> scalar(f.depth.size()), vector(f.depth.size()), threaded(f.depth.size());
                // The single-thread, non-vector pass is the reference the other two are compared
                // against.
                CC_ConfidencePass(in, c, piLut, scalar.data(), IP_LOOP_CFG{1, false});
                CC_ConfidencePass(in, c, piLut, vector.data(), IP_LOOP_CFG{1, true});
                CC_ConfidencePass(in, c, piLut, threaded.data(), IP_LOOP_CFG{3, true});
                EXPECT_EQ(vector, scalar) << "width " << iW << " path " << path << " BD " << c.iBD;
                EXPECT_EQ(threaded, scalar) << "width " << iW << " path " << path << " BD " << c.iBD;
            }
        }
    }
}

TEST(CorrectionConfidence, OneThreadEqualsSeveralOnAWholeFrame) {
    Frame f = randomFrame(640, 480, 5);
    std::vector<uint8_t> results[2];
    for (int k = 0; k < 2; ++k) {
        // The thread count is set globally, so it must be set before the module runs.
        THR_SetThreadCount(k == 0 ? 1 : 4);
        ConfidenceModule m(true);
        results[k] = m.run(f, 640, 1, 2);
    }
    // Reset afterwards so that later tests do not inherit four threads.
    THR_SetThreadCount(0);
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace correction_test
