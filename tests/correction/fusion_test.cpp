// Multi-frequency fusion on hand-built per-frequency depth images: the combined-frequency
// set-up, the frame's scale, the per-pixel unwrapping with its residual test, the fused
// amplitude and flags, the base frequency's period counts and the failures.
#include <gtest/gtest.h>

#include <random>

#include "fusion_rig.h"
#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"

namespace fusion_test {
namespace {

TEST(FusionSetup, CombinedFrequencyFromTheDividersOfTheMaximumFrequency) {
    struct Case {
        std::vector<float> sorted;
        int maxFreq;
        float combined;
    } const cases[] = {
        {{80, 120}, 960, 40.0f},         // dividers 12 and 8, gcd 4, c = 2
        {{20, 120}, 960, 20.0f},         // 48 and 8: the lower frequency's period already covers both
        {{96, 120}, 960, 24.0f},         // 10 and 8, gcd 2, c = 4
        {{60, 60}, 960, 60.0f},          // equal frequencies
        {{20, 80, 120}, 960, 20.0f},     // pairwise: (20, 80) -> 20, then with 120
        {{60, 68.571428f}, 960, 60.0f / 7},
        {{0, 120}, 960, 0.0f},           // a zero frequency
        {{80, 120}, 0, 0.0f},            // no maximum frequency
        {{80, 2000}, 960, 0.0f},         // a divider that rounds to 0
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(MFF_CombinedFreqMHz(c.sorted.data(), static_cast<int>(c.sorted.size()), c.maxFreq), c.combined,
                    1e-4f)
            << c.sorted[0] << ", " << c.sorted[1] << " with maximum " << c.maxFreq;
    }
}

TEST(FusionSetup, RebuiltOnlyWhenTheFrequenciesChange) {
    auto buf = MFF_AllocateFixBuffer(4, 4);
    const float a[] = {80, 120};
    const float b[] = {20, 120};
    EXPECT_TRUE(MFF_PrepareCombinedFreqs(*buf, a, 2, 960)) << "the first set-up is pending";
    EXPECT_NEAR(buf->pstGlbVars->fFusionMaxDistMM, 3750.0f, 1e-3f);
    EXPECT_EQ(buf->pfDepthNormLUT[15000], 0.5f);
    EXPECT_FALSE(MFF_PrepareCombinedFreqs(*buf, a, 2, 960));
    EXPECT_TRUE(MFF_PrepareCombinedFreqs(*buf, b, 2, 960));
    EXPECT_NEAR(buf->pstGlbVars->fFusionMaxDistMM, 7500.0f, 1e-3f);
    EXPECT_FALSE(MFF_PrepareCombinedFreqs(*buf, b, 2, 960));
    MFF_InitValues(*buf);
    EXPECT_TRUE(MFF_PrepareCombinedFreqs(*buf, b, 2, 960)) << "initial values make the rebuild pending again";
}

TEST(FusionScale, FusionUnitFollowsTheReach) {
    struct Case {
        std::vector<float> freqs;
        uint16_t preset;
        float unitMM;  // (150000.0071 / (f0 / h)) / 65535
    } const cases[] = {
        {{80, 120}, 4000, 5625.0f / 65535},   // E = 3750 * 1.1 / 1875 = 2.2, h = 3, 26.67 MHz
        {{120, 20}, 4000, 7500.0f / 65535},   // E = 0.59, h = 1
        {{120, 20}, 65535, 15000.0f / 65535},  // E = 7500 * 1.1 / 7500 = 1.1, h = 2
        {{60, 68.571428f}, 65535, 15000.0f / 65535},  // E = 7.7: h limited to 6
    };
    for (const Case& c : cases) {
        FusionRig rig(4, 2, c.freqs, 960, c.preset);
        ASSERT_EQ(rig.run(), MFF_SUCCESS);
        EXPECT_NEAR(rig.out.fFusionDepthUnitMM, c.unitMM, 1e-6f) << c.freqs[0] << ", " << c.freqs[1];
    }
}

// Every pixel a different distance, no noise: the fused depth is the true one within a
// fusion unit, nothing is flagged, amplitude is the maximum and flags the OR of the slots.
TEST(FusionPixels, NoiseFreeDistancesUnwrapWithinOneFusionUnit) {
    struct Case {
        std::vector<float> freqs;
        double fromMM, toMM;
    } const cases[] = {
        {{120, 20}, 300, 7400},      // the default dual-frequency mode
        // The reach (1.1 x 3750 mm) goes beyond the combined period: below 375 mm two
        // period counts fit exactly alike, so the sweep starts above.
        {{80, 120}, 400, 3700},
        {{120, 20, 80}, 0, 7400},
        {{120, 96, 80, 20}, 0, 7400},
    };
    for (const Case& c : cases) {
        FusionRig rig(37, 11, c.freqs);
        const size_t n = rig.outDepth.size();
        for (size_t i = 0; i < n; ++i) {
            rig.place(i, c.fromMM + (c.toMM - c.fromMM) * i / (n - 1));
            for (int k = 0; k < rig.M; ++k) rig.amp[k][i] = static_cast<uint16_t>((i * 7 + k * 13) % 500);
        }
        rig.flag[0][5].ucFlagValue = 0x01;
        rig.flag[rig.M - 1][5].ucFlagValue = 0x40;
        ASSERT_EQ(rig.run(), MFF_SUCCESS);
        EXPECT_EQ(rig.out.bIsMultiDepthFusionSucc, 1);
        const double unit = rig.out.fFusionDepthUnitMM;
        for (size_t i = 0; i < n; ++i) {
            const double truth = c.fromMM + (c.toMM - c.fromMM) * i / (n - 1);
            ASSERT_NEAR(rig.fusedMM(i), truth, unit) << "pixel " << i << " of " << c.freqs.size() << " frequencies";
            ASSERT_FALSE(rig.failed(i)) << "pixel " << i;
            uint16_t maxAmp = 0;
            for (int k = 0; k < rig.M; ++k) maxAmp = std::max(maxAmp, rig.amp[k][i]);
            ASSERT_EQ(rig.outAmp[i], maxAmp);
        }
        EXPECT_EQ(rig.outFlag[5].ucFlagValue, 0x41);
        EXPECT_EQ(rig.out.bIsFlagValid, 1);
    }
}

// The lowest frequency reads 15/16 of a period (a pixel at distance 0 with a phase just
// below a full turn, exact in binary); 120 MHz reads 0. Bright pixels may take one period
// less and land at 0; dim ones keep the count that puts them at the 3750 mm maximum.
TEST(FusionPixels, BrightPixelNearZeroUnwrapsOnePeriodBelow) {
    FusionRig rig(2, 1, {80, 120});
    for (int i = 0; i < 2; ++i) {
        rig.depth[0][i] = 28125;
        rig.depth[1][i] = 0;
    }
    rig.amp[0][0] = 11;
    rig.amp[1][0] = 3;
    rig.amp[0][1] = 10;
    rig.amp[1][1] = 10;
    ASSERT_EQ(rig.run(), MFF_SUCCESS);
    EXPECT_EQ(rig.outDepth[0], 0) << "amplitude 11 starts the search at n = -1";
    EXPECT_NEAR(rig.fusedMM(1), 3750.0, 0.1) << "amplitude 10 starts at n = 0";
    EXPECT_FALSE(rig.failed(0));
}

// With 80 and 120 MHz the residual never exceeds 0.25 period (candidates lie half a period
// of 120 MHz apart).
TEST(FusionPixels, ResidualAboveTheThresholdFlagsThePixel) {
    for (float thresh : {0.0f, 0.2f}) {
        FusionRig rig(3, 1, {80, 120}, 960, 4000, thresh);
        rig.depth[1][1] = 300;   // residual 0.01 period against 80 MHz's 0
        rig.depth[1][2] = 7500;  // residual 0.25
        ASSERT_EQ(rig.run(), MFF_SUCCESS);
        EXPECT_FALSE(rig.failed(0)) << "an exact pixel, threshold " << thresh;
        EXPECT_EQ(rig.failed(1), thresh == 0.0f) << "threshold " << thresh;
        EXPECT_TRUE(rig.failed(2)) << "threshold " << thresh;
    }
}

// 60 and 68.57 MHz reach 7.7 periods of 60 MHz but the fusion period is limited to 6 of
// them (15000 mm): an object at 16000 mm fuses to about 69900 units, saturated and flagged.
TEST(FusionPixels, FusedDepthBeyondTheUnitRangeSaturatesAndIsFlagged) {
    FusionRig rig(2, 1, {60, 68.571428f}, 960, 65535);
    rig.place(0, 16000);
    rig.place(1, 9000);
    for (int k = 0; k < 2; ++k) {
        rig.amp[k][0] = 5;
        rig.amp[k][1] = 5;
    }
    ASSERT_EQ(rig.run(), MFF_SUCCESS);
    EXPECT_EQ(rig.outDepth[0], 65535);
    EXPECT_TRUE(rig.failed(0));
    EXPECT_NEAR(rig.fusedMM(1), 9000, rig.out.fFusionDepthUnitMM);
    EXPECT_FALSE(rig.failed(1));
}

// The base frequency's period count plus the negative-wrap count held in bits 3-4 of the
// second-lowest frequency's flags: the count, not the raw bits (8 per period).
TEST(FusionPixels, BasePeriodImageAddsTheNegativeWrapCount) {
    FusionRig rig(4, 1, {120, 80});  // slot 0 is the second-lowest frequency
    for (int i = 0; i < 4; ++i) rig.place(i, 2600);  // 2 periods of 120 MHz (1250 mm)
    rig.flag[0][1].ucFlagValue = 0x08;
    rig.flag[0][2].ucFlagValue = 0x18;
    rig.flag[1][3].ucFlagValue = 0x18;  // the lowest frequency's count does not enter
    ASSERT_EQ(rig.run(), MFF_SUCCESS);
    EXPECT_EQ(rig.baseExpandTimes(0), 2);
    EXPECT_EQ(rig.baseExpandTimes(1), 3);
    EXPECT_EQ(rig.baseExpandTimes(2), 5);
    EXPECT_EQ(rig.baseExpandTimes(3), 2);

    FusionRig three(1, 1, {20, 120, 80});  // 80 MHz second-lowest, 120 MHz the base
    three.place(0, 2600);
    three.flag[2][0].ucFlagValue = 0x10;
    ASSERT_EQ(three.run(), MFF_SUCCESS);
    EXPECT_EQ(three.baseExpandTimes(0), 2 + 2);
}

TEST(FusionFailures, InvalidInputsLeaveTheFusionUndone) {
    struct Case {
        const char* what;
        void (*spoil)(FusionRig&);
        uint32_t flag;
    } const cases[] = {
        {"one frequency", [](FusionRig& r) { r.in.ucWorkFreqsNum = 1; }, MFF_FAIL_INVALID_INPUT},
        {"five frequencies", [](FusionRig& r) { r.in.ucWorkFreqsNum = 5; }, MFF_FAIL_INVALID_INPUT},
        {"no output depth", [](FusionRig& r) { r.out.piDepth = nullptr; }, MFF_FAIL_INVALID_INPUT},
        {"no output flags", [](FusionRig& r) { r.out.pucFlag = nullptr; }, MFF_FAIL_INVALID_INPUT},
        {"no depth of slot 1", [](FusionRig& r) { r.in.piDepth[1] = nullptr; }, MFF_FAIL_INVALID_INPUT},
        {"no state", [](FusionRig& r) { r.in.pThisGlbBuffer = nullptr; }, MFF_FAIL_INVALID_INPUT},
        {"no sorted order", [](FusionRig& r) { r.in.piSortedModFreqsIDArray = nullptr; },
         MFF_FAIL_INVALID_SORTED_FREQS},
        {"slot index 7", [](FusionRig& r) { r.ids[1] = 7; }, MFF_FAIL_INVALID_SORTED_FREQS},
        {"one slot twice", [](FusionRig& r) { r.ids[1] = r.ids[0]; }, MFF_FAIL_INVALID_SORTED_FREQS},
        {"descending", [](FusionRig& r) { std::swap(r.sorted[0], r.sorted[1]); }, MFF_FAIL_INVALID_SORTED_FREQS},
        {"base slot 4", [](FusionRig& r) { r.in.ucFusionBaseFreqID = 4; }, MFF_FAIL_INVALID_BASE_FREQ_ID},
        {"lowest frequency 0", [](FusionRig& r) { r.sorted[0] = 0; }, MFF_FAIL_ZERO_SCALE},
    };
    for (const Case& c : cases) {
        FusionRig rig(5, 3, {120, 20});
        c.spoil(rig);
        EXPECT_EQ(rig.run(), c.flag) << c.what;
        EXPECT_EQ(rig.out.bIsMultiDepthFusionSucc, 0) << c.what;
        EXPECT_EQ(rig.outDepth[0], -1) << c.what << ": nothing written";
    }
}

TEST(FusionFailures, MissingInputFlagsMakeOnlyTheFlagsInvalid) {
    FusionRig rig(3, 2, {120, 20}, 960, 4000, 0.0f);
    rig.depth[0][1] = 3000;  // inconsistent: flagged with threshold 0
    rig.in.pucFlag[1] = nullptr;
    ASSERT_EQ(rig.run(), MFF_SUCCESS);
    EXPECT_EQ(rig.out.bIsMultiDepthFusionSucc, 1);
    EXPECT_EQ(rig.out.bIsFlagValid, 0);
    EXPECT_TRUE(rig.failed(1));
    EXPECT_FALSE(rig.failed(0));
}

// Arbitrary depths (also beyond one period and beyond the normalisation table), amplitudes
// around the n = -1 limit and flags; row lengths not divisible by 4.
TEST(FusionPixels, VectorAndThreadsEqualTheScalarReference) {
    const std::vector<std::vector<float>> freqSets = {{120, 20}, {20, 80, 120}, {120, 96, 80, 20}, {60, 68.571428f}};
    for (const auto& freqs : freqSets) {
        for (int w : {37, 641}) {
            std::mt19937 rng(w + static_cast<int>(freqs.size()));
            auto fill = [&](FusionRig& rig) {
                std::mt19937 local = rng;
                for (int k = 0; k < rig.M; ++k) {
                    for (size_t i = 0; i < rig.depth[k].size(); ++i) {
                        rig.depth[k][i] = static_cast<int32_t>(local() % 66000);
                        rig.amp[k][i] = static_cast<uint16_t>(local() % 24);
                        rig.flag[k][i].ucFlagValue = static_cast<uint8_t>(local());
                    }
                }
            };
            FusionRig reference(w, 3, freqs, 960, 65535, 0.05f);
            fill(reference);
            ASSERT_EQ(reference.run(IP_LOOP_CFG{1, false}), MFF_SUCCESS);
            for (const IP_LOOP_CFG& loop : {IP_LOOP_CFG{1, true}, IP_LOOP_CFG{3, true}, IP_LOOP_CFG{2, false}}) {
                FusionRig rig(w, 3, freqs, 960, 65535, 0.05f);
                fill(rig);
                ASSERT_EQ(rig.run(loop), MFF_SUCCESS);
                const auto trace = ::testing::Message() << freqs.size() << " frequencies, width " << w
                                                        << ", threads " << loop.iThreads << ", vector " << loop.bVector;
                EXPECT_EQ(rig.outDepth, reference.outDepth) << trace;
                EXPECT_EQ(rig.outAmp, reference.outAmp) << trace;
                EXPECT_EQ(rig.buf->piBaseFreqExpandTimesImg, reference.buf->piBaseFreqExpandTimesImg) << trace;
                for (size_t i = 0; i < rig.outFlag.size(); ++i) {
                    ASSERT_EQ(rig.outFlag[i].ucFlagValue, reference.outFlag[i].ucFlagValue) << trace << " pixel " << i;
                }
            }
        }
    }
}

// The lowest frequency's median taken row by row inside the fusion's pass equals the median
// of the whole image before the fusion: the same median image, the same fused outputs, on
// every path and thread count (blocks of rows whose neighbours another thread overwrites),
// and no median at all on an image two rows high. A row kept too late (already filtered) or a
// block edge read from the wrong copy shows here.
TEST(FusionPixels, MedianInThePassEqualsTheMedianBeforeTheFusion) {
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{37, 11}, Size{641, 7}, Size{13, 2}}) {
        for (const std::vector<float>& freqs : {std::vector<float>{120, 20}, std::vector<float>{20, 80, 120}}) {
            std::mt19937 rng(static_cast<uint32_t>(sz.w * 31 + sz.h + freqs.size()));
            auto fill = [&](FusionRig& rig) {
                std::mt19937 local = rng;
                for (int k = 0; k < rig.M; ++k) {
                    for (size_t i = 0; i < rig.depth[k].size(); ++i) {
                        // Spikes over a smooth ramp, and values beyond 16 bits.
                        rig.depth[k][i] = static_cast<int32_t>(local() % 9 == 0 ? local() % 70000 : 1000 + 37 * i);
                        rig.amp[k][i] = static_cast<uint16_t>(local() % 24);
                        rig.flag[k][i].ucFlagValue = static_cast<uint8_t>(local());
                    }
                }
            };
            FusionRig reference(sz.w, sz.h, freqs);
            fill(reference);
            const int lowest = reference.ids[0];
            ASSERT_TRUE(IF_ImageMedianFilter_INT3X3(reference.depth[lowest].data(), sz.w, sz.h, RECT16S{0, 0, 0, 0},
                                                    nullptr, IP_LOOP_CFG{1, false}));
            ASSERT_EQ(reference.run(IP_LOOP_CFG{1, false}), MFF_SUCCESS);
            for (const IP_LOOP_CFG& loop : {IP_LOOP_CFG{1, false}, IP_LOOP_CFG{1, true}, IP_LOOP_CFG{3, true},
                                            IP_LOOP_CFG{4, false}}) {
                FusionRig rig(sz.w, sz.h, freqs);
                fill(rig);
                std::vector<int32_t> scratch(static_cast<size_t>(IF_Median5StreamInts(sz.w)) * 4);
                rig.in.piMedianDepth = rig.depth[lowest].data();
                rig.in.piMedianScratch = scratch.data();
                rig.in.uiMedianScratchInts = scratch.size();
                ASSERT_EQ(rig.run(loop), MFF_SUCCESS);
                const auto trace = ::testing::Message() << sz.w << " x " << sz.h << ", " << freqs.size()
                                                        << " frequencies, threads " << loop.iThreads << ", vector "
                                                        << loop.bVector;
                EXPECT_EQ(rig.depth[lowest], reference.depth[lowest]) << trace;
                EXPECT_EQ(rig.outDepth, reference.outDepth) << trace;
                EXPECT_EQ(rig.buf->piBaseFreqExpandTimesImg, reference.buf->piBaseFreqExpandTimesImg) << trace;
                for (size_t i = 0; i < rig.outFlag.size(); ++i) {
                    ASSERT_EQ(rig.outFlag[i].ucFlagValue, reference.outFlag[i].ucFlagValue) << trace << " pixel " << i;
                }
            }
        }
    }
    // A median image other than the lowest frequency's, or too little scratch, is refused.
    FusionRig rig(16, 4, {120, 20});
    std::vector<int32_t> scratch(IF_Median5StreamInts(16));
    rig.in.piMedianDepth = rig.depth[rig.ids[1]].data();
    rig.in.piMedianScratch = scratch.data();
    rig.in.uiMedianScratchInts = scratch.size();
    EXPECT_EQ(rig.run(), MFF_FAIL_INVALID_INPUT);
    rig.in.piMedianDepth = rig.depth[rig.ids[0]].data();
    rig.in.uiMedianScratchInts = scratch.size() - 1;
    EXPECT_EQ(rig.run(), MFF_FAIL_INVALID_INPUT);
}

}  // namespace
}  // namespace fusion_test
