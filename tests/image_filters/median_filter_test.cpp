// Medians of a few values and the 5-point median filter of a 32-bit image.
#include <gtest/gtest.h>

#include <algorithm>

#include "filter_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"

namespace {

using namespace filter_test;

template <int N>
void expectMedianOfN(const std::vector<int32_t>& values) {
    std::vector<int32_t> sorted(values.begin(), values.begin() + N);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((IP_FindMedianOfN<N>(values.data())), sorted[N / 2]) << N << " values";
}

// The value at position n / 2 of the ascending order: the upper middle for even counts.
TEST(Median, ValueAtHalfPositionOfTheSortedValues) {
    for (unsigned seed = 0; seed < 20; ++seed) {
        const std::vector<int32_t> v = randomImage<int32_t>(25, 1, -5, 5, seed);  // many ties
        expectMedianOfN<2>(v);
        expectMedianOfN<3>(v);
        expectMedianOfN<4>(v);
        expectMedianOfN<5>(v);
        expectMedianOfN<6>(v);
        expectMedianOfN<7>(v);
        expectMedianOfN<8>(v);
        expectMedianOfN<9>(v);
        expectMedianOfN<10>(v);
        std::vector<int32_t> any = v;
        std::vector<int32_t> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(IP_BubbleSort_FindMin_Half(any.data(), 25), sorted[12]);
    }
    const uint16_t two[] = {7, 3};
    EXPECT_EQ(IP_FindMedian2(two), 7);
}

std::vector<int32_t> median5Oracle(const std::vector<int32_t>& img, int w, int h, const RECT16S& r) {
    std::vector<int32_t> out = img;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            int32_t v[5] = {at(img, w, h, x, y), at(img, w, h, x - 1, y), at(img, w, h, x + 1, y),
                            at(img, w, h, x, y - 1), at(img, w, h, x, y + 1)};
            std::sort(v, v + 5);
            out[static_cast<size_t>(y) * w + x] = v[2];
        }
    }
    return out;
}

// Widths not divisible by the vector length, regions inside the image (reading the real
// neighbours outside the region) and touching its edges (reading replicated borders).
TEST(Median5Filter, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        RECT16S expected;  // the region after normalisation
    } const cases[] = {
        {3, 3, {0, 0, 0, 0}, {0, 0, 2, 2}},     {7, 5, {0, 0, 0, 0}, {0, 0, 6, 4}},
        {13, 9, {2, 1, 10, 7}, {2, 1, 10, 7}},  {17, 6, {0, 2, 16, 5}, {0, 2, 16, 5}},
        {641, 5, {0, 0, 0, 0}, {0, 0, 640, 4}}, {6, 6, {-1, 0, 3, 3}, {0, 0, 5, 5}},
    };
    // Values far beyond 16 bits, and values around the 16-bit bounds (the vector loop works in
    // 16-bit lanes where the median lies inside them).
    for (const int32_t span : {70000, 33000}) {
        for (const Case& c : cases) {
            const std::vector<int32_t> img = randomImage<int32_t>(c.w, c.h, -span, span, c.w * 31 + c.h);
            const std::vector<int32_t> expected = median5Oracle(img, c.w, c.h, c.expected);
            for (const IP_LOOP_CFG& loop : kLoopVariants) {
                std::vector<int32_t> out = img;
                ASSERT_TRUE(IF_ImageMedianFilter_INT3X3(out.data(), c.w, c.h, c.region, nullptr, loop));
                EXPECT_EQ(out, expected) << c.w << "x" << c.h << " values within " << span << " threads "
                                         << loop.iThreads << " vector " << loop.bVector;
            }
        }
    }
}

TEST(Median5Filter, CornersUseReplicatedBordersNotZeros) {
    std::vector<int32_t> img = {9, 1, 9,  //
                                1, 5, 1,  //
                                9, 1, 9};
    std::vector<int32_t> scratch(IF_MedianScratchInts(3, 3));
    ASSERT_TRUE(IF_ImageMedianFilter_INT3X3(img.data(), 3, 3, RECT16S{0, 0, 0, 0}, scratch.data()));
    // Corner: itself 9, the replicated 9 above and left, 1 right and below (zeros there
    // would give 1). Edge: 1 twice, 5, 9 twice. Centre: 5 and four 1s.
    const std::vector<int32_t> expected = {9, 5, 9,  //
                                           5, 1, 5,  //
                                           9, 5, 9};
    EXPECT_EQ(img, expected);
}

TEST(Median5Filter, RegionsNarrowerThanThreeAreLeftAlone) {
    const std::vector<int32_t> img = randomImage<int32_t>(8, 8, 0, 1000, 3);
    for (RECT16S r : {RECT16S{2, 2, 3, 6}, RECT16S{0, 5, 7, 6}}) {
        std::vector<int32_t> out = img;
        EXPECT_TRUE(IF_ImageMedianFilter_INT3X3(out.data(), 8, 8, r));
        EXPECT_EQ(out, img);
    }
    EXPECT_FALSE(IF_ImageMedianFilter_INT3X3(nullptr, 8, 8, RECT16S{}));
}

}  // namespace
