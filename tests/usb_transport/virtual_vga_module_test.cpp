// The simulated 640 x 480 module through KorvaneTOFUSBSensor: each getFrame stages one
// whole raw frame (640 x 4810 samples for the dual-frequency module) exactly as the
// simulator renders it, frame after frame at the module's rate.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component_factory.h"
#include "korvane_tof_camera.h"
#include "transport/usb/korvane_tof_usb_sensor.h"
#include "vga_module_files.h"

namespace Korvane::testing {
namespace {

// Both ways of capturing: getFrame converts into the staging buffer; captureFrame hands
// the adapter's image on where it arrived (12-bit little-endian samples are already the
// staging layout) and leaves the staging buffer alone.
TEST(VirtualVgaModule, UsbTransportDeliversTheDualFrequencyModulesRawFrames) {
    const std::string path = std::string(KORVANE_VIRTUAL_CONFIG_DIR) + "/simulated_vga_dual.cfg";
    const VgaReference module(path);
    for (const bool handOn : {false, true}) {
        SCOPED_TRACE(handOn ? "captureFrame" : "getFrame");
        KorvaneTOFCamera camera(makeDefaultComponentFactory(), "/nonexistent/model");
        KorvaneTOFUSBSensor sensor(path, 0);
        ASSERT_EQ(sensor.open(camera), 0);
        const CameraInfo info = camera.getCameraInfo();
        ASSERT_EQ(info.width, 640);
        ASSERT_EQ(info.height, 4810);
        EXPECT_EQ(info.bit_width, 12);
        ASSERT_EQ(sensor.start(), 0);

        std::vector<int16_t> staging(640u * 4810u, -1);
        uint64_t previousTimestamp = 0;
        uint16_t previousFrame = 0;
        for (int k = 0; k < 3; ++k) {
            uint64_t timestamp = 0;
            int16_t* frameSamples = nullptr;
            if (handOn) {
                ASSERT_EQ(sensor.captureFrame(staging.data(), &frameSamples, &timestamp), 0);
                EXPECT_NE(frameSamples, staging.data()) << "copied into the staging buffer";
                EXPECT_EQ(staging.front(), -1);
            } else {
                ASSERT_EQ(sensor.getFrame(staging.data(), &timestamp), 0);
                frameSamples = staging.data();
            }
            std::vector<uint16_t> samples(staging.size());
            std::memcpy(samples.data(), frameSamples, samples.size() * 2);
            const uint16_t frame = vgaFrameCounter(samples.data(), 640, 480);
            EXPECT_EQ(samples, module.frame(frame)) << "frame " << frame;
            if (k > 0) {
                EXPECT_GT(frame, previousFrame);
                EXPECT_NEAR(static_cast<double>(timestamp - previousTimestamp), (frame - previousFrame) * 1000.0 / 23.0,
                            1.0)
                    << "paced at 23 frames per second";
            }
            previousTimestamp = timestamp;
            previousFrame = frame;
        }
        sensor.stop();
    }
}

}  // namespace
}  // namespace Korvane::testing
