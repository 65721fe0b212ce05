// The correction stage's configuration arithmetic and its per-frame hand-over to the
// correction library (a double here): sub-image pointers into the raw slot, the depth
// record after the depth image, the auto-exposure times.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algo_share.h"
#include "cali_algo.h"
#include "correction_double.h"
#include "scratch_dir.h"

namespace {

using namespace ZeSdk;
using namespace ze4c_test;

// One row per window: lines is what CalcSinglePhaseResolution returns, the rows it adds under the
// image, so the expected height is the window's rows plus lines (480 + 1 = 481, 45 + 3 = 48). A
// refused window expects 0 for all three.
struct ResolutionCase {
    const char* name;
    ROI roi;
    BinningMode binning;
    uint16_t phaseW, phaseH, lines;
};

TEST(CaliAlgoTest, SinglePhaseResolution) {
    const std::vector<ResolutionCase> cases = {
        {"full sensor", {640, 480, 0, 0, 1, 1}, BINNING_MODE_NONE, 640, 481, 1},
        {"half window", {320, 240, 0, 0, 1, 1}, BINNING_MODE_NONE, 320, 241, 1},
        {"every second pixel", {640, 480, 0, 0, 2, 2}, BINNING_MODE_NONE, 320, 241, 1},
        {"x step 0", {640, 480, 0, 0, 0, 1}, BINNING_MODE_NONE, 0, 0, 0},
        {"x step 33", {640, 480, 0, 0, 33, 1}, BINNING_MODE_NONE, 0, 0, 0},
        {"window past the sensor", {640, 480, 1, 0, 1, 1}, BINNING_MODE_NONE, 0, 0, 0},
        {"2x2 binning on an odd row", {640, 480, 0, 1, 1, 1}, BINNING_MODE_2x2, 0, 0, 0},
        {"narrow image padded to 16 lines", {60, 45, 0, 0, 1, 1}, BINNING_MODE_NONE, 60, 48, 3},
    };
    for (const ResolutionCase& c : cases) {
        // Both start at 1 rather than 0, so a refused case shows that the call writes zeros out
        // instead of leaving the outputs alone.
        uint16_t w = 1, h = 1;
        EXPECT_EQ(CalcSinglePhaseResolution(c.roi, c.binning, &w, &h), c.lines) << c.name;
        EXPECT_EQ(w, c.phaseW) << c.name;
        EXPECT_EQ(h, c.phaseH) << c.name;
    }
}

TEST(CaliAlgoTest, ModulationFrequencyFromTheDividerOfItsGroup) {
    TofConfig cfg{};
    // Each frequency is 480 divided by its group's divider: 480 / 4 = 120, 480 / 24 = 20, 480 / 5
    // = 96 and 480 / 2 = 240.
    const uint32_t dividers[4] = {4, 24, 5, 2};
    for (int g = 0; g < 4; ++g) cfg.fm[g].phase1To4PllDllDiv = dividers[g];
    cfg.frameMode = SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
    EXPECT_EQ(GetModFreq(cfg, 0), 120.0f);
    EXPECT_EQ(GetModFreq(cfg, 1), 20.0f);
    EXPECT_EQ(GetModFreq(cfg, 2), 96.0f);
    EXPECT_EQ(GetModFreq(cfg, 3), 240.0f);
    cfg.frameMode = SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE;
    EXPECT_EQ(GetModFreq(cfg, 0), 240.0f) << "frame mode 8 takes the first frequency from group 3";
}

TEST(CaliAlgoTest, UseCaseByMode) {
    EXPECT_EQ(FillUseCase(WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG), CORR_USECASE_ID_DF_GRAY_BG);
    EXPECT_EQ(FillUseCase(WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE_GRAY), CORR_USECASE_ID_SF_GRAY);
    EXPECT_EQ(FillUseCase(WORK_MODE_SINGLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE), CORR_USECASE_ID_DF)
        << "the work mode is not compared with the frame mode";
    // A gray-only work mode gives the gray use case whatever frame mode comes with it.
    EXPECT_EQ(FillUseCase(WORK_MODE_GRAY_ONLY, SUB_MODE_DOUBLE_FREQ_4PHASE), CORR_USECASE_ID_GRAY);
    // The HDR work mode and the outdoor background frame mode both get no known use case.
    EXPECT_EQ(FillUseCase(WORK_MODE_HDR, SUB_MODE_SINGLE_FREQ_4PHASE), CORR_USECASE_ID_UNKNOWN);
    EXPECT_EQ(FillUseCase(WORK_MODE_SINGLE_FREQ, SUB_MODE_BG_OUTDOOR), CORR_USECASE_ID_UNKNOWN);
}

TEST(CaliAlgoTest, AutoExposureTimesByFrameMode) {
    const uint16_t t[6] = {100, 200, 0, 0, 500, 600};
    TofConfig cfg{};
    cfg.frameMode = SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
    // Each time is multiplied by 1000. In this frame mode entries 0 and 1 become the phase times
    // of groups 0 and 1, and entries 4 and 5 their special phase times; entries 2 and 3 are 0 and
    // not checked.
    updateAEIntTime(t, 6, cfg);
    EXPECT_EQ(cfg.intTime[0].phase1To4Time, 100000u);
    EXPECT_EQ(cfg.intTime[0].specialPhaseTime, 500000u);
    EXPECT_EQ(cfg.intTime[1].phase1To4Time, 200000u);
    EXPECT_EQ(cfg.intTime[1].specialPhaseTime, 600000u);
    // A fresh configuration, so values left by the first call cannot pass the second frame mode's
    // checks. There entry 0 lands in group 3, entry 4 in group 1, and group 0 keeps 0.
    cfg = TofConfig{};
    cfg.frameMode = SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE;
    updateAEIntTime(t, 6, cfg);
    EXPECT_EQ(cfg.intTime[3].phase1To4Time, 100000u);
    EXPECT_EQ(cfg.intTime[1].specialPhaseTime, 500000u);
    EXPECT_EQ(cfg.intTime[0].phase1To4Time, 0u);
}

// Members are built in declaration order: the path buffer before the config that keeps a pointer
// to it, the library before the stage that holds it by reference, and the scratch directory made
// the working directory before any stage call searches it for calibration files.
class CaliAlgoFrameTest : public ::testing::Test {
protected:
    // With useCorrParams set, these corrParams values reach the library's dynamic parameters: bAE
    // as ucEnableAE, and the threshold of 30 as 0.3.
    void SetUp() override {
        params.useCorrParams = 1;
        params.corrParams.bAE = 1;
        params.corrParams.FusErrExpMinTsh = 30;
    }

    ScratchDir dir;
    WorkingDirectory cwd{dir.path()};
    char eeprom[kConfigPathBytes] = {};
    TofConfig config = vgaDoubleFrequencyConfig(eeprom);
    AlgoCfgParams params{};
    CorrectionDouble library;
    CaliAlgo stage{library};
};

TEST_F(CaliAlgoFrameTest, FixedAndDynamicParametersFromTheConfiguration) {
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_TRUE(stage.IsInitialised());
    EXPECT_STREQ(library.fix.cSensorID, "ZEF4471001001001");
    EXPECT_EQ(library.fix.eUsecaseID, CORR_USECASE_ID_DF_GRAY_BG);
    EXPECT_EQ(library.fix.usInImgWidth, 640);
    EXPECT_EQ(library.fix.usInImgHeight, 480);
    // 1280 bytes is one row of 640 two-byte pixels, the single line added under each 480-row
    // sub-image.
    EXPECT_EQ(library.fix.uiEbdBytes, 1280u);
    EXPECT_EQ(library.fix.ucDepthPhaseNum, 4);
    // Only groups 0 and 1 have dividers in this configuration (4 and 24), giving 480 / 4 and 480 /
    // 24; the third frequency stays 0.
    EXPECT_EQ(library.frameParas.fModFreqMHZ[0], 120.0f);
    EXPECT_EQ(library.frameParas.fModFreqMHZ[1], 20.0f);
    EXPECT_EQ(library.frameParas.fModFreqMHZ[2], 0.0f);
    EXPECT_EQ(library.fix.eOutBufferType_Depth, OIMG_BUFFER_USER);
    EXPECT_EQ(library.dyn.ucEnableAE, 1);
    EXPECT_EQ(library.dyn.usAERoiXMax, 480);
    EXPECT_FLOAT_EQ(library.dyn.fFusionErrorExpandMinTsh, 0.3f);
    EXPECT_EQ(library.dyn.ucEnableRegistration, 1);
    EXPECT_EQ(library.dyn.ucEnableCorrSingleDepth, 0) << "\"SFDeAliasing\" is off by default";
}

// The configuration's single-frequency de-aliasing switch reaches the library: a setting
// that was read must not be dropped on the way.
TEST_F(CaliAlgoFrameTest, SingleFrequencyDeAliasingSwitchIsForwarded) {
    params.corrParams.bSFDeAliasing = 1;
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_EQ(library.dyn.ucEnableCorrSingleDepth, 1);
}

// A divider of 0 would divide the modulation clock by zero: such a configuration is refused.
TEST_F(CaliAlgoFrameTest, ZeroDividerIsRefused) {
    config.fm[1].phase1To4PllDllDiv = 0;
    EXPECT_EQ(stage.ConfigParams(config, params), STATUS_GENERIC_ERROR);
    // The configuration is refused before the library's Init is ever called.
    EXPECT_EQ(library.inits, 0);
    EXPECT_FALSE(stage.IsInitialised());
}

// One frame: every input image points at its sub-image inside the raw slot (no copy), the
// depth record follows the depth image in its slot, and new auto-exposure times reach the
// stage's configuration.
TEST_F(CaliAlgoFrameTest, FramePointsIntoTheRawSlotAndWritesTheDepthRecord) {
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    ImageBufferManager pool;
    const FrameProfile profile{60, config.roi, BINNING_MODE_NONE};
    ASSERT_EQ(pool.AllocImageGroupBuffer(profile, {config.workMode, config.frameMode}, 2), STATUS_OK);
    ImageBuffer* in = nullptr;
    ImageBuffer* out = nullptr;
    ASSERT_EQ(pool.GetInBufsVector(BUFFER_WRITE, &in), STATUS_OK);
    ASSERT_EQ(pool.GetOutBufsVector(BUFFER_WRITE, &out), STATUS_OK);
    ASSERT_EQ(stage.CorrectFrame(*in, *out), STATUS_OK);

    const CORR_INDATAS& d = library.lastIn;
    EXPECT_EQ(d.ucIsInDatasUsed, 0);
    // Two transfers of five sub-images each.
    ASSERT_EQ(d.ucInImagesNum, 10);
    const uint8_t* raw = in->buf[IMAGE_SLOT_RAW].data;
    // Each sub-image is 640 × 481 rows × 2 bytes = 615680 bytes, and its embedded line starts
    // after the 480 image rows, at 640 × 480 × 2 = 614400.
    const size_t subImage = 640 * 481 * 2;
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(d.pcInSubframes[j]), raw + j * subImage) << "image " << j;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(d.pcInEbds[j]), raw + j * subImage + 640 * 480 * 2) << j;
    }
    // The entry after the last image is null.
    EXPECT_EQ(d.pcInSubframes[10], nullptr);

    DepthParam record{};
    // The record lies in the depth slot after the 640 × 480 depth image; ReadDepthRecord is given
    // the slot's pointer and size and the image dimensions to find it.
    ASSERT_TRUE(ReadDepthRecord(out->buf[IMAGE_SLOT_DEPTH].data, out->buf[IMAGE_SLOT_DEPTH].size, 640, 480, &record));
    EXPECT_FLOAT_EQ(record.unitOfDepth, library.unitOfDepthMM.load());
    EXPECT_EQ(record.modFreqMHZ[0], 120.0f);
    EXPECT_EQ(record.modFreqMHZ[1], 20.0f);
    DepthParam shared{};
    AlgoShare::GetInstance().GetDepthParam(&shared);
    // The stage also publishes the same record to the AlgoShare singleton, byte for byte.
    EXPECT_EQ(std::memcmp(&shared, &record, sizeof record), 0);
}

// Nobody receives the gray and background images of a depth mode, so the library is not
// asked for them, unless the auto exposure needs the gray image to set its exposure.
TEST_F(CaliAlgoFrameTest, GrayAndBackgroundAreAskedForOnlyWhereSomethingReadsThem) {
    // The same stage is configured again on each pass and given a fresh pool, so bAE is the only
    // thing that differs between the two runs.
    for (const bool autoExposure : {false, true}) {
        params.corrParams.bAE = autoExposure ? 1 : 0;
        ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
        ImageBufferManager pool;
        ASSERT_EQ(pool.AllocImageGroupBuffer({60, config.roi, BINNING_MODE_NONE}, {config.workMode, config.frameMode}, 2),
                  STATUS_OK);
        ImageBuffer* in = nullptr;
        ImageBuffer* out = nullptr;
        ASSERT_EQ(pool.GetInBufsVector(BUFFER_WRITE, &in), STATUS_OK);
        ASSERT_EQ(pool.GetOutBufsVector(BUFFER_WRITE, &out), STATUS_OK);
        ASSERT_EQ(stage.CorrectFrame(*in, *out), STATUS_OK);
        EXPECT_EQ(library.askedGrayAndBg, autoExposure) << "auto exposure " << autoExposure;
    }
    // Double-frequency frames are reported as not carrying gray and background images, while
    // gray-only and outdoor background frames are.
    EXPECT_FALSE(FramesCarryGrayAndBg(WORK_MODE_DOUBLE_FREQ));
    EXPECT_TRUE(FramesCarryGrayAndBg(WORK_MODE_GRAY_ONLY));
    EXPECT_TRUE(FramesCarryGrayAndBg(WORK_MODE_BG_OUTDOOR));
}

// A raw frame whose geometry is not the configured one is refused, not read out of bounds.
TEST_F(CaliAlgoFrameTest, FrameOfAnotherGeometryIsRefused) {
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    ImageBufferManager pool;
    // Half the configured window: its raw slot is smaller than a 640 × 480 frame needs, so
    // CorrectFrame refuses it and the library never runs.
    const FrameProfile small{60, ROI{320, 240, 0, 0, 1, 1}, BINNING_MODE_NONE};
    ASSERT_EQ(pool.AllocImageGroupBuffer(small, {config.workMode, config.frameMode}, 2), STATUS_OK);
    ImageBuffer* in = nullptr;
    ImageBuffer* out = nullptr;
    ASSERT_EQ(pool.GetInBufsVector(BUFFER_WRITE, &in), STATUS_OK);
    ASSERT_EQ(pool.GetOutBufsVector(BUFFER_WRITE, &out), STATUS_OK);
    EXPECT_EQ(stage.CorrectFrame(*in, *out), STATUS_UNAVAILABLE);
    EXPECT_EQ(library.runs.load(), 0);
}

}  // namespace
