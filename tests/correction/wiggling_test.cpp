// Wiggling tables (sampled and fitted), their bounds against hostile calibration values,
// when they are rebuilt, and the second correction of fused depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "correction_tables_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Corr.h"

namespace correction_test {
namespace {

constexpr int32_t kJ0 = 1000 - WIG_LUT_START_MM;  // table index of 1000 mm

struct WigglingFixture : ::testing::Test {
    WIG_GLB_BUFFERS block;

    void SetUp() override {
        block.pstGlbVars = std::make_unique<WIG_GLB_VARS>();
        block.pstGlbVars->stCaliLoad[0] = CaliLoadState{1, 0};
        ASSERT_TRUE(WIG_AllocateBuffers(block, 1, 4, 1));
        auto w = std::make_unique<WIG_CALI_PARAS>();
        w->ucCaliFileType = 1;
        w->fErrPrecisionMM = 0.1f;
        w->ucDistIntZoomMultiple = 1;
        w->ucErrIntZoomMultiple = 1;
        w->usLUT_StartDistMM = 1000;
        w->ucLUT_StepDistMM = 4;
        w->psLUT_ErrMM = {10, 20};
        w->usLUTLen = 2;
        block.pstCaliParas[0] = std::move(w);
    }
    WIG_CALI_PARAS& cali() { return *block.pstCaliParas[0]; }
    void setSamples(std::vector<int16_t> e) {
        cali().usLUTLen = static_cast<uint16_t>(e.size());
        cali().psLUT_ErrMM = std::move(e);
    }
    uint32_t build(float unit = 0.05f, const IP_LOOP_CFG& loop = IP_DefaultLoopCfg()) {
        WIG_INPARAS in{};
        in.pThisGlbBuffer = &block;
        in.fUnitOfDepth = unit;
        uint32_t flag = 0;
        WIG_InitOnce(in, &flag, &flag);
        if (flag == 0) WIG_PreCalculate(in, &flag, loop);
        return flag;
    }
    int32_t atMM(int mm) const { return block.piLUTErrLSB[0][mm - WIG_LUT_START_MM]; }
    bool allZero() const {
        return std::all_of(block.piLUTErrLSB[0].begin(), block.piLUTErrLSB[0].end(), [](int32_t v) { return v == 0; });
    }
};

TEST_F(WigglingFixture, SampledCurveInterpolatesThenTruncatesTheLastSample) {
    ASSERT_EQ(build(), 0u);  // k = 0.1 / 1 / 0.05 = 2
    EXPECT_EQ(block.iStep1mmLUTXStartMM[0], -20000);
    EXPECT_EQ(block.iStep1mmLUTLen[0], 40001);
    const int32_t expected[] = {20, 25, 30, 35, 40};
    for (int q = 0; q < 5; ++q) EXPECT_EQ(atMM(1000 + q), expected[q]) << q;
    EXPECT_EQ(block.pstGlbVars->bHasLUTCreated[0], 1);
}

TEST_F(WigglingFixture, InterpolatedEntriesRoundHalfAwayFromZero) {
    cali().fErrPrecisionMM = 0.05f;  // k = 1
    setSamples({-1, 1});  // entries -1, -0.5, 0, 0.5 at quarter steps
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(atMM(1000), -1);
    EXPECT_EQ(atMM(1001), -1);  // -0.5 -> -1
    EXPECT_EQ(atMM(1002), 0);
    EXPECT_EQ(atMM(1003), 1);  // 0.5 -> 1
}

// With a calibrated span of one unambiguous range (1500 mm at 0.05 mm per LSB), the table
// repeats the span beyond its end and before its start.
TEST_F(WigglingFixture, TailAndHeadRepeatTheCalibratedRangePeriodically) {
    cali().fErrPrecisionMM = 0.05f;
    cali().ucLUT_StepDistMM = 5;
    std::vector<int16_t> ramp(301);
    for (int i = 0; i < 301; ++i) ramp[i] = static_cast<int16_t>(i);
    setSamples(ramp);
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(atMM(1100), 20);
    EXPECT_EQ(atMM(2500), 300);        // last sample, truncated
    EXPECT_EQ(atMM(2600), atMM(1100)); // tail: one range earlier
    EXPECT_EQ(atMM(19999), atMM(19999 - 12 * 1500));
    EXPECT_EQ(atMM(800), atMM(2300));  // head: one range later
    EXPECT_EQ(atMM(800), 260);
    EXPECT_EQ(atMM(-20000), atMM(-20000 + 14 * 1500));
}

// Calibration values are outside input: a start far beyond the table, or a step and
// sample count that run past its end, never write outside it.
TEST_F(WigglingFixture, HostileStartStepAndLengthStayInsideTheTable) {
    cali().usLUT_StartDistMM = 65535;
    EXPECT_EQ(build(), static_cast<uint32_t>(WIG_FAIL_INVALID_CALIPARA));
    EXPECT_TRUE(allZero());
    EXPECT_EQ(block.pstGlbVars->bHasLUTCreated[0], 0);

    cali().usLUT_StartDistMM = 19000;
    cali().ucLUT_StepDistMM = 255;
    cali().fErrPrecisionMM = 0.05f;
    setSamples(std::vector<int16_t>(2000, 7));
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(atMM(20000), 7);  // filled to the very last entry
    EXPECT_EQ(atMM(0), 7);      // head repeats the filled part
}

TEST_F(WigglingFixture, ZoomedDistancesKeepTheTableInMillimetres) {
    cali().fErrPrecisionMM = 0.05f;
    cali().ucDistIntZoomMultiple = 2;
    cali().usLUT_StartDistMM = 2000;  // 1000 mm
    cali().ucLUT_StepDistMM = 10;     // 5 mm between samples
    setSamples({0, 10, 0});
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(atMM(1005), 10);  // second sample at 1005 mm
    EXPECT_EQ(atMM(1007), 6);   // between the second and the third
    EXPECT_EQ(atMM(1010), 0);   // third sample
}

TEST_F(WigglingFixture, RecordsWithoutUsableFactorsAreRefused) {
    cali().ucErrIntZoomMultiple = 0;
    EXPECT_EQ(build(), static_cast<uint32_t>(WIG_FAIL_INVALID_CALIPARA));
    cali().ucErrIntZoomMultiple = 1;
    cali().psLUT_ErrMM.clear();
    EXPECT_EQ(build(), static_cast<uint32_t>(WIG_FAIL_INVALID_CALI_LUT_ERR_POINTER));
    setSamples({1, 2});
    EXPECT_EQ(build(0.0f), 0u);  // no unit: nothing built, no bit
    EXPECT_EQ(block.pstGlbVars->bHasLUTCreated[0], 0);
    block.pstCaliParas[0].reset();
    EXPECT_EQ(build(), static_cast<uint32_t>(WIG_FAIL_INVALID_CALIPARA_POINTER));
}

TEST_F(WigglingFixture, FittedCurveIsEvaluatedInLsbAndTruncated) {
    cali().ucCaliFileType = 2;
    cali().ucFitMode = 2;
    const float p[8] = {0.001f, 5, 3, 0, 0, 0, 0, 0};
    std::copy(p, p + 8, cali().fWigFitParas);
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(atMM(0), 8);
    EXPECT_EQ(atMM(1000), static_cast<int32_t>(5 + 3 * std::cos(0.001f * 1000.0)));
    cali().fWigFitParas[1] = -5.5f;
    cali().fWigFitParas[2] = 0;
    ASSERT_EQ(build(0.06f), 0u);
    EXPECT_EQ(atMM(-3000), -5);
    cali().ucFitMode = 1;  // spline: no table
    ASSERT_EQ(build(0.07f), 0u);
    EXPECT_TRUE(allZero());
}

TEST_F(WigglingFixture, TableIsRebuiltOnlyWhenTheDepthUnitChanges) {
    for (uint8_t type : {1, 2}) {
        cali().ucCaliFileType = type;
        cali().ucFitMode = 2;
        block.pstGlbVars->bHasLUTCreated[0] = 0;
        const uint32_t before = block.pstGlbVars->uiTableBuildCnt[0];
        build(0.05f);
        build(0.05f);
        EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], before + 1) << int(type);
        build(0.04f);
        EXPECT_EQ(block.pstGlbVars->uiTableBuildCnt[0], before + 2) << int(type);
    }
}

// The fitted curve is evaluated on several threads: the table equals the one thread's.
TEST_F(WigglingFixture, FittedTableDoesNotDependOnTheThreadCount) {
    cali().ucCaliFileType = 2;
    cali().ucFitMode = 2;
    const float p[8] = {0.0050f, 3.0f, 40.0f, -25.0f, 7.0f, 11.0f, 0.001f, -2e-7f};
    std::copy(p, p + 8, cali().fWigFitParas);
    ASSERT_EQ(build(0.05f, IP_LOOP_CFG{1, true}), 0u);
    const std::vector<int32_t> one = block.piLUTErrLSB[0];
    block.pstGlbVars->bEnableInitOnce[0] = 1;
    ASSERT_EQ(build(0.05f, IP_LOOP_CFG{3, true}), 0u);
    EXPECT_EQ(block.piLUTErrLSB[0], one);
    EXPECT_NE(one.front(), one[WIG_LUT_LEN / 2]) << "a curve, not a constant";
}

TEST(WigglingLookup, IndexIsClampedToTheTable) {
    EXPECT_EQ(WIG_LutIndex(-25000, WIG_LUT_START_MM, WIG_LUT_LEN), 0);
    EXPECT_EQ(WIG_LutIndex(25000, WIG_LUT_START_MM, WIG_LUT_LEN), 40000);
    EXPECT_EQ(WIG_LutIndex(0, WIG_LUT_START_MM, WIG_LUT_LEN), 20000);
}

// ---------------------------------------------------------------------------------------
// Second correction after fusion
// ---------------------------------------------------------------------------------------

TEST(WigglingSecondCorrection, ReplacesTheWrappedErrorAndKeepsTheResultIn16Bits) {
    WIG_GLB_BUFFERS block;
    block.pstGlbVars = std::make_unique<WIG_GLB_VARS>();
    ASSERT_TRUE(WIG_AllocateBuffers(block, 2, 5, 1));
    // Fused depth in mm (unit 1), base frequency 0.05 mm per LSB: q = 0.05.
    const int32_t expand[5] = {0, 1, 1, 1, -1};
    const int32_t raw[5] = {0, 1000, 0, 0, 1000};
    const int32_t err[5] = {0, 100, 1000, -1000, 100};
    int32_t depth[5] = {777, 2000, 65530, 10, 555};
    std::copy(raw, raw + 5, block.piBaseFreqDepthLSBBeforeWigCorr.begin());
    std::copy(err, err + 5, block.piWigCorrErrImageLSB[1].begin());
    block.piLUTErrLSB[1][(31000 / 20) - WIG_LUT_START_MM] = -200;  // 1550 mm
    WIG_SecondCorrect(depth, expand, 5, 1, 0, 1, 1.0f, 0.05f, &block);
    EXPECT_EQ(depth[0], 777);    // wrap count 0: unchanged
    EXPECT_EQ(depth[1], 2015);   // + trunc((100 + 200) * 0.05 + 0.5)
    EXPECT_EQ(depth[2], 65535);  // limited to 16 bits
    EXPECT_EQ(depth[3], 0);      // never below 0 (would wrap to 65497 in 16 bits)
    EXPECT_EQ(depth[4], 555);    // negative wrap count: unchanged

    // Shared by several threads and four at a time, a frame of pixels gets what one thread
    // gives it pixel by pixel.
    const int n = 2 * IP_LOOP_BLOCK + 77;
    WIG_GLB_BUFFERS big;
    big.pstGlbVars = std::make_unique<WIG_GLB_VARS>();
    ASSERT_TRUE(WIG_AllocateBuffers(big, 2, n, 1));
    std::vector<int32_t> bigExpand(n), bigDepth(n);
    for (int i = 0; i < n; ++i) {
        bigExpand[i] = i % 4 - 1;
        big.piBaseFreqDepthLSBBeforeWigCorr[i] = (i * 37) % 30000;
        big.piWigCorrErrImageLSB[1][i] = (i * 13) % 400 - 200;
        bigDepth[i] = (i * 7) % 65536;
    }
    for (size_t k = 0; k < big.piLUTErrLSB[1].size(); ++k) big.piLUTErrLSB[1][k] = static_cast<int32_t>(k % 500) - 250;
    // Extremes a broken table or image could hold: the vector steps must saturate (or leave
    // the step to the scalar routine) exactly as the scalar routine does.
    for (int i = 0; i < n; i += 97) {
        big.piWigCorrErrImageLSB[1][i] = i % 2 ? INT32_MAX : INT32_MIN;
        big.piBaseFreqDepthLSBBeforeWigCorr[i + 1] = i % 3 ? INT32_MAX : -30000;
        bigDepth[i + 2] = i % 5 ? INT32_MAX : INT32_MIN;
    }
    // Output units of 1 and 0.0001 mm: correction factors 0.05 and 500.
    for (const float fOutUnit : {1.0f, 0.0001f}) {
        std::vector<int32_t> one = bigDepth, three = bigDepth;
        WIG_SecondCorrect(one.data(), bigExpand.data(), n, 1, 0, 1, fOutUnit, 0.05f, &big, IP_LOOP_CFG{1, false});
        WIG_SecondCorrect(three.data(), bigExpand.data(), n, 1, 0, 1, fOutUnit, 0.05f, &big, IP_LOOP_CFG{3, true});
        EXPECT_EQ(one, three) << "output unit " << fOutUnit;
        EXPECT_NE(one, bigDepth);
    }

    int32_t untouched[5] = {1, 2, 3, 4, 5};
    WIG_SecondCorrect(untouched, expand, 5, 1, 0, 1, 0.0f, 0.05f, &block);  // no output unit
    WIG_SecondCorrect(untouched, expand, 6, 1, 0, 1, 1.0f, 0.05f, &block);  // more pixels than the images
    WIG_SecondCorrect(untouched, nullptr, 5, 1, 0, 1, 1.0f, 0.05f, &block);
    EXPECT_EQ(untouched[3], 4);
}

}  // namespace
}  // namespace correction_test
