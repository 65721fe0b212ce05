// Regions, filter-window offsets, border replication and the line through two points.
#include <gtest/gtest.h>

#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

namespace {

// IP_NormalizeRoiRect on a 10 x 8 image. A rectangle is kept only if it is not all zero, no corner
// is negative, the right and bottom corners stay within 9 and 7, and left is not beyond right; any
// other rectangle becomes {0, 0, 9, 7}. Corners are inclusive, so {3, 3, 3, 3} is one pixel.
TEST(ImageRegion, InvalidRegionsBecomeTheWholeImage) {
    struct Case {
        RECT16S in;
        RECT16S out;
    };
    const RECT16S whole = {0, 0, 9, 7};
    const Case cases[] = {
        {{0, 0, 0, 0}, whole},    // all corners 0
        {{-1, 0, 5, 5}, whole},   // negative corner
        {{0, 0, 10, 5}, whole},   // right corner outside
        {{0, 0, 5, 8}, whole},    // bottom corner outside
        {{6, 0, 5, 5}, whole},    // left beyond right
        {{2, 1, 5, 6}, {2, 1, 5, 6}},
        {{3, 3, 3, 3}, {3, 3, 3, 3}},  // a single pixel is a valid region
    };
    for (const Case& c : cases) {
        const RECT16S r = IP_NormalizeRoiRect(c.in, 10, 8);
        EXPECT_EQ(r.sXL, c.out.sXL);
        EXPECT_EQ(r.sYT, c.out.sYT);
        EXPECT_EQ(r.sXR, c.out.sXR);
        EXPECT_EQ(r.sYB, c.out.sYB);
    }
}

// The window is held to at most 441 positions. Width is capped at 441, height becomes at most 441
// / width, and sizes below 1 become 1. For example, 30 x 30 keeps width 30 and gets height 441 /
// 30 = 14, while 3 x 200 gets height 147.
TEST(FilterWindow, SizesAreLimitedTo441Positions) {
    struct Case {
        int w, h, limitedW, limitedH;
    } const cases[] = {{21, 21, 21, 21}, {30, 30, 30, 14}, {500, 3, 441, 1}, {3, 200, 3, 147}, {0, -2, 1, 1}};
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        IF_GetLimitedFilterWinSize(&w, &h);
        EXPECT_EQ(w, c.limitedW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.limitedH) << c.w << "x" << c.h;
    }
}

// The full window gives w * h offsets and skipping the centre gives one fewer. Full 30 x 30 gives
// 420 = 30 x 14 because the window is limited first. The 3 x 3 ellipse is a plus of 5, and a
// one-wide ellipse is the whole line.
TEST(FilterWindow, OffsetCountsOfEveryShape) {
    enum Shape { Full, Skip, Ellipse };
    struct Case {
        Shape shape;
        int w, h, count;
    } const cases[] = {
        {Full, 3, 3, 9},    {Skip, 3, 3, 8},    {Ellipse, 3, 3, 5},  {Ellipse, 4, 4, 11}, {Ellipse, 5, 5, 13},
        {Ellipse, 1, 5, 5}, {Ellipse, 7, 1, 7}, {Full, 30, 30, 420}, {Ellipse, 1, 1, 1},
    };
    // The buffer is sized to the maximum position count, so every case fits.
    std::vector<int32_t> offsets(IF_MAX_FILTER_WIN_POSITIONS);
    for (const Case& c : cases) {
        int n = 0;
        if (c.shape == Full) n = IF_CalcCoorShiftInFilterWin(offsets.data(), c.w, c.h, 100);
        if (c.shape == Skip) n = IF_CalcCoorShiftInFilterWin_SkipCenter(offsets.data(), c.w, c.h, 100);
        if (c.shape == Ellipse) n = IF_CalcCoorShiftInFilterWin_Ellipse(offsets.data(), c.w, c.h, 100);
        EXPECT_EQ(n, c.count) << "shape " << c.shape << " " << c.w << "x" << c.h;
    }
}

// An even window has its extra position on the negative side; offsets go row by row.
TEST(FilterWindow, EvenWindowsReachFurtherBackThanForward) {
    std::vector<int32_t> offsets(IF_MAX_FILTER_WIN_POSITIONS);
    // With row stride 100, a 4 x 2 window spans x -2..1 and y -1..0. Each offset is y * 100 + x.
    ASSERT_EQ(IF_CalcCoorShiftInFilterWin(offsets.data(), 4, 2, 100), 8);
    const std::vector<int32_t> expected = {-102, -101, -100, -99, -2, -1, 0, 1};
    EXPECT_EQ(std::vector<int32_t>(offsets.begin(), offsets.begin() + 8), expected);

    // The 3 x 3 ellipse with stride 10 keeps up, left, centre, right and down.
    ASSERT_EQ(IF_CalcCoorShiftInFilterWin_Ellipse(offsets.data(), 3, 3, 10), 5);
    const std::vector<int32_t> plus = {-10, -1, 0, 1, 10};
    EXPECT_EQ(std::vector<int32_t>(offsets.begin(), offsets.begin() + 5), plus);
}

TEST(BorderReplication, EdgesRepeatAroundTheCentredInput) {
    const uint16_t in[] = {1, 2, 3, 4};  // 2 x 2
    std::vector<uint16_t> out(4 * 5, 0);
    // Offsets (int)(2 * 0.5 + 0.5) = 1 across and (int)(3 * 0.5 + 0.5) = 2 down.
    ASSERT_TRUE(IP_ExpandImageIn2Out(in, 2, 2, out.data(), 4, 5));
    // The 2 x 2 input sits at columns 1-2 and rows 2-3. Rows 0-1 repeat input row 0, row 4 repeats
    // input row 1, and columns 0 and 3 repeat the nearest input column.
    const std::vector<uint16_t> expected = {1, 1, 2, 2,  //
                                            1, 1, 2, 2,  //
                                            1, 1, 2, 2,  //
                                            3, 3, 4, 4,  //
                                            3, 3, 4, 4};
    EXPECT_EQ(out, expected);

    const int32_t same[] = {5, -6, 7, 8};
    int32_t copy[4] = {};
    ASSERT_TRUE(IP_ExpandImageIn2Out(same, 2, 2, copy, 2, 2));
    EXPECT_EQ(copy[1], -6);
    // The total of 4 pixels matches, but a width of 1 is narrower than the input's 2, so the call
    // fails.
    EXPECT_FALSE(IP_ExpandImageIn2Out(same, 2, 2, copy, 1, 4)) << "an output smaller than the input";
}

TEST(BorderReplication, RegionCopyReadsRealNeighboursInsideAndEdgesOutside) {
    // 4 x 3 image, values 10 * y + x.
    std::vector<int32_t> img;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) img.push_back(10 * y + x);
    std::vector<int32_t> copy(4 * 3);
    // The copy is the region grown by the border on every side, 4 x 3, covering image x 1..4 and y
    // 0..2. Pixels inside the image are read as they are, and x 4 repeats column 3.
    IP_CopyRegionWithBorder(img.data(), 4, 3, RECT16S{2, 1, 3, 1}, 1, copy.data());  // 2 x 1 region at (2, 1)
    const std::vector<int32_t> expected = {1, 2, 3, 3,  //
                                           11, 12, 13, 13,  //
                                           21, 22, 23, 23};
    EXPECT_EQ(copy, expected);
}

TEST(LinearEquation, SlopeInterceptAndAVerticalLine) {
    float k = 0, b = 0;
    // The points are (1, 3) and (3, 7): k = 4 / 2 = 2 and b = 3 - 2 * 1 = 1.
    IP_SolveLinearEquation_32F(&k, &b, 1.0f, 3.0f, 3.0f, 7.0f);
    EXPECT_FLOAT_EQ(k, 2.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    // Both points have x = 2, so k = (1 - 0) / 1e-6.
    IP_SolveLinearEquation_32F(&k, &b, 2.0f, 0.0f, 2.0f, 1.0f);
    EXPECT_NEAR(k, 1e6f, 1.0f) << "the gap 0 becomes 1e-6";
}

}  // namespace
