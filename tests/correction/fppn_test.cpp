// Fixed-pattern phase noise images: every method, resampling of a full-resolution
// calibration, the folded offset and when the image is rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "correction_tables_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Corr.h"

namespace correction_test {
namespace {

constexpr int W = 8;
constexpr int H = 4;

// The calibration is 8 x 4 like the output, the coordinate map is the identity, record 0 is
// loaded, and the offset module has its fixed buffers. Tests then choose the calibration type and
// fit and call build.
struct FppnFixture : ::testing::Test {
    GLB_CALI_SENSOR_STATUS status{};
    COOR_MAP_OUT2CALI map = identityMap(W, H);
    FPPN_GLB_BUFFERS fppn;
    OFS_GLB_BUFFERS ofs;
    std::vector<uint8_t> image;  // calibration error image, int8 elements

    void SetUp() override {
        status.usCaliWidth = W;
        status.usCaliHeight = H;
        fppn.pstGlbVars = std::make_unique<FPPN_GLB_VARS>();
        fppn.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        fppn.pstGlbVars->pstCoorMap = &map;
        // The second field is a failure code; 0 here means the record loaded without one.
        fppn.pstGlbVars->stCaliLoad[0] = CaliLoadState{1, 0};
        ASSERT_TRUE(FPPN_AllocateDynBuffers(fppn, 1, W, H));
        auto cali = std::make_unique<FPPN_CALI_PARAS>();
        cali->pstCaliSensorStatus = &status;
        // With the default depth unit of 0.05, stored image values scale by 0.1 / (4 * 0.05) = 0.5
        // LSB each. Surface values scale by 0.1 / 0.05 = 2 LSB per millimetre, as the tests
        // expect.
        cali->fErrPrecisionMM = 0.1f;
        cali->ucIntZoomMultiple = 4;
        cali->eFPPNErrImgType = FPPN_CALI_ERR_IMG_TYPE_CHAR;
        fppn.pstCaliParas[0] = std::move(cali);
        image.assign(W * H, 0);
        fppn.pstCaliParas[0]->pFPPNErrImgMM = image.data();

        ofs.pstGlbVars = std::make_unique<OFS_GLB_VARS>();
        ASSERT_TRUE(OFS_AllocateFixBuffers(ofs, 1));
    }

    FPPN_CALI_PARAS& cali() { return *fppn.pstCaliParas[0]; }

    // An offset table of column x -> iPerColumn * x, as a built offset module leaves it.
    void setOffset(int iPerColumn) {
        for (int x = 0; x < W; ++x) ofs.piOffsetErrLSB[0][x] = iPerColumn * x;
        ofs.pstGlbVars->bHasOffsetErrCreated[0] = 1;
        // Raising the build count is how a later FPPN build notices a rebuilt offset table and
        // rebuilds itself.
        ++ofs.pstGlbVars->uiTableBuildCnt[0];
    }

    FPPN_INPARAS input(BBOOL changed = 0, float unit = 0.05f) {
        FPPN_INPARAS in{};
        in.pThisGlbBuffer = &fppn;
        in.pGlbBuffer_OFS = &ofs;
        in.usWidth = W;
        in.usHeight = H;
        in.fUnitOfDepth = unit;
        in.bThisWorkStatusChanged = changed;
        return in;
    }

    // The same flag collects the bits of InitOnce and PreCalculate. Tests pass changed = 1 after
    // editing the calibration in place, so that PreCalculate builds the image again.
    uint32_t build(BBOOL changed = 0, float unit = 0.05f) {
        uint32_t flag = 0;
        const FPPN_INPARAS in = input(changed, unit);
        FPPN_InitOnce(in, &flag, &flag);
        FPPN_PreCalculate(in, &flag);
        return flag;
    }
    int32_t at(int x, int y) const { return fppn.piErrImageLSB32I[0][y * W + x]; }
    uint32_t builds() const { return fppn.pstGlbVars->uiTableBuildCnt[0]; }
};

TEST_F(FppnFixture, ConstantSurfaceIsTwoLsbPlusTheOffsetColumn) {
    cali().ucCaliFileType = 2;
    cali().ucFitMode = 2;
    cali().fFPPNFitParas[0] = 1;
    setOffset(10);
    ASSERT_EQ(build(), 0u);
    for (int y = 0; y < H; ++y) {
        // 1 mm of surface is 2 LSB, and the folded offset adds 10 per column; at x = 3 that gives
        // 2 + 30 = 32.
        for (int x = 0; x < W; ++x) EXPECT_EQ(at(x, y), 2 + 10 * x) << x << "," << y;
    }
    EXPECT_EQ(fppn.pstGlbVars->bHasErrImgCreated[0], 1);
}

TEST_F(FppnFixture, SurfaceUsesOneBasedCoordinatesAndBothOrders) {
    cali().ucCaliFileType = 2;
    cali().fErrPrecisionMM = 0.05f;  // factor 1
    float* p = cali().fFPPNFitParas;
    p[1] = 1;   // X
    p[5] = 2;   // Y^2
    p[9] = 1;   // Y^3 (order 3 only)
    cali().ucFitMode = 2;
    ASSERT_EQ(build(), 0u);
    // Coordinates start at 1: sample (0, 0) has X = 1 and Y = 1, giving 1 + 2. Sample (3, 2) has X
    // = 4 and Y = 3, giving 4 + 2 * 9 = 22, and order 3 adds Y^3 = 27.
    EXPECT_EQ(at(0, 0), 1 + 2);
    EXPECT_EQ(at(3, 2), 4 + 2 * 9);
    cali().ucFitMode = 3;
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(at(3, 2), 4 + 2 * 9 + 27);
    cali().ucFitMode = 1;  // no surface of that order: nothing built, no bit
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(fppn.pstGlbVars->bHasErrImgCreated[0], 0);
    EXPECT_EQ(at(3, 2), 0);
}

// R(v) = v + 0.5 truncated toward zero, at factor 0.1 / (4 * 0.05) = 0.5 per stored unit.
TEST_F(FppnFixture, ErrorImageIsRoundedByAddingHalfThenTruncating) {
    cali().ucCaliFileType = 1;
    const int8_t stored[] = {-7, -6, -5, 7, 3, 0};
    // Traced at 0.5 per unit: -7 gives -3.5 + 0.5 = -3. -6 gives -2.5, truncated to -2. -5 gives
    // -2, 7 gives 4 and 3 gives 2.
    const int32_t expected[] = {-3, -2, -2, 4, 2, 0};
    for (int i = 0; i < 6; ++i) image[i] = static_cast<uint8_t>(stored[i]);
    ASSERT_EQ(build(), 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(i, 0), expected[i]) << int(stored[i]);
}

TEST_F(FppnFixture, ElementTypesShortAndFloat) {
    cali().ucCaliFileType = 1;
    cali().ucIntZoomMultiple = 1;  // factor 2
    std::vector<uint8_t> shorts(W * H * 2, 0);
    const int16_t s = -300;
    // The short is element 5, bytes 10 and 11, which is sample (5, 0).
    std::memcpy(shorts.data() + 2 * 5, &s, 2);
    cali().pFPPNErrImgMM = shorts.data();
    cali().eFPPNErrImgType = FPPN_CALI_ERR_IMG_TYPE_SHORT;
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(at(5, 0), -599);  // R(-600) = trunc(-599.5)
    std::vector<uint8_t> floats(W * H * 4, 0);
    const float f = 1.3f;
    // Float element 9 is sample (1, 1) of the 8-wide image.
    std::memcpy(floats.data() + 4 * 9, &f, 4);
    cali().pFPPNErrImgMM = floats.data();
    cali().eFPPNErrImgType = FPPN_CALI_ERR_IMG_TYPE_FLOAT;
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(at(1, 1), 3);  // R(2.6)
    // An unknown element type builds no image and sets no failure bit.
    cali().eFPPNErrImgType = static_cast<FPPN_CALI_ERR_IMG_TYPE>(7);
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(fppn.pstGlbVars->bHasErrImgCreated[0], 0);
}

TEST_F(FppnFixture, ResidualWithoutUsableSurfaceIsTheErrorImageMethod) {
    image[3] = static_cast<uint8_t>(-7);
    cali().ucCaliFileType = 1;
    ASSERT_EQ(build(), 0u);
    // This copy holds the image built from the error image alone, for comparison with type 3.
    const std::vector<int32_t> imageOnly = fppn.piErrImageLSB32I[0];
    cali().ucCaliFileType = 3;
    cali().ucFitMode = 1;
    cali().fFPPNFitParas[0] = 100;  // would show if the surface were used
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(fppn.piErrImageLSB32I[0], imageOnly);
    cali().ucFitMode = 2;  // now surface (100 mm -> 200 LSB) plus residual (-3.5 LSB)
    ASSERT_EQ(build(1), 0u);
    EXPECT_EQ(at(3, 0), 197);  // R(200 - 3.5)
}

TEST_F(FppnFixture, BinnedOutputAveragesFourCalibrationSamples) {
    // Full-resolution 8 x 4 calibration, 2 x 2 binned into a 4 x 2 output.
    map = binnedMap(W / 2, H / 2, 2, 2);
    // The calibration keeps full resolution while the output is binned.
    fppn.pstGlbVars->eCaliCorrPixelMode = CALI_FULL_OFF_ONLY;
    cali().ucCaliFileType = 1;
    cali().ucIntZoomMultiple = 1;
    cali().fErrPrecisionMM = 0.05f;  // factor 1
    // Each calibration sample at (x, y) holds y * 8 + x, so the averages can be traced.
    for (int i = 0; i < W * H; ++i) image[i] = static_cast<uint8_t>(i);
    FPPN_INPARAS in = input();
    in.usWidth = W / 2;
    in.usHeight = H / 2;
    uint32_t flag = 0;
    FPPN_InitOnce(in, &flag, &flag);
    FPPN_PreCalculate(in, &flag);
    ASSERT_EQ(flag, 0u);
    // Output (1, 1): calibration (2..3, 2..3) = 18, 19, 26, 27 -> mean 22.5 -> R = 23.
    EXPECT_EQ(fppn.piErrImageLSB32I[0][1 * (W / 2) + 1], 23);
    map.iRoiYMapLUT[1] = H;  // a row the calibration does not have
    // The changed flag makes PreCalculate rebuild using the broken map.
    in.bThisWorkStatusChanged = 1;
    FPPN_PreCalculate(in, &(flag = 0));
    EXPECT_EQ(flag, static_cast<uint32_t>(FPPN_FAIL_INVALID_CORR_MAP_POINTER));
}

TEST_F(FppnFixture, MissingPiecesAreReported) {
    cali().ucCaliFileType = 1;
    cali().pFPPNErrImgMM = nullptr;
    EXPECT_EQ(build(), static_cast<uint32_t>(FPPN_FAIL_INVALID_CALI_ERRIMG_POINTER_8C));
    cali().pFPPNErrImgMM = image.data();
    fppn.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    EXPECT_EQ(build(1), static_cast<uint32_t>(FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE));
    fppn.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
    status.usCaliWidth = W - 1;  // output wider than the calibration
    EXPECT_EQ(build(1), static_cast<uint32_t>(FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE));
}

// A build that fails or meets an unknown type must not add the offset onto what an earlier
// build left: every rebuild starts from zero.
TEST_F(FppnFixture, RebuildAfterFailedOrUnknownBuildFoldsTheOffsetOnce) {
    setOffset(5);
    // Type 9 is unknown and builds nothing, while type 1 without an image fails. Each is built
    // three times, so folding the offset more than once would show as 10 or 15 per column.
    for (uint8_t type : {9, 1}) {
        cali().ucCaliFileType = type;
        if (type == 1) cali().pFPPNErrImgMM = nullptr;  // fails with a bit
        build(1);
        build(1);
        build(1);
        for (int x = 0; x < W; ++x) EXPECT_EQ(at(x, H - 1), 5 * x) << "type " << int(type);
    }
}

TEST_F(FppnFixture, ImageFollowsBothSwitchesAndIsRebuiltOnlyWhenInputsChange) {
    cali().ucCaliFileType = 2;
    cali().ucFitMode = 2;
    cali().fFPPNFitParas[0] = 1;  // pattern 2 LSB
    setOffset(10);
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(builds(), 1u);
    // A second build with nothing changed keeps the count at 1.
    build();
    EXPECT_EQ(builds(), 1u) << "nothing changed";
    EXPECT_EQ(at(3, 0), 32);

    ofs.pstGlbVars->bEnableCorrect = 0;  // the offset follows the fixed pattern
    FPPN_RefreshAfterSwitchChange(fppn);
    EXPECT_EQ(builds(), 1u);
    EXPECT_EQ(at(3, 0), 32);
    ofs.pstGlbVars->bEnableCombineCorrectOfsFppn = 0;  // not folded: pattern only
    FPPN_RefreshAfterSwitchChange(fppn);
    EXPECT_EQ(builds(), 2u);
    EXPECT_EQ(at(3, 0), 2);
    ofs.pstGlbVars->bEnableCombineCorrectOfsFppn = 1;
    fppn.pstGlbVars->bEnableCorrect = 0;  // both off: nothing to subtract
    FPPN_RefreshAfterSwitchChange(fppn);
    EXPECT_FALSE(FPPN_IsImageInUse(fppn, 0));
    ofs.pstGlbVars->bEnableCorrect = 1;  // offset alone
    FPPN_RefreshAfterSwitchChange(fppn);
    EXPECT_TRUE(FPPN_IsImageInUse(fppn, 0));
    EXPECT_EQ(at(3, 0), 30);
    // The count rises from 2 to 4 because the both-off state and the offset-alone state each
    // rebuilt.
    EXPECT_EQ(builds(), 4u);
    FPPN_RefreshAfterSwitchChange(fppn);
    EXPECT_EQ(builds(), 4u) << "switches unchanged";

    fppn.pstGlbVars->bEnableCorrect = 1;
    build();
    EXPECT_EQ(builds(), 5u);
    setOffset(1);  // the offset table was rebuilt
    // The raised offset count triggers a rebuild: 2 + 1 * 3 = 5.
    build();
    EXPECT_EQ(builds(), 6u);
    EXPECT_EQ(at(3, 0), 5);
    build(0, 0.1f);  // another depth unit: pattern 1 LSB
    EXPECT_EQ(builds(), 7u);
    // 1 LSB of pattern plus 1 * 3 of offset is 4.
    EXPECT_EQ(at(3, 0), 4);
}

TEST_F(FppnFixture, UnloadedRecordKeepsTheOffsetButNoPattern) {
    cali().ucCaliFileType = 2;
    cali().ucFitMode = 2;
    cali().fFPPNFitParas[0] = 1;
    fppn.pstGlbVars->stCaliLoad[0] = CaliLoadState{0, FPPN_FAIL_INVALID_CALI_VALIDFLAG};
    setOffset(3);
    EXPECT_EQ(build(), static_cast<uint32_t>(FPPN_FAIL_INVALID_CALI_VALIDFLAG));
    // Only the offset remains, 3 * 2 = 6 at column 2: no pattern is added and no error image
    // counts as created.
    EXPECT_EQ(at(2, 1), 6);
    EXPECT_EQ(fppn.pstGlbVars->bHasErrImgCreated[0], 0);
}

}  // namespace
}  // namespace correction_test
