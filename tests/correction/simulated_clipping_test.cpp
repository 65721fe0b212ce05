// A subject nearer than the exposure was set for drives the 12-bit samples to the ends of
// the converter: the depth the library computes there is wrong, so the pixels that read a
// clipped sample (of any phase of either frequency) must leave the correction run marked as
// abnormal depth with confidence 0, and no other pixel may be marked.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "default_correction_run.h"
#include "simulated_correction.h"
#include "vga_calibration.h"

namespace {

using namespace NAMESPACE_CORR;
using namespace Korvane::Sim;
using korvane_test::SimulatedCorrection;
namespace cal = Korvane::Calibration;

// Pixels with a sample at 0 or 4095 in any phase sub-image of the raw frame (the sensor
// grid, which is the output grid without mirroring and lens correction).
std::vector<uint8_t> clippedPixels(const std::vector<uint16_t>& raw, const VgaFrameLayout& layout) {
    std::vector<uint8_t> clipped(layout.pixels(), 0);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 4; ++k) {
            const uint16_t* phase = raw.data() + layout.subImageOffset(VgaFrameLayout::firstPhase(f) + k);
            for (size_t i = 0; i < clipped.size(); ++i) clipped[i] |= phase[i] == 0 || phase[i] >= 4095;
        }
    }
    return clipped;
}

TEST(SimulatedClipping, OverexposedPixelsLeaveWithoutConfidence) {
    VgaSensorConfig config = korvane_test::defaultRunSensorConfig();
    config.scene = Scene{};
    config.scene.add(Plane{{0, 0, 1}, 1.6, 0.6});
    config.scene.add(Sphere{{0.1, 0.0, 0.6}, 0.12, 0.9});  // bright and near: clips
    config.integrationTimeUs = 2000;                        // set for the wall
    const VgaSensor sensor(config);
    const std::vector<uint8_t> blob =
        cal::writeCalibrationBlob(cal::describeVgaCalibration(config, sensor.errorMaps(), cal::BlobVersion::V3_1))
            .bytes;
    CORR_DYNPARA dyn = korvane_test::defaultStageDynamicParameters();
    dyn.ucEnableCorrLen = 0;  // the output grid stays the sensor grid
    SimulatedCorrection sim(config, dyn, blob);
    ASSERT_TRUE(sim.ready());
    for (uint64_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        sim.render(n);
        const std::vector<uint8_t> clipped = clippedPixels(sim.raw(), sensor.layout());
        ASSERT_EQ(sim.correct(), 0u);
        size_t clippedCount = 0, confidentOthers = 0;
        for (size_t i = 0; i < clipped.size(); ++i) {
            ASSERT_EQ((sim.flag[i] & 0x80) != 0, clipped[i] != 0) << "pixel " << i;
            if (clipped[i]) {
                ++clippedCount;
                ASSERT_EQ(sim.confidence[i], 0) << "pixel " << i;
            } else {
                confidentOthers += sim.confidence[i] > 0;
            }
        }
        std::printf("frame %d: %zu clipped pixels, %zu others delivered with confidence\n", static_cast<int>(n),
                    clippedCount, confidentOthers);
        EXPECT_GT(clippedCount, 1000u) << "the sphere must overexpose";
        EXPECT_GT(confidentOthers, clipped.size() / 2) << "the wall keeps its confidence";
    }
}

}  // namespace
