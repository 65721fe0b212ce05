// The confidence a caller of the C interface receives, end to end with the real correction
// library on frames of the simulated module (320 x 240, dual frequency): 0 beyond the valid
// distance and where fusion failed, and the self-calibration's ten-frame history visible in
// a scripted change of the scene's brightness.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cali_algo.h"
#include "scratch_dir.h"
#include "simulated_correction.h"
#include "vga_sensor.h"
#include "zesdk.h"
#include "zesdk_wrapper.h"

namespace {

using namespace ze4c_test;
using namespace std::chrono_literals;
namespace sim = Korvane::Sim;

constexpr int kW = 320;
constexpr int kH = 240;
constexpr size_t kN = size_t(kW) * kH;
constexpr float kValidMaxMM = 4500.0f;  // the C interface's valid distance range: 0 ... 4500 mm

sim::VgaSensorConfig moduleLookingAt(const sim::Scene& scene) {
    sim::VgaSensorConfig c;
    c.mode = sim::VgaFrequencyMode::Dual;
    c.window = sim::vgaHalfWindow();
    c.scene = scene;
    c.footprintSamples = 1;
    return c;
}

struct Outputs {
    std::vector<float> depth = std::vector<float>(kN), amplitude = std::vector<float>(kN),
                       confidence = std::vector<float>(kN);
};

class ZeSdkConfidenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        configDir.write("ConfigCamera.json",
                        "[double]\nWorkMode=1\nSubWorkMode=11\nFrame0_1To4PhaseDiv=4\nFrame1_1To4PhaseDiv=24\n");
        configDir.write("ConfigAlgorithm.json", "[AlgoOnoff]\nuseCorrParams=1\nusePostProcParams=1\n");
        ZeSdk::CaliAlgo::GetInstance().UseLibrary(ZeSdk::CorrectionLibrary::Zetcorr());
        ASSERT_TRUE(ZeSDKCreate(&handle));
        ZeSDKSetSingleFreq(handle, false);
        ASSERT_TRUE(ZeSDKInit(handle, kW, kH));
        const std::string dir = configDir.str();
        ASSERT_TRUE(ZeSDKSetConfig(handle, dir.c_str()));
        static_cast<ZeSdk::ZeSDKWrapper*>(handle)->setResultWaitBound(20s);
    }
    ZeSdk::AlgoParamsCfgByUser& settings() { return static_cast<ZeSdk::ZeSDKWrapper*>(handle)->userSettings(); }
    void start() { ASSERT_TRUE(ZeSDKStart(handle)); }
    void TearDown() override { ZeSDKDestroy(&handle); }

    // Hands in one raw frame; true when the frame of two calls earlier came out.
    bool call(const std::vector<uint16_t>& raw, Outputs& out) {
        return ZeSDKGetPhaseImage(handle, reinterpret_cast<const unsigned char*>(raw.data()), out.depth.data(),
                                  out.amplitude.data(), out.confidence.data());
    }

    ScratchDir configDir;
    ScratchDir workDir;
    WorkingDirectory cwd{workDir.path()};
    void* handle = nullptr;
};

// A dark wall slanting from about 2.5 m on the left to 6.5 m on the right: its far part lies
// beyond the valid range, and its weak pixels sometimes find no consistent unwrapping. The
// same frames through the correction library alone give the flags the caller never sees;
// every pixel whose fusion failed, and every pixel beyond 4500 mm, must reach the caller
// with confidence 0, while the rest keep a confidence.
TEST_F(ZeSdkConfidenceTest, BeyondTheRangeAndFailedFusionGetNoConfidence) {
    sim::Scene scene;
    scene.add(sim::Plane{{-0.741, 0.0, 1.0}, 3.61, 0.12});
    const sim::VgaSensorConfig config = moduleLookingAt(scene);
    sim::VgaSensor sensor(config);
    korvane_test::SimulatedCorrection reference(config, korvane_test::stageDynamicParameters(false, kW, kH));
    ASSERT_TRUE(reference.ready());
    // Outlier removal off: at the C interface's level 5 it classes nearly every pixel of this
    // noisy dark wall as a flying pixel, whose confidence is 0 anyway, and the check below
    // would prove nothing. Denoising stays as the C interface sets it.
    settings().eRDOLvl = ZeSdk::DENOISE_LEVEL_0;
    start();

    constexpr int kFrames = 4;
    std::vector<std::vector<uint16_t>> raw(kFrames + 2, std::vector<uint16_t>(sensor.layout().samplesPerFrame()));
    long failed = 0, failedWithConfidence = 0, beyond = 0, beyondWithConfidence = 0, kept = 0, keptWithConfidence = 0;
    for (int k = 0; k < kFrames + 2; ++k) {
        sensor.render(static_cast<uint64_t>(k), raw[k].data());
        Outputs out;
        if (!call(raw[k], out)) {
            ASSERT_LT(k, 2) << "from the third call on every call delivers";
            continue;
        }
        const int frame = k - 2;
        ASSERT_EQ(reference.run(static_cast<uint64_t>(frame)), 0u);
        // Same raw frame, same correction: the amplitude proves the two runs are the same.
        size_t ampMismatch = 0;
        for (size_t i = 0; i < kN; ++i) ampMismatch += out.amplitude[i] != static_cast<float>(reference.amp[i]);
        ASSERT_EQ(ampMismatch, 0u) << "frame " << frame;
        for (size_t i = 0; i < kN; ++i) {
            const bool hasConfidence = out.confidence[i] > 0.0f;
            if (out.depth[i] > kValidMaxMM) {
                ++beyond;
                beyondWithConfidence += hasConfidence;
            } else if (reference.flag[i] & 0x20) {
                ++failed;
                failedWithConfidence += hasConfidence;
            } else {
                ++kept;
                keptWithConfidence += hasConfidence;
            }
        }
    }
    std::printf("\n  %d frames: beyond 4500 mm %ld pixels (%ld with confidence), fusion failed %ld (%ld), "
                "others %ld (%ld with confidence)\n",
                kFrames, beyond, beyondWithConfidence, failed, failedWithConfidence, kept, keptWithConfidence);
    EXPECT_GT(beyond, long(kN) * kFrames / 10) << "the scene must reach beyond the range";
    EXPECT_GT(failed, 50) << "the scene must make fusion fail somewhere inside the range";
    EXPECT_EQ(beyondWithConfidence, 0);
    EXPECT_EQ(failedWithConfidence, 0);
    EXPECT_GT(keptWithConfidence, kept / 2) << "the rest of the wall keeps a confidence";
}

// Twelve frames of a bright wall at 2 m, then the same wall four times darker (noise-free
// frames, so every frame of a phase is the same): the amplitude parameter is the mean of the
// last ten frames' parameters, so after the change the wall's confidence starts low (its
// amplitude far below the averaged parameter) and climbs over ten frames until the history
// holds the dark wall only; then it stays. Depth does not change, so depth filtering plays
// no part.
TEST_F(ZeSdkConfidenceTest, TenFrameHistoryInAScriptedSceneChange) {
    sim::Scene bright, dark;
    bright.add(sim::Plane{{0.0, 0.0, 1.0}, 2.0, 0.4});
    dark.add(sim::Plane{{0.0, 0.0, 1.0}, 2.0, 0.1});
    sim::VgaSensorConfig brightConfig = moduleLookingAt(bright), darkConfig = moduleLookingAt(dark);
    brightConfig.noise = darkConfig.noise = false;
    sim::VgaSensor brightSensor(brightConfig), darkSensor(darkConfig);
    start();
    std::vector<uint16_t> raw(brightSensor.layout().samplesPerFrame());
    std::vector<double> medianConfidence, medianAmplitude;
    const auto median = [](std::vector<float> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return static_cast<double>(v[v.size() / 2]);
    };
    constexpr int kBright = 12, kDark = 14;
    for (int k = 0; k < kBright + kDark + 2; ++k) {
        (k < kBright ? brightSensor : darkSensor).render(static_cast<uint64_t>(k), raw.data());
        Outputs out;
        if (!call(raw, out)) continue;
        medianConfidence.push_back(median(out.confidence));
        medianAmplitude.push_back(median(out.amplitude));
    }
    ASSERT_EQ(medianConfidence.size(), size_t(kBright + kDark));
    std::printf("\n  median amplitude %.0f, then %.0f; median confidence per frame (darker from frame %d):\n  ",
                medianAmplitude.front(), medianAmplitude.back(), kBright);
    for (size_t f = 0; f < medianConfidence.size(); ++f) std::printf("%s%.0f", f == 0 ? "" : " ", medianConfidence[f]);
    std::printf("\n");
    ASSERT_LT(medianAmplitude.front(), 499.0) << "the amplitude histogram must not clip the bright wall";
    ASSERT_LT(medianAmplitude.back() * 3, medianAmplitude.front());
    EXPECT_EQ(medianConfidence[kBright - 1], medianConfidence[kBright - 2]) << "settled on the bright wall";
    EXPECT_LT(medianConfidence[kBright], medianConfidence[kBright - 1]) << "the dark wall against a bright history";
    for (int f = kBright; f < kBright + 9; ++f) {
        EXPECT_LT(medianConfidence[f], medianConfidence[f + 1]) << "frame " << f << ": one more dark frame in the history";
    }
    for (int f = kBright + 10; f < kBright + kDark; ++f) {
        EXPECT_EQ(medianConfidence[f], medianConfidence[kBright + 9]) << "frame " << f << ": the history holds only the dark wall";
    }
}

}  // namespace
