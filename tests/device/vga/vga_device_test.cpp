// The 640 x 480 device model against a transport double: its control table, the frame
// size it asks for, the checks prepare makes before anything streams, the configuration
// files start writes, and settings that change only between streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/vga/embedded_config_texts.h"
#include "device/vga/korvane_device_vga.h"
#include "temp_dir.h"
#include "vga_sensor.h"

namespace Korvane::testing {
namespace {

// A CSI-like transport captures the size it is asked for; a USB-like one keeps the size
// of its configuration file. FRAME_RATE is stored and reported back.
class SizedSensor final : public KorvaneTOFSensor {
public:
    SizedSensor(int32_t width, int32_t height, bool followsRequests)
        : width_(width), height_(height), followsRequests_(followsRequests) {}

    std::map<CameraCtrl, int> writes;
    int frameRate = 0;
    int frameRateResult = KorvaneSuccess;

    int open(KorvaneTOFCamera&) override { return 0; }
    int close() override { return 0; }
    int start() override { return 0; }
    int stop() override { return 0; }
    CameraInfo getCameraInfo() override { return CameraInfo{0, CSI, VGA, DEPTH, width_, height_, 12, 2}; }
    int getFrame(int16_t*, uint64_t*) override { return -1; }
    int setControl(CameraCtrl ctrl, int value) override {
        writes[ctrl] = value;
        if (ctrl == FRAME_RATE) {
            if (frameRateResult == KorvaneSuccess) frameRate = value;
            return frameRateResult;
        }
        if (!followsRequests_) return KorvaneInvalidParameter;
        (ctrl == FMT_WIDTH ? width_ : height_) = value;
        return KorvaneSuccess;
    }
    int getControl(CameraCtrl ctrl, int* value) override {
        if (ctrl == FRAME_RATE) return *value = frameRate, KorvaneSuccess;
        *value = 77;  // any other control: the transport's own answer
        return 9;
    }

private:
    int32_t width_, height_;
    bool followsRequests_;
};

// Runs each test in a directory of its own: the model writes into the working directory.
class VgaDevice : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path(""));
        ASSERT_EQ(device.init(&sensor), 0);
    }
    void TearDown() override {
        device.close();
        std::filesystem::current_path(previous_);
    }
    int get(CameraCtrl ctrl) {
        int value = -1;
        EXPECT_EQ(device.getControl(ctrl, &value), 0) << "control " << ctrl;
        return value;
    }

    TempDir dir_;
    std::filesystem::path previous_;
    SizedSensor sensor{640, 480, true};
    KorvaneDeviceVGA device{PLATFORM_RASPBERRY_PI};
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(VgaDevice, ControlsItAnswersItself) {
    struct Row {
        CameraCtrl ctrl;
        int value;
        int setResult;
    };
    // Values outside each control's set leave it unchanged (checked below).
    for (const Row& row : {Row{FMT_WIDTH, 600, 1}, Row{FMT_HEIGHT, 481, 1}, Row{MODE, 2, 1}, Row{MODE, -1, 1},
                           Row{FRAME_MODE, 0, 4}, Row{RANGE, 1250, 1}, Row{EXPOSURE, 100, 1},
                           Row{SKIP_FRAME, 1, 1}, Row{CONFIG_DIR_EXT, 1, 1}}) {
        EXPECT_EQ(device.setControl(row.ctrl, row.value), row.setResult) << "control " << row.ctrl;
    }
    EXPECT_TRUE(sensor.writes.empty()) << "nothing but FRAME_RATE reaches the transport";
    EXPECT_EQ(get(FMT_WIDTH), 640);
    EXPECT_EQ(get(FMT_HEIGHT), 480);
    EXPECT_EQ(get(MODE), 1);
    EXPECT_EQ(get(RANGE), 4500);
    int value = -1;
    EXPECT_EQ(device.getControl(FRAME_MODE, &value), 4);
    EXPECT_EQ(value, -1);
    // EXPOSURE and everything numbered above FRAME_RATE are the transport's answer.
    for (CameraCtrl ctrl : {EXPOSURE, SKIP_FRAME, SKIP_FRAME_LOOP, CONFIG_DIR_EXT}) {
        EXPECT_EQ(device.getControl(ctrl, &value), 9);
        EXPECT_EQ(value, 77);
    }
}

TEST_F(VgaDevice, ConfigurationDirectoryIsAnExtendedControl) {
    const char* text = nullptr;
    EXPECT_EQ(device.getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(device.setControlExt(CONFIG_DIR_EXT, "/etc/korvane"), 0);
    EXPECT_EQ(device.getControlExt(CONFIG_DIR_EXT, &text), 0);
    EXPECT_STREQ(text, "/etc/korvane");
    EXPECT_EQ(device.setControlExt(MODE, "1"), 1);
    EXPECT_EQ(device.getControlExt(MODE, &text), 1);
}

struct Geometry {
    int width, height, mode;  // mode 0 single, 1 dual frequency
    int rawHeight, ceiling, range;
};

class VgaGeometry : public VgaDevice, public ::testing::WithParamInterface<Geometry> {};

// The frame size asked of the transport, the formats, the range and the frame-rate ceiling
// (before any rate was written) of every size and mode.
TEST_P(VgaGeometry, SizeAndModeFixTheRawFrameRangeAndCeiling) {
    const Geometry g = GetParam();
    ASSERT_EQ(device.setControl(FMT_WIDTH, g.width), 0);
    ASSERT_EQ(device.setControl(FMT_HEIGHT, g.height), 0);
    ASSERT_EQ(device.setControl(MODE, g.mode), 0);
    EXPECT_EQ(get(RANGE), g.range);
    EXPECT_EQ(get(FRAME_RATE), g.ceiling);
    EXPECT_EQ(get(MODE), g.mode);
    ASSERT_EQ(device.prepare(), 0);
    EXPECT_EQ(sensor.writes[FMT_WIDTH], g.width);
    EXPECT_EQ(sensor.writes[FMT_HEIGHT], g.rawHeight);
    FrameGeometry raw{}, depth{};
    device.getFormats(raw, depth);
    EXPECT_EQ(raw.width, g.width);
    EXPECT_EQ(raw.height, g.rawHeight);
    EXPECT_EQ(depth.width, g.width);
    EXPECT_EQ(depth.height, g.height);
}

INSTANTIATE_TEST_SUITE_P(Modes, VgaGeometry,
                         ::testing::Values(Geometry{640, 480, 1, 4810, 23, 4500}, Geometry{640, 480, 0, 2405, 41, 1250},
                                           Geometry{320, 240, 1, 2410, 36, 4500},
                                           Geometry{320, 240, 0, 1205, 61, 1250}));

// FMT_WIDTH and FMT_HEIGHT are accepted one at a time; the pair must be a size of the module.
TEST_F(VgaDevice, HalfChangedSizeIsRefusedAtPrepare) {
    ASSERT_EQ(device.setControl(FMT_HEIGHT, 240), 0);
    int value = 0;
    EXPECT_EQ(device.getControl(FRAME_RATE, &value), 1) << "no ceiling for 640 x 240";
    EXPECT_EQ(device.prepare(), 1);
    EXPECT_TRUE(sensor.writes.empty());
    ASSERT_EQ(device.setControl(FMT_WIDTH, 320), 0);
    EXPECT_EQ(device.prepare(), 0);
}

// A USB adapter delivers the size of its configuration whatever the model asks for: a
// dual-frequency adapter with the model in single-frequency mode would make the library
// read frames of the wrong layout.
TEST(VgaDeviceTransport, PrepareRefusesATransportOfAnotherFrameSize) {
    SizedSensor adapter(640, 4810, false);
    KorvaneDeviceVGA device(PLATFORM_UNKNOWN);
    ASSERT_EQ(device.init(&adapter), 0);
    EXPECT_EQ(device.prepare(), 0);
    ASSERT_EQ(device.setControl(MODE, 0), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(device.prepare(), 1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("640 x 4810"), std::string::npos) << message;
    EXPECT_NE(message.find("640 x 2405"), std::string::npos) << message;
    adapter.setImagesPerFrame(2);  // 640 x 9620 staged
    ASSERT_EQ(device.setControl(MODE, 1), 0);
    EXPECT_EQ(device.prepare(), 1);
    EXPECT_EQ(device.init(nullptr), 1);
}

TEST_F(VgaDevice, StartWritesTheThreeConfigurationFilesByteForByte) {
    for (const EmbeddedConfigFile& file : embeddedConfigFiles()) {
        dir_.write(file.fileName, std::string(20000, 'x'));  // longer than every text: truncated
    }
    ASSERT_EQ(device.prepare(), 0);
    ASSERT_EQ(device.start(), 0);
    for (const EmbeddedConfigFile& file : embeddedConfigFiles()) {
        EXPECT_EQ(fileText(dir_.path(file.fileName)), file.text) << file.fileName;
    }
    EXPECT_EQ(fileText(dir_.path("ConfigAlgorithm.json")).size(), 273u);
    EXPECT_EQ(fileText(dir_.path("ConfigCamera.json")).size(), 9476u);
    EXPECT_EQ(fileText(dir_.path("register.json")).size(), 946u);
    EXPECT_EQ(device.stop(), 0);
}

// A file that cannot be written stops the start before the library is touched; the
// files after it are not written. A later start, with the obstacle gone, works.
TEST_F(VgaDevice, UnwritableConfigurationFileFailsTheStart) {
    std::filesystem::create_directory(dir_.path("ConfigCamera.json"));
    ASSERT_EQ(device.prepare(), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(device.start(), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ConfigCamera.json"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_.path("ConfigAlgorithm.json")));
    EXPECT_FALSE(std::filesystem::exists(dir_.path("register.json")));
    std::filesystem::remove(dir_.path("ConfigCamera.json"));
    EXPECT_EQ(device.start(), 0);
    EXPECT_EQ(device.stop(), 0);
}

// MODE and the size written while streaming apply to the next start; until then the
// model reports what streams.
TEST_F(VgaDevice, SettingsWrittenWhileStreamingApplyAtTheNextStart) {
    ASSERT_EQ(device.prepare(), 0);
    ASSERT_EQ(device.start(), 0);
    ASSERT_EQ(device.setControl(MODE, 0), 0);
    ASSERT_EQ(device.setControl(FMT_WIDTH, 320), 0);
    ASSERT_EQ(device.setControl(FMT_HEIGHT, 240), 0);
    EXPECT_EQ(get(MODE), 1);
    EXPECT_EQ(get(RANGE), 4500);
    EXPECT_EQ(get(FMT_WIDTH), 640);
    EXPECT_EQ(get(FRAME_RATE), 23);
    ASSERT_EQ(device.stop(), 0);
    EXPECT_EQ(get(MODE), 0);
    EXPECT_EQ(get(FMT_WIDTH), 320);
    EXPECT_EQ(get(FRAME_RATE), 61);
    ASSERT_EQ(device.prepare(), 0);
    EXPECT_EQ(sensor.writes[FMT_HEIGHT], 1205);
}

// The ceiling setControl(FRAME_RATE) is checked against follows the mode and size, not
// the rate last written; a rate above a new mode's ceiling is lowered at its start.
TEST_F(VgaDevice, FrameRateCeilingFollowsModeAndSize) {
    ASSERT_EQ(device.setControl(FRAME_RATE, 20), 0);
    EXPECT_EQ(get(FRAME_RATE), 20) << "the rate written, once one was";
    int limit = 0;
    ASSERT_EQ(device.getFrameRateLimit(&limit), 0);
    EXPECT_EQ(limit, 23);
    ASSERT_EQ(device.setControl(MODE, 0), 0);
    ASSERT_EQ(device.getFrameRateLimit(&limit), 0);
    EXPECT_EQ(limit, 41);
    ASSERT_EQ(device.setControl(FRAME_RATE, 41), 0);
    ASSERT_EQ(device.prepare(), 0);
    EXPECT_EQ(sensor.frameRate, 41);
    ASSERT_EQ(device.setControl(MODE, 1), 0);
    ASSERT_EQ(device.prepare(), 0);
    EXPECT_EQ(sensor.frameRate, 23);
    EXPECT_EQ(get(FRAME_RATE), 23);
}

// A transport that refuses FRAME_RATE (USB) leaves the model answering its ceiling.
TEST_F(VgaDevice, RefusedFrameRateKeepsReportingTheCeiling) {
    sensor.frameRateResult = KorvaneInvalidParameter;
    EXPECT_EQ(device.setControl(FRAME_RATE, 10), 1);
    EXPECT_EQ(get(FRAME_RATE), 23);
}

// The frames inside the library when a stream stops (two are always in flight) are not
// delivered after the next start: every result of the new stream is of its own frames.
TEST_F(VgaDevice, FramesInFlightAtStopAreNotDeliveredAfterTheNextStart) {
    ASSERT_EQ(device.setControl(FMT_WIDTH, 320), 0);
    ASSERT_EQ(device.setControl(FMT_HEIGHT, 240), 0);
    const auto wall = [](double metres) {
        Sim::VgaSensorConfig config;
        config.window = Sim::vgaHalfWindow();
        config.footprintSamples = 1;
        config.scene.add(Sim::Plane{{0, 0, 1}, metres, 0.6});
        return std::make_unique<Sim::VgaSensor>(config);
    };
    const std::unique_ptr<Sim::VgaSensor> before = wall(0.9), after = wall(1.4);
    std::vector<uint16_t> raw(before->layout().samplesPerFrame());
    std::vector<float> depth(320 * 240), amplitude(depth.size()), confidence(depth.size());
    // Hands frame n of `module` in; the median depth error against `module`'s ground truth
    // when a result came back.
    const auto frame = [&](const Sim::VgaSensor& module, uint64_t n) -> std::optional<float> {
        module.render(n, raw.data());
        if (device.getPhaseImage(reinterpret_cast<const uint8_t*>(raw.data()), depth.data(), amplitude.data(),
                                 confidence.data()) == 0) {
            return std::nullopt;
        }
        // The device delivers Z, as its algorithm configuration asks by default.
        std::vector<float> errors(depth.size());
        for (size_t i = 0; i < depth.size(); ++i) errors[i] = std::fabs(depth[i] - module.groundTruth().zMm[i]);
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        return errors[errors.size() / 2];
    };

    ASSERT_EQ(device.prepare(), 0);
    ASSERT_EQ(device.start(), 0);
    int delivered = 0;
    for (uint64_t n = 0; n < 6; ++n) {
        if (const std::optional<float> error = frame(*before, n)) {
            EXPECT_LT(*error, 20.0f);
            ++delivered;
        }
    }
    EXPECT_GT(delivered, 0);
    ASSERT_EQ(device.stop(), 0);

    ASSERT_EQ(device.prepare(), 0);
    ASSERT_EQ(device.start(), 0);
    delivered = 0;
    for (uint64_t n = 0; n < 6; ++n) {
        if (const std::optional<float> error = frame(*after, n)) {
            EXPECT_LT(*error, 20.0f) << "result " << delivered << " of the new stream is of another frame";
            ++delivered;
        }
    }
    EXPECT_GT(delivered, 0);
}

}  // namespace
}  // namespace Korvane::testing
