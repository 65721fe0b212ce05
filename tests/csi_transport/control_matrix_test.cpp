// Every control through the camera, its device model and its transport, for both models
// over both transports: the 240 x 180 and the 640 x 480 module on an emulated Raspberry Pi
// (CSI) and on the virtual USB adapter. Each row opens a fresh camera.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "component_factory.h"
#include "emulated_board.h"
#include "korvane_tof_camera.h"
#include "temp_dir.h"
#include "transport/system/system_calls.h"
#include "vga_frame_source.h"

namespace Korvane::testing {
namespace {

enum Combination { kHqvgaCsi, kHqvgaUsb, kVgaCsi, kVgaUsb, kCombinations };
const char* const kNames[kCombinations] = {"HQVGA over CSI", "HQVGA over USB", "VGA over CSI", "VGA over USB"};

// A camera of one combination, opened (and its board installed, for CSI).
class OpenCamera {
public:
    OpenCamera(Combination combination, const TempDir& dir) {
        if (combination == kHqvgaCsi || combination == kVgaCsi) {
            emulation::BoardOptions options;
            if (combination == kVgaCsi) {
                Sim::VgaSensorConfig module;
                module.scene.add(Sim::Plane{{0, 0, 1}, 1.5, 0.6});
                options.source = std::make_shared<emulation::VgaModuleFrameSource>(module);
                options.width = 640;
                options.height = 4810;
            }
            board_.emplace(emulation::BoardFamily::RaspberryPi, options);
            use_.emplace(board_->kernel());
        }
        camera = std::make_unique<KorvaneTOFCamera>(makeDefaultComponentFactory());
        int opened = -1;
        if (combination == kHqvgaUsb) {
            opened = camera->open(USB, 0);  // the adapter's default device: the virtual 240 x 180 camera
        } else if (combination == kVgaUsb) {
            opened = camera->openWithFile(dir.write("vga.cfg", "[camera parameter]\nSIZE = 640, 4810\nBIT_WIDTH = 12\n"
                                                               "[virtual device]\nKIND = SIMULATED_VGA\nMODE = DUAL\n"
                                                               "PLANE = 0, 0, 1, 1500, 0.6\n")
                                                 .c_str(),
                                             0);
        } else {
            opened = camera->open(CSI, 0);
        }
        EXPECT_EQ(opened, 0) << kNames[combination];
        const DeviceType expected = combination == kHqvgaCsi || combination == kHqvgaUsb ? HQVGA : VGA;
        EXPECT_EQ(camera->getCameraInfo().device_type, expected) << kNames[combination];
    }
    ~OpenCamera() {
        camera->close();
        camera.reset();  // before the board it may still talk to
    }

    std::unique_ptr<KorvaneTOFCamera> camera;

private:
    std::optional<emulation::EmulatedBoard> board_;
    std::optional<sys::ScopedSystemCalls> use_;
};

struct SetRow {
    CameraCtrl ctrl;
    int value;
    std::array<int, kCombinations> result;  // HQVGA CSI, HQVGA USB, VGA CSI, VGA USB
};

// What getControl answers: the result, and the value written (nullopt: nothing written).
struct Answer {
    int result;
    std::optional<int> value;
};

struct GetRow {
    CameraCtrl ctrl;
    std::array<Answer, kCombinations> answer;
};

constexpr int kNotImplemented = KorvaneNotImplemented;

const SetRow kSetRows[] = {
    {RANGE, 2000, {0, 0, 1, 1}},
    {RANGE, 3000, {1, 1, 1, 1}},  // the HQVGA model has frequencies for 2000 and 4000 only
    {FMT_WIDTH, 320, {1, 1, 0, 0}},
    {FMT_WIDTH, 600, {1, 1, 1, 1}},
    {FMT_HEIGHT, 240, {1, 1, 0, 0}},
    {MODE, 0, {1, 1, 0, 0}},
    {MODE, 2, {1, 1, 1, 1}},
    {FRAME_MODE, 0, {1, 1, kNotImplemented, kNotImplemented}},
    {EXPOSURE, 100, {1, 1, 1, 1}},
    // HQVGA over CSI: the ceiling is the transport's last rate, none yet (0); over USB the
    // adapter has no rate (4). VGA: ceiling 23 at 640 x 480 in dual-frequency mode; the
    // USB adapter refuses any rate.
    {FRAME_RATE, 20, {1, kNotImplemented, 0, 1}},
    {FRAME_RATE, 24, {1, kNotImplemented, 1, 1}},
    {FRAME_RATE, 0, {1, kNotImplemented, 1, 1}},
    {SKIP_FRAME, 1, {0, 0, 0, 0}},
    {SKIP_FRAME_LOOP, 2, {0, 0, 0, 0}},
    {AUTO_FRAME_RATE, 0, {0, 0, 0, 0}},
    {CONFIG_DIR_EXT, 1, {1, 1, 1, 1}},
};

const Answer kNothing1{1, std::nullopt};
const Answer kNothing4{kNotImplemented, std::nullopt};

const GetRow kGetRows[] = {
    {RANGE, {Answer{0, 4000}, Answer{0, 4000}, Answer{0, 4500}, Answer{0, 4500}}},
    {FMT_WIDTH, {Answer{0, 240}, kNothing4, Answer{0, 640}, Answer{0, 640}}},
    {FMT_HEIGHT, {Answer{0, 180}, kNothing4, Answer{0, 480}, Answer{0, 480}}},
    {MODE, {kNothing1, kNothing4, Answer{0, 1}, Answer{0, 1}}},
    {FRAME_MODE, {kNothing1, kNothing4, kNothing4, kNothing4}},
    {EXPOSURE, {Answer{0, emulation::kExposureDefault}, kNothing4, Answer{0, emulation::kExposureDefault}, kNothing4}},
    {FRAME_RATE, {Answer{0, 0}, kNothing4, Answer{0, 23}, Answer{0, 23}}},
    {SKIP_FRAME, {kNothing1, kNothing4, kNothing1, kNothing4}},
    {SKIP_FRAME_LOOP, {kNothing1, kNothing4, kNothing1, kNothing4}},
    {CONFIG_DIR_EXT, {kNothing1, kNothing4, kNothing1, kNothing4}},
    {AUTO_FRAME_RATE, {Answer{0, 1}, Answer{0, 1}, Answer{0, 1}, Answer{0, 1}}},
};

class ControlMatrix : public ::testing::TestWithParam<Combination> {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path(""));
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    TempDir dir_;
    std::filesystem::path previous_;
};

TEST_P(ControlMatrix, SetControl) {
    const Combination c = GetParam();
    for (const SetRow& row : kSetRows) {
        OpenCamera open(c, dir_);
        EXPECT_EQ(open.camera->setControl(row.ctrl, row.value), row.result[c])
            << "setControl(" << row.ctrl << ", " << row.value << ")";
    }
}

TEST_P(ControlMatrix, GetControl) {
    const Combination c = GetParam();
    OpenCamera open(c, dir_);
    for (const GetRow& row : kGetRows) {
        constexpr int kUntouched = -12345;
        int value = kUntouched;
        EXPECT_EQ(open.camera->getControl(row.ctrl, &value), row.answer[c].result) << "getControl(" << row.ctrl << ")";
        EXPECT_EQ(value, row.answer[c].value.value_or(kUntouched)) << "getControl(" << row.ctrl << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Combinations, ControlMatrix, ::testing::Values(kHqvgaCsi, kHqvgaUsb, kVgaCsi, kVgaUsb),
                         [](const ::testing::TestParamInfo<Combination>& info) {
                             std::string name = kNames[info.param];
                             for (char& ch : name) {
                                 if (ch == ' ') ch = '_';
                             }
                             return name;
                         });

// After a write the VGA model over CSI reports that rate, yet the ceiling stays that of
// its mode and size: a higher rate up to the ceiling can be set again. Over USB the
// adapter takes no rate and the ceiling is reported throughout.
TEST(ControlMatrixFrameRate, CeilingDoesNotFollowTheLastRateWritten) {
    TempDir dir;
    int rate = 0;
    {
        OpenCamera csi(kVgaCsi, dir);
        KorvaneTOFCamera& camera = *csi.camera;
        EXPECT_EQ(camera.setControl(FRAME_RATE, 24), 1);
        EXPECT_EQ(camera.setControl(FRAME_RATE, 20), 0);
        EXPECT_EQ(camera.getControl(FRAME_RATE, &rate), 0);
        EXPECT_EQ(rate, 20);
        EXPECT_EQ(camera.setControl(FRAME_RATE, 22), 0);
        EXPECT_EQ(camera.getControl(FRAME_RATE, &rate), 0);
        EXPECT_EQ(rate, 22);
        EXPECT_EQ(camera.setControl(FRAME_RATE, 24), 1);
        // Single frequency at 320 x 240 reaches 61 frames per second.
        ASSERT_EQ(camera.setControl(MODE, 0), 0);
        ASSERT_EQ(camera.setControl(FMT_WIDTH, 320), 0);
        ASSERT_EQ(camera.setControl(FMT_HEIGHT, 240), 0);
        EXPECT_EQ(camera.setControl(FRAME_RATE, 61), 0);
        EXPECT_EQ(camera.setControl(FRAME_RATE, 62), 1);
    }

    OpenCamera usb(kVgaUsb, dir);
    EXPECT_EQ(usb.camera->setControl(FRAME_RATE, 20), 1);
    EXPECT_EQ(usb.camera->getControl(FRAME_RATE, &rate), 0);
    EXPECT_EQ(rate, 23);
}

}  // namespace
}  // namespace Korvane::testing
