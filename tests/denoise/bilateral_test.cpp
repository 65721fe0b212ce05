// The bilateral filter: level tables, the tables' rebuilds, the result against a plain
// reference on every loop path (flags included), flagged pixels, too small regions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

struct Bf {
    BF_GLB_BUFFER b;
    Bf(int w, int h) {
        BF_InitGlbVars(b.stGlbVars);
        EXPECT_TRUE(BF_AllocateDynBuffers(b, w, h));
    }
};

struct LevelRow {
    int side;
    float sigmaDist;
    int sigma, len, graySigma, grayLen;
};
const LevelRow kLevels[] = {{3, 1.5f, 400, 1000, 50, 150},
                            {3, 2.0f, 800, 2000, 100, 300},
                            {4, 4.0f, 1200, 3000, 150, 450},
                            {4, 6.0f, 1600, 4000, 200, 600},
                            {5, 7.0f, 2000, 5000, 250, 750}};

BF_PARAS depthParas(const BF_GLB_VARS& v, int level) {
    const int k = DEN_TableRow(DEN_SLOT_DEPTH, level);
    return BF_PARAS{v.ucFilterWinW[k], v.ucFilterWinH[k], v.fSigmaDistWeight[level - 1], DEN_SLOT_DEPTH, level, false,
                    1.0f};
}

TEST(Bilateral, LevelTablesAsWritten) {
    BF_GLB_VARS v{};
    BF_InitGlbVars(v);
    for (int l = 1; l <= 5; ++l) {
        const LevelRow& e = kLevels[l - 1];
        const int kd = DEN_TableRow(DEN_SLOT_DEPTH, l), kg = DEN_TableRow(DEN_SLOT_GRAY, l);
        EXPECT_EQ(v.ucFilterWinW[kd], e.side) << l;
        EXPECT_EQ(v.ucFilterWinH[kg], e.side) << l;
        EXPECT_FLOAT_EQ(v.fSigmaDistWeight[l - 1], e.sigmaDist) << l;
        EXPECT_EQ(v.usSigmaIntensity[kd], e.sigma) << l;
        EXPECT_EQ(v.usIntensityGWTLen[kd], e.len) << l;
        EXPECT_EQ(v.usSigmaIntensity[kg], e.graySigma) << l;
        EXPECT_EQ(v.usIntensityGWTLen[kg], e.grayLen) << l;
    }
}

// Lengths above 3000 are cut to 3000; the closing entry gives "no weight" from N on.
TEST(Bilateral, TablesAndTheirRebuilds) {
    Bf f(8, 8);
    ASSERT_TRUE(BF_PrepareIntensityTable(f.b, DEN_SLOT_DEPTH, 5));
    const std::vector<uint32_t>& t = f.b.puiIntensityGWT[DEN_SLOT_DEPTH];
    ASSERT_EQ(t.size(), 3001u);
    EXPECT_EQ(t[0], 4096u);
    EXPECT_EQ(t[1500], gauss(1500.0 * 1500.0, 2000));
    EXPECT_EQ(t[3000], 0u);
    BF_PrepareDistTable(f.b, DEN_SLOT_DEPTH, 4, 4, 4.0f);
    const std::vector<uint32_t>& d = f.b.puiDistGWT[DEN_SLOT_DEPTH];
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(d[0], gauss(8, 4.0)) << "first entry: x = y = -2";
    EXPECT_EQ(d[10], 4096u) << "centre: row 2, column 2";
    EXPECT_EQ(d[15], gauss(2, 4.0));
    EXPECT_EQ(f.b.uiTableBuildCnt, 2u);
    BF_PrepareIntensityTable(f.b, DEN_SLOT_DEPTH, 5);
    BF_PrepareDistTable(f.b, DEN_SLOT_DEPTH, 4, 4, 4.0f);
    EXPECT_EQ(f.b.uiTableBuildCnt, 2u) << "same inputs: nothing rebuilt";
    BF_PrepareDistTable(f.b, DEN_SLOT_DEPTH, 4, 4, 4.5f);
    BF_PrepareIntensityTable(f.b, DEN_SLOT_GRAY, 5);
    EXPECT_EQ(f.b.uiTableBuildCnt, 4u);
    EXPECT_FALSE(BF_PrepareIntensityTable(f.b, DEN_SLOT_DEPTH, 0));
}

// Widths not divisible by the vector length, every level's window, flags on and off,
// regions inside the image and touching its edges; and images whose pixels lie near 0 or
// near 65535, where differences of more than 65536 - N must count as beyond the table.
TEST(Bilateral, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        bool withFlags;
        bool extremes;
    };
    const Case cases[] = {{37, 11, {0, 0, 36, 10}, true, false},
                          {37, 11, {2, 3, 30, 9}, true, false},
                          {13, 6, {0, 0, 12, 5}, false, false},
                          {5, 5, {0, 0, 4, 4}, true, false},
                          {29, 9, {0, 0, 28, 8}, true, true},
                          {29, 9, {1, 1, 26, 7}, false, true}};
    for (const Case& c : cases) {
        Image img = randomImage(c.w, c.h, 10000, 13500, 11);
        if (c.extremes) {
            img = randomImage(c.w, c.h, 0, 3000, 11);
            for (size_t i = 0; i < img.size(); i += 1 + i % 3) img[i] = static_cast<uint16_t>(img[i] + 62535);
        }
        // One pixel in five flying or fusion-expanded, the others with any other bits.
        Flags flags(static_cast<size_t>(c.w) * c.h);
        std::mt19937 rng(12);
        for (uint8_t& f : flags) f = static_cast<uint8_t>(rng() % 5 == 0 ? 0x40 >> (rng() % 2 * 2) : rng() & 0xAF);
        const Flags* pf = c.withFlags ? &flags : nullptr;
        // Every level's window, and a 6 x 3 window no level uses (with level 3's intensities).
        std::vector<BF_PARAS> windows;
        for (int level = 1; level <= 5; ++level) {
            const LevelRow& e = kLevels[level - 1];
            windows.push_back({e.side, e.side, e.sigmaDist, DEN_SLOT_DEPTH, level, false, 1.0f});
        }
        windows.push_back({6, 3, 3.0f, DEN_SLOT_DEPTH, 3, false, 1.0f});
        for (const BF_PARAS& win : windows) {
            const LevelRow& e = kLevels[win.iLevel - 1];
            if (c.region.sXR - c.region.sXL + 1 < win.iWinW || c.region.sYB - c.region.sYT + 1 < win.iWinH) continue;
            const Image expected = bilateralOracle(img, pf, c.w, c.h, c.region, win.iWinW, win.iWinH, win.fSigmaDist,
                                                   e.sigma, std::min(e.len, 3000));
            ASSERT_NE(expected, img);
            for (const IP_LOOP_CFG& loop : kLoopVariants) {
                Bf f(c.w, c.h);
                Image out = img;
                BF_ImageBilteralFilterDenoise(f.b, out.data(), c.withFlags ? flags.data() : nullptr, c.w, c.h, c.region,
                                              win, loop);
                EXPECT_EQ(out, expected) << c.w << "x" << c.h << " window " << win.iWinW << "x" << win.iWinH
                                         << " level " << win.iLevel << " threads " << loop.iThreads << " vector "
                                         << loop.bVector;
            }
        }
    }
}

// One buffer through windows, distance sigmas and intensity tables that change one at a
// time or together, then back: the ready-made weights follow every change and are built
// once per change.
TEST(Bilateral, WeightsFollowTableChangesOnOneBuffer) {
    constexpr int w = 21, h = 9;
    const RECT16S region{0, 0, w - 1, h - 1};
    const Image img = randomImage(w, h, 10000, 13500, 21);
    Bf f(w, h);
    const struct {
        int windowLevel;     // window and distance sigma of this level
        int intensityLevel;  // intensity table of this level
        uint32_t builds;     // weight builds so far
    } steps[] = {{3, 3, 1}, {3, 3, 1}, {3, 4, 2}, {5, 4, 3}, {1, 1, 4}, {3, 3, 5}};
    for (const auto& step : steps) {
        const LevelRow& win = kLevels[step.windowLevel - 1];
        const LevelRow& in = kLevels[step.intensityLevel - 1];
        BF_PARAS p = depthParas(f.b.stGlbVars, step.windowLevel);
        p.iLevel = step.intensityLevel;
        Image out = img;
        BF_ImageBilteralFilterDenoise(f.b, out.data(), nullptr, w, h, region, p);
        EXPECT_EQ(out, bilateralOracle(img, nullptr, w, h, region, win.side, win.side, win.sigmaDist, in.sigma,
                                       std::min(in.len, 3000)))
            << "window level " << step.windowLevel << ", intensity level " << step.intensityLevel;
        EXPECT_EQ(f.b.uiWeightBuildCnt, step.builds)
            << "window level " << step.windowLevel << ", intensity level " << step.intensityLevel;
    }
}

// A flagged pixel keeps its value and gives its neighbours no weight: with a value 2000
// above a flat wall (inside the intensity table's reach) flagged, its neighbours come out as
// if it were too far away to count (65535); unflagged, it pulls them up.
TEST(Bilateral, FlaggedPixelKeepsItsValueAndGivesNoWeight) {
    constexpr int w = 9, h = 7, centre = 3 * w + 4;
    const auto filtered = [](Image img, const Flags& flags) {
        Bf f(w, h);
        BF_ImageBilteralFilterDenoise(f.b, img.data(), flags.data(), w, h, {0, 0, w - 1, h - 1},
                                      depthParas(f.b.stGlbVars, 3));
        return img;
    };
    Image wall(w * h, 10000);
    wall[centre] = 65535;
    Image farAway = filtered(wall, Flags(w * h, 0));
    wall[centre] = 12000;
    for (const uint8_t bit : {uint8_t{0x40}, uint8_t{0x10}}) {
        Flags flags(w * h, 0);
        flags[centre] = bit;
        Image out = filtered(wall, flags);
        EXPECT_EQ(out[centre], 12000) << "flag " << int(bit);
        out[centre] = farAway[centre];
        EXPECT_EQ(out, farAway) << "flag " << int(bit);
    }
    Flags others(w * h, 0);
    others[centre] = 0xAF;  // every other bit: not excluded
    const Image out = filtered(wall, others);
    EXPECT_GT(out[centre - 1], farAway[centre - 1] + 20);
    EXPECT_LT(out[centre], 12000);
}

TEST(Bilateral, RegionSmallerThanTheWindowIsLeftAlone) {
    Bf f(10, 10);
    const Image img = randomImage(10, 10, 1000, 1500, 13);
    Image out = img;
    BF_ImageBilteralFilterDenoise(f.b, out.data(), nullptr, 10, 10, {2, 2, 4, 9}, depthParas(f.b.stGlbVars, 3));
    EXPECT_EQ(out, img) << "3 columns, 4 x 4 window";
    BF_ImageBilteralFilterDenoise(f.b, out.data(), nullptr, 10, 10, {2, 2, 5, 9}, depthParas(f.b.stGlbVars, 3));
    EXPECT_NE(out, img);
}

}  // namespace
