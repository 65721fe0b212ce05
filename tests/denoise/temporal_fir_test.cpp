// The recursive temporal filter: its level tables, the weight table, the first frame of a
// history, the blend against a plain reference on every loop path, and table rebuilds.
#include <gtest/gtest.h>

#include <cmath>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_PP.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

struct Fir {
    FIR_GLB_BUFFER b;
    Fir(int w, int h) {
        FIR_InitGlbVars(b.stGlbVars);
        EXPECT_TRUE(FIR_AllocateDynBuffers(b, w, h));
    }
};

TEST(TemporalFir, LevelTablesAsWritten) {
    FIR_GLB_VARS v{};
    FIR_InitGlbVars(v);
    EXPECT_FLOAT_EQ(v.fFIRWeightHistory, 0.5f);
    const int depthSigma[] = {200, 400, 600, 800, 1000}, depthLen[] = {800, 600, 500, 500, 500};
    const int graySigma[] = {1, 2, 3, 8, 20}, grayLen[] = {5, 8, 12, 30, 70};
    for (int l = 1; l <= 5; ++l) {
        const int kd = DEN_TableRow(DEN_SLOT_DEPTH, l), kg = DEN_TableRow(DEN_SLOT_GRAY, l);
        EXPECT_EQ(kd, 3 * (l - 1));
        EXPECT_EQ(kg, 2 + 3 * (l - 1));
        EXPECT_EQ(v.usSigmaIntensity[kd], depthSigma[l - 1]) << l;
        EXPECT_EQ(v.usIntensityGWTLen[kd], depthLen[l - 1]) << l;
        EXPECT_EQ(v.usSigmaIntensity[kg], graySigma[l - 1]) << l;
        EXPECT_EQ(v.usIntensityGWTLen[kg], grayLen[l - 1]) << l;
        EXPECT_EQ(v.ucGaussWeightPowerOrder[kd], 1);
    }
    EXPECT_EQ(DEN_TableRow(DEN_SLOT_DEPTH, 9), DEN_TableRow(DEN_SLOT_DEPTH, 5)) << "levels above 5 use level 5";
    EXPECT_EQ(DEN_TableRow(DEN_SLOT_DEPTH, 0), -1);
    EXPECT_EQ(DEN_TableRow(3, 1), -1);
}

// w(d) = 4096 * 2e / (1 + e) + 0.5, at most 2048: the history weighs half while the
// difference is small (up to sigma * sqrt(2 ln 3)) and fades as it grows.
TEST(TemporalFir, WeightTable) {
    Fir f(4, 4);
    ASSERT_TRUE(FIR_PrepareWeightTable(f.b, DEN_SLOT_DEPTH, 1));  // sigma 200, length 800
    const std::vector<uint16_t>& t = f.b.pusIntensityGWT[DEN_SLOT_DEPTH];
    ASSERT_EQ(t.size(), 800u);
    for (int d : {0, 1, 296, 297, 400, 799}) {
        const double e = std::exp(-static_cast<double>(d) * d / (2.0 * 200 * 200 + 1e-6));
        const int w = std::min(static_cast<int>(4096.0 * 2.0 * e / (1.0 + e) + 0.5), 2048);
        EXPECT_EQ(t[d], w) << d;
    }
    EXPECT_EQ(t[296], 2048);
    EXPECT_LT(t[297], 2048);
    EXPECT_LT(t[799], 10);
}

Image firOracle(const Image& cur, const Image& hist, const std::vector<uint16_t>& tab, int w, int h,
                const RECT16S& r) {
    Image out = cur;
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            int32_t s = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) s += std::abs(at(cur, w, h, x + dx, y + dy) - at(hist, w, h, x + dx, y + dy));
            }
            const int d = static_cast<int>(static_cast<float>(s) * (1.0f / 9.0f));
            const size_t i = static_cast<size_t>(y) * w + x;
            if (d > 0 && d < static_cast<int>(tab.size())) {
                out[i] = static_cast<uint16_t>(((4096 - tab[d]) * cur[i] + tab[d] * hist[i]) >> 12);
            }
        }
    }
    return out;
}

// Widths not divisible by the vector length; regions inside the image (reading real
// neighbours) and touching its edges (reading replicated ones); differences on both sides
// of the table's length, and pixels jumping to 65535 and 0, whose 3 x 3 sums pass 65535.
TEST(TemporalFir, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        bool jumps;
    };
    const Case cases[] = {{37, 9, {0, 0, 36, 8}, true},
                          {37, 9, {3, 2, 29, 6}, true},
                          {11, 5, {0, 0, 10, 4}, false},
                          {3, 3, {0, 0, 2, 2}, false}};
    for (const Case& c : cases) {
        const Image first = randomImage(c.w, c.h, 20000, 21000, 1);
        Image second = randomImage(c.w, c.h, 20000, 21000, 2);
        // Side by side, 65535 and 0 differ from the history by some 45000 and 20500: sums just
        // past 65535, which a wrapping 16-bit sum would take for small differences.
        for (size_t i = 5; c.jumps && i + 1 < second.size(); i += 23) second[i] = 65535, second[i + 1] = 0;
        Image expected;
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Fir f(c.w, c.h);
            Image img = first;
            FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), c.w, c.h, c.region, DEN_SLOT_DEPTH, 3, loop);
            EXPECT_EQ(img, first) << "the first frame only starts the history";
            img = second;
            FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), c.w, c.h, c.region, DEN_SLOT_DEPTH, 3, loop);
            if (expected.empty()) {
                expected = firOracle(second, first, f.b.pusIntensityGWT[DEN_SLOT_DEPTH], c.w, c.h, c.region);
                ASSERT_NE(expected, second) << "the case must blend something";
            }
            EXPECT_EQ(img, expected) << c.w << "x" << c.h << " threads " << loop.iThreads << " vector " << loop.bVector;
            EXPECT_TRUE(std::equal(img.begin(), img.end(), f.b.pusHistoryImage.begin())) << "output becomes history";
        }
    }
}

// A region of 2 x 2 pixels is too small for the 3 x 3 motion measure: nothing changes.
TEST(TemporalFir, TooSmallRegionOrOffLevelLeavesTheImage) {
    Fir f(8, 8);
    const Image a = randomImage(8, 8, 100, 900, 3), b = randomImage(8, 8, 100, 900, 4);
    for (const auto& [region, level] : {std::pair<RECT16S, int>{{2, 2, 3, 3}, 3}, {{0, 0, 7, 7}, 0}}) {
        Image img = a;
        FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 8, 8, region, DEN_SLOT_DEPTH, level);
        img = b;
        FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 8, 8, region, DEN_SLOT_DEPTH, level);
        EXPECT_EQ(img, b);
    }
}

// Slots keep separate histories; a table is rebuilt only when its level's values change.
TEST(TemporalFir, SlotsAndTableRebuilds) {
    Fir f(6, 6);
    const Image depth = randomImage(6, 6, 5000, 5100, 5), gray = randomImage(6, 6, 50, 60, 6);
    Image img = depth;
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 6, 6, {0, 0, 5, 5}, DEN_SLOT_DEPTH, 3);
    img = gray;
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 6, 6, {0, 0, 5, 5}, DEN_SLOT_GRAY, 3);
    EXPECT_EQ(img, gray) << "the gray slot starts its own history";
    EXPECT_EQ(f.b.uiTableBuildCnt, 2u);
    img = depth;
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 6, 6, {0, 0, 5, 5}, DEN_SLOT_DEPTH, 3);
    EXPECT_EQ(img, depth) << "same image as the history: every difference is 0";
    EXPECT_EQ(f.b.uiTableBuildCnt, 2u);
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 6, 6, {0, 0, 5, 5}, DEN_SLOT_DEPTH, 1);
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 6, 6, {0, 0, 5, 5}, DEN_SLOT_DEPTH, 1);
    EXPECT_EQ(f.b.uiTableBuildCnt, 3u);
    EXPECT_EQ(f.b.pusIntensityGWT[DEN_SLOT_DEPTH].size(), 800u);
}

// Reallocated stores hold no frames: the history starts again instead of blending zeros.
TEST(TemporalFir, ReallocationRestartsTheHistory) {
    Fir f(5, 5);
    const Image a = randomImage(5, 5, 3000, 3100, 7);
    Image img = a;
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 5, 5, {0, 0, 4, 4}, DEN_SLOT_DEPTH, 3);
    FIR_ReleaseDynBuffers(f.b);
    ASSERT_TRUE(FIR_AllocateDynBuffers(f.b, 5, 5));
    FIR_ImageFiniteImpulseReponseFilter_Gauss(f.b, img.data(), 5, 5, {0, 0, 4, 4}, DEN_SLOT_DEPTH, 3);
    EXPECT_EQ(img, a);
}

}  // namespace
