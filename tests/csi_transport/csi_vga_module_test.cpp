// The simulated 640 x 480 module behind the emulated CSI boards: KorvaneTOFCSISensor stages
// each raw frame (every sub-image with its embedded-data line) exactly as the simulator
// renders it, whatever the board's line layout (plain lines, Pi 5 packed 12-bit lines,
// multi-planar ROCK buffers), at 640 x 480 and at 320 x 240.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "csi_rig.h"
#include "vga_frame_source.h"
#include "vga_sensor.h"

namespace Korvane::testing {
namespace {

struct BoardCase {
    const char* name;
    BoardFamily family;
    bool half;  // 320 x 240 instead of 640 x 480
};

class CsiVgaModule : public ::testing::TestWithParam<BoardCase> {};

TEST_P(CsiVgaModule, StagesTheModulesRawFramesUnchanged) {
    const BoardCase c = GetParam();
    Sim::VgaSensorConfig config;
    config.window = c.half ? Sim::vgaHalfWindow() : Sim::vgaFullWindow();
    config.footprintSamples = 1;
    config.scene.add(Sim::Plane{{0, 0, 1}, 1.6, 0.6});
    config.scene.add(Sim::Sphere{{0.1, 0.0, 0.9}, 0.2, 0.4});
    config.errors.on.badPixels = true;  // stuck samples anywhere in the range show a bad conversion
    const Sim::VgaSensor module(config);
    BoardOptions options;
    options.source = std::make_shared<emulation::VgaFrameSource>(module);
    options.width = module.layout().width;
    options.height = static_cast<uint32_t>(module.layout().linesPerFrame());
    CsiRig rig(c.family, options);
    rig.openAndStart(1);
    ASSERT_EQ(rig.width, options.width);
    ASSERT_EQ(rig.height, options.height);

    std::vector<uint16_t> expected(module.layout().samplesPerFrame());
    for (uint64_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(rig.grab(), 0);
        module.render(frame, expected.data());
        std::vector<uint16_t> staged(expected.size());
        std::memcpy(staged.data(), rig.staging.data(), staged.size() * sizeof(uint16_t));
        EXPECT_EQ(staged, expected) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, CsiVgaModule,
                         ::testing::Values(BoardCase{"RaspberryPi", BoardFamily::RaspberryPi, false},
                                           BoardCase{"RaspberryPi5", BoardFamily::RaspberryPi5, false},
                                           BoardCase{"RadxaRock", BoardFamily::RadxaRock, false},
                                           BoardCase{"RaspberryPi5Half", BoardFamily::RaspberryPi5, true},
                                           BoardCase{"JetsonNano", BoardFamily::JetsonNano, false}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Korvane::testing
