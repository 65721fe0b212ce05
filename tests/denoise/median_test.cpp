// The temporal median (level tables, restart, the median of the stored frames including the
// current one, a ring that changes length) and the spatial medians (window positions,
// threshold), each against a plain reference on every loop path.
#include <gtest/gtest.h>

#include <algorithm>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseMF_PP.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

struct Mf {
    MF_GLB_BUFFER b;
    Mf(int w, int h) {
        MF_InitGlbVars(b.stGlbVars);
        EXPECT_TRUE(MF_AllocateDynBuffers(b, w, h));
    }
};

TEST(TemporalMedian, LevelTablesAsWritten) {
    MF_GLB_VARS v{};
    MF_InitGlbVars(v);
    const int frames[] = {3, 5, 7, 9, 10}, depthMM[] = {20, 50, 100, 200, 10000}, gray[] = {24, 24, 24, 48, 64};
    for (int l = 1; l <= 5; ++l) {
        EXPECT_EQ(v.ucSetCacheImgFrms[DEN_TableRow(DEN_SLOT_DEPTH, l)], frames[l - 1]);
        EXPECT_EQ(v.ucSetCacheImgFrms[DEN_TableRow(DEN_SLOT_GRAY, l)], frames[l - 1]);
        EXPECT_EQ(v.usMFThMotionMin[DEN_TableRow(DEN_SLOT_DEPTH, l)], depthMM[l - 1]);
        EXPECT_EQ(v.usMFThMotionMin[DEN_TableRow(DEN_SLOT_GRAY, l)], gray[l - 1]);
    }
}

// The reference: the median of the stored frames (oldest first; the order does not matter),
// then the 3 x 3 mean of |current - median| read through clamped coordinates.
Image temporalOracle(const std::vector<Image>& stored, int w, int h, const RECT16S& r, int th) {
    const Image& cur = stored.back();
    if (stored.size() < 2) return cur;
    Image median(cur.size());
    for (size_t i = 0; i < cur.size(); ++i) {
        std::vector<uint16_t> v;
        for (const Image& s : stored) v.push_back(s[i]);
        std::sort(v.begin(), v.end());
        median[i] = v[v.size() / 2];
    }
    Image out = cur;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            int32_t s = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) s += std::abs(at(cur, w, h, x + dx, y + dy) - at(median, w, h, x + dx, y + dy));
            }
            const int d = static_cast<int>(static_cast<float>(s) * (1.0f / 9.0f));
            if (d > 0 && d <= th) out[static_cast<size_t>(y) * w + x] = median[static_cast<size_t>(y) * w + x];
        }
    }
    return out;
}

// Frames of a still scene with noise and a moving square: still pixels take the median,
// moving ones keep their value. The first frame passes unchanged, the second already
// filters (n = 2, the upper value), the ring wraps after F frames.
TEST(TemporalMedian, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        int level;
    };
    const Case cases[] = {{37, 9, {0, 0, 36, 8}, 1}, {37, 9, {2, 1, 30, 7}, 2}, {13, 5, {0, 0, 12, 4}, 5}};
    for (const Case& c : cases) {
        const int frames = std::vector<int>{3, 5, 7, 9, 10}[c.level - 1];
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Mf f(c.w, c.h);
            std::vector<Image> stored;
            for (int n = 0; n < frames + 3; ++n) {
                Image img = noisyPlane(c.w, c.h, 2000, 15, 100 + n);
                for (int y = 2; y < 5 && y < c.h; ++y) {
                    for (int x = 3 * n % c.w; x < 3 * n % c.w + 4 && x < c.w; ++x) img[y * c.w + x] = 3000;
                }
                stored.push_back(img);
                if (static_cast<int>(stored.size()) > frames) stored.erase(stored.begin());
                const Image expected = temporalOracle(stored, c.w, c.h, c.region, 60);
                MF_ImageMedianFilter(f.b, img.data(), c.w, c.h, c.region, DEN_SLOT_DEPTH, c.level, 60, loop);
                EXPECT_EQ(img, expected) << c.w << " level " << c.level << " frame " << n << " threads " << loop.iThreads
                                         << " vector " << loop.bVector;
                if (n == 0) {
                    EXPECT_EQ(img, stored.back()) << "the first frame is only stored";
                } else if (n == 1) {
                    EXPECT_NE(img, stored.back()) << "the second already filters";
                }
            }
        }
    }
}

// Ten stored frames: the median includes the current frame and is the value at position 5
// of the ten (the upper middle). Frames k = 1 ... 12 of a flat image of value k: the ring
// holds 3 ... 12, and every pixel becomes 8.
TEST(TemporalMedian, TenFramesTakeTheUpperMiddleOfAllStoredFrames) {
    Mf f(6, 5);
    Image img;
    for (int k = 1; k <= 12; ++k) {
        img.assign(30, static_cast<uint16_t>(k));
        MF_ImageMedianFilter(f.b, img.data(), 6, 5, {0, 0, 5, 4}, DEN_SLOT_GRAY, 5, 64);
    }
    EXPECT_EQ(img, Image(30, 8));
}

// A gray history that changes its ring length reads only stores that hold frames: from 3
// frames to 10, the median of a flat image of 1000 stays 1000 (never an unfilled store's 0).
TEST(TemporalMedian, RingLengthChangeReadsOnlyFilledStores) {
    Mf f(6, 5);
    for (const int level : {1, 1, 1, 1, 5, 5, 2, 5}) {
        Image img(30, 1000);
        img[7] = 1040;  // something to filter
        MF_ImageMedianFilter(f.b, img.data(), 6, 5, {0, 0, 5, 4}, DEN_SLOT_GRAY, level, 64);
        for (uint16_t v : img) EXPECT_GE(v, 1000) << "level " << level;
    }
}

TEST(TemporalMedian, TwoByTwoRegionIsLeftAlone) {
    Mf f(6, 6);
    for (int n = 0; n < 3; ++n) {
        const Image in = randomImage(6, 6, 100, 200, n);
        Image img = in;
        MF_ImageMedianFilter(f.b, img.data(), 6, 6, {1, 1, 2, 2}, DEN_SLOT_DEPTH, 1, 1000);
        EXPECT_EQ(img, in);
    }
}

// Depth level 1 uses the 5-position plus, levels 2 ... 5 the 11-position 4 x 4 ellipse.
TEST(SpatialMedian, WindowPositions) {
    int32_t shift[IF_MAX_FILTER_WIN_POSITIONS];
    const int expected[] = {5, 11, 11, 11, 11};
    for (int l = 1; l <= 5; ++l) {
        const int side = DEN_SpatialMedianSide(l, 1);
        EXPECT_EQ(side, l == 1 ? 3 : 4);
        EXPECT_EQ(IF_CalcCoorShiftInFilterWin_Ellipse(shift, side, side, 100), expected[l - 1]) << l;
    }
}

Image spatialOracle(const Image& img, int w, int h, const RECT16S& r, int side, int th) {
    Image out = img;
    const int rr = side / 2;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            std::vector<uint16_t> v;
            for (int dy = -rr; dy <= side - rr - 1; ++dy) {
                for (int dx = -rr; dx <= side - rr - 1; ++dx) {
                    if (static_cast<float>(dx * dx) / (rr * rr) + static_cast<float>(dy * dy) / (rr * rr) <= 1.0f) {
                        v.push_back(at(img, w, h, x + dx, y + dy));
                    }
                }
            }
            std::sort(v.begin(), v.end());
            const uint16_t c = img[static_cast<size_t>(y) * w + x];
            if (std::abs(v[v.size() / 2] - c) <= th) out[static_cast<size_t>(y) * w + x] = v[v.size() / 2];
        }
    }
    return out;
}

TEST(SpatialMedian, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        int side, threshold;
    };
    const Case cases[] = {{37, 9, {0, 0, 36, 8}, 3, 65535}, {37, 9, {2, 1, 30, 7}, 4, 65535},
                          {29, 7, {0, 0, 28, 6}, 4, 300},   {9, 4, {0, 0, 8, 3}, 3, 150}};
    for (const Case& c : cases) {
        const Image img = randomImage(c.w, c.h, 1000, 1600, 31);
        const Image expected = spatialOracle(img, c.w, c.h, c.region, c.side, c.threshold);
        ASSERT_NE(expected, img);
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Image out = img;
            Image scratch((c.w + 4) * (c.h + 4));
            IF_ImageMedianFilter_SelectedNear(out.data(), c.w, c.h, c.region, c.side, c.threshold, scratch.data(), loop);
            EXPECT_EQ(out, expected) << c.w << " side " << c.side << " threads " << loop.iThreads << " vector "
                                     << loop.bVector;
        }
    }
    Image img = randomImage(8, 8, 0, 100, 32), scratch(12 * 12);
    const Image before = img;
    IF_ImageMedianFilter_PP(img.data(), 8, 8, {0, 0, 2, 7}, 4, scratch.data());
    EXPECT_EQ(img, before) << "a region narrower than the window is left alone";
}

}  // namespace
