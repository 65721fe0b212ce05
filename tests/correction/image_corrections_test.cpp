// The image-domain corrections on small hand-built module blocks: bad pixels (flag image
// from points, rows and columns with their classes, the calibration-window transform, the
// ring medians), the mask, the gray fixed pattern with its zero-level rule and lens
// shading from block gains; each per-pixel pass against its scalar reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "correction_tables_fixture.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Corr.h"

namespace correction_test {
namespace {

GLB_CALI_SENSOR_STATUS caliStatus(int iWidth, int iHeight) {
    GLB_CALI_SENSOR_STATUS s{};
    s.usCaliWidth = static_cast<uint16_t>(iWidth);
    s.usCaliHeight = static_cast<uint16_t>(iHeight);
    s.usCaliPixelRawResoWidth = static_cast<uint16_t>(iWidth);
    s.usCaliPixelRawResoHeight = static_cast<uint16_t>(iHeight);
    s.ucCaliPixelLowResoStepX = 1;
    s.ucCaliPixelLowResoStepY = 1;
    return s;
}

// A module block whose calibration record loaded, working at the calibration's size.
template <class Block, class Cali>
Block loadedBlock(const GLB_CALI_SENSOR_STATUS& s, Cali cali, CALI_CORR_PIXEL_MODE eMode,
                  const COOR_MAP_OUT2CALI* pMap = nullptr) {
    Block b;
    b.pstGlbVars = std::make_unique<typename std::remove_reference_t<decltype(*b.pstGlbVars)>>();
    b.pstGlbVars->stCaliLoad.bCaliParaLoadSucc = 1;
    b.pstGlbVars->eCaliCorrPixelMode = eMode;
    b.pstGlbVars->pstCoorMap = pMap;
    cali.pstCaliSensorStatus = &s;
    b.pstCaliParas = std::make_unique<Cali>(std::move(cali));
    return b;
}

// ---------------------------------------------------------------------------------------
// Bad pixels
// ---------------------------------------------------------------------------------------

struct BadPixels {
    int w, h;
    GLB_CALI_SENSOR_STATUS status;
    BP_GLB_BUFFERS block;
    GLB_WORK_SENSOR_STATUS work{};

    BadPixels(int iWidth, int iHeight, BP_CALI_PARAS cali, CALI_CORR_PIXEL_MODE eMode = CALI_CORR_FULL_OFF)
        : w(iWidth), h(iHeight), status(caliStatus(iWidth, iHeight)) {
        block = loadedBlock<BP_GLB_BUFFERS>(status, std::move(cali), eMode);
        EXPECT_TRUE(BP_AllocateDynBuffers(block, w, h));
    }

    uint32_t correct(std::vector<uint16_t>& img, int iKind, BBOOL bChanged = 0) {
        BP_INPARAS in{};
        in.pThisGlbBuffer = &block;
        in.usWidth = static_cast<uint16_t>(w);
        in.usHeight = static_cast<uint16_t>(h);
        in.iImageType = iKind;
        in.stSensorStatus = work;
        in.bThisWorkStatusChanged = bChanged;
        return BP_CorrectBadPoints(img.data(), &in, nullptr);
    }
};

BP_CALI_PARAS points(std::vector<COOR2D16S> p) {
    BP_CALI_PARAS c;
    c.pcoor2sBPList = std::move(p);
    return c;
}

// Pixel (x, y) of a w-wide image holds x + 10 y, so every replacement tells where it came from.
std::vector<uint16_t> ramp(int w, int h) {
    std::vector<uint16_t> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<uint16_t>(100 + x + 10 * y);
    }
    return img;
}

TEST(BadPixelCorrection, PointClassDecidesWhichImageKindsAreRepaired) {
    struct Case {
        int cls, kind;
        bool repaired;
    } cases[] = {
        {1, 1, true}, {1, 2, false}, {2, 1, false}, {2, 2, true}, {3, 1, true}, {3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.cls << " kind " << c.kind);
        BadPixels bp(7, 7, points({{3, static_cast<int16_t>(c.cls * 1000 + 3)}}));
        std::vector<uint16_t> img(49, 50);
        img[3 * 7 + 3] = 4000;
        ASSERT_EQ(bp.correct(img, c.kind), 0u);
        EXPECT_EQ(img[3 * 7 + 3], c.repaired ? 50 : 4000);
    }
}

TEST(BadPixelCorrection, RingsWidenUntilTheyFindGoodPixels) {
    // A 3 x 3 block of bad pixels around (5, 5): the centre takes the median of the 16
    // pixels of the 5 x 5 outline; the others still find good pixels in their own square.
    std::vector<COOR2D16S> block3;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) block3.push_back({static_cast<int16_t>(5 + dx), static_cast<int16_t>(1005 + dy)});
    }
    BadPixels bp(11, 11, points(block3));
    std::vector<uint16_t> img = ramp(11, 11);
    const std::vector<uint16_t> before = img;
    ASSERT_EQ(bp.correct(img, 1), 0u);
    std::vector<uint16_t> outline;
    for (int y = 3; y <= 7; ++y) {
        for (int x = 3; x <= 7; ++x) {
            if (y == 3 || y == 7 || x == 3 || x == 7) outline.push_back(before[y * 11 + x]);
        }
    }
    std::sort(outline.begin(), outline.end());
    EXPECT_EQ(img[5 * 11 + 5], outline[outline.size() / 2]);
    // (4, 4) sees the good pixels of its own 3 x 3 square: (3..5, 3) and (3, 4..5).
    std::vector<uint16_t> own = {before[3 * 11 + 3], before[3 * 11 + 4], before[3 * 11 + 5], before[4 * 11 + 3],
                                 before[5 * 11 + 3]};
    std::sort(own.begin(), own.end());
    EXPECT_EQ(img[4 * 11 + 4], own[2]);

    // A 7 x 7 block: the centre's 3 x 3 square, 5 x 5 and 7 x 7 outlines hold no good
    // pixel, so it keeps its value.
    std::vector<COOR2D16S> block7;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) block7.push_back({static_cast<int16_t>(5 + dx), static_cast<int16_t>(1005 + dy)});
    }
    BadPixels all(11, 11, points(block7));
    img = ramp(11, 11);
    ASSERT_EQ(all.correct(img, 1), 0u);
    EXPECT_EQ(img[5 * 11 + 5], before[5 * 11 + 5]);
    // (3, 3) has good pixels on its 5 x 5 outline (row 1 and column 1).
    EXPECT_NE(img[3 * 11 + 3], before[3 * 11 + 3]);
}

TEST(BadPixelCorrection, RowsAndColumnsAreRepairedFromTheirNeighbours) {
    BP_CALI_PARAS cali;
    cali.psBPRowsList = {1003};  // class 1, row 3
    cali.psBPColsList = {2004};  // class 2, column 4
    BadPixels bp(9, 7, cali);
    std::vector<uint16_t> img(63);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) img[y * 9 + x] = static_cast<uint16_t>(y < 3 ? 100 + x : 300 + x);
    }
    for (int x = 0; x < 9; ++x) img[3 * 9 + x] = 9999;
    std::vector<uint16_t> depth = img;
    ASSERT_EQ(bp.correct(depth, 1), 0u);
    // (x, 3) sees rows 2 and 4 of columns x-1 .. x+1: the median at position 3 of 6.
    for (int x = 1; x < 8; ++x) EXPECT_EQ(depth[3 * 9 + x], 300 + x - 1) << "x " << x;
    EXPECT_EQ(depth[3 * 9 + 0], 300);  // clipped square: (0..1, 2) and (0..1, 4)
    EXPECT_EQ(depth[2 * 9 + 4], img[2 * 9 + 4]) << "the class-2 column is not bad in depth";

    std::vector<uint16_t> gray = img;
    ASSERT_EQ(bp.correct(gray, 2), 0u);
    EXPECT_EQ(gray[3 * 9 + 0], 9999) << "the class-1 row is not bad in gray";
    // (4, 0) sees (3, 0), (5, 0), (3, 1), (5, 1).
    EXPECT_EQ(gray[0 * 9 + 4], 105);
}

// Rows and columns shared by several threads, and points in rings of every size, give what
// one thread gives (the repairs never read a pixel another repair writes).
TEST(BadPixelCorrection, ThreadsGiveWhatOneThreadGives) {
    BP_CALI_PARAS cali;
    cali.psBPRowsList = {1003, 3011};
    cali.psBPColsList = {3005, 1030};
    for (int i = 0; i < 40; ++i) {
        cali.pcoor2sBPList.push_back({static_cast<int16_t>((i * 7) % 37), static_cast<int16_t>(3000 + (i * 5) % 29)});
    }
    std::vector<uint16_t> img(37 * 29);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    std::vector<uint16_t> one = img, three = img;
    BadPixels bp(37, 29, cali);
    THR_SetThreadCount(1);
    ASSERT_EQ(bp.correct(one, 1), 0u);
    THR_SetThreadCount(3);
    ASSERT_EQ(bp.correct(three, 1), 0u);
    THR_SetThreadCount(0);
    EXPECT_EQ(three, one);
    EXPECT_NE(one, img);
}

// Rows repaired eight pixels at a time (vector median of the six neighbours) next to the
// image border, a bad column, bad points, a second bad row two rows away and an odd
// width: the same as pixel by pixel, with one thread or three.
TEST(BadPixelCorrection, RowBlocksEqualThePixelByPixelRepair) {
    BP_CALI_PARAS cali;
    cali.psBPRowsList = {1001, 1005, 1007, 1028};  // row 1 borders row 0; rows 5 and 7 share row 6
    cali.psBPColsList = {1019};
    cali.pcoor2sBPList = {{30, 1004}, {3, 1006}, {44, 1027}};
    const int w = 53, h = 29;
    std::vector<uint16_t> img(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    for (int x = 0; x < w; x += 9) img[static_cast<size_t>(6) * w + x] = img[static_cast<size_t>(4) * w + x];  // ties
    BadPixels bp(w, h, cali);
    std::vector<uint16_t> built = img;
    ASSERT_EQ(bp.correct(built, 1), 0u);  // builds the flag image
    std::vector<uint16_t> scalar = img;
    BP_CorrectByNormal(scalar.data(), bp.block, w, h, 1, IP_LOOP_CFG{1, false});
    EXPECT_NE(scalar, img);
    for (const IP_LOOP_CFG loop : {IP_LOOP_CFG{1, true}, IP_LOOP_CFG{3, true}}) {
        std::vector<uint16_t> vector = img;
        BP_CorrectByNormal(vector.data(), bp.block, w, h, 1, loop);
        EXPECT_EQ(vector, scalar) << "threads " << loop.iThreads;
    }
    EXPECT_EQ(built, scalar);
}

TEST(BadPixelCorrection, FullSensorCalibrationIsMovedIntoTheWorkingWindow) {
    // A 16 x 12 calibration read through a window starting at (2, 1) with steps 2 x 1: a
    // calibration column c lands on (c - 2) / 2 when c is even, a row r on r - 1.
    BP_CALI_PARAS cali = points({{6, 1005}, {7, 1005}, {2, 1000}});
    cali.psBPRowsList = {1004};
    cali.psBPColsList = {1012, 1013};
    GLB_CALI_SENSOR_STATUS s = caliStatus(16, 12);
    BP_GLB_BUFFERS block = loadedBlock<BP_GLB_BUFFERS>(s, cali, CALI_FULL_OFF_ONLY);
    ASSERT_TRUE(BP_AllocateDynBuffers(block, 7, 11));
    GLB_WORK_SENSOR_STATUS work{};
    work.usPixelRoiStartX = 2;
    work.usPixelRoiStartY = 1;
    work.ucPixelLowResoStepX = 2;
    work.ucPixelLowResoStepY = 1;
    ASSERT_EQ(BP_CreateBPFlagImg_V3(block, 7, 11, work), 0u);
    ASSERT_EQ(block.stWorkPoints.size(), 1u) << "column 7 is skipped, row 0 lies above the window";
    EXPECT_EQ(block.stWorkPoints[0].sX, 2);
    EXPECT_EQ(block.stWorkPoints[0].sY, 4);
    EXPECT_EQ(block.sWorkRows, std::vector<int16_t>{3});
    EXPECT_EQ(block.sWorkCols, std::vector<int16_t>{5});
    EXPECT_EQ(block.pucBPFlagImg[4 * 7 + 2], 1);
    EXPECT_EQ(block.pucBPFlagImg[3 * 7 + 6], 1);
    EXPECT_EQ(block.pucBPFlagImg[10 * 7 + 5], 1);
    EXPECT_EQ(std::count(block.pucBPFlagImg.begin(), block.pucBPFlagImg.end(), 1), 1 + 7 + 11 - 1);

    // 1 x 2 binning halves the moved column.
    work.ePixelBinningMode = CORR_PIXEL_BINNING_1x2;
    ASSERT_EQ(BP_CreateBPFlagImg_V3(block, 7, 11, work), 0u);
    EXPECT_EQ(block.stWorkPoints[0].sX, 1);
    EXPECT_EQ(block.sWorkCols, std::vector<int16_t>{2});
}

TEST(BadPixelCorrection, FailedChecksLeaveTheImageUnchanged) {
    struct Case {
        const char* what;
        uint32_t bit;
    } cases[] = {
        {"no image", BP_FAIL_INVALID_INIMG},          {"empty size", BP_FAIL_INVALID_INSIZE},
        {"image kind 0", BP_FAIL_INVALID_INPARA_IMAGETYPE}, {"image kind 4", BP_FAIL_INVALID_INPARA_IMAGETYPE},
        {"zero step", BP_FAIL_INVALID_INPARA_SENSOR_STATUS}, {"pixel mode 0", BP_FAIL_INVALID_CALI_CORR_PIXEL_MODE},
        {"load flags", BP_FAIL_INVALID_CALI_VALIDFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadPixels bp(5, 5, points({{2, 1002}}));
        std::vector<uint16_t> img(25, 7);
        img[12] = 900;
        BP_INPARAS in{};
        in.pThisGlbBuffer = &bp.block;
        in.usWidth = 5;
        in.usHeight = 5;
        in.iImageType = 1;
        in.stSensorStatus = bp.work;
        uint16_t* image = img.data();
        const std::string what = c.what;
        if (what == "no image") image = nullptr;
        if (what == "empty size") in.usHeight = 0;
        if (what == "image kind 0") in.iImageType = 0;
        if (what == "image kind 4") in.iImageType = 4;
        if (what == "zero step") in.stSensorStatus.ucPixelLowResoStepY = 0;
        if (what == "pixel mode 0") bp.block.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_DISMATCH;
        if (what == "load flags") {
            bp.block.pstGlbVars->stCaliLoad.bCaliParaLoadSucc = 0;
            bp.block.pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag = BP_FAIL_INVALID_CALI_VALIDFLAG;
        }
        EXPECT_EQ(BP_CorrectBadPoints(image, &in, nullptr) & c.bit, c.bit);
        EXPECT_EQ(img[12], 900);
    }
}

TEST(BadPixelCorrection, FlagImageIsRebuiltOncePerFrameOfAWorkStatusChange) {
    BadPixels bp(5, 5, points({{2, 1002}}));
    std::vector<uint16_t> img(25, 7);
    ASSERT_EQ(bp.correct(img, 1, 1), 0u);
    // The list changes under the module; within the same frame the flag image stays.
    bp.block.pstCaliParas->pcoor2sBPList = {{1, 1001}};
    img.assign(25, 7);
    img[1 * 5 + 1] = 900;
    img[2 * 5 + 2] = 900;
    ASSERT_EQ(bp.correct(img, 1, 1), 0u);
    EXPECT_EQ(img[2 * 5 + 2], 7);
    EXPECT_EQ(img[1 * 5 + 1], 900);
    // The next frame of a change rebuilds it.
    BP_InitEachFrame(bp.block);
    img[2 * 5 + 2] = 900;
    ASSERT_EQ(bp.correct(img, 1, 1), 0u);
    EXPECT_EQ(img[1 * 5 + 1], 7);
    EXPECT_EQ(img[2 * 5 + 2], 900);
}

// ---------------------------------------------------------------------------------------
// Mask
// ---------------------------------------------------------------------------------------

TEST(MaskCorrection, RowRangesMaskTheColumnsOutsideThem) {
    GLB_CALI_SENSOR_STATUS s = caliStatus(640, 2);
    MASK_CALI_PARAS cali;
    cali.eMaskCaliFileType = MASK_CALI_FILE_TYPE_ROWS;
    cali.pusMaskValidCoorXMinList = {10, 0};
    cali.pusMaskValidCoorXMaxList = {629, 639};
    MASK_GLB_BUFFERS block = loadedBlock<MASK_GLB_BUFFERS>(s, cali, CALI_CORR_FULL_OFF);
    ASSERT_TRUE(MASK_AllocateDynBuffers(block, 640, 2));
    std::vector<FLAG_PIXEL> flags(1280);
    for (FLAG_PIXEL& f : flags) f.ucFlagValue = 0x81;  // other bits stay
    flags[20].stBits.ucIsMask = 1;                      // a stale mark inside the range is cleared
    MASK_INPARAS in{&block, 640, 2, 0};
    MASK_CorrectMaskInvalidPixels(flags.data(), &in);
    for (int x = 0; x < 640; ++x) {
        const bool masked = x < 10 || x > 629;
        EXPECT_EQ(flags[x].stBits.ucIsMask, masked ? 1 : 0) << "x " << x;
        EXPECT_EQ(flags[x].ucFlagValue & 0x81, 0x81);
        EXPECT_EQ(flags[640 + x].stBits.ucIsMask, 0);
    }

    // Switched off, or without a mask, the flags stay as they are.
    block.pstGlbVars->bEnableCorrect = 0;
    flags[0].stBits.ucIsMask = 0;
    MASK_CorrectMaskInvalidPixels(flags.data(), &in);
    EXPECT_EQ(flags[0].stBits.ucIsMask, 0);
}

TEST(MaskCorrection, CalibrationIsReadWithItsOwnRowLengthAndWindow) {
    // A 10 x 6 calibration mask image; only calibration pixel (2, 1) is masked.
    GLB_CALI_SENSOR_STATUS s = caliStatus(10, 6);
    MASK_CALI_PARAS img;
    img.eMaskCaliFileType = MASK_CALI_FILE_TYPE_IMG;
    img.pucCaliMaskImg.assign(60, MASK_VALUE_VALID);
    img.pucCaliMaskImg[1 * 10 + 2] = MASK_VALUE_MASKED;
    // Same-window output of 7 x 4: output (2, 1) is calibration (2, 1).
    MASK_GLB_BUFFERS same = loadedBlock<MASK_GLB_BUFFERS>(s, img, CALI_CORR_RR_ONLY);
    ASSERT_TRUE(MASK_AllocateDynBuffers(same, 7, 4));
    ASSERT_TRUE(MASK_CreateMaskImg(same, 7, 4));
    EXPECT_EQ(std::count(same.pucMaskImg.begin(), same.pucMaskImg.begin() + 28, MASK_VALUE_MASKED), 1);
    EXPECT_EQ(same.pucMaskImg[1 * 7 + 2], MASK_VALUE_MASKED);

    // Row ranges of a full-sensor calibration read through a 2 x 2 binned map: output
    // (x, y) reads calibration column 2x of calibration row 2y.
    MASK_CALI_PARAS rows;
    rows.eMaskCaliFileType = MASK_CALI_FILE_TYPE_ROWS;
    rows.pusMaskValidCoorXMinList = {0, 0, 4, 4, 0, 0};
    rows.pusMaskValidCoorXMaxList = {9, 9, 9, 9, 9, 9};
    const COOR_MAP_OUT2CALI map = binnedMap(5, 3, 2, 2);
    MASK_GLB_BUFFERS binned = loadedBlock<MASK_GLB_BUFFERS>(s, rows, CALI_FULL_OFF_ONLY, &map);
    ASSERT_TRUE(MASK_AllocateDynBuffers(binned, 5, 3));
    ASSERT_TRUE(MASK_CreateMaskImg(binned, 5, 3));
    // Output row 1 reads calibration row 2, whose columns 0 ... 3 (output columns 0, 1) are out.
    const std::vector<uint8_t> expect = {0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(binned.pucMaskImg.begin(), binned.pucMaskImg.begin() + 15), expect);

    // An output wider than the calibration cannot be masked from it.
    MASK_GLB_BUFFERS wide = loadedBlock<MASK_GLB_BUFFERS>(s, img, CALI_CORR_RR_ONLY);
    ASSERT_TRUE(MASK_AllocateDynBuffers(wide, 12, 4));
    EXPECT_FALSE(MASK_CreateMaskImg(wide, 12, 4));
}

// ---------------------------------------------------------------------------------------
// Gray fixed pattern
// ---------------------------------------------------------------------------------------

struct GrayPattern {
    GLB_CALI_SENSOR_STATUS status;
    FPN_GLB_BUFFERS block;
    FPN_INPARAS in{};

    GrayPattern(int iCaliW, int iCaliH, FPN_CALI_ERR_TYPE eType, std::vector<int16_t> values, int iWidth, int iHeight,
                CALI_CORR_PIXEL_MODE eMode = CALI_CORR_FULL_OFF, const COOR_MAP_OUT2CALI* pMap = nullptr)
        : status(caliStatus(iCaliW, iCaliH)) {
        FPN_CALI_PARAS cali;
        cali.ucCaliFileType = static_cast<uint8_t>(eType);
        cali.psCaliFPNErr = std::move(values);
        block = loadedBlock<FPN_GLB_BUFFERS>(status, std::move(cali), eMode, pMap);
        EXPECT_TRUE(FPN_AllocateDynBuffers(block, iWidth, iHeight));
        in.pThisGlbBuffer = &block;
        in.usWidth = static_cast<uint16_t>(iWidth);
        in.usHeight = static_cast<uint16_t>(iHeight);
        in.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        in.usPixelGrayBgZeroValue = 2048;
    }
};

TEST(GrayFixedPattern, ZeroLevelRuleDecidesTheCodingOfTheResult) {
    struct Case {
        int16_t pattern;
        CORR_PIXEL_GRAYBG_MODE mode;
        uint16_t gray, expect;
    } cases[] = {
        // The pattern holds the zero level (mean >= 1024).
        {2050, CORR_PIXEL_GRAYBG_MODE_2048UP, 2100, 50},
        {2050, CORR_PIXEL_GRAYBG_MODE_2048UP, 2000, 0},
        {2050, CORR_PIXEL_GRAYBG_MODE_2048DOWN, 2000, 50},
        {2050, CORR_PIXEL_GRAYBG_MODE_NORMAL, 2100, 50},
        // Deviations alone (mean < 1024, also negative): taken relative to the zero level.
        {2, CORR_PIXEL_GRAYBG_MODE_2048UP, 2100, 50},
        {-3, CORR_PIXEL_GRAYBG_MODE_2048UP, 2100, 55},
        {2, CORR_PIXEL_GRAYBG_MODE_2048DOWN, 1900, 146},
        {2, CORR_PIXEL_GRAYBG_MODE_NORMAL, 100, 98},
        {-30000, CORR_PIXEL_GRAYBG_MODE_NORMAL, 40000, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " mode " << c.mode << " gray " << c.gray);
        GrayPattern fpn(4, 2, FPN_CALI_ERR_TYPE_COLS, std::vector<int16_t>(4, c.pattern), 4, 2);
        fpn.in.ePixelGrayBgMode = c.mode;
        std::vector<uint16_t> gray(8, c.gray);
        CORR_PIXEL_GRAYBG_MODE out = c.mode;
        ASSERT_EQ(FPN_CorrectFixedPatternNoise(gray.data(), &fpn.in, &out), 0u);
        EXPECT_EQ(gray[5], c.expect);
        EXPECT_EQ(out, CORR_PIXEL_GRAYBG_MODE_NORMAL);
        EXPECT_EQ(fpn.block.pstGlbVars->bFPNColsErrMeanNearZero, c.pattern < 1024 ? 1 : 0);
    }
}

TEST(GrayFixedPattern, PatternImageFollowsTheCalibrationWindowAndBinning) {
    // Per pixel, same window: the 5 x 3 output reads the 8-wide calibration with its own
    // row length.
    std::vector<int16_t> image(8 * 4);
    std::iota(image.begin(), image.end(), 2000);
    GrayPattern same(8, 4, FPN_CALI_ERR_TYPE_IMG, image, 5, 3, CALI_CORR_RR_ONLY);
    ASSERT_EQ(FPN_PreCalculate(same.block, 5, 3), 0u);
    EXPECT_EQ(same.block.psFPNErrImg[2 * 5 + 4], 2000 + 2 * 8 + 4);

    // Per column, 2 x 2 binned full-sensor calibration: the integer mean of the two columns.
    const COOR_MAP_OUT2CALI map = binnedMap(4, 2, 2, 2);
    GrayPattern cols(8, 4, FPN_CALI_ERR_TYPE_COLS, {2000, 2003, -7, -2, 10, 11, 12, 12}, 4, 2, CALI_FULL_OFF_ONLY, &map);
    ASSERT_EQ(FPN_PreCalculate(cols.block, 4, 2), 0u);
    const std::vector<int16_t> expect = {2001, -4, 10, 12, 2001, -4, 10, 12};
    EXPECT_EQ(cols.block.psFPNErrImg, expect);

    // Per pixel binned: the mean of the four calibration pixels each output pixel combines.
    GrayPattern pix(8, 4, FPN_CALI_ERR_TYPE_IMG, image, 4, 2, CALI_FULL_OFF_ONLY, &map);
    ASSERT_EQ(FPN_PreCalculate(pix.block, 4, 2), 0u);
    EXPECT_EQ(pix.block.psFPNErrImg[1 * 4 + 3], (2000 * 4 + (2 * 8 + 6) + (2 * 8 + 7) + (3 * 8 + 6) + (3 * 8 + 7)) / 4);

    // Without a usable map nothing is built and the gray is left alone.
    GrayPattern none(8, 4, FPN_CALI_ERR_TYPE_COLS, std::vector<int16_t>(8, 2048), 4, 2, CALI_FULL_OFF_ONLY, nullptr);
    std::vector<uint16_t> gray(8, 2100);
    CORR_PIXEL_GRAYBG_MODE out = CORR_PIXEL_GRAYBG_MODE_2048UP;
    EXPECT_EQ(FPN_CorrectFixedPatternNoise(gray.data(), &none.in, &out), uint32_t{FPN_FAIL_INVALID_CORR_MAP_POINTER});
    EXPECT_EQ(gray[0], 2100);
    EXPECT_EQ(out, CORR_PIXEL_GRAYBG_MODE_2048UP);
}

// ---------------------------------------------------------------------------------------
// Lens shading
// ---------------------------------------------------------------------------------------

struct Shading {
    GLB_CALI_SENSOR_STATUS status;
    LUMA_GLB_BUFFERS block;
    LUMA_INPARAS in{};

    Shading(int iCaliW, int iCaliH, int bx, int by, std::vector<float> gains, int iWidth, int iHeight,
            CALI_CORR_PIXEL_MODE eMode = CALI_CORR_FULL_OFF)
        : status(caliStatus(iCaliW, iCaliH)) {
        LUMA_CALI_PARAS cali;
        cali.ucCaliFileType = LUMA_CALI_ERR_TYPE_BLOCK;
        cali.ucBlockXpixel = static_cast<uint8_t>(bx);
        cali.ucBlockYpixel = static_cast<uint8_t>(by);
        cali.fLumaFitParas = std::move(gains);
        block = loadedBlock<LUMA_GLB_BUFFERS>(status, std::move(cali), eMode);
        EXPECT_TRUE(LUMA_AllocateDynBuffers(block, iWidth, iHeight));
        in.pThisGlbBuffer = &block;
        in.usWidth = static_cast<uint16_t>(iWidth);
        in.usHeight = static_cast<uint16_t>(iHeight);
    }

    uint32_t correct(std::vector<uint16_t>& gray) {
        CORR_PIXEL_GRAYBG_MODE mode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        return LUMA_CorrectLensShadingNoise(gray.data(), &in, &mode);
    }
    float gain(int x, int y) const { return block.pfLumaGainImg[static_cast<size_t>(y) * in.usWidth + x]; }
};

TEST(LensShading, GainsMultiplyTheGrayClippedTo16Bits) {
    struct Case {
        float gain;
        uint16_t gray, expect;
    } cases[] = {{1.25f, 1001, 1251}, {2.0f, 40000, 65535}, {100.0f, 1000, 65535}, {-2.0f, 1000, 0}, {0.5f, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " gray " << c.gray);
        Shading luma(40, 30, 10, 10, std::vector<float>(12, c.gain), 40, 30);
        std::vector<uint16_t> gray(1200, c.gray);
        ASSERT_EQ(luma.correct(gray), 0u);
        for (int i : {0, 37, 615, 1199}) EXPECT_EQ(gray[i], c.expect) << "pixel " << i;
    }
}

TEST(LensShading, GainSurfaceIsBilinearInsideAndLinearAtTheBorders) {
    // Gains rising by 0.1 per block column and 0.2 per block row: bilinear interpolation and
    // the linear border extrapolation reproduce the plane through the block centres.
    std::vector<float> gains;
    for (int m = 0; m < 3; ++m) {
        for (int k = 0; k < 4; ++k) gains.push_back(1.0f + 0.1f * k + 0.2f * m);
    }
    Shading luma(40, 30, 10, 10, gains, 40, 30);
    std::vector<uint16_t> gray(1200, 1000);
    ASSERT_EQ(luma.correct(gray), 0u);
    for (int y : {0, 4, 5, 17, 29}) {
        for (int x : {0, 3, 4, 5, 21, 35, 39}) {
            const float plane = 1.0f + 0.1f * (x - 4.5f) / 10.0f + 0.2f * (y - 4.5f) / 10.0f;
            EXPECT_NEAR(luma.gain(x, y), plane, 1e-5f) << x << ", " << y;
        }
    }
}

TEST(LensShading, BlockTableIsReadWithinItsOwnGrid) {
    // Gain m + 1 in block row m of a 50 x 40 calibration (5 x 4 blocks of 10). A 45 x 35
    // output of the same window is not a whole number of blocks and has fewer block
    // columns: rows still read their own block row, and no index leaves the table.
    std::vector<float> gains;
    for (int m = 0; m < 4; ++m) gains.insert(gains.end(), 5, static_cast<float>(m + 1));
    Shading luma(50, 40, 10, 10, gains, 45, 35, CALI_CORR_RR_ONLY);
    std::vector<uint16_t> gray(45 * 35, 100);
    ASSERT_EQ(luma.correct(gray), 0u);
    // Row 14 lies 0.95 of the way from block row 0's centre (4.5) to block row 1's.
    EXPECT_NEAR(luma.gain(44, 14), 1.95f, 1e-5f);
    EXPECT_NEAR(luma.gain(20, 24), 2.95f, 1e-5f);
    for (size_t i = 0; i < gray.size(); ++i) EXPECT_GE(gray[i], 50) << "pixel " << i;

    // The calibration itself 45 x 35: its 4 x 3 table ends before the last pixels' next
    // block, which takes the last block instead.
    Shading partial(45, 35, 10, 10, std::vector<float>(12, 1.5f), 45, 35);
    std::vector<uint16_t> g1(45 * 35, 100);
    ASSERT_EQ(partial.correct(g1), 0u);
    EXPECT_NEAR(partial.gain(39, 29), 1.5f, 1e-5f);
    EXPECT_NEAR(partial.gain(44, 34), 1.5f, 1e-5f);

    // Blocks larger than half the output leave no room to interpolate: refused.
    Shading big(50, 40, 30, 10, std::vector<float>(4, 1.0f), 50, 40);
    std::vector<uint16_t> g2(2000, 100);
    EXPECT_EQ(big.correct(g2), uint32_t{LUMA_FAIL_INVALID_CALI_BLOCK_X});
    EXPECT_EQ(g2[0], 100);

    // A full-sensor calibration read through a window: no gain image, the gray unchanged.
    Shading window(50, 40, 10, 10, std::vector<float>(20, 2.0f), 50, 40, CALI_FULL_OFF_ONLY);
    std::vector<uint16_t> g3(2000, 100);
    EXPECT_EQ(window.correct(g3), 0u);
    EXPECT_EQ(g3[1000], 100);
}

// ---------------------------------------------------------------------------------------
// Vector loops against their scalar reference, one thread against several
// ---------------------------------------------------------------------------------------

TEST(GrayPerPixelPasses, VectorEqualsScalarAndThreadCountDoesNotMatter) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> value(0, 65535);
    std::uniform_int_distribution<int> pattern(-32768, 32767);
    std::uniform_real_distribution<float> gain(-0.5f, 3.0f);
    for (int w : {1, 7, 8, 37, 640}) {
        const int h = 5;
        const size_t n = static_cast<size_t>(w) * h;
        std::vector<uint16_t> gray(n);
        std::vector<int16_t> E(n);
        std::vector<float> G(n);
        for (size_t i = 0; i < n; ++i) {
            gray[i] = static_cast<uint16_t>(value(rng));
            E[i] = static_cast<int16_t>(pattern(rng));
            G[i] = gain(rng);
        }
        for (int mode = 0; mode <= 2; ++mode) {
            for (bool holdsZero : {false, true}) {
                std::vector<uint16_t> ref = gray;
                FPN_Correct(ref.data(), E.data(), w, h, holdsZero, static_cast<CORR_PIXEL_GRAYBG_MODE>(mode), 2048,
                            IP_LOOP_CFG{1, false});
                std::vector<uint16_t> vec = gray;
                FPN_Correct(vec.data(), E.data(), w, h, holdsZero, static_cast<CORR_PIXEL_GRAYBG_MODE>(mode), 2048,
                            IP_LOOP_CFG{3, true});
                EXPECT_EQ(vec, ref) << "FPN width " << w << " mode " << mode << " holds zero " << holdsZero;
            }
        }
        std::vector<uint16_t> ref = gray;
        LUMA_Correct(ref.data(), G.data(), w, h, IP_LOOP_CFG{1, false});
        std::vector<uint16_t> vec = gray;
        LUMA_Correct(vec.data(), G.data(), w, h, IP_LOOP_CFG{3, true});
        EXPECT_EQ(vec, ref) << "LUMA width " << w;
    }
}

}  // namespace
}  // namespace correction_test
