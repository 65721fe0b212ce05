// The post-processing stage: depth to millimetres with the frame's own depth record,
// amplitude and flag passed through, confidence from post-processing; and the shared depth
// record read while it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <cstring>
#include <thread>

#include "algo_share.h"
#include "image_buffer.h"
#include "pp_algo.h"

namespace {

using namespace ZeSdk;

constexpr uint16_t kW = 128;
constexpr uint16_t kH = 96;

DepthParam recordWithUnit(float unit) {
    DepthParam p{};
    p.unitOfDepth = unit;
    p.outDepthValueType = DEPTH_VALUE_XYR;
    p.modFreqMHZ[0] = 120.0f;
    p.modFreqMHZ[1] = 20.0f;
    p.time_ms = 1234;
    return p;
}

class PpAlgoTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.workMode = WORK_MODE_DOUBLE_FREQ;
        config.frameMode = SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
        config.roi = ROI{kW, kH, 0, 0, 1, 1};
        params.usePostProcParams = 1;
        params.ppParams.usValidDistMaxMM = 4500;
        // Denoising and outlier removal are off (levels 0); style 1 also leaves the pixels the
        // correction flags mark with bit 4 alone, so the depth reaches the output unfiltered.
        params.ppParams.bDeFlyPixelStyle = true;
        ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
        ASSERT_EQ(stage.Width(), kW);
        ASSERT_EQ(stage.Height(), kH);
        ASSERT_EQ(pool.AllocImageGroupBuffer({60, config.roi, BINNING_MODE_NONE}, {config.workMode, config.frameMode}, 2),
                  STATUS_OK);
        ASSERT_EQ(pool.GetOutBufsVector(BUFFER_WRITE, &in), STATUS_OK);
        ASSERT_EQ(pool.PpGetOutBufs(BUFFER_WRITE, &out), STATUS_OK);
    }
    uint16_t* slot16(ImageBuffer* b, int slot) { return reinterpret_cast<uint16_t*>(b->buf[slot].data); }

    TofConfig config{};
    AlgoCfgParams params{};
    PpAlgo stage;
    ImageBufferManager pool;
    ImageBuffer* in = nullptr;
    ImageBuffer* out = nullptr;
};

// Each frame is scaled with the record in its own depth slot, not with the latest one the
// correction stage published (which may belong to a later frame).
TEST_F(PpAlgoTest, DepthInMillimetresFromTheFramesOwnRecord) {
    const size_t n = size_t{kW} * kH;
    uint16_t* depth = slot16(in, IMAGE_SLOT_DEPTH);
    for (size_t i = 0; i < n; ++i) depth[i] = static_cast<uint16_t>(i % 12000);
    depth[0] = 1000;
    depth[1] = 3;
    ASSERT_TRUE(WriteDepthRecord(in->buf[IMAGE_SLOT_DEPTH].data, in->buf[IMAGE_SLOT_DEPTH].size, kW, kH,
                                 recordWithUnit(0.5f)));
    AlgoShare::GetInstance().SetDepthParam(recordWithUnit(4.0f));
    for (size_t i = 0; i < n; ++i) {
        slot16(in, IMAGE_SLOT_AMP)[i] = static_cast<uint16_t>(i * 3);
        in->buf[IMAGE_SLOT_FLAG].data[i] = static_cast<uint8_t>(i);
    }

    ASSERT_EQ(stage.PostProcessFrame(*in, *out), STATUS_OK);
    const uint16_t* mm = slot16(out, IMAGE_SLOT_DEPTH);
    EXPECT_EQ(mm[0], 500);
    EXPECT_EQ(mm[1], 1) << "1.5 mm truncated";
    for (size_t i = 2; i < n; ++i) {
        ASSERT_EQ(mm[i], static_cast<uint16_t>((i % 12000) / 2)) << "pixel " << i;
        // Outside the valid range, and where the correction flags say the depth is not to be
        // trusted (mask, failed fusion, flying pixel, abnormal depth), the confidence is 0.
        if ((i % 12000) * 0.5 > 4500 || (static_cast<uint8_t>(i) & 0xE4) != 0) {
            ASSERT_EQ(out->buf[IMAGE_SLOT_CONFIDENCE].data[i], 0) << "pixel " << i;
        }
        ASSERT_EQ(slot16(out, IMAGE_SLOT_AMP)[i], static_cast<uint16_t>(i * 3));
        ASSERT_EQ(out->buf[IMAGE_SLOT_FLAG].data[i], static_cast<uint8_t>(i));
    }
    DepthParam after{};
    ASSERT_TRUE(ReadDepthRecord(out->buf[IMAGE_SLOT_DEPTH].data, out->buf[IMAGE_SLOT_DEPTH].size, kW, kH, &after));
    EXPECT_EQ(after.unitOfDepth, 1.0f) << "the depth is now in millimetres";
    EXPECT_EQ(after.time_ms, 1234);
    EXPECT_EQ(after.modFreqMHZ[1], 20.0f);
}

// The amplitude the correction stage produced reaches the confidence: at the same depth a
// weak pixel is less confident than a strong one, and a failed fusion has none.
TEST_F(PpAlgoTest, AmplitudeAndFlagsReachTheConfidence) {
    const size_t n = size_t{kW} * kH;
    uint16_t* depth = slot16(in, IMAGE_SLOT_DEPTH);
    for (size_t i = 0; i < n; ++i) {
        depth[i] = 2000;
        slot16(in, IMAGE_SLOT_AMP)[i] = i % 7 == 3 ? 8 : 300;
        in->buf[IMAGE_SLOT_FLAG].data[i] = i % 7 == 5 ? 0x20 : 0;
    }
    ASSERT_TRUE(WriteDepthRecord(in->buf[IMAGE_SLOT_DEPTH].data, in->buf[IMAGE_SLOT_DEPTH].size, kW, kH,
                                 recordWithUnit(0.5f)));
    ASSERT_EQ(stage.PostProcessFrame(*in, *out), STATUS_OK);
    const uint8_t* confidence = out->buf[IMAGE_SLOT_CONFIDENCE].data;
    EXPECT_GT(confidence[0], 150);
    EXPECT_LT(confidence[3], confidence[0] / 4) << "weak amplitude";
    EXPECT_EQ(confidence[5], 0) << "failed fusion";
}

// The finished images change hands instead of being copied: the output takes the input's
// memory, confidence included, and the input the output's former memory. A failed frame
// leaves the output alone.
TEST_F(PpAlgoTest, FinishedImagesChangeHandsWithoutACopy) {
    ASSERT_TRUE(WriteDepthRecord(in->buf[IMAGE_SLOT_DEPTH].data, in->buf[IMAGE_SLOT_DEPTH].size, kW, kH,
                                 recordWithUnit(0.5f)));
    std::memset(in->buf[IMAGE_SLOT_CONFIDENCE].data, 0xEE, in->buf[IMAGE_SLOT_CONFIDENCE].size);
    std::memset(out->buf[IMAGE_SLOT_CONFIDENCE].data, 0xEE, out->buf[IMAGE_SLOT_CONFIDENCE].size);
    std::array<OutputImage, IMAGE_SLOT_NUM> before{};
    std::copy(std::begin(in->buf), std::end(in->buf), before.begin());
    uint8_t* const formerOut = out->buf[IMAGE_SLOT_RAW].data;
    ASSERT_EQ(stage.PostProcessFrame(*in, *out), STATUS_OK);
    for (int slot = 0; slot < IMAGE_SLOT_NUM; ++slot) EXPECT_EQ(out->buf[slot].data, before[slot].data) << slot;
    EXPECT_EQ(in->buf[IMAGE_SLOT_RAW].data, formerOut);
    EXPECT_NE(out->buf[IMAGE_SLOT_CONFIDENCE].data[0], 0xEE) << "the confidence is made in the memory handed over";

    // The depth record of the next input no longer fits the configured size: refused.
    uint8_t* const outNow = out->buf[IMAGE_SLOT_RAW].data;
    in->buf[IMAGE_SLOT_DEPTH].size = 16;
    EXPECT_EQ(stage.PostProcessFrame(*in, *out), STATUS_GENERIC_ERROR);
    EXPECT_EQ(out->buf[IMAGE_SLOT_RAW].data, outNow);
}

// The correction thread publishes while the post-processing thread reads: every record
// read is one that was written whole (TSan also checks the hand-over itself).
TEST(AlgoShareTest, RecordsAreNeverTorn) {
    AlgoShare& share = AlgoShare::GetInstance();
    // Record i has every field equal to i.
    const auto record = [](int i) {
        DepthParam p{};
        for (float& f : p.modFreqMHZ) f = static_cast<float>(i);
        p.unitOfDepth = static_cast<float>(i);
        for (float& f : p.lensParam) f = static_cast<float>(i);
        p.time_ms = i;
        return p;
    };
    share.SetDepthParam(record(0));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) share.SetDepthParam(record(i));
        done = true;
    });
    int torn = 0;
    while (!done) {
        DepthParam p{};
        share.GetDepthParam(&p);
        const float v = static_cast<float>(p.time_ms);
        for (const float f : p.modFreqMHZ) torn += f != v;
        for (const float f : p.lensParam) torn += f != v;
        torn += p.unitOfDepth != v;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    DepthParam same{};
    share.GetDepthParam(&same);
    EXPECT_EQ(share.SetDepthParam(same), STATUS_INVALID_ARGUMENT) << "an unchanged record is not stored again";
}

}  // namespace
