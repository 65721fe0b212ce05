// Frames of the simulated 640 x 480 module (half window, no injected systematic errors)
// through zetcorrRunCorrection: the embedded data decodes to what the simulator set, and in
// single-frequency mode the depth equals the ground truth modulo the 120 MHz range, the
// amplitude the simulated amplitude and the gray max(G - 2048, 0), in every mirror mode.
#include <cmath>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaModFreqs_Corr.h"
#include "vga_run.h"
#include "vga_sensor.h"

namespace correction_test {
namespace {

using namespace Korvane::Sim;

constexpr int kW = 320;
constexpr int kH = 240;
constexpr int kN = kW * kH;

Scene testScene() {
    Scene scene;
    scene.add(Plane{{0, 0, 1}, 1.15, 0.6});
    scene.add(Sphere{{-0.2, 0.05, 0.8}, 0.15, 0.4});
    scene.add(Box{{0.1, -0.1, 0.6}, {0.3, 0.15, 0.9}, 0.35});
    return scene;
}

VgaSensorConfig sensorConfig(VgaFrequencyMode mode, VgaMirror mirror, bool noise) {
    VgaSensorConfig c;
    c.mode = mode;
    c.window = vgaHalfWindow();
    c.mirror = mirror;
    c.scene = testScene();
    c.noise = noise;
    c.footprintSamples = 1;
    return c;
}

// The correction handle as the VGA device sets it up for the simulator's frames.
std::unique_ptr<VgaRun> handleFor(CORR_USECASE_ID eUsecase, std::vector<float> freqs, VgaMirror mirror) {
    auto run = std::make_unique<VgaRun>(eUsecase, kW, kH, freqs, false, false);
    run->fixed.p.uiEbdBytes = kW * 2;  // one embedded line
    run->fixed.frm.ucPixelLowResoStepX = run->fixed.frm.ucPixelLowResoStepY = 2;
    run->fixed.frm.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(mirror);
    run->fixed.p.ucEnableFixFrmPara = 1;
    run->handle = std::make_unique<Handle>(&run->fixed.p);
    return run;
}

CORR_INDATAS inputOf(std::vector<uint16_t>& samples, int images) {
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(samples.data());
    in.ucInImagesNum = static_cast<uint8_t>(images);
    return in;
}

TEST(SimulatedModule, EmbeddedDataDecodesAsTheSimulatorSetIt) {
    const VgaSensor sensor(sensorConfig(VgaFrequencyMode::Dual, VgaMirror::LeftRight, true));
    std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
    constexpr uint64_t kFrame = 1234;
    sensor.render(kFrame, samples.data());
    // Dual frequency: 120 MHz phases, gray, 20 MHz phases, background (use case 18).
    auto run = handleFor(CORR_USECASE_ID_DF_GRAY_BG, {120.0f, 20.0f}, VgaMirror::LeftRight);
    ASSERT_NE(run->handle->h, nullptr);
    OutImages out(kN);
    CORR_INDATAS in = inputOf(samples, 10);
    zetcorrRunCorrection(run->handle->h, &in, &out.out, &run->succ, &run->abnormal, 0);
    EXPECT_EQ(run->succ, 0u);
    EXPECT_EQ(run->abnormal & CORR_ARITH_ABNORMAL_INVALID_EBD, 0u);

    const GLB_FIX_VARS& fix = run->fix();
    EXPECT_EQ(fix.iMaxFreqFromEBD, 960);
    EXPECT_FLOAT_EQ(fix.fModFreqsMHZ[0], 120.0f);
    EXPECT_FLOAT_EQ(fix.fModFreqsMHZ[1], 20.0f);
    EXPECT_EQ(fix.usPhIntTimeUS[0], 1000);
    EXPECT_EQ(fix.usPhIntTimeUS[1], 1000);
    EXPECT_EQ(fix.usGrayIntTimeUS, 1000);
    EXPECT_EQ(fix.usBgIntTimeUS[0], 1000);
    EXPECT_EQ(fix.uiFrameID, kFrame);
    EXPECT_EQ(fix.stWorkSensorStatus.usPixelRoiStartX, 0);
    EXPECT_EQ(fix.stWorkSensorStatus.ucPixelLowResoStepX, 2);
    EXPECT_EQ(fix.stWorkSensorStatus.ucPixelLowResoStepY, 2);
    EXPECT_EQ(fix.stWorkSensorStatus.ePixelMirrorMode, CORR_PIXEL_MIRROR_LR);
    // Temperatures: the mean over the frequency's four phase sub-images, to the code's step.
    for (int f = 0; f < 2; ++f) {
        double sensorC = 0, driverC = 0;
        for (int k = 0; k < 4; ++k) {
            sensorC += sensor.status(kFrame, 5 * f + k).sensorC / 4;
            driverC += sensor.status(kFrame, 5 * f + k).driverC / 4;
        }
        EXPECT_NEAR(fix.fTSensorDEG[f], sensorC, 0.0625) << f;
        EXPECT_NEAR(fix.fTDriverDEG[f], driverC, 0.1852) << f;
    }
}

TEST(SimulatedModule, SingleFrequencyDepthAmplitudeAndGrayEqualTheTruth) {
    const double rangeMm = 150000.0071246177 / 120.0;
    const float unit = CD_UnitOfDepthMM(120.0f);
    for (VgaMirror mirror : {VgaMirror::None, VgaMirror::UpDown, VgaMirror::LeftRight, VgaMirror::Both}) {
        SCOPED_TRACE(testing::Message() << "mirror " << int(mirror));
        const VgaSensor sensor(sensorConfig(VgaFrequencyMode::Single, mirror, false));
        std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
        sensor.render(3, samples.data());
        auto run = handleFor(CORR_USECASE_ID_SF_GRAY, {120.0f}, mirror);
        ASSERT_NE(run->handle->h, nullptr);
        OutImages out(kN);
        CORR_INDATAS in = inputOf(samples, 5);
        zetcorrRunCorrection(run->handle->h, &in, &out.out, &run->succ, &run->abnormal, 0);
        ASSERT_EQ(run->succ, 0u);

        const VgaGroundTruth& truth = sensor.groundTruth();
        const uint16_t* gray = samples.data() + static_cast<size_t>(4) * kW * (kH + 1);
        int checked = 0;
        for (int i = 0; i < kN; ++i) {
            ASSERT_EQ(out.gray[i], std::max(gray[i] - 2048, 0)) << i;
            const double a = truth.amplitude[i];
            if (truth.mixed[i] == 1 || truth.distanceMm[i] <= 0 || a < 20 || a > 1900) continue;
            // Phases are whole codes: D31 and D42 are off by at most 1 from 2A cos and 2A
            // sin, the angle by asin(sqrt(2) / 2A); the table adds 1.67 units.
            const double tolMm = (std::asin(std::min(1.0, std::sqrt(2.0) / (2 * a))) / (2 * M_PI) * 30000 + 1.7) * unit;
            double err = std::fmod(out.depth[i] * unit - truth.distanceMm[i], rangeMm);
            if (err > rangeMm / 2) err -= rangeMm;
            if (err < -rangeMm / 2) err += rangeMm;
            ASSERT_LE(std::fabs(err), tolMm) << "pixel " << i;
            ASSERT_LE(std::fabs(out.amp[i] - a), 1.5) << "pixel " << i;
            ++checked;
        }
        EXPECT_GT(checked, kN / 2);
    }
}

}  // namespace
}  // namespace correction_test
