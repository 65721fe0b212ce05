// Auto exposure on hand-built images: the block layout (its region, the read-out steps and
// the layout's capacity), the limit and the moving mean, the phase and gray proposals, and
// the frame run's choice of the measured frequency and its integration time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "correction_fixture.h"
#include "vga_run.h"
#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposureRun_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"

namespace correction_test {
namespace {

GLB_WORK_SENSOR_STATUS readOut(int iStep, CORR_PIXEL_BINNING_MODE eBinning = CORR_PIXEL_BINNING_OFF) {
    GLB_WORK_SENSOR_STATUS s{};
    s.ucPixelLowResoStepX = static_cast<uint8_t>(iStep);
    s.ucPixelLowResoStepY = static_cast<uint8_t>(iStep);
    s.ePixelBinningMode = eBinning;
    return s;
}

TEST(AutoExposureLayout, BlocksOfFortySensorPixelsCentredInTheRegion) {
    struct Case {
        const char* what;
        int w, h;
        RECT16S roi;
        GLB_WORK_SENSOR_STATUS status;
        int bw, bh, nx, ny, x0, y0;
        uint32_t abnormal;
    } cases[] = {
        {"full VGA", 640, 480, {0, 0, 639, 479}, readOut(1), 40, 40, 16, 12, 0, 0, 0},
        {"2 x 2 binned", 320, 240, {0, 0, 319, 239}, readOut(1, CORR_PIXEL_BINNING_2x2), 20, 20, 16, 12, 0, 0, 0},
        {"centre region", 640, 480, {160, 120, 480, 360}, readOut(1), 40, 40, 8, 6, 160, 120, 0},
        {"reversed corners", 640, 480, {480, 360, 160, 120}, readOut(1), 40, 40, 8, 6, 160, 120, 0},
        {"flat region", 640, 480, {100, 10, 100, 400}, readOut(1), 40, 40, 16, 12, 0, 0, AE_ABNORMAL_INVALID_ROI_INSIZE},
        {"odd remainder", 100, 90, {0, 0, 99, 89}, readOut(1), 40, 40, 2, 2, 10, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AE_GLBVAR v;
        v.rsAERoiRect = c.roi;
        uint32_t abnormal = 0;
        ASSERT_EQ(AE_SetBlock(v, c.w, c.h, c.status, &abnormal), 0u);
        EXPECT_EQ(v.iBlockWidth, c.bw);
        EXPECT_EQ(v.iBlockHeight, c.bh);
        EXPECT_EQ(v.iBlockNumX, c.nx);
        EXPECT_EQ(v.iBlockNumY, c.ny);
        EXPECT_EQ(v.iBlockStartX, c.x0);
        EXPECT_EQ(v.iBlockStartY, c.y0);
        EXPECT_EQ(abnormal, c.abnormal);
        EXPECT_EQ(v.bHasSetBlock, 1);
        EXPECT_EQ(v.bEnableInitOnce, 0);
    }
}

TEST(AutoExposureLayout, EveryReadOutStepFitsTheBlockArraysAndAZeroStepIsRefused) {
    for (int step = 1; step <= 32; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // The output of a full-sensor window read with this step.
        const int w = (640 + step - 1) / step;
        const int h = (480 + step - 1) / step;
        AE_GLBVAR v;
        v.rsAERoiRect = RECT16S{0, 0, 639, 479};
        uint32_t abnormal = 0;
        ASSERT_EQ(AE_SetBlock(v, w, h, readOut(step), &abnormal), 0u);
        EXPECT_LE(v.iBlockNumX * v.iBlockNumY, AE_MAX_BLOCKS);
        EXPECT_LE(v.iBlockStartX + v.iBlockNumX * v.iBlockWidth, w);
        EXPECT_LE(v.iBlockStartY + v.iBlockNumY * v.iBlockHeight, h);
    }
    AE_GLBVAR v;
    v.rsAERoiRect = RECT16S{0, 0, 639, 479};
    uint32_t abnormal = 0;
    EXPECT_EQ(AE_SetBlock(v, 640, 480, readOut(0), &abnormal), uint32_t{AE_FAIL_INVALID_BLOCK_NUM});
    EXPECT_EQ(v.bHasSetBlock, 0);
}

TEST(AutoExposureLimits, LimitAndMovingMean) {
    EXPECT_EQ(AE_LimitIntTime(2000, false), 2000);
    EXPECT_EQ(AE_LimitIntTime(3500, false), 2000);
    EXPECT_EQ(AE_LimitIntTime(1024, false), 1000);
    EXPECT_EQ(AE_LimitIntTime(1025, false), 1050);
    EXPECT_EQ(AE_LimitIntTime(222, true), 222) << "the short-time form keeps the step";
    EXPECT_EQ(AE_LimitIntTime(20, true), 50);

    AE_INTFILTER f;
    EXPECT_EQ(AE_FilterIntTime(f, 1000), 1000);
    EXPECT_EQ(AE_FilterIntTime(f, 500), 750);
    for (uint16_t t : {600, 700, 800}) AE_FilterIntTime(f, t);
    EXPECT_EQ(AE_FilterIntTime(f, 900), (500 + 600 + 700 + 800 + 900) / 5) << "the oldest of six drops out";
    EXPECT_EQ(AE_FilterIntTime(f, 50), 50);
    EXPECT_EQ(f.iFilterTotalFrms, 0) << "a value of 50 us or less resets the filter";
    EXPECT_EQ(AE_FilterIntTime(f, 300), 300);
}

// A 80 x 80 output (2 x 2 blocks), phases at mid-scale unless changed, uniform amplitude.
struct PhaseFrame {
    static constexpr int kW = 80;
    static constexpr int kH = 80;
    std::unique_ptr<AE_GLB_BUFFERS> ae = AE_AllocateFixBuffers(kW, kH);
    std::vector<uint16_t> phases[4];
    std::vector<uint16_t> amp = std::vector<uint16_t>(kW * kH, 100);
    AE_INPARAS_PHASE in{};

    PhaseFrame() {
        ae->pstGlbVars->bEnableCorrect = 1;
        ae->pstGlbVars->rsAERoiRect = RECT16S{0, 0, kW - 1, kH - 1};
        for (int k = 0; k < 4; ++k) {
            phases[k].assign(kW * kH, 2048);
            in.pusPhases[k] = phases[k].data();
        }
        in.pThisGlbBuffer = ae.get();
        in.ucPhaseNum = 4;
        in.pusAmp = amp.data();
        in.usWidth = kW;
        in.usHeight = kH;
        in.stSensorStatus = readOut(1);
        in.usCurrExposureTimeUS_Phase = 1000;
    }

    // The proposal, or 0 without one.
    uint16_t propose(uint32_t* puiFlag = nullptr) {
        BBOOL update = 7;
        uint16_t next = 0;
        const uint32_t flag = AE_AutoExposureTimeOfPhase(&in, &update, &next);
        if (puiFlag != nullptr) *puiFlag = flag;
        if (flag == 0) {
            EXPECT_EQ(update == 1, next != in.usCurrExposureTimeUS_Phase);
        }
        return update == 1 ? next : 0;
    }
};

TEST(AutoExposurePhase, ProposalsFollowTheBrightestBlock) {
    {
        PhaseFrame f;  // largest block amplitude 100, target 200: twice the time
        EXPECT_EQ(f.propose(), 2000);
    }
    {
        PhaseFrame f;  // one block brighter: it decides
        for (int y = 40; y < 80; ++y) std::fill_n(f.amp.begin() + y * 80 + 40, 40, 400);
        EXPECT_EQ(f.propose(), 500);
    }
    {
        PhaseFrame f;  // 100 us: the short-time form keeps 222 off the 50 us steps
        f.in.usCurrExposureTimeUS_Phase = 100;
        std::fill(f.amp.begin(), f.amp.end(), 90);
        EXPECT_EQ(f.propose(), 222);
    }
    {
        PhaseFrame f;  // 1020 us is limited to 1000: within 20 us, no proposal
        std::fill(f.amp.begin(), f.amp.end(), 196);
        EXPECT_EQ(f.propose(), 0);
    }
    {
        PhaseFrame f;  // saturated pixels are left out of the amplitude mean
        for (int i = 0; i < 40; ++i) f.amp[i] = 4000;
        std::vector<FLAG_PIXEL> flags(80 * 80);
        for (int i = 0; i < 40; ++i) flags[i].stBits.ucIsSaturation = 1;
        f.in.pstFlag = flags.data();
        EXPECT_EQ(f.propose(), 2000);
    }
}

TEST(AutoExposurePhase, OverExposedBlockShrinksTheTime) {
    PhaseFrame f;
    // 2 % of one block's phase mean far from mid-scale: the block with the largest
    // spread is over-exposed, so the time shrinks to 60 %.
    for (int i = 0; i < 32; ++i) {
        for (int k = 0; k < 4; ++k) f.phases[k][(i / 8) * 80 + i % 8] = 3000;
    }
    EXPECT_EQ(f.propose(), 600);
    // Threshold halved in the 16-phase pixel mode: a smaller excursion counts.
    PhaseFrame g;
    g.in.stSensorStatus.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_16;
    for (int i = 0; i < 32; ++i) {
        for (int k = 0; k < 4; ++k) g.phases[k][(i / 8) * 80 + i % 8] = 2048 + 200;
    }
    EXPECT_EQ(g.propose(), 600);
}

TEST(AutoExposurePhase, TwoPhaseFrequenciesUseTheirTwoImagesAndMissingInputsGiveNone) {
    PhaseFrame f;
    f.in.ucPhaseNum = 2;
    f.in.pusPhases[2] = f.in.pusPhases[3] = nullptr;
    EXPECT_EQ(f.propose(), 2000);

    struct Case {
        const char* what;
        uint32_t flag;
    } cases[] = {{"phase", AE_FAIL_INVALID_IN_PHASE_IMG},
                 {"amplitude", AE_FAIL_INVALID_IN_AMP_IMG},
                 {"size", AE_FAIL_INVALID_INSIZE},
                 {"zero step", AE_FAIL_INVALID_BLOCK_NUM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseFrame g;
        const std::string what = c.what;
        if (what == "phase") g.in.pusPhases[3] = nullptr;
        if (what == "amplitude") g.in.pusAmp = nullptr;
        if (what == "size") g.in.usWidth = 641;
        if (what == "zero step") g.in.stSensorStatus.ucPixelLowResoStepX = 0;
        uint32_t flag = 0;
        EXPECT_EQ(g.propose(&flag), 0);
        EXPECT_EQ(flag, c.flag);
    }
    PhaseFrame off;
    off.ae->pstGlbVars->bEnableCorrect = 0;
    EXPECT_EQ(off.propose(), 0);
}

TEST(AutoExposureGray, MarksHighContrastPixelsAndAimsAtItsLevel) {
    constexpr int kW = 80, kH = 80;
    auto ae = AE_AllocateFixBuffers(kW, kH);
    ae->pstGlbVars->bEnableCorrect = 1;
    ae->pstGlbVars->usContrastThres = 2;
    ae->pstGlbVars->rsAERoiRect = RECT16S{0, 0, kW - 1, kH - 1};
    std::vector<uint16_t> gray(kW * kH, 2248);  // 200 above the 2048 zero level
    std::vector<uint16_t> amp(kW * kH, 150);
    gray[0] = 2048 + 1000;  // 1000 > 2 x 150: left out
    std::vector<FLAG_PIXEL> flags(kW * kH);
    flags[1].stBits.ucIsSaturation = 1;  // stale mark: cleared
    flags[1].stBits.ucIsMask = 1;        // other bits stay
    AE_INPARAS_GRAY in{ae.get(), gray.data(), amp.data(), flags.data(), kW, kH, readOut(1),
                       CORR_PIXEL_GRAYBG_MODE_2048UP, 500};
    BBOOL update = 0;
    uint16_t next = 0;
    ASSERT_EQ(AE_AutoExposureTimeOfGray(&in, &update, &next), 0u);
    EXPECT_EQ(flags[0].stBits.ucIsSaturation, 1);
    EXPECT_EQ(flags[1].stBits.ucIsSaturation, 0);
    EXPECT_EQ(flags[1].stBits.ucIsMask, 1);
    EXPECT_EQ(update, 1);
    EXPECT_EQ(next, 1000) << "level 200 below the target 400 at 500 us";

    in.pusAmp = nullptr;
    EXPECT_EQ(AE_AutoExposureTimeOfGray(&in, &update, &next), uint32_t{AE_FAIL_INVALID_IN_AMP_IMG});
    EXPECT_EQ(update, 0);
}

// The frame run measures the highest frequency with its own phase images and time.
TEST(AutoExposureRun, MeasuresTheHighestFrequencyWithItsOwnTime) {
    FixedParas fp(CORR_USECASE_ID_DF, 4, 80, 80);
    Handle h(&fp.p);
    ASSERT_EQ(h.uiSucc, 0u);
    GLB_FIX_VARS& fix = h.fix();
    CORR_DYNPARA dyn = MAINC_DefaultDynParas();
    dyn.ucEnableAE = 1;
    dyn.usAERoiXMax = 79;
    dyn.usAERoiYMax = 79;
    AE_SetDynParas(*h.glb().pGlbBuffer_AE, dyn);
    // Slot 0 at 20 MHz and 300 us, slot 1 at 120 MHz and 1000 us; the 20 MHz phases are
    // far off mid-scale (they would count as over-exposed).
    fix.ucModFreqsNum = 2;
    fix.fModFreqsMHZ[0] = 20.0f;
    fix.fModFreqsMHZ[1] = 120.0f;
    fix.usPhIntTimeUS[0] = 300;
    fix.usPhIntTimeUS[1] = 1000;
    std::vector<uint16_t> low(80 * 80, 3500), high(80 * 80, 2048), amp(80 * 80, 100), depth(80 * 80, 1);
    for (int k = 0; k < 4; ++k) {
        fix.pusInImgs[fix.cIn1stPhaseId[0] + k] = low.data();
        fix.pusInImgs[fix.cIn1stPhaseId[1] + k] = high.data();
    }
    CORR_OUTDATAS out{};
    out.usAEIntTimeUS[4] = 777;
    MAINC_RunAEOfDepthAmp(h.glb(), depth.data(), amp.data(), nullptr, out);
    EXPECT_EQ(out.ucSetAEIntTimeFlag, 1);
    EXPECT_EQ(out.usAEIntTimeUS[0], 2000);
    EXPECT_EQ(out.usAEIntTimeUS[1], 2000);
    EXPECT_EQ(out.usAEIntTimeUS[4], 777) << "entries without a proposal keep the caller's value";

    // Switched off: nothing is touched.
    dyn.ucEnableAE = 0;
    AE_SetDynParas(*h.glb().pGlbBuffer_AE, dyn);
    CORR_OUTDATAS untouched{};
    untouched.usAEIntTimeUS[0] = 123;
    MAINC_RunAEOfDepthAmp(h.glb(), depth.data(), amp.data(), nullptr, untouched);
    EXPECT_EQ(untouched.ucSetAEIntTimeFlag, 0);
    EXPECT_EQ(untouched.usAEIntTimeUS[0], 123);
}


// Whole 640 x 480 frames whose embedded data names every read-out step from 1 to 32 and 0,
// with every image correction and auto exposure on: the layout stays within its arrays and
// the image; a sanitizer build checks every access of the run.
TEST(AutoExposureRun, EveryReadOutStepAndAZeroStepRunWholeFrames) {
    constexpr int kW = 640, kH = 480;
    VgaRun run(CORR_USECASE_ID_SF_GRAY, kW, kH, {120.0f}, true, false);
    ASSERT_NE(run.handle->h, nullptr);
    CORR_DYNPARA dyn = MAINC_DefaultDynParas();
    dyn.ucEnableAE = 1;
    dyn.ucEnableCorrLUMA = 1;
    dyn.ucEnableCorrMask = 1;
    run.setDynamic(dyn);
    VgaFrame frame(run.images, kW, kH);
    for (int k = 0; k < 4; ++k) {
        uint16_t* img = frame.image(k);
        for (int p = 0; p < kW * kH; ++p) img[p] = phaseSample(3000 + p % 7000, 150 + p % 300, k);
    }
    frame.fill(4, 2400);
    OutImages out(kW * kH);
    for (int step = 0; step <= 32; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        EbdFields ebd;
        ebd.xStep = ebd.yStep = static_cast<uint8_t>(step);
        ebd.frameCount = static_cast<uint16_t>(step);
        for (int k = 0; k < run.images; ++k) frame.setEbd(k, encodeEbd(ebd));
        run.run(frame, out);
        EXPECT_EQ(run.succ, 0u);
        const AE_GLBVAR& v = *run.handle->glb().pGlbBuffer_AE->pstGlbVars;
        ASSERT_EQ(v.bHasSetBlock, 1);
        EXPECT_LE(v.iBlockNumX * v.iBlockNumY, AE_MAX_BLOCKS);
        EXPECT_LE(v.iBlockStartX + v.iBlockNumX * v.iBlockWidth, kW);
        EXPECT_LE(v.iBlockStartY + v.iBlockNumY * v.iBlockHeight, kH);
    }
}

}  // namespace
}  // namespace correction_test
