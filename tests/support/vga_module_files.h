// Configurations of the simulated 640 x 480 module for tests of the virtual adapter, and
// the frames the simulator renders for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vga_sensor.h"
#include "virtual_device_config.h"

namespace Korvane::testing {

// A module looking at a wall and a sphere; `extra` lines are appended to [virtual device].
inline std::string vgaConfigText(const std::string& size = "640, 4810", const std::string& extra = "") {
    return "[camera parameter]\n"
           "TYPE = test VGA\n"
           "SIZE = " + size + "\n"
           "BIT_WIDTH = 12\n"
           "[virtual device]\n"
           "KIND = SIMULATED_VGA\n"
           "SEED = 7\n"
           "FOOTPRINT = 1\n"
           "PLANE = 0, 0, 1, 1500, 0.6\n"
           "SPHERE = 100, 0, 900, 150, 0.4\n" + extra;
}

// The module of configuration file `path`, as the simulator builds it.
class VgaReference {
public:
    explicit VgaReference(const std::string& path) {
        std::string error;
        EXPECT_EQ(Evk::readVirtualDeviceConfig(path, config_, error), Evk::ConfigStatus::Ok) << error;
        sensor_ = std::make_unique<Sim::VgaSensor>(config_.vga);
    }
    // Frame `frame` as 16-bit samples.
    std::vector<uint16_t> frame(uint64_t frame) const {
        std::vector<uint16_t> samples(sensor_->layout().samplesPerFrame());
        sensor_->render(frame, samples.data());
        return samples;
    }

private:
    Evk::VirtualDeviceConfig config_;
    std::unique_ptr<Sim::VgaSensor> sensor_;
};

// The frame counter of a raw frame's first embedded-data line (`width` x `height` image).
inline uint16_t vgaFrameCounter(const uint16_t* frame, uint32_t width, uint32_t height) {
    const uint16_t* line = frame + static_cast<size_t>(width) * height;
    return static_cast<uint16_t>((line[4] & 0xFF) | ((line[5] & 0xFF) << 8));
}

}  // namespace Korvane::testing
