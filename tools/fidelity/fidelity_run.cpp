/*
 * Writes the device model's configuration files into a temporary directory, opens a library handle
 * sized to the scene's ground truth, and loads the module's calibration blob and that
 * configuration before starting it. It then feeds every raw frame of a RenderedScene through
 * ZeSDKGetPhaseImage. The first kFramesInFlight calls must deliver nothing and every later call
 * must deliver a frame, so RenderedScene renders that many extra frames beyond the ones measured.
 * A PipelineSetting changes the run in two ways: through keys appended to the algorithm file, and,
 * when filters are off, by zeroing the wrapper's denoise levels after initialisation and before
 * the start.
 */
#include "fidelity_run.h"

#include <chrono>
#include <filesystem>
#include <string_view>

#include "embedded_config_texts.h"
#include "temp_dir.h"
#include "vga_calibration.h"
#include "zesdk.h"
#include "zesdk_wrapper.h"

namespace Korvane::Fidelity {

namespace {

// How many raw frames the library takes before its first result; both the extra rendering and the
// delivery check below depend on this count.
constexpr int kFramesInFlight = ZeSdk::ZeSDKWrapper::kWarmupFrames;

// The device model's configuration files; the algorithm file gets a "CorrParams" section
// with the setting's keys (the shipped file has none, so its defaults apply otherwise).
std::string writeConfiguration(const testing::TempDir& dir, const PipelineSetting& setting) {
    for (const EmbeddedConfigFile& file : embeddedConfigFiles()) {
        std::string text(file.text);
        if (std::string_view(file.fileName) == "ConfigAlgorithm.json" && !setting.corrParams.empty()) {
            text += "\n[CorrParams]\n";
            for (const auto& [key, value] : setting.corrParams) text += key + "=" + value + "\n";
        }
        // The written file's size is compared with the text, since write() only returns the path;
        // on failure file_size sets ec and returns a value no text length reaches.
        const std::string written = dir.write(file.fileName, text);
        std::error_code ec;
        if (std::filesystem::file_size(written, ec) != text.size()) return "cannot write " + written;
    }
    // Empty means every file was written; the caller treats any other text as the error.
    return {};
}

// Destroys the handle however the run ends.
struct Handle {
    void* h = nullptr;
    // Runs on every return of runThroughCInterface, including the early ones after ZeSDKInit or
    // ZeSDKStart fails.
    ~Handle() { ZeSDKDestroy(&h); }
};

}  // namespace

// The third field true leaves the temporal and spatial denoising and outlier removal on.
PipelineSetting defaultSetting() { return PipelineSetting{"default", {}, true}; }

PipelineSetting filtersOff() { return PipelineSetting{"filters off", {}, false}; }

std::vector<PipelineSetting> correctionAblation() {
    return {
        defaultSetting(),
        // The calibrated offsets ride in the fixed-pattern image; with the pattern off the
        // offset switch subtracts them alone.
        {"fixed-pattern phase noise off", {{"CorrFPPN", "0"}, {"CorrOffsetAuto", "1"}}, true},
        {"offsets off", {{"CorrFPPN", "0"}, {"CorrOffsetAuto", "0"}}, true},
        {"wiggling off", {{"CorrWig", "0"}}, true},
        {"temperature off", {{"CorrTemp", "0"}}, true},
        {"lens off", {{"CorrLens", "0"}}, true},
        {"bad pixels off", {{"CorrBP", "0"}}, true},
        {"all corrections off",
         {{"CorrFPPN", "0"}, {"CorrOffsetAuto", "0"}, {"CorrWig", "0"}, {"CorrTemp", "0"}, {"CorrLens", "0"},
          {"CorrBP", "0"}},
         true},
    };
}

RenderedScene::RenderedScene(const FidelityScene& scene, int frameCount)
    : name(scene.name), sensor(scene.config), frames(frameCount) {
    const Calibration::CalibrationBlob written = Calibration::writeCalibrationBlob(Calibration::describeVgaCalibration(
        sensor.config(), sensor.errorMaps(), Calibration::BlobVersion::V3_1));
    // If the blob cannot be written it stays empty, and runThroughCInterface rejects the scene
    // before creating a handle.
    if (written.ok()) blob = written.bytes;
    // frameCount + kFramesInFlight raw frames, numbered 0, 1, ..., so that exactly frameCount
    // frames come out after the warm-up calls.
    raw.resize(static_cast<size_t>(frameCount + kFramesInFlight));
    for (size_t n = 0; n < raw.size(); ++n) {
        raw[n].resize(sensor.layout().samplesPerFrame());
        sensor.render(n, raw[n].data());
    }
}

std::vector<DeliveredFrame> runThroughCInterface(const RenderedScene& scene, const PipelineSetting& setting,
                                                 std::string& error) {
    using namespace std::chrono_literals;
    error.clear();
    if (scene.blob.empty()) {
        error = "the scene has no calibration blob";
        return {};
    }
    // Lives until the function returns, so the files stay on disk for the whole run.
    const testing::TempDir config;
    error = writeConfiguration(config, setting);
    if (!error.empty()) return {};

    const int width = scene.sensor.groundTruth().width;
    const int height = scene.sensor.groundTruth().height;
    Handle handle;
    ZeSDKCreate(&handle.h);
    ZeSDKSetSingleFreq(handle.h, false);
    if (!ZeSDKInit(handle.h, width, height)) {
        error = "ZeSDKInit failed";
        return {};
    }
    // The handle is the wrapper object itself, which lets the user settings be changed directly,
    // after ZeSDKInit and before calibration, configuration and start.
    auto* wrapper = static_cast<ZeSdk::ZeSDKWrapper*>(handle.h);
    if (!setting.filters) {
        ZeSdk::AlgoParamsCfgByUser& user = wrapper->userSettings();
        user.eTDenoiseLvl_Depth = ZeSdk::DENOISE_LEVEL_0;
        user.eSDenoiseLvl_Depth = ZeSdk::DENOISE_LEVEL_0;
        user.eRDOLvl = ZeSdk::DENOISE_LEVEL_0;
    }
    const std::string dir = config.path("");
    if (!ZeSDKSetCaliData(handle.h, scene.blob.data(), static_cast<int>(scene.blob.size())) ||
        !ZeSDKSetConfig(handle.h, dir.c_str()) || !ZeSDKStart(handle.h)) {
        error = "the library did not start with the module's calibration and configuration";
        return {};
    }
    // What comes out is measured, not how fast, on a machine that may be busy.
    wrapper->setResultWaitBound(60s);

    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<DeliveredFrame> delivered;
    // scene.frames is the number of frames expected out: raw.size() minus kFramesInFlight.
    delivered.reserve(static_cast<size_t>(scene.frames));
    for (size_t n = 0; n < scene.raw.size(); ++n) {
        DeliveredFrame out{std::vector<float>(pixels), std::vector<float>(pixels), std::vector<float>(pixels)};
        const bool ok = ZeSDKGetPhaseImage(handle.h, reinterpret_cast<const unsigned char*>(scene.raw[n].data()),
                                           out.depth.data(), out.amplitude.data(), out.confidence.data());
        // Exactly the first kFramesInFlight calls may return false; a frame early or missing
        // aborts with an empty result, so a partial run is never measured.
        if (ok != (n >= static_cast<size_t>(kFramesInFlight))) {
            error = "frame " + std::to_string(n) + (ok ? " came out early" : " did not come out");
            return {};
        }
        if (ok) delivered.push_back(std::move(out));
    }
    return delivered;
}

}  // namespace Korvane::Fidelity
