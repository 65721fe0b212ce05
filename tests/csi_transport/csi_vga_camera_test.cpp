// The 640 x 480 camera end to end on the emulated boards: the simulated module behind the
// CSI transport, the VGA model and libze4c. Depth against the simulator's ground truth at
// both output sizes and in both frequency modes, which change between starts and change
// the frame size the transport captures; close, open and start again in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component_factory.h"
#include "emulated_board.h"
#include "korvane_tof_camera.h"
#include "temp_dir.h"
#include "transport/system/system_calls.h"
#include "vga_frame_source.h"

namespace Korvane::testing {
namespace {

using emulation::BoardFamily;

// A wall near enough for single-frequency mode (1.25 m unambiguous) and a sphere.
Sim::VgaSensorConfig nearScene() {
    Sim::VgaSensorConfig config;
    config.footprintSamples = 1;
    config.seed = 3;
    config.scene.add(Sim::Plane{{0, 0, 1}, 0.95, 0.6});
    config.scene.add(Sim::Sphere{{-0.15, 0.0, 0.7}, 0.12, 0.5});
    return config;
}

// The board with the module, the camera on it, in a working directory of its own.
class VgaBoard : public ::testing::TestWithParam<BoardFamily> {
protected:
    VgaBoard()
        : source_(std::make_shared<emulation::VgaModuleFrameSource>(nearScene())),
          board_(GetParam(), options(source_)),
          use_(board_.kernel()),
          camera_(makeDefaultComponentFactory()) {}

    static emulation::BoardOptions options(std::shared_ptr<emulation::FrameSource> source) {
        emulation::BoardOptions o;
        o.source = std::move(source);
        o.width = 640;
        o.height = 4810;
        o.otherSizes = {{640, 2405}, {320, 2410}, {320, 1205}};
        o.timestampUs = [](uint64_t sequence) { return int64_t{1'000'000'000} + int64_t(sequence) * 43'478; };
        return o;
    }

    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path(""));
    }
    void TearDown() override {
        if (camera_.isStreaming()) camera_.stop();
        camera_.close();
        std::filesystem::current_path(previous_);
    }

    // The first depth comes after the two results still in flight, three raw frames: about
    // 0.2 s here, several seconds in a ThreadSanitizer build, which renders and processes them
    // on one thread some ten times slower.
#if defined(__SANITIZE_THREAD__)
    static constexpr uint32_t kFirstDepthWaitMs = 60000;
#else
    static constexpr uint32_t kFirstDepthWaitMs = 10000;
#endif

    // Starts, waits for the first depth frame and checks it against the ground truth of
    // the module that rendered it; stops again.
    void streamAndCheck(uint32_t width, uint32_t height, uint32_t rawHeight) {
        ASSERT_EQ(camera_.start(DEPTH), 0);
        EXPECT_EQ(board_.video().config().width, width) << "the size the transport asked for";
        EXPECT_EQ(board_.video().config().height, rawHeight);
        KorvaneFrameBuffer* frame = camera_.requestFrame(kFirstDepthWaitMs);
        ASSERT_NE(frame, nullptr) << "no depth within " << kFirstDepthWaitMs << " ms";
        // The library's first two results after a start are still in flight.
        EXPECT_GE(camera_.statistics().failed, 2u);
        FrameDataFormat format{};
        ASSERT_EQ(frame->getFormat(DEPTH, &format), 0);
        EXPECT_EQ(format.width, static_cast<int32_t>(width));
        EXPECT_EQ(format.height, static_cast<int32_t>(height));
        const auto* depth = static_cast<const float*>(frame->getData(DEPTH));
        const auto* confidence = static_cast<const float*>(frame->getData(CONFIDENCE));
        const Sim::VgaGroundTruth& truth = source_->module(width, rawHeight)->groundTruth();
        std::vector<float> errors;
        // The camera delivers Z, as its algorithm configuration asks by default.
        for (size_t i = 0; i < truth.distanceMm.size(); ++i) {
            if (confidence[i] > 0 && truth.distanceMm[i] > 0 && truth.mixed[i] == 0) {
                errors.push_back(std::fabs(depth[i] - truth.zMm[i]));
            }
        }
        ASSERT_GT(errors.size(), truth.distanceMm.size() * 9 / 10);
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        EXPECT_LT(errors[errors.size() / 2], 15.0f) << "median depth error, mm";
        EXPECT_EQ(camera_.releaseFrame(frame), 0);
        EXPECT_EQ(camera_.stop(), 0);
    }

    TempDir dir_;
    std::filesystem::path previous_;
    std::shared_ptr<emulation::VgaModuleFrameSource> source_;
    emulation::EmulatedBoard board_;
    sys::ScopedSystemCalls use_;
    KorvaneTOFCamera camera_;
};

TEST_P(VgaBoard, SizesAndModesChangeBetweenStartsAndAfterReopening) {
    ASSERT_EQ(camera_.open(CSI, 0), 0);
    EXPECT_EQ(camera_.getCameraInfo().device_type, VGA);
    streamAndCheck(640, 480, 4810);

    ASSERT_EQ(camera_.setControl(FMT_WIDTH, 320), 0);
    ASSERT_EQ(camera_.setControl(FMT_HEIGHT, 240), 0);
    streamAndCheck(320, 240, 2410);

    ASSERT_EQ(camera_.setControl(MODE, 0), 0);
    int range = 0;
    ASSERT_EQ(camera_.getControl(RANGE, &range), 0);
    EXPECT_EQ(range, 1250);
    streamAndCheck(320, 240, 1205);

    ASSERT_EQ(camera_.setControl(FMT_WIDTH, 640), 0);
    ASSERT_EQ(camera_.setControl(FMT_HEIGHT, 480), 0);
    streamAndCheck(640, 480, 2405);

    // A new open makes a new model: 640 x 480, dual frequency again.
    ASSERT_EQ(camera_.close(), 0);
    ASSERT_EQ(camera_.open(CSI, 0), 0);
    streamAndCheck(640, 480, 4810);
}

INSTANTIATE_TEST_SUITE_P(Boards, VgaBoard,
                         ::testing::Values(BoardFamily::RaspberryPi, BoardFamily::RaspberryPi5, BoardFamily::RadxaRock),
                         [](const ::testing::TestParamInfo<BoardFamily>& info) {
                             return std::string(emulation::to_str(info.param));
                         });

}  // namespace
}  // namespace Korvane::testing
