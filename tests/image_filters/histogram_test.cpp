// Histograms of a region and their begin and end positions.
#include <gtest/gtest.h>

#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaHistogram.h"

namespace {

TEST(Histogram, CountsShiftedValuesOfTheRegionAndClampsToTheLastBin) {
    const std::vector<uint16_t> img = {0, 3, 4, 7,  //
                                       8, 9, 200, 65535};
    std::vector<int32_t> hist(4, -1);
    // Every bin is overwritten, including the -1 prefill. Each region value is shifted right by 2
    // before it is counted.
    ASSERT_TRUE(IP_CalcHistogramOfImageROI(img.data(), 4, 2, RECT16S{1, 0, 3, 1}, hist.data(), 4, 2));
    // Region columns 1..3: 3, 4, 7, 9, 200, 65535 -> bins 0, 1, 1, 2, 50 -> 3, 16383 -> 3.
    EXPECT_EQ(hist, (std::vector<int32_t>{1, 2, 1, 2}));
    ASSERT_TRUE(IP_CalcHistogramOfImageROI(img.data(), 4, 2, RECT16S{0, 0, 0, 0}, hist.data(), 4, 2));
    // Over the whole image, 0 and 3 go to bin 0, 4 and 7 to bin 1, 8 and 9 to bin 2, and 200 and
    // 65535 are clamped to bin 3.
    EXPECT_EQ(hist, (std::vector<int32_t>{2, 2, 2, 2})) << "all corners 0: the whole image";
}

TEST(Histogram, BeginAndEndPositions) {
    // Begin positions are the first bin where the running count exceeds skip, counting from the
    // low end; end positions count the same way from the high end. When skip is never exceeded,
    // the low search gives 0 or the window's begin, and the high search gives the last bin or the
    // window's end. A window beginning past the table gives bin 7.
    const int32_t hist[] = {0, 0, 3, 0, 5, 0, 2, 0};
    struct Case {
        const char* what;
        int got, expected;
    } const cases[] = {
        {"low, skip 0: first non-empty bin", IP_GetLowBeginPosOfHist(hist, 8, 0), 2},
        {"low, skip 3: count 8 at bin 4", IP_GetLowBeginPosOfHist(hist, 8, 3), 4},
        {"low, never exceeded", IP_GetLowBeginPosOfHist(hist, 8, 10), 0},
        {"high, skip 0: last non-empty bin", IP_GetHighEndPosOfHist(hist, 8, 0), 6},
        {"high, skip 2: count 7 at bin 4", IP_GetHighEndPosOfHist(hist, 8, 2), 4},
        {"high, never exceeded", IP_GetHighEndPosOfHist(hist, 8, 10), 7},
        {"low window from 3", IP_GetLowBeginPosOfHistWin(hist, 8, 3, 7, 0), 4},
        {"low window, never exceeded", IP_GetLowBeginPosOfHistWin(hist, 8, 3, 5, 5), 3},
        {"low window, begin beyond the table", IP_GetLowBeginPosOfHistWin(hist, 8, 20, 30, 0), 7},
        {"high window to 5", IP_GetHighEndPosOfHistWin(hist, 8, 0, 5, 0), 4},
        {"high window, never exceeded", IP_GetHighEndPosOfHistWin(hist, 8, 0, 5, 8), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
