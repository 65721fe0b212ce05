// zetcorrRunCorrection end to end on hand-built frames: single-frequency depth, amplitude
// and gray for every mirror mode, the gray and background modes, the embedded values a
// frame leaves in the handle, and what a failing frame leaves in reused outputs.
#include <cmath>

#include "vc_TofCorrPostprocCode/Calculate/zeaModFreqs_Corr.h"
#include "vga_run.h"

namespace correction_test {
namespace {

constexpr int kW = 42;  // no multiple of the vector lengths
constexpr int kH = 6;
constexpr int kN = kW * kH;

double truthDepthUnits(int p) { return std::fmod(p * 733.37 + 11.0, 30000.0); }
double truthAmplitude(int p) { return 300.0 + (p * 37) % 400; }
uint16_t truthGray(int p) { return static_cast<uint16_t>(1900 + 3 * p); }

// Use case 6: four phases then the gray image, all with their embedded lines.
VgaFrame singleFrequencyFrame(const EbdFields& ebd) {
    VgaFrame frame(5, kW, kH);
    for (int k = 0; k < 4; ++k) {
        for (int p = 0; p < kN; ++p) frame.image(k)[p] = phaseSample(truthDepthUnits(p), truthAmplitude(p), k);
        frame.setEbd(k, encodeEbd(ebd));
    }
    for (int p = 0; p < kN; ++p) frame.image(4)[p] = truthGray(p);
    frame.setEbd(4, encodeEbd(ebd));
    return frame;
}

// Phases carry one unit of rounding each, so D31 and D42 are off by at most 1 from 2a cos
// and 2a sin: the angle by at most asin(sqrt(2) / 2a); the table adds 1.67 units.
double depthTolerance(double amplitude) { return std::asin(std::sqrt(2.0) / (2 * amplitude)) * 30000 / (2 * M_PI) + 1.7; }

TEST(FrameRun, SingleFrequencyDepthAmplitudeAndGrayInEveryMirrorMode) {
    for (uint8_t mirror = 0; mirror < 4; ++mirror) {
        SCOPED_TRACE(testing::Message() << "mirror " << int(mirror));
        VgaRun run(CORR_USECASE_ID_SF_GRAY, kW, kH, {120.0f});
        ASSERT_NE(run.handle->h, nullptr);
        EbdFields ebd;
        ebd.mirror = mirror;
        VgaFrame frame = singleFrequencyFrame(ebd);
        OutImages out(kN);
        run.run(frame, out);
        ASSERT_EQ(run.succ, 0u);
        EXPECT_EQ(run.abnormal, 0u);
        const float unit = CD_UnitOfDepthMM(120.0f);
        EXPECT_FLOAT_EQ(out.d.stInfo.stDepthInfo.fUnitOfDepth, unit);
        EXPECT_FLOAT_EQ(out.d.stInfo.stDepthInfo.fModFreqMHZ[0], 120.0f);
        EXPECT_EQ(out.d.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYR);
        // Every output is in the sensor's orientation again, so pixel p is phase pixel p.
        for (int p = 0; p < kN; ++p) {
            double err = std::fabs(out.depth[p] - truthDepthUnits(p));
            err = std::min(err, 30000.0 - err);
            ASSERT_LE(err, depthTolerance(truthAmplitude(p))) << "pixel " << p;
            ASSERT_LE(std::fabs(out.amp[p] - truthAmplitude(p)), 1.0) << "pixel " << p;
            ASSERT_EQ(out.gray[p], std::max(truthGray(p) - 2048, 0)) << "pixel " << p;
            ASSERT_EQ(out.flag[p], 0) << "pixel " << p;
        }
        // In millimetres: the radial distance modulo the unambiguous range of 120 MHz.
        const double rangeMM = 150000.0071246177 / 120.0;
        EXPECT_NEAR(out.depth[5] * unit, std::fmod(truthDepthUnits(5) / 30000.0 * rangeMM, rangeMM), 0.1);
    }
}

TEST(FrameRun, EmbeddedValuesOfTheFrameReachTheHandle) {
    // Use case 16: F1 (120 MHz), F2 (20 MHz), gray.
    VgaRun run(CORR_USECASE_ID_DF_GRAY, kW, kH, {120.0f, 20.0f});
    ASSERT_NE(run.handle->h, nullptr);
    VgaFrame frame(9, kW, kH);
    EbdFields ebd;
    ebd.intTimeUs = 1000;
    ebd.tSensorDeg = 45.5f;
    ebd.xStart = 0;
    ebd.frameCount = 4242;
    for (int k = 0; k < 9; ++k) {
        ebd.modFreqMHz = k < 4 ? 120.0f : 20.0f;
        ebd.intTimeUs = k == 8 ? 500 : 1000;
        frame.setEbd(k, encodeEbd(ebd));
    }
    OutImages out(kN);
    run.run(frame, out);
    const GLB_FIX_VARS& fix = run.fix();
    EXPECT_EQ(fix.iMaxFreqFromEBD, 960);
    EXPECT_FLOAT_EQ(fix.fModFreqsMHZ[0], 120.0f);
    EXPECT_FLOAT_EQ(fix.fModFreqsMHZ[1], 20.0f);
    EXPECT_EQ(fix.usPhIntTimeUS[0], 1000);
    EXPECT_EQ(fix.usPhIntTimeUS[1], 1000);
    EXPECT_EQ(fix.usGrayIntTimeUS, 500);
    EXPECT_FLOAT_EQ(fix.fTSensorDEG[0], 45.5f);
    EXPECT_FLOAT_EQ(fix.fTSensorDEG[1], 45.5f);
    EXPECT_EQ(fix.uiFrameID, 4242u);
    EXPECT_EQ(fix.stWorkSensorStatus.ePixelPhaseMode, CORR_PIXEL_PHASE_MODE_4);
    EXPECT_EQ(out.out.usAEIntTimeUS[0], 1000);
    EXPECT_EQ(out.out.usAEIntTimeUS[4], 500);
    EXPECT_EQ(fix.ucEBD2CaliFreqID[0], 0);
    EXPECT_EQ(fix.ucEBD2CaliFreqID[1], 1);
    EXPECT_EQ(fix.ucFusionBaseFreqID, 0);
    EXPECT_EQ(run.succ, 0u) << "the two frequencies are fused";
}

TEST(FrameRun, GrayAndBackgroundModes) {
    for (uint8_t mirror : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "mirror " << int(mirror));
        EbdFields ebd;
        ebd.mirror = mirror;
        // Use case 3: gray, background. Both come out in the sensor's orientation; without a
        // gray fixed-pattern correction the background is subtracted from the gray.
        VgaRun grayBg(CORR_USECASE_ID_GRAY_BG, kW, kH, {});
        ASSERT_NE(grayBg.handle->h, nullptr);
        VgaFrame frame(2, kW, kH);
        for (int p = 0; p < kN; ++p) {
            frame.image(0)[p] = truthGray(p);
            frame.image(1)[p] = static_cast<uint16_t>(2000 + p);
        }
        frame.setEbd(0, encodeEbd(ebd));
        frame.setEbd(1, encodeEbd(ebd));
        OutImages out(kN);
        grayBg.run(frame, out);
        ASSERT_EQ(grayBg.succ, 0u);
        for (int p = 0; p < kN; ++p) {
            ASSERT_EQ(out.gray[p], std::max(truthGray(p) - (2000 + p), 0));
            ASSERT_EQ(out.bg0[p], std::max(2000 + p - 2048, 0));
        }

        // Use case 2: the background alone, 2048DOWN coding (inverted about the zero value).
        VgaRun bg(CORR_USECASE_ID_BG, kW, kH, {});
        bg.fixed.p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048DOWN;
        bg.handle = std::make_unique<Handle>(&bg.fixed.p);
        VgaFrame bgFrame(1, kW, kH);
        for (int p = 0; p < kN; ++p) bgFrame.image(0)[p] = static_cast<uint16_t>(2000 + p);
        bgFrame.setEbd(0, encodeEbd(ebd));
        OutImages bgOut(kN);
        bg.run(bgFrame, bgOut);
        ASSERT_EQ(bg.succ, 0u);
        for (int p = 0; p < kN; ++p) ASSERT_EQ(bgOut.bg0[p], std::max(2048 - (2000 + p), 0));

        // The gray mode without gray memory fails; beside depth it is only abnormal.
        OutImages noGray(kN);
        noGray.g.pcBuffer = nullptr;
        grayBg.run(frame, noGray);
        EXPECT_NE(grayBg.succ & CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 0u);
    }
}

TEST(FrameRun, MissingGrayMemoryBesideDepthIsOnlyAbnormal) {
    VgaRun run(CORR_USECASE_ID_SF_GRAY, kW, kH, {120.0f});
    VgaFrame frame = singleFrequencyFrame(EbdFields{});
    OutImages out(kN);
    out.out.pstOutGray = nullptr;  // no descriptor: nothing asked, nothing reported
    run.run(frame, out);
    EXPECT_EQ(run.succ, 0u);
    EXPECT_EQ(run.abnormal, 0u);
    OutImages noMemory(kN);
    noMemory.g.pcBuffer = nullptr;
    run.run(frame, noMemory);
    EXPECT_EQ(run.succ, 0u);
    EXPECT_EQ(run.abnormal & CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER, CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER);
}

// A frame that fails before its work mode runs still sets up its outputs: the caller's
// reused buffers must not show the previous frame's images as this frame's.
TEST(FrameRun, FailedFrameLeavesNoPreviousImagesInReusedBuffers) {
    VgaRun run(CORR_USECASE_ID_SF_GRAY, kW, kH, {120.0f});
    VgaFrame frame = singleFrequencyFrame(EbdFields{});
    OutImages out(kN);
    run.run(frame, out);
    ASSERT_EQ(run.succ, 0u);
    ASSERT_NE(out.depth[7], 0);
    CORR_INDATAS broken = frame.inDatas();
    broken.pcInDepthMapBuffer = nullptr;
    zetcorrRunCorrection(run.handle->h, &broken, &out.out, &run.succ, &run.abnormal, 0);
    EXPECT_EQ(run.succ, CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP);
    for (int p = 0; p < kN; ++p) {
        ASSERT_EQ(out.depth[p], 0);
        ASSERT_EQ(out.amp[p], 0);
        ASSERT_EQ(out.gray[p], 0);
    }
}

TEST(FrameRun, UseCaseFrequencyCountAndPhasePointers) {
    // Fewer sub-frames than the use case has are refused before anything is read.
    VgaRun run(CORR_USECASE_ID_SF_GRAY, kW, kH, {120.0f});
    VgaFrame frame = singleFrequencyFrame(EbdFields{});
    OutImages out(kN);
    CORR_INDATAS in = frame.inDatas();
    in.ucInImagesNum = 4;
    zetcorrRunCorrection(run.handle->h, &in, &out.out, &run.succ, &run.abnormal, 0);
    EXPECT_EQ(run.succ, CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES);

    // Two-phase frames read the phase reference in place of phases 3 and 4; without a
    // calibration it is the default reference.
    FixedParas two(CORR_USECASE_ID_SF, 2, kW, kH);
    two.p.eIsHasEbd = CORR_NO_EBD;
    two.p.uiEbdBytes = 0;
    two.frm.fModFreqMHZ[0] = 120.0f;
    Handle h(&two.p);
    ASSERT_NE(h.h, nullptr);
    std::vector<uint16_t> samples(2 * kN, 2048);
    CORR_INDATAS in2{};
    in2.ucIsInDatasUsed = 1;
    in2.pcInDepthMapBuffer = reinterpret_cast<char*>(samples.data());
    in2.ucInImagesNum = 2;
    zetcorrRunCorrection(h.h, &in2, &out.out, &run.succ, &run.abnormal, 0);
    EXPECT_EQ(run.succ, 0u);
}

}  // namespace
}  // namespace correction_test
