// The selective mean of an 8-bit image and the 3 x 3 box mean of a 16-bit image.
#include <gtest/gtest.h>

#include "filter_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaMeanFilter.h"

namespace {

using namespace filter_test;

// Reference for the selective mean. For each region pixel it takes the truncated integer mean of
// the window values strictly between low and high. Values are read from the unmodified input, and
// the window is cut to the region. The window spans x - winW / 2 to x + winW - winW / 2 - 1, so
// winW 4 covers x - 2..x + 1. A pixel with no qualifying value keeps its value.
std::vector<uint8_t> selectedMeanOracle(const std::vector<uint8_t>& img, int w, const RECT16S& r, int winW, int winH,
                                        int low, int high) {
    std::vector<uint8_t> out = img;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            int n = 0, s = 0;
            for (int yy = y - winH / 2; yy <= y + winH - winH / 2 - 1; ++yy) {
                for (int xx = x - winW / 2; xx <= x + winW - winW / 2 - 1; ++xx) {
                    if (!inside(r, xx, yy)) continue;  // the window is cut to the region
                    const int v = img[static_cast<size_t>(yy) * w + xx];
                    if (v > low && v < high) {
                        ++n;
                        s += v;
                    }
                }
            }
            if (n > 0) out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(s / n);
        }
    }
    return out;
}

TEST(SelectedMean, ZeroCentreIsFilledFromItsNeighbours) {
    std::vector<uint8_t> img = {100, 100, 100, 100, 0, 100, 100, 100, 100};
    // Zero is not above low 0, so the centre is excluded and its mean is that of the eight 100s.
    // The all-zero region covers the whole image.
    ASSERT_TRUE(IF_ImageMeanFilter8UC_Selected(img.data(), 3, 3, RECT16S{0, 0, 0, 0}, 3, 3, 0, 256, 1));
    EXPECT_EQ(img, std::vector<uint8_t>(9, 100));
}

TEST(SelectedMean, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h, winW, winH, low, high;
        RECT16S region;
    } const cases[] = {
        {19, 7, 3, 3, 0, 256, {0, 0, 0, 0}},   {23, 9, 5, 3, 10, 200, {0, 0, 0, 0}},
        {18, 11, 4, 4, 0, 256, {1, 2, 16, 9}}, {30, 5, 7, 1, 50, 120, {0, 0, 0, 0}},
        {9, 9, 25, 25, 0, 256, {0, 0, 0, 0}},  // window larger than the region
    };
    for (const Case& c : cases) {
        // The seed comes from the case, so every run draws the same image.
        std::vector<uint8_t> img = randomImage<uint8_t>(c.w, c.h, 0, 255, c.w + c.winW);
        // These zeros fall at low 0 and are never counted, so they are filled from their
        // neighbours.
        for (int i = 0; i < c.w * c.h; i += 5) img[i] = 0;  // holes to fill
        // The reference needs explicit bounds, while the filter receives c.region as it stands and
        // relies on an all-zero region meaning the whole image.
        const RECT16S r = c.region.sXR == 0 ? RECT16S{0, 0, static_cast<int16_t>(c.w - 1),
                                                      static_cast<int16_t>(c.h - 1)}
                                            : c.region;
        const std::vector<uint8_t> expected = selectedMeanOracle(img, c.w, r, c.winW, c.winH, c.low, c.high);
        // Every thread count and vector setting must match the reference byte for byte.
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            std::vector<uint8_t> out = img;
            ASSERT_TRUE(IF_ImageMeanFilter8UC_Selected(out.data(), c.w, c.h, c.region, c.winW, c.winH, c.low, c.high,
                                                       IF_MEAN_TYPE_VALID_VALUES, loop));
            EXPECT_EQ(out, expected) << c.w << "x" << c.h << " window " << c.winW << "x" << c.winH << " threads "
                                     << loop.iThreads << " vector " << loop.bVector;
        }
    }
}

TEST(SelectedMean, PixelsWithoutValidNeighboursAndUnknownTypesKeepTheirValues) {
    std::vector<uint8_t> img = {0, 0, 0, 0, 0, 0};
    // No value exceeds low 0, so no pixel has a qualifying neighbour and all stay 0.
    ASSERT_TRUE(IF_ImageMeanFilter8UC_Selected(img.data(), 3, 2, RECT16S{}, 3, 3, 0, 256, 1));
    EXPECT_EQ(img, std::vector<uint8_t>(6, 0));
    std::vector<uint8_t> some = {5, 0, 9, 0};
    // Mean type 2 is refused and the image is left untouched.
    EXPECT_FALSE(IF_ImageMeanFilter8UC_Selected(some.data(), 2, 2, RECT16S{}, 3, 3, 0, 256, 2));
    EXPECT_EQ(some, (std::vector<uint8_t>{5, 0, 9, 0}));
}

TEST(BoxMean, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
    } const cases[] = {{3, 3, {0, 0, 0, 0}}, {21, 6, {0, 0, 0, 0}}, {29, 8, {3, 1, 27, 6}}, {641, 4, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // The seed is the width, so each case gets a fixed image.
        const std::vector<uint16_t> img = randomImage<uint16_t>(c.w, c.h, 0, 65535, c.w);
        const RECT16S r = c.region.sXR == 0
                              ? RECT16S{0, 0, static_cast<int16_t>(c.w - 1), static_cast<int16_t>(c.h - 1)}
                              : c.region;
        std::vector<uint16_t> expected = img;
        // The reference is a 3 x 3 mean over clamped coordinates, so edge pixels repeat the
        // border.
        for (int y = r.sYT; y <= r.sYB; ++y) {
            for (int x = r.sXL; x <= r.sXR; ++x) {
                int32_t s = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) s += at(img, c.w, c.h, x + dx, y + dy);
                // The sum is multiplied by the float 1 / 9 and truncated rather than divided as an
                // integer; the filter must reproduce that arithmetic exactly.
                expected[static_cast<size_t>(y) * c.w + x] = static_cast<uint16_t>(static_cast<float>(s) * (1.0f / 9));
            }
        }
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            std::vector<uint16_t> out = img;
            ASSERT_TRUE(IF_SubImgMeanFilter(out.data(), c.w, c.h, c.region, loop));
            EXPECT_EQ(out, expected) << c.w << "x" << c.h << " threads " << loop.iThreads << " vector "
                                     << loop.bVector;
        }
    }
}

}  // namespace
