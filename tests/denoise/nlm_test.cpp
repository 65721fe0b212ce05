// Non-local means: level tables and search windows, the result against a plain reference on
// every loop path (flags included), and flagged pixels.
#include <gtest/gtest.h>

#include <random>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseNLM_PP.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

// Each fixture first sets the module's level tables, then sizes its buffers for w x h; a failed
// allocation is recorded without stopping the test.
struct Nlm {
    NLM_GLB_BUFFER b;
    Nlm(int w, int h) {
        NLM_InitGlbVars(b.stGlbVars);
        EXPECT_TRUE(NLM_AllocateDynBuffers(b, w, h));
    }
};

// Expected values per level: search radius, the number of positions in an elliptic window of side
// 2r + 1, then sigma and table length for depth and for gray.
struct Level {
    int radius, positions, sigma, len, graySigma, grayLen;
};
// Radius 1 gives a 3 x 3 window of 5 positions (a plus), radius 2 gives 13 and radius 3 gives 29.
const Level kLevels[] = {{1, 5, 1000, 3000, 50, 150},
                         {2, 13, 2000, 4000, 150, 450},
                         {2, 13, 3000, 5000, 150, 450},
                         {3, 29, 4000, 6000, 200, 450},
                         {3, 29, 6000, 6000, 250, 600}};

TEST(NonLocalMeans, LevelTablesAndSearchWindows) {
    NLM_GLB_VARS v{};
    NLM_InitGlbVars(v);
    EXPECT_EQ(v.ucBlockRadius, 1);
    int32_t shift[IF_MAX_FILTER_WIN_POSITIONS];
    for (int l = 1; l <= 5; ++l) {
        const Level& e = kLevels[l - 1];
        EXPECT_EQ(v.ucSearchWinRadius[l - 1], e.radius);
        EXPECT_EQ(IF_CalcCoorShiftInFilterWin_Ellipse(shift, 2 * e.radius + 1, 2 * e.radius + 1, 50), e.positions);
        EXPECT_EQ(v.usSigmaIntensity[DEN_TableRow(DEN_SLOT_DEPTH, l)], e.sigma);
        EXPECT_EQ(v.usIntensityGWTLen[DEN_TableRow(DEN_SLOT_DEPTH, l)], e.len);
        EXPECT_EQ(v.usSigmaIntensity[DEN_TableRow(DEN_SLOT_GRAY, l)], e.graySigma);
        EXPECT_EQ(v.usIntensityGWTLen[DEN_TableRow(DEN_SLOT_GRAY, l)], e.grayLen);
    }
    Nlm f(4, 4);
    ASSERT_TRUE(NLM_PrepareIntensityTable(f.b, DEN_SLOT_GRAY, 1));
    EXPECT_EQ(f.b.pfIntensityGWT[DEN_SLOT_GRAY].size(), 151u) << "Neff = min(150, 3 x 50) and a closing 0";
    // Same rule as for gray: Neff = min(3000, 3 x 1000) = 3000, plus the closing 0, makes 3001.
    ASSERT_TRUE(NLM_PrepareIntensityTable(f.b, DEN_SLOT_DEPTH, 1));
    EXPECT_EQ(f.b.pfIntensityGWT[DEN_SLOT_DEPTH].size(), 3001u);
    // A repeat request for the slot and level already built reuses the table, so three calls count
    // two builds.
    NLM_PrepareIntensityTable(f.b, DEN_SLOT_DEPTH, 1);
    EXPECT_EQ(f.b.uiTableBuildCnt, 2u);
}

TEST(NonLocalMeans, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        int level;
        bool withFlags;
    };
    const Case cases[] = {{27, 9, {0, 0, 26, 8}, 1, true},
                          {27, 9, {3, 2, 20, 7}, 4, true},
                          {19, 8, {0, 0, 18, 7}, 2, false},
                          {13, 7, {0, 0, 12, 6}, 5, true}};
    for (const Case& c : cases) {
        const Image img = noisyPlane(c.w, c.h, 9000, 60, 41);
        Flags flags(static_cast<size_t>(c.w) * c.h);
        std::mt19937 rng(42);
        // About one pixel in seven gets 0x40 or 0x10 (0x40 shifted by 0 or 2). The rest get random
        // bits masked by 0xAF, which clears both of those bits.
        for (uint8_t& f : flags) f = static_cast<uint8_t>(rng() % 7 == 0 ? 0x40 >> (rng() % 2 * 2) : rng() & 0xAF);
        const Level& e = kLevels[c.level - 1];
        const Image expected =
            nonLocalMeansOracle(img, c.withFlags ? &flags : nullptr, c.w, c.h, c.region, e.radius, e.sigma, e.len);
        // The reference must differ from the input, so a filter that returned its input unchanged
        // could not pass.
        ASSERT_NE(expected, img);
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            // A fresh module for each loop path keeps one path's buffers from feeding the next.
            Nlm f(c.w, c.h);
            Image out = img;
            NLM_ImageNonLocalMeansDenoise(f.b, out.data(), c.withFlags ? flags.data() : nullptr, c.w, c.h, c.region,
                                          DEN_SLOT_DEPTH, c.level, loop);
            EXPECT_EQ(out, expected) << c.w << " level " << c.level << " threads " << loop.iThreads << " vector "
                                     << loop.bVector;
        }
    }
}

// A flagged pixel keeps its value; unflagged, the same spike is smoothed. (Its weight as a
// neighbour is checked against the reference above.)
TEST(NonLocalMeans, FlaggedCentreKeepsItsValue) {
    // The centre is pixel (5, 4), the middle of the 11 x 9 image.
    constexpr int w = 11, h = 9, centre = 4 * w + 5;
    const auto filtered = [](Image img, const Flags& flags) {
        Nlm f(w, h);
        // Level 3 with the default loop configuration over the whole image; the lambda takes the
        // image by value, so each call starts from the same spike.
        NLM_ImageNonLocalMeansDenoise(f.b, img.data(), flags.data(), w, h, {0, 0, w - 1, h - 1}, DEN_SLOT_DEPTH, 3);
        return img;
    };
    Image wall = noisyPlane(w, h, 9000, 20, 43);
    wall[centre] = 9300;
    Flags flags(w * h, 0);
    EXPECT_NE(filtered(wall, flags)[centre], 9300);
    // Only the centre carries 0x10, so any other bit in its neighbours plays no part.
    flags[centre] = 0x10;
    EXPECT_EQ(filtered(wall, flags)[centre], 9300);
}

}  // namespace
