/*
 * Exercises the rules the camera applies while capturing frames: the evenly spread skip-frame
 * rule, the bounds on FRAME_RATE, camera-level controls, range write-back on start, fps smoothing,
 * frame-loss counting from sensor timestamps, and the automatic frame-rate adjustment. Several
 * tests call the camera's per-frame steps (analysisFrame, updateFpsAt, noteCaptureAt,
 * adjustFrameRate) directly on the test thread with chosen timestamps, so their results are exact
 * and need no capture thread. The rest start a stream through the fixture's sensor and device and
 * check the statistics the capture thread keeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_fixture.h"
#include "frame_loss_counter.h"

namespace Korvane::testing {
namespace {

struct SkipCase {
    int loop, skip;
    std::vector<int> dropped;  // 1-based positions among the first 9 captured frames
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << "loop " << c.loop << " skip " << c.skip; }

class SkipRule : public CameraTest, public ::testing::WithParamInterface<SkipCase> {};

// Drives analysisFrame directly on the caller's thread, so every frame's fate is exact.
TEST_P(SkipRule, DropsFramesEvenlyAcrossTheLoop) {
    const SkipCase c = GetParam();
    ASSERT_EQ(camera->open(CSI, 0), 0);
    ASSERT_EQ(camera->setControl(SKIP_FRAME_LOOP, c.loop), 0);
    ASSERT_EQ(camera->setControl(SKIP_FRAME, c.skip), 0);
    ASSERT_EQ(camera->setOutputType(DEPTH), 0);
    std::shared_ptr<FrameQueue> queue = camera->frameQueue();
    auto* staging = static_cast<uint8_t*>(queue->staging().getData(CACHE));
    // One node is taken from the queue and never published, so the same buffer receives all nine
    // analysed frames and the pool cannot run out.
    LinkNode* node = queue->takeForFilling();
    ASSERT_NE(node, nullptr);

    std::vector<int> dropped;
    sensor->grant(9);
    for (int frame = 1; frame <= 9; ++frame) {
        // Each call analyses one frame from the staging buffer into the node; the skip rule
        // answers KorvaneSkipFrame for a dropped frame and 0 otherwise.
        const int r = camera->analysisFrame(staging, node);
        if (r == KorvaneSkipFrame) {
            dropped.push_back(frame);
        } else {
            ASSERT_EQ(r, 0);
        }
    }
    EXPECT_EQ(dropped, c.dropped);
}

// Worked case: loop 4 with skip 2 drops frames 2, 4, 6 and 8 rather than two frames in a row,
// since the drops are spread evenly across each loop.
INSTANTIATE_TEST_SUITE_P(
    Loops, SkipRule,
    ::testing::Values(SkipCase{1, 0, {}}, SkipCase{3, 1, {3, 6, 9}}, SkipCase{2, 1, {2, 4, 6, 8}},
                      SkipCase{4, 2, {2, 4, 6, 8}},
                      // Out-of-range settings: a loop below 1 counts as 1, above 255 as 255;
                      // a skip count above the loop drops every frame.
                      SkipCase{0, 0, {}}, SkipCase{-4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, SkipCase{300, 0, {}},
                      SkipCase{3, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, SkipCase{3, -2, {}}));

TEST_F(CameraTest, SkipRuleAppliesOnTheCaptureThread) {
    ASSERT_EQ(camera->setControl(SKIP_FRAME_LOOP, 3), 0);
    ASSERT_EQ(camera->setControl(SKIP_FRAME, 1), 0);
    openAndStart();
    // With loop 3 and skip 1, every third capture is dropped, so of captures 1 to 9 only 3, 6 and
    // 9 are missing.
    EXPECT_EQ(captureOneByOne(9), (std::vector<int>{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(camera->statistics().skipped, 3u);
    EXPECT_EQ(camera->stop(), 0);
}

TEST_F(CameraTest, FrameRateMustLieBetweenOneAndTheModelsCeiling) {
    sensor->frameRateCeiling = 30;
    ASSERT_EQ(camera->open(CSI, 0), 0);
    EXPECT_EQ(camera->setControl(FRAME_RATE, 0), KorvaneInvalidParameter);
    EXPECT_EQ(camera->setControl(FRAME_RATE, 31), KorvaneInvalidParameter);
    // A lastFrameRate of 0 shows that neither refused value reached the sensor.
    EXPECT_EQ(sensor->lastFrameRate, 0);
    EXPECT_EQ(camera->setControl(FRAME_RATE, 20), 0);
    int rate = 0;
    EXPECT_EQ(camera->getControl(FRAME_RATE, &rate), 0);
    EXPECT_EQ(rate, 20);
    EXPECT_EQ(camera->setControl(FRAME_RATE, 22), KorvaneInvalidParameter) << "the last rate is the new ceiling";
}

TEST_F(CameraTest, CameraLevelControls) {
    ASSERT_EQ(camera->open(CSI, 0), 0);
    int value = -1;
    EXPECT_EQ(camera->getControl(AUTO_FRAME_RATE, &value), 0);
    // AUTO_FRAME_RATE starts enabled on a freshly opened camera.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(camera->setControl(AUTO_FRAME_RATE, 0), 0);
    EXPECT_EQ(camera->getControl(AUTO_FRAME_RATE, &value), 0);
    EXPECT_EQ(value, 0);
    const char* text = "untouched";
    EXPECT_EQ(camera->getControlExt(CONFIG_DIR_EXT, &text), 0);
    // CONFIG_DIR_EXT succeeds without writing through the pointer, so the caller's string is left
    // as it was.
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(camera->setControl(RANGE, 2000), 0);
    EXPECT_EQ(camera->getControl(RANGE, &value), 0);
    EXPECT_EQ(value, 2000);
}

TEST_F(CameraTest, StartWritesTheCurrentRangeBackToTheModel) {
    ASSERT_EQ(camera->open(CSI, 0), 0);
    // The range is changed directly on the model, so start has to read it back and write it again
    // rather than use a value it stored earlier.
    device->range = 4000;
    ASSERT_EQ(camera->start(DEPTH), 0);
    EXPECT_EQ(device->range, 4000);
    EXPECT_EQ(device->prepares, 1);
    EXPECT_EQ(device->starts, 1);
    EXPECT_EQ(camera->stop(), 0);
}

TEST_F(CameraTest, FpsSmoothingWeighsTheSecondSampleByATenthThenAThirtieth) {
    constexpr int64_t ms = 1'000'000;
    // The first interval is measured from time 0 (the capture thread's start).
    EXPECT_FLOAT_EQ(camera->updateFpsAt(1000 * ms), 1.0f);
    // Second sample: the interval is 100 ms and the mean becomes 0.1 * 100 + 0.9 * 1000 = 910 ms,
    // which gives about 1.099 fps.
    EXPECT_FLOAT_EQ(camera->updateFpsAt(1100 * ms), 1000.0f / (0.1f * 100 + 0.9f * 1000));
    const float mean2 = 0.1f * 100 + 0.9f * 1000;
    const float w = 1.0f / 30.0f;
    // From the third sample the weight is 1/30: 100/30 + 29/30 * 910 = 883 ms, about 1.132 fps.
    EXPECT_FLOAT_EQ(camera->updateFpsAt(1200 * ms), 1000.0f / (w * 100 + (1 - w) * mean2));
    EXPECT_FLOAT_EQ(camera->fps(), 1000.0f / (w * 100 + (1 - w) * mean2));
}

// Intervals of 9.9 and 10.1 ms are a 100 fps stream; whole milliseconds (9 and 10) read
// it about 5 % fast.
TEST_F(CameraTest, FpsKeepsFractionsOfAMillisecond) {
    int64_t now = 0;
    for (int i = 0; i < 300; ++i) {
        // Alternating 9.9 and 10.1 ms intervals average 10 ms, so the smoothed rate has to settle
        // near 100 fps.
        now += i % 2 == 0 ? 9'900'000 : 10'100'000;
        camera->updateFpsAt(now);
    }
    EXPECT_NEAR(camera->fps(), 100.0f, 0.5f);
}

struct LossCase {
    const char* name;
    std::vector<uint64_t> timestamps;  // milliseconds, as the sensor stamps its frames
    uint64_t missing;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class FrameLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(FrameLoss, CountsTheGapsInTheSensorTimestamps) {
    FrameLossCounter counter;
    uint64_t missing = 0;
    // Each timestamp is fed in order, and the missing counts are summed over the whole stream.
    for (const uint64_t t : GetParam().timestamps) missing += counter.missingBefore(t);
    EXPECT_EQ(missing, GetParam().missing);
}

// Worked case: in the freeze case the period is about 33.3 ms, and the 700 ms gap from 100 to 800
// spans 21 periods, which means 20 missing frames. In the 100 fps case the 30 ms gap spans 3
// periods, which means 2 missing frames. A backward step in time counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameLoss,
    ::testing::Values(LossCase{"steady_30fps", {0, 33, 67, 100, 133, 167}, 0},
                      LossCase{"one_second_freeze_at_30fps", {0, 33, 67, 100, 800, 833}, 20},
                      LossCase{"gap_before_the_period_is_known", {0, 100, 110, 120}, 0},
                      LossCase{"two_missing_at_100fps", {10, 20, 50, 60}, 2},
                      LossCase{"clock_steps_back", {100, 110, 50, 60, 70}, 0}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// Frames the sensor produced while the capture thread did not take them (here numbers 4
// to 8, skipped by the sensor's counter) are counted as lost.
TEST_F(CameraTest, StatisticsCountFramesLostBeforeTheQueue) {
    openAndStart();
    sensor->grant(3);
    ASSERT_TRUE(sensor->drained());
    {
        std::lock_guard<std::mutex> lock(sensor->mutex);
        // Moving the sensor's counter forward by 5 leaves a gap of five frame numbers, and the
        // camera must count that gap as lost.
        sensor->nextFrame += 5;
    }
    sensor->grant(1);
    ASSERT_TRUE(sensor->drained());
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_EQ(camera->statistics().lost, 5u);
}

// A stream whose every capture fails (here: the sensor delivers nothing) says so on
// standard error, once, besides counting the failures.
TEST_F(CameraTest, StreamThatOnlyFailsSaysSo) {
    ::testing::internal::CaptureStderr();
    openAndStart();
    // The sleep is longer than the 2 s silence that triggers the message, but not long enough to
    // reach a second one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2400));
    EXPECT_EQ(camera->stop(), 0);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("no frame captured for 2 s"), std::string::npos) << text;
    // Searching again from just past the first match checks that the message appears only once.
    EXPECT_EQ(text.find("no frame captured", text.find("no frame captured") + 1), std::string::npos) << "said once";
    EXPECT_GT(camera->statistics().failed, 0u);
    EXPECT_EQ(camera->statistics().delivered, 0u);
}

struct AdjustCase {
    int intervalMs;  // first measured frame interval, so fps = 1000 / interval
    int ceiling;     // the model's current rate
    int expectedWrite;  // 0 when no write is expected
};

void PrintTo(const AdjustCase& c, std::ostream* os) {
    *os << "interval " << c.intervalMs << " ms, ceiling " << c.ceiling;
}

class AdjustFrameRate : public CameraTest, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(AdjustFrameRate, WritesOnlyBeyondTenPercentOrOneFrame) {
    const AdjustCase c = GetParam();
    sensor->frameRateCeiling = c.ceiling;
    ASSERT_EQ(camera->open(CSI, 0), 0);
    // A single capture at this time measures its interval from time 0, so the fps is 1000 /
    // intervalMs.
    camera->noteCaptureAt(int64_t{c.intervalMs} * 1'000'000);
    camera->adjustFrameRate();
    EXPECT_EQ(sensor->lastFrameRate, c.expectedWrite);
}

// The tolerance is the larger of 10 % of the ceiling and one frame. At 30 that is 3, so 26.3 fps
// is rewritten as 26 and 27.7 fps is left alone. At 5 the one-frame tolerance of 1 applies, so 4
// fps is kept and 3.3 fps becomes 3. The target never goes below 1.
INSTANTIATE_TEST_SUITE_P(Tolerance, AdjustFrameRate,
                         ::testing::Values(AdjustCase{38, 30, 26},   // 26.3 fps: 4 below 30, beyond 3
                                           AdjustCase{36, 30, 0},    // 27.7 fps: within 3
                                           AdjustCase{250, 5, 0},    // 4 fps: within 1 of 5
                                           AdjustCase{300, 5, 3},    // 3.3 fps
                                           AdjustCase{2500, 5, 1},   // 0.4 fps: target 1
                                           AdjustCase{20, 30, 0}));  // 50 fps: above the ceiling, refused

// SKIP_FRAME 1 of 2 halves the delivered rate while the sensor keeps its own: the
// adjustment follows the captured rate, or it would halve the sensor's rate every 3 s.
TEST_F(CameraTest, AdjustFrameRateFollowsTheCapturedNotTheDeliveredRate) {
    sensor->frameRateCeiling = 30;
    ASSERT_EQ(camera->open(CSI, 0), 0);
    constexpr int64_t ms = 1'000'000;
    for (int64_t frame = 1; frame <= 60; ++frame) {
        // Every capture is noted at 33 ms steps, but fps is only updated on every second frame, as
        // when SKIP_FRAME drops half of them, so the delivered rate comes out near 15 while the
        // captured rate stays near 30.
        camera->noteCaptureAt(frame * 33 * ms);
        if (frame % 2 == 0) camera->updateFpsAt(frame * 33 * ms);
    }
    ASSERT_LT(camera->fps(), 16.0f);
    camera->adjustFrameRate();
    EXPECT_EQ(sensor->lastFrameRate, 0);
}

TEST_F(CameraTest, AdjustFrameRateWaitsForAMeasurement) {
    sensor->frameRateCeiling = 30;
    ASSERT_EQ(camera->open(CSI, 0), 0);
    // No capture has been noted yet, so there is no measured rate and nothing is written.
    camera->adjustFrameRate();
    EXPECT_EQ(sensor->lastFrameRate, 0);
}

TEST(ErrorText, EveryCodeAndUnknownValues) {
    EXPECT_STREQ(to_str(KorvaneSuccess), "Success");
    EXPECT_STREQ(to_str(KorvaneInvalidParameter), "Invalid parameter");
    EXPECT_STREQ(to_str(KorvaneNoCache), "No cache");
    EXPECT_STREQ(to_str(KorvaneUnkownDevice), "Unkown device");
    EXPECT_STREQ(to_str(KorvaneNotImplemented), "Not implemented");
    EXPECT_STREQ(to_str(KorvaneSkipFrame), "Skip frame");
    EXPECT_STREQ(to_str(KorvaneSystemError), "System error");
    EXPECT_STREQ(to_str(KorvaneUnkownError), "Unknown error");
    // Values outside the defined codes, whether positive or negative, fall back to the generic
    // text.
    EXPECT_STREQ(to_str(static_cast<TofErrorCode>(5)), "Unknown error");
    EXPECT_STREQ(to_str(static_cast<TofErrorCode>(-3)), "Unknown error");
}

}  // namespace
}  // namespace Korvane::testing
