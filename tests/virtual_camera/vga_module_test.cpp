// The simulated 640 x 480 module (SIMULATED_VGA) in the virtual adapter: the shipped
// configurations open with the module's geometry and frame-rate ceilings, each capture is
// one whole raw frame exactly as the simulator renders it, paced at the frame rate, the
// recording of the dual-frequency module plays back, and bad configurations are refused
// at open with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "evk_camera.h"
#include "temp_dir.h"
#include "vga_module_files.h"
#include "virtual_camera_files.h"

namespace Korvane::testing {
namespace {

// Captured bytes are copied with memcpy into 16-bit samples in the host's byte order, and each
// test checks them against the reference module. The frame counter found by vgaFrameCounter picks
// which VgaReference frame to compare with, so a frame dropped between captures does not fail a
// test, while a mixed or truncated frame does. Every camera is opened from a config file and
// started before capture; camera.capture hands each image back, while the ownership test calls the
// C API directly to keep one. The refusal cases are named by their name field in test output and
// test names.
std::vector<uint16_t> samplesOf(const CapturedImage& image) {
    std::vector<uint16_t> samples(image.samples.size() / 2);
    std::memcpy(samples.data(), image.samples.data(), image.samples.size());
    return samples;
}

// A dual-frequency raw frame has 4810 rows and a single-frequency one has 2405, so the height
// tells which mode a shipped file selects; frameRate is that file's expected default.
struct ShippedCase {
    const char* file;
    uint32_t height;
    double frameRate;
};

TEST(VgaModule, ShippedConfigurationsOpenWithTheModulesGeometryAndFrameRate) {
    // Each shipped file must open with its mode's height and the frame-rate ceiling for that mode,
    // 23 fps dual and 41 fps single.
    const ShippedCase cases[] = {{"simulated_vga_dual.cfg", 4810, 23.0}, {"simulated_vga_single.cfg", 2405, 41.0}};
    for (const ShippedCase& c : cases) {
        SCOPED_TRACE(c.file);
        EvkCamera camera;
        ASSERT_EQ(camera.open(std::string(KORVANE_VIRTUAL_CONFIG_DIR) + "/" + c.file), KORVANE_EVK_OK);
        const KorvaneCameraConfig config = camera.config();
        EXPECT_EQ(config.width, 640u);
        EXPECT_EQ(config.height, c.height);
        EXPECT_EQ(config.bit_width, 12);
        EXPECT_EQ(config.bytes_per_sample, 2);
        EXPECT_EQ(config.images_per_frame, 1u) << "one image holds the whole raw frame";
        EXPECT_EQ(config.frame_rate, c.frameRate);
    }
}

// Catches a source that drops the embedded lines, mixes frames or paces at a wrong rate.
TEST(VgaModule, CapturesAreWholeRawFramesAsRenderedAtTheFrameRate) {
    TempDir dir;
    // The config has no FRAME_RATE line, so the adapter takes the ceiling for this 320 x 2410 raw
    // frame, which is 36 fps.
    const std::string path = dir.write("vga.cfg", vgaConfigText("320, 2410"));
    EvkCamera camera;
    ASSERT_EQ(camera.open(path), KORVANE_EVK_OK);
    EXPECT_EQ(camera.config().frame_rate, 36.0) << "the ceiling of 320 x 240 in dual mode is the default";
    ASSERT_EQ(KorvaneStartCamera(camera.handle), KORVANE_EVK_OK);
    const std::vector<CapturedImage> images = camera.capture(3);
    ASSERT_EQ(images.size(), 3u);
    const VgaReference module(path);
    for (size_t k = 0; k < images.size(); ++k) {
        // Each image is one whole raw frame of 2-byte samples: 320 x 2410 x 2 = 1,542,400 bytes.
        ASSERT_EQ(images[k].samples.size(), 320u * 2410 * 2);
        const std::vector<uint16_t> samples = samplesOf(images[k]);
        // The counter is read from the frame's own samples, so the comparison still holds when the
        // capture skipped frames.
        const uint16_t frame = vgaFrameCounter(samples.data(), 320, 240);
        EXPECT_EQ(samples, module.frame(frame)) << "capture " << k;
        if (k > 0) {
            const uint64_t gap = images[k].timestamp - images[k - 1].timestamp;
            const uint16_t previous = vgaFrameCounter(samplesOf(images[k - 1]).data(), 320, 240);
            // The expected gap scales with the counter step: counters 5 and 7 give 2 x 1000 / 36 ≈
            // 55.6 ms, and the timestamp may differ from that by up to 1 ms.
            EXPECT_NEAR(static_cast<double>(gap), (frame - previous) * 1000.0 / 36.0, 1.0);
        }
    }
}

// Images leave the adapter without a copy and handed-back memory is produced into again:
// catches an adapter that renders into, or hands out again, memory a caller still owns.
TEST(VgaModule, AnImageKeepsItsSamplesUntilItIsHandedBack) {
    TempDir dir;
    const std::string path = dir.write("vga.cfg", vgaConfigText("320, 2410"));
    EvkCamera camera;
    ASSERT_EQ(camera.open(path), KORVANE_EVK_OK);
    ASSERT_EQ(KorvaneStartCamera(camera.handle), KORVANE_EVK_OK);
    KorvaneImage kept{};
    // Captured through the C API and not freed until the end, so the adapter must leave this
    // memory alone while the next four frames are produced.
    ASSERT_EQ(KorvaneCaptureImage(camera.handle, &kept, 2000), KORVANE_EVK_OK);
    // The copy is taken before any later capture, so that the later comparison can show whether
    // the kept buffer was overwritten.
    const std::vector<uint8_t> copy(kept.data, kept.data + kept.size);
    const std::vector<CapturedImage> later = camera.capture(4);  // each handed back at once
    ASSERT_EQ(later.size(), 4u);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), kept.data)) << "the kept image was overwritten";
    const VgaReference module(path);
    std::vector<uint16_t> samples(copy.size() / 2);
    std::memcpy(samples.data(), copy.data(), copy.size());
    // The kept image must also be a correct rendered frame, not only an unchanged one.
    EXPECT_EQ(samples, module.frame(vgaFrameCounter(samples.data(), 320, 240)));
    for (const CapturedImage& image : later) {
        const std::vector<uint16_t> s = samplesOf(image);
        EXPECT_EQ(s, module.frame(vgaFrameCounter(s.data(), 320, 240))) << "frame produced into recycled memory";
    }
    // Handing the kept image back last returns its memory to the adapter only after every other
    // check.
    EXPECT_EQ(KorvaneFreeImage(camera.handle, kept), KORVANE_EVK_OK);
}

// The build's recording of the dual-frequency module: its frames are the module's frames
// (with their embedded data), and its calibration lies beside it.
TEST(VgaModule, RecordingOfTheDualFrequencyModulePlaysBack) {
    const std::string share = KORVANE_VIRTUAL_SHARE_DIR;
    EvkCamera camera;
    ASSERT_EQ(camera.open(share + "/playback_vga.cfg"), KORVANE_EVK_OK);
    EXPECT_EQ(camera.config().height, 4810u);
    ASSERT_EQ(KorvaneStartCamera(camera.handle), KORVANE_EVK_OK);
    // The recording keeps the pace it was recorded at, slow in instrumented builds.
    int result = KORVANE_EVK_OK;
    // The long 30 s timeout lets a slow instrumented build still deliver two frames at the
    // recording's own pace.
    const std::vector<CapturedImage> images = camera.capture(2, 30000, &result);
    ASSERT_EQ(images.size(), 2u) << "capture result " << result;
    // The recording is checked against the simulated dual configuration, so its frames must be
    // exactly what that module renders.
    const VgaReference module(std::string(KORVANE_VIRTUAL_CONFIG_DIR) + "/simulated_vga_dual.cfg");
    for (const CapturedImage& image : images) {
        const std::vector<uint16_t> samples = samplesOf(image);
        EXPECT_EQ(samples, module.frame(vgaFrameCounter(samples.data(), 640, 480)));
    }
    for (const char* file : {"cali.bin", "Cali_ZEF4471_KORVANE_SIM.bin", "eeprom_zef4471.bin"}) {
        // Each calibration file beside the recording must be larger than 300000 bytes.
        EXPECT_GT(std::filesystem::file_size(share + "/vga_dual/" + file), 300000u) << file;
    }
}

// One refused configuration: the return code open must give and a substring that must appear in
// its stderr output.
struct BadVga {
    const char* name;
    std::string config;
    int expected;
    const char* message;
};

void PrintTo(const BadVga& c, std::ostream* os) { *os << c.name; }

class BadVgaInputs : public ::testing::TestWithParam<BadVga> {};

TEST_P(BadVgaInputs, OpenFailsWithAClearMessage) {
    const BadVga& c = GetParam();
    TempDir dir;
    // Only this case needs a real recording: the shipped 640 x 4810 one is copied in as vga.kvr,
    // while its config declares 640 x 2405.
    if (std::string(c.name) == "recording_of_another_geometry") {
        std::filesystem::copy_file(std::string(KORVANE_VIRTUAL_SHARE_DIR) + "/vga_dual/vga_dual.kvr", dir.path("vga.kvr"));
    }
    const std::string path = dir.write("camera.cfg", c.config);
    KorvaneOpenParam param;
    KorvaneDefaultParam(&param);
    param.config_file = path.c_str();
    KorvaneCameraHandle handle = nullptr;
    ::testing::internal::CaptureStderr();
    const int result = KorvaneOpenCamera(&handle, &param);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected);
    // A refused open must leave the handle null; the close below runs only if the open wrongly set
    // one.
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    if (handle != nullptr) KorvaneCloseCamera(handle);
}

// The config text, return code and message of each case are checked together.
INSTANTIATE_TEST_SUITE_P(
    Refused, BadVgaInputs,
    ::testing::Values(
        BadVga{"size_not_a_raw_frame", vgaConfigText("640, 480"), KORVANE_EVK_ERROR_CONFIG, "SIZE = 640, 4810"},
        BadVga{"single_mode_with_dual_size", vgaConfigText("640, 4810", "MODE = SINGLE\n"), KORVANE_EVK_ERROR_CONFIG,
               "SIZE = 640, 2405"},
        BadVga{"unknown_mode", vgaConfigText("640, 4810", "MODE = TRIPLE\n"), KORVANE_EVK_ERROR_CONFIG,
               "MODE must be DUAL or SINGLE"},
        BadVga{"window_beyond_sensor", vgaConfigText("320, 2410", "WINDOW = 400, 0, 1, 1\n"), KORVANE_EVK_ERROR_CONFIG,
               "beyond the 640 x 480 sensor"},
        BadVga{"window_step_zero", vgaConfigText("640, 4810", "WINDOW = 0, 0, 0, 1\n"), KORVANE_EVK_ERROR_CONFIG,
               "steps must be 1 to 32"},
        BadVga{"frame_rate_above_ceiling", vgaConfigText("640, 4810", "FRAME_RATE = 30\n"), KORVANE_EVK_ERROR_CONFIG,
               "must be at most 23"},
        BadVga{"unknown_error", vgaConfigText("640, 4810", "ERRORS = FPPN, DUST\n"), KORVANE_EVK_ERROR_CONFIG,
               "unknown error 'DUST'"},
        BadVga{"wiggling_too_large", vgaConfigText("640, 4810", "WIGGLING_MM = 8, 500\n"), KORVANE_EVK_ERROR_CONFIG,
               "wiggling amplitude must be 0 to 100 mm"},
        BadVga{"distortion_too_strong", vgaConfigText("640, 4810", "DISTORTION = -0.9, 0, 0, 0, 0\n"),
               KORVANE_EVK_ERROR_CONFIG, "lens distortion out of range"},
        BadVga{"mask_radius_too_small", vgaConfigText("640, 4810", "MASK_RADIUS = 100\n"), KORVANE_EVK_ERROR_CONFIG,
               "mask radius must be 260 to 400"},
        BadVga{"eight_bit_samples", "[camera parameter]\nSIZE = 640, 4810\nBIT_WIDTH = 8\n[virtual device]\nKIND = SIMULATED_VGA\n",
               KORVANE_EVK_ERROR_CONFIG, "12 to 16 bit"},
        BadVga{"recording_of_another_geometry", playbackConfigText("vga.kvr", 640, 2405, 12, false),
               KORVANE_EVK_ERROR_RECORDING, "holds 640x4810 images"}),
    [](const ::testing::TestParamInfo<BadVga>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Korvane::testing
