// The C interface end to end through the real correction and post-processing libraries:
// the simulated 640 x 480 module, with the depth errors its calibration removes injected
// (fixed-pattern phase noise, wiggling, temperature drift, offsets), hands its raw frames
// to ZeSDKGetPhaseImage; its calibration blob goes in through ZeSDKSetCaliData and the
// configuration files are the ones the VGA device model writes. What comes out is
// compared with the simulator's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "embedded_config_texts.h"
#include "scratch_dir.h"
#include "vga_calibration.h"
#include "vga_sensor.h"
#include "zesdk.h"
#include "zesdk_wrapper.h"

namespace {

using namespace ze4c_test;
using namespace std::chrono_literals;
namespace sim = Korvane::Sim;
namespace cal = Korvane::Calibration;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = size_t{kW} * kH;
constexpr int kFrames = 5;  // three of them come out

sim::VgaSensorConfig moduleConfig(bool single) {
    sim::VgaSensorConfig config;
    config.mode = single ? sim::VgaFrequencyMode::Single : sim::VgaFrequencyMode::Dual;
    // A wall slanting away to the right (about 1.3 to 2.6 m), and a sphere 0.7 m away.
    config.scene.add(sim::Plane{sim::normalized({0.45, 0.0, 1.0}), 1.6, 0.7});
    config.scene.add(sim::Sphere{{-0.15, 0.05, 0.9}, 0.18, 0.5});
    config.footprintSamples = 1;
    config.errors.on.fixedPatternPhaseNoise = config.errors.on.wiggling = true;
    config.errors.on.temperatureDrift = config.errors.on.offsets = true;
    return config;
}

struct Outputs {
    std::vector<float> depth = std::vector<float>(kPixels, -1.0f);
    std::vector<float> amplitude = std::vector<float>(kPixels, -1.0f);
    std::vector<float> confidence = std::vector<float>(kPixels, -1.0f);
};

// How far the delivered depth of one frame lies from the truth, over the pixels that see
// one surface (no depth edge) inside the valid distance range.
struct FrameErrors {
    double medianAbsMm = 0;
    double medianSignedMm = 0;
    size_t pixels = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// One frequency measures the distance modulo its unambiguous range (1249 mm at 120 MHz);
// the fused dual-frequency depth covers the whole scene.
FrameErrors compare(const Outputs& out, const sim::VgaGroundTruth& truth, bool single) {
    const double rangeMm = 299792458.0 / (2.0 * 120e6) * 1000.0;
    std::vector<double> abs, signedErr;
    for (size_t i = 0; i < kPixels; ++i) {
        if (truth.mixed[i] != 0 || truth.distanceMm[i] <= 0.0f) continue;
        // The library delivers z, as its configuration asks by default; scaled to the ray it
        // is the radial distance, whose range the wrap of one frequency is counted in.
        double e = out.depth[i] * truth.distanceMm[i] / truth.zMm[i] - truth.distanceMm[i];
        if (single) e -= rangeMm * std::round(e / rangeMm);
        abs.push_back(std::fabs(e));
        signedErr.push_back(e);
    }
    return FrameErrors{median(abs), median(signedErr), abs.size()};
}

class ZeSdkSimulatedModule : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const auto& file : Korvane::embeddedConfigFiles()) configDir.write(file.fileName, file.text);
    }
    void TearDown() override { ZeSDKDestroy(&handle); }

    // The calls of the VGA device model, with or without the module's blob.
    void open(bool single, const std::vector<uint8_t>* blob) {
        ASSERT_TRUE(ZeSDKCreate(&handle));
        ZeSDKSetSingleFreq(handle, single);
        ASSERT_TRUE(ZeSDKInit(handle, kW, kH));
        if (blob != nullptr) {
            ASSERT_TRUE(ZeSDKSetCaliData(handle, blob->data(), static_cast<int>(blob->size())));
        }
        const std::string dir = configDir.str();
        ASSERT_TRUE(ZeSDKSetConfig(handle, dir.c_str()));
        ASSERT_TRUE(ZeSDKStart(handle));
        // The test checks what comes out, not how fast, on a shared (or sanitized) machine.
        static_cast<ZeSdk::ZeSDKWrapper*>(handle)->setResultWaitBound(60s);
    }

    // Streams kFrames frames; the delivered ones, two calls late, in order.
    std::vector<Outputs> stream(const sim::VgaSensor& sensor) {
        std::vector<Outputs> delivered;
        std::vector<uint16_t> raw(sensor.layout().samplesPerFrame());
        for (int k = 0; k < kFrames; ++k) {
            sensor.render(static_cast<uint64_t>(k), raw.data());
            Outputs out;
            const bool ok = ZeSDKGetPhaseImage(handle, reinterpret_cast<const unsigned char*>(raw.data()),
                                               out.depth.data(), out.amplitude.data(), out.confidence.data());
            EXPECT_EQ(ok, k >= 2) << "call " << k + 1;
            if (ok) delivered.push_back(std::move(out));
        }
        ZeSDKDestroy(&handle);
        return delivered;
    }

    ScratchDir configDir;
    ScratchDir workDir;  // empty: the library finds no calibration file of its own
    WorkingDirectory cwd{workDir.path()};
    void* handle = nullptr;
};

// With the module's calibration every delivered frame measures the true radial distance:
// the median error of a frame stays within the noise and the truncation to whole
// millimetres. Without it the injected errors stay in the depth (the offsets alone are
// 25 mm at 120 MHz), which shows that the blob handed in is what corrected the frames.
TEST_P(ZeSdkSimulatedModule, DepthMeetsTheTruthWithTheModulesCalibration) {
    const bool single = GetParam();
    const sim::VgaSensor sensor(moduleConfig(single));
    const cal::CalibrationDescription description =
        cal::describeVgaCalibration(sensor.config(), sensor.errorMaps(), cal::BlobVersion::V3_1);
    const std::vector<uint8_t> blob = cal::writeCalibrationBlob(description).bytes;

    open(single, &blob);
    const std::vector<Outputs> corrected = stream(sensor);
    open(single, nullptr);
    const std::vector<Outputs> uncorrected = stream(sensor);
    ASSERT_EQ(corrected.size(), 3u);
    ASSERT_EQ(uncorrected.size(), 3u);

    const sim::VgaGroundTruth& truth = sensor.groundTruth();
    for (size_t k = 0; k < corrected.size(); ++k) {
        const FrameErrors on = compare(corrected[k], truth, single);
        const FrameErrors off = compare(uncorrected[k], truth, single);
        std::printf("%s frequency, frame %zu: median |error| %.2f mm (signed %.2f mm) calibrated, %.2f mm without "
                    "calibration, over %zu pixels\n",
                    single ? "single" : "dual", k, on.medianAbsMm, on.medianSignedMm, off.medianAbsMm, on.pixels);
        EXPECT_GT(on.pixels, kPixels / 2);
        EXPECT_LE(on.medianAbsMm, 2.5) << "frame " << k;
        EXPECT_GE(off.medianAbsMm, 10.0) << "frame " << k;

        const Outputs& out = corrected[k];
        for (size_t i = 0; i < kPixels; ++i) {
            ASSERT_EQ(out.depth[i], std::trunc(out.depth[i])) << "whole millimetres, pixel " << i;
            ASSERT_TRUE(out.confidence[i] >= 0.0f && out.confidence[i] <= 255.0f) << "pixel " << i;
            ASSERT_GE(out.amplitude[i], 0.0f) << "pixel " << i;
        }
        // Amplitude: the fused amplitude is the larger of the two frequencies'.
        std::vector<double> ratio;
        for (size_t i = 0; i < kPixels; i += 7) {
            if (truth.mixed[i] != 0 || truth.distanceMm[i] <= 0.0f) continue;
            float a = truth.amplitude[i];
            if (!single) a = std::max(a, truth.amplitude[kPixels + i]);
            if (a > 50.0f) ratio.push_back(out.amplitude[i] / a);
        }
        EXPECT_NEAR(median(ratio), 1.0, 0.05) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ZeSdkSimulatedModule, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Single" : "Dual"; });

}  // namespace
