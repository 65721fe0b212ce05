// The correction sequence on a handle: table preparation from a loaded blob, the
// per-frequency corrections handed to the pipeline, the manual offset, the wrap of
// negative depths, and the helpers that run after fusion.
#include <gtest/gtest.h>

#include <algorithm>

#include "correction_fixture.h"
#include "correction_tables_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"

namespace correction_test {
namespace {

constexpr uint16_t kW = 16;
constexpr uint16_t kH = 8;

// Mm per depth LSB of a frequency: (150000.0071246177 / f) / 30000.
float unitOf(float fMHz) { return static_cast<float>(150000.0071246177 / fMHz) / 30000.0f; }

// A dual-frequency handle (100 and 80 MHz in slots 0 and 1) whose blob stores the
// frequencies the other way round (80, 100), with the per-frame values the
// pre-processing would set: units, calibration slots, pixel mode and map.
struct SequenceFixture : ::testing::Test {
    FixedParas fp{CORR_USECASE_ID_DF, 4, kW, kH};
    cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {80, 100}, kW, kH);
    std::unique_ptr<Handle> h;

    void open() {
        fp.setBlob(cal::writeCalibrationBlob(d).bytes);
        h = std::make_unique<Handle>(&fp.p);
        ASSERT_EQ(h->uiSucc, 0u);
        GLB_FIX_VARS& fix = h->fix();
        fix.fThisUnitOfDepthMM[0] = unitOf(100);
        fix.fThisUnitOfDepthMM[1] = unitOf(80);
        fix.fUnitOfOutDepth = 1.0f;
        fix.ucEBD2CaliFreqID[0] = 0;
        fix.ucEBD2CaliFreqID[1] = 1;
        fix.ucFusionBaseFreqID = 0;
        fix.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        *h->glb().pstThis2CalicCoorMap = identityMap(kW, kH);
        CRR_PushCaliCorrPixelMode(h->glb());
    }

    CRR_TABLE_PREP prepare(BBOOL changed) {
        CRR_TABLE_PREP r;
        CRR_PrepareCorrectionTables(h->glb(), changed, &r);
        return r;
    }

    CRR_FREQ_CORR corrections(int f, uint32_t* abnormal = nullptr) {
        CRR_FREQ_CORR c;
        uint32_t succ = 0, ab = 0;
        EXPECT_TRUE(CRR_GetFreqCorrections(h->glb(), f, &c, &succ, abnormal ? abnormal : &ab));
        EXPECT_EQ(succ, 0u);
        return c;
    }
};

TEST_F(SequenceFixture, EveryTableOfAFullBlobBuildsAndIsHandedToThePipeline) {
    open();
    const CRR_TABLE_PREP r = prepare(1);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(r.uiFlagWIG[f], 0u) << f;
        EXPECT_EQ(r.uiFlagOFS[f], 0u) << f;
        EXPECT_EQ(r.uiFlagFPPN[f], 0u) << f;
        EXPECT_EQ(r.uiFlagT[f], 0u) << f;
    }
    EXPECT_EQ(CRR_TablePrepAbnormalFlags(h->glb(), r, true, 0, nullptr), 0u);
    GLB_BUFFERS& g = h->glb();
    for (int f = 0; f < 2; ++f) {
        const CRR_FREQ_CORR c = corrections(f);
        EXPECT_EQ(c.piWigLUT, g.pGlbBuffer_WIG->piLUTErrLSB[f].data());
        EXPECT_EQ(c.iWigLUTLen, WIG_LUT_LEN);
        EXPECT_EQ(c.piFPPNImage, g.pGlbBuffer_FPPN->piErrImageLSB32I[f].data());
        EXPECT_EQ(c.piWigCorrErrImage, f == 0 ? g.pGlbBuffer_WIG->piWigCorrErrImageLSB[f].data() : nullptr)
            << "wiggling error kept for the base frequency only";
        EXPECT_EQ(c.piBaseFreqRawDepth != nullptr, f == 0) << "raw depth kept for the base frequency only";
    }
    // The offset of slot 0 (calibration frequency 100 MHz: global 2.5 mm, 9 blocks) is folded
    // into the fixed-pattern image: folding it no more changes the image by exactly the
    // offset table.
    const std::vector<int32_t> withOffset = g.pGlbBuffer_FPPN->piErrImageLSB32I[0];
    const std::vector<int32_t> offset = g.pGlbBuffer_OFS->piOffsetErrLSB[0];
    g.pGlbBuffer_OFS->pstGlbVars->bEnableCombineCorrectOfsFppn = 0;
    CRR_RefreshTablesAfterSwitchChange(g);
    for (int i = 0; i < kW * kH; ++i) {
        EXPECT_EQ(withOffset[i] - g.pGlbBuffer_FPPN->piErrImageLSB32I[0][i], offset[i % kW]) << i;
    }
    EXPECT_NE(offset[0], 0);
}

TEST_F(SequenceFixture, TablesAreRebuiltOnlyWhenTheWorkStatusChanges) {
    open();
    prepare(1);
    GLB_BUFFERS& g = h->glb();
    const auto counts = [&] {
        return std::vector<uint32_t>{g.pGlbBuffer_WIG->pstGlbVars->uiTableBuildCnt[0],
                                     g.pGlbBuffer_OFS->pstGlbVars->uiTableBuildCnt[0],
                                     g.pGlbBuffer_FPPN->pstGlbVars->uiTableBuildCnt[0]};
    };
    // Init built every table once already (the frame parameters are fixed at init); the
    // fixture's pixel mode and map then count as a change.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2}));
    prepare(0);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2}));
    prepare(1);  // the wiggling table does not depend on the work status
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 3, 3}));
    zetcorrSetDynamicConfig(h->h, nullptr, &h->uiSucc, &h->uiAbnormal, 0);  // same switches
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 3, 3}));
}

// A missing or invalid optional record leaves the handle usable with that correction off
// and its abnormal bit set.
TEST_F(SequenceFixture, MissingRecordTurnsOnlyItsCorrectionOffAndIsReported) {
    d.wiggling[1].reset();     // 100 MHz, working slot 0
    d.temperature[0].reset();  // 80 MHz, working slot 1
    open();
    const CRR_TABLE_PREP r = prepare(1);
    EXPECT_NE(r.uiFlagWIG[0], 0u);
    EXPECT_EQ(r.uiFlagWIG[1], 0u);
    EXPECT_EQ(r.uiFlagT[0], 0u);
    EXPECT_NE(r.uiFlagT[1], 0u);
    EXPECT_EQ(CRR_TablePrepAbnormalFlags(h->glb(), r, true, 0, nullptr),
              static_cast<uint32_t>(CORR_INIT_ABNORMAL_CORRECT_WIG_FAIL | CORR_INIT_ABNORMAL_CORRECT_T_FAIL));
    EXPECT_EQ(CRR_TablePrepAbnormalFlags(h->glb(), r, false, 0, nullptr),
              static_cast<uint32_t>(CORR_ARITH_ABNORMAL_CORRECT_WIG_FAIL | CORR_ARITH_ABNORMAL_CORRECT_T_FAIL));
    const CRR_FREQ_CORR c = corrections(0);
    EXPECT_EQ(c.iWigLUTLen, CORR_ZERO_WIG_LUT_LEN) << "the zero table replaces the missing one";
    EXPECT_EQ(c.iWigLUTStartMM, 0);
    uint32_t succ = 0, abnormal = 0;
    zetcorrSetDynamicConfig(h->h, nullptr, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
}

TEST_F(SequenceFixture, DisabledModulesHandTheZeroTablesAndNoOffsets) {
    open();
    prepare(1);
    CORR_DYNPARA dyn = MAINC_DefaultDynParas();
    dyn.ucEnableCorrWig = 0;
    dyn.ucEnableCorrFPPN = 0;
    dyn.ucEnableCorrOFS = 0;
    dyn.ucEnableCorrT = 0;
    uint32_t succ = 0, abnormal = 0;
    zetcorrSetDynamicConfig(h->h, &dyn, &succ, &abnormal, 0);
    const CRR_FREQ_CORR c = corrections(0);
    EXPECT_EQ(c.piWigLUT, h->glb().pstGlbDynBuffers->piZeroWigLUT.data());
    EXPECT_EQ(c.piFPPNImage, h->glb().pstGlbDynBuffers->piZeroImg.data());
    EXPECT_EQ(c.piWigCorrErrImage, nullptr);
    EXPECT_EQ(c.iTempOffsetLSB, 0);
    EXPECT_EQ(c.iManualOffsetLSB, 0);
}

TEST_F(SequenceFixture, TemperatureDriftFollowsTheFrameTemperatures) {
    open();
    prepare(1);
    // Calibration frequency 1 (100 MHz): sensor type 1, driver type 1, order 1, p = 1.0,
    // 1.1, 1.2 ..., calibrated at 36 and 41.5 degrees C; the header's 0.25 mm per unit.
    GLB_FIX_VARS& fix = h->fix();
    int last = -1000000;
    for (float t = 20.0f; t <= 80.0f; t += 5.0f) {  // a warm-up curve
        fix.fTSensorDEG[0] = t;
        fix.fTDriverDEG[0] = t + 5.5f;
        const CRR_FREQ_CORR c = corrections(0);
        const float drift = (1.1f * t + 1.2f * (t + 5.5f)) - (1.1f * 36.0f + 1.2f * 41.5f);
        EXPECT_NEAR(c.iTempOffsetLSB, drift * 0.25f / unitOf(100), 1.0) << t;
        EXPECT_GT(c.iTempOffsetLSB, last);
        last = c.iTempOffsetLSB;
    }
}

// The manual offset of calibration slot c is converted with the unit of the frequency it
// applies to, not with the unit of frequency slot c.
TEST_F(SequenceFixture, ManualOffsetUsesTheUnitOfTheFrequencyItAppliesTo) {
    open();
    prepare(1);
    GLB_FIX_VARS& fix = h->fix();
    // This frame delivers the frequencies swapped: slot 0 is 80 MHz (calibration slot 1),
    // slot 1 is 100 MHz (calibration slot 0).
    fix.fThisUnitOfDepthMM[0] = unitOf(80);
    fix.fThisUnitOfDepthMM[1] = unitOf(100);
    fix.ucEBD2CaliFreqID[0] = 1;
    fix.ucEBD2CaliFreqID[1] = 0;
    CORR_DYNPARA dyn = MAINC_DefaultDynParas();
    dyn.ucEnableCorrOffset = 1;
    dyn.sOffsetCorretion[0] = 10;
    uint32_t succ = 0, abnormal = 0;
    zetcorrSetDynamicConfig(h->h, &dyn, &succ, &abnormal, 0);
    EXPECT_EQ(corrections(0).iManualOffsetLSB, 0);
    EXPECT_EQ(corrections(1).iManualOffsetLSB, static_cast<int32_t>(10 / unitOf(100) + 0.5f));
    EXPECT_NE(static_cast<int32_t>(10 / unitOf(100) + 0.5f), static_cast<int32_t>(10 / unitOf(80) + 0.5f));
    dyn.sOffsetCorretion[0] = -20;
    fix.fThisUnitOfDepthMM[1] = 0.05f;
    zetcorrSetDynamicConfig(h->h, &dyn, &succ, &abnormal, 0);
    EXPECT_EQ(corrections(1).iManualOffsetLSB, -399);  // trunc(-400 + 0.5)
}

TEST(CorrectedDepth, NegativeDepthsWrapUpByWholePeriodsAndCountThemInTheFlag) {
    struct Case {
        int32_t in, out;
        uint8_t flag;
    };
    const Case cases[] = {{-35, 29965, 8}, {-30005, 29995, 16}, {-60005, 29995, 24}, {0, 0, 0}, {31000, 31000, 0}};
    for (const Case& c : cases) {
        int32_t v = c.in;
        uint8_t flag = 0x01;
        CRR_LimitDepthValue_32I(&v, 1, &flag);
        EXPECT_EQ(v, c.out) << c.in;
        EXPECT_EQ(flag, c.flag | 0x01) << c.in;
    }
}

TEST(CorrectedDepth, RawDepthLosesEveryCorrection) {
    std::vector<int32_t> lut(WIG_LUT_LEN, 0);
    lut[100 - WIG_LUT_START_MM] = 7;  // 100 mm
    std::vector<int32_t> fppn = {20, 3};
    std::vector<int32_t> wigErr(2, -1), raw(2, -1);
    CRR_FREQ_CORR c{lut.data(), WIG_LUT_START_MM, WIG_LUT_LEN, wigErr.data(), raw.data(), fppn.data(), 0, 0, 0.05f};
    uint8_t flag = 0;
    EXPECT_EQ(CRR_CorrectRawDepthLSB(10, 0, c, flag), 29990);  // 10 - 20 wraps
    EXPECT_EQ(flag, 8);
    c.iTempOffsetLSB = 5;
    c.iManualOffsetLSB = -2;
    flag = 0;
    EXPECT_EQ(CRR_CorrectRawDepthLSB(2000, 1, c, flag), 2000 - 7 - 3 - 5 + 2);  // 2000 LSB = 100 mm
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(wigErr[1], 7);
    EXPECT_EQ(raw[1], 2000);
}

TEST(AfterFusion, ConversionAndBackgroundSubtraction) {
    const int32_t depth[3] = {65535, 65536 + 5, 70};
    uint16_t out[3] = {};
    CRR_ConvertFusionDepth_INT2US(out, depth, 3);
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 70);
    CRR_ConvertFusionDepth_INT2US(nullptr, depth, 3);

    const uint16_t bg[3] = {100, 100, 100};
    uint16_t grayUp[3] = {150, 100, 50};
    CRR_CorrectGray_SubBg(grayUp, bg, 3, CORR_PIXEL_GRAYBG_MODE_2048UP);
    EXPECT_EQ(std::vector<uint16_t>(grayUp, grayUp + 3), (std::vector<uint16_t>{50, 0, 0}));
    uint16_t grayDown[3] = {150, 100, 50};
    CRR_CorrectGray_SubBg(grayDown, bg, 3, CORR_PIXEL_GRAYBG_MODE_2048DOWN);
    EXPECT_EQ(std::vector<uint16_t>(grayDown, grayDown + 3), (std::vector<uint16_t>{0, 0, 50}));

    // Eight at a time on several threads as one at a time (a length that leaves a tail).
    const int n = 2 * IP_LOOP_BLOCK + 13;
    std::vector<uint16_t> bgs(n), grays(n);
    for (int i = 0; i < n; ++i) {
        bgs[i] = static_cast<uint16_t>((i * 7919) % 65536);
        grays[i] = static_cast<uint16_t>((i * 104729 + 3) % 65536);
    }
    for (const CORR_PIXEL_GRAYBG_MODE eMode : {CORR_PIXEL_GRAYBG_MODE_2048UP, CORR_PIXEL_GRAYBG_MODE_2048DOWN}) {
        std::vector<uint16_t> scalar = grays, vector = grays;
        CRR_CorrectGray_SubBg(scalar.data(), bgs.data(), n, eMode, IP_LOOP_CFG{1, false});
        CRR_CorrectGray_SubBg(vector.data(), bgs.data(), n, eMode, IP_LOOP_CFG{3, true});
        EXPECT_EQ(vector, scalar) << "mode " << eMode;
        EXPECT_NE(scalar, grays);
    }
}

TEST_F(SequenceFixture, SecondWigglingRunsOnlyAfterSuccessfulFusion) {
    open();
    prepare(1);
    GLB_BUFFERS& g = h->glb();
    std::vector<int32_t> depth(kW * kH, 1000), expand(kW * kH, 1);
    std::fill(g.pGlbBuffer_WIG->piWigCorrErrImageLSB[0].begin(), g.pGlbBuffer_WIG->piWigCorrErrImageLSB[0].end(),
              100000);
    CRR_CorrectDepthAfterFusion_SecWig(g, depth.data(), 0, 0, expand.data());
    EXPECT_EQ(depth[0], 1000) << "fusion failed";
    CRR_CorrectDepthAfterFusion_SecWig(g, depth.data(), 4, 1, expand.data());
    EXPECT_EQ(depth[0], 1000) << "no such base slot";
    g.pGlbBuffer_WIG->pstGlbVars->bEnableCorrect = 0;
    CRR_CorrectDepthAfterFusion_SecWig(g, depth.data(), 0, 1, expand.data());
    EXPECT_EQ(depth[0], 1000) << "wiggling off";
    g.pGlbBuffer_WIG->pstGlbVars->bEnableCorrect = 1;
    // Wrap count 1, raw depth 0: the table's entry at one 100 MHz range (here 25) replaces
    // the subtracted error, converted to output LSB (1 mm).
    const float unit = unitOf(100);
    std::vector<int32_t>& lut = g.pGlbBuffer_WIG->piLUTErrLSB[0];
    std::fill(lut.begin(), lut.end(), 0);
    lut[static_cast<int>(30000 * unit + 0.5) - WIG_LUT_START_MM] = 25;
    CRR_CorrectDepthAfterFusion_SecWig(g, depth.data(), 0, 1, expand.data());
    EXPECT_EQ(depth[0], 1000 + static_cast<int32_t>((100000.0 - 25) * unit + 0.5));
}

TEST(PhaseReference, CalibratedOrDefaultOrZero) {
    for (bool bWithRecord : {true, false}) {
        FixedParas fp{CORR_USECASE_ID_SF, 2, kW, kH};
        cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {100}, kW, kH);
        if (!bWithRecord) d.phaseFppn.reset();
        fp.setBlob(cal::writeCalibrationBlob(d).bytes);
        Handle h(&fp.p);
        ASSERT_EQ(h.uiSucc, 0u);
        h.fix().eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        CRR_PushCaliCorrPixelMode(h.glb());
        CRR_TABLE_PREP r;
        CRR_PrepareCorrectionTables(h.glb(), 1, &r);
        const std::vector<uint16_t>& ref = h.glb().pGlbBuffer_PhaseFPPN->usPhaseFPPN;
        ASSERT_EQ(ref.size(), size_t{kW} * kH);
        if (bWithRecord) {
            EXPECT_EQ(ref, *d.phaseFppn);
        } else {
            EXPECT_TRUE(std::all_of(ref.begin(), ref.end(), [](uint16_t v) { return v == 2048; }));
        }
        h.fix().eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
        CRR_PushCaliCorrPixelMode(h.glb());
        CRR_PrepareCorrectionTables(h.glb(), 1, &r);
        EXPECT_TRUE(std::all_of(ref.begin(), ref.end(), [](uint16_t v) { return v == 0; }));
    }
}

}  // namespace
}  // namespace correction_test
