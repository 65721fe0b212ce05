// Depth outlier removal: the level table and its derived thresholds, finding with one
// tolerance rule for every pixel, re-confirmation at edges, classification by window sums,
// the isolated repair (also with no clean neighbour), the medium-class repair, and every
// loop path against the scalar single-thread result.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_PP.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

struct Rdo {
    RDO_GLB_BUFFER b;
    RDO_INPARAS stIn{};
    Rdo(int w, int h) {
        RDO_InitGlbVars(b.stGlbVars);
        EXPECT_TRUE(RDO_AllocateDynBuffers(b, w, h));
    }
    const RDO_INPARAS* in(bool bStyle) {
        stIn = RDO_INPARAS{&b, static_cast<BBOOL>(bStyle)};
        return &stIn;
    }
};

TEST(OutlierRemoval, LevelTableAndDerivedThresholds) {
    RDO_GLB_VARS v{};
    RDO_InitGlbVars(v);
    struct Row {
        int level, radius, maxMM, minMM, find, dense, isolated;
    };
    // Level 0 uses the first position; C, A and B as derived in single precision.
    const Row rows[] = {{0, 1, 500, 45, 3, 6, 4},  {1, 1, 500, 45, 3, 6, 4},  {2, 1, 400, 35, 2, 7, 5},
                        {3, 2, 300, 25, 7, 23, 15}, {4, 2, 250, 20, 4, 23, 15}, {5, 2, 200, 15, 3, 23, 15}};
    for (const Row& r : rows) {
        const RDO_LEVEL lv = RDO_GetLevel(v, r.level, 0.5f);
        EXPECT_EQ(lv.iRadius, r.radius) << r.level;
        EXPECT_EQ(lv.iMaxLSB, r.maxMM * 2) << r.level;
        EXPECT_EQ(lv.iMinLSB, r.minMM * 2) << r.level;
        EXPECT_EQ(lv.iFindCount, r.find) << r.level;
        EXPECT_EQ(lv.iDense, r.dense) << r.level;
        EXPECT_EQ(lv.iIsolated, r.isolated) << r.level;
    }
    EXPECT_EQ(RDO_GetLevel(v, 5, 0.0f).iMinLSB, 300) << "a unit of 0 is taken as 0.05 mm";
}

constexpr uint8_t kDense = 0x40, kMedium = 0x10, kIsolated = 0x08;

// A single sample 1 m in front of a wall at level 1 is found, classified isolated (S = 1)
// and replaced by the median of its 8 neighbours (the upper middle one).
TEST(OutlierRemoval, SingleSampleInFrontOfAWallIsReplacedByTheNeighbourMedian) {
    constexpr int w = 7, h = 7;
    Image depth(w * h, 2000);
    const int neighbours[8] = {2001, 2007, 2003, 2005, 2002, 2006, 2004, 2008};
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) depth[(3 + dy) * w + 3 + dx] = static_cast<uint16_t>(neighbours[k++]);
        }
    }
    depth[3 * w + 3] = 1000;
    for (const bool style : {false, true}) {
        Rdo r(w, h);
        Image d = depth;
        Flags flags(w * h, 0x18);  // bits 3 and 4 of the correction library: cleared on entry
        RDO_RemoveDepthOutliers(d.data(), flags.data(), r.in(style), w, h, {0, 0, w - 1, h - 1}, 1.0f, 1, 0, nullptr);
        EXPECT_EQ(d[3 * w + 3], 2005) << "style " << style;
        for (int i = 0; i < w * h; ++i) EXPECT_EQ(flags[i], i == 3 * w + 3 ? kIsolated : 0) << i;
        d[3 * w + 3] = 1000;
        EXPECT_EQ(d, depth) << "only the outlier changes";
    }
}

// At level 5 (5 x 5 windows) in a wall of tied depths (a checkerboard of 2000 and 2002, so
// one outlier's 24 neighbours split 12 / 12 and the upper middle value counts): one outlier
// takes the median of its 24 clean neighbours, each of two side-by-side outliers that of its 23.
TEST(OutlierRemoval, IsolatedRepairTakesTheMedianOfManyTiedNeighbours) {
    constexpr int w = 9, h = 9;
    Image wall(w * h);
    for (int i = 0; i < w * h; ++i) wall[i] = static_cast<uint16_t>(2000 + 2 * ((i % w + i / w) % 2));
    const std::vector<std::vector<int>> cases = {{4 * w + 4}, {4 * w + 3, 4 * w + 4}};
    for (const std::vector<int>& outliers : cases) {
        Image depth = wall;
        for (const int i : outliers) depth[i] = 1000;
        Rdo r(w, h);
        Image d = depth;
        Flags flags(w * h, 0);
        RDO_RemoveDepthOutliers(d.data(), flags.data(), r.in(true), w, h, {0, 0, w - 1, h - 1}, 1.0f, 5, 0, nullptr);
        for (const int i : outliers) {
            std::vector<uint16_t> clean;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int j = i + dy * w + dx;
                    if (std::find(outliers.begin(), outliers.end(), j) == outliers.end()) clean.push_back(wall[j]);
                }
            }
            std::sort(clean.begin(), clean.end());
            EXPECT_EQ(flags[i], kIsolated) << i;
            EXPECT_EQ(d[i], clean[clean.size() / 2]) << i << ", " << clean.size() << " clean neighbours";
        }
    }
}

// A checkerboard patch (1000 / 3000) in a 2000 mm wall, classes by hand at level 1 without
// re-confirmation: the patch's centre is dense (S = 9 > 6), its corners medium (S = 6), the
// middles of its sides dense (S = 7) and the wall pixels beside those isolated (S = 4).
TEST(OutlierRemoval, ClassesByWindowSums) {
    constexpr int w = 9, h = 9;
    Image depth(w * h, 2000);
    for (int y = 3; y <= 5; ++y) {
        for (int x = 3; x <= 5; ++x) depth[y * w + x] = (x + y) % 2 ? 1000 : 3000;
    }
    Rdo r(w, h);
    Flags flags(w * h, 0);
    RDO_RemoveDepthOutliers(depth.data(), flags.data(), r.in(true), w, h, {0, 0, w - 1, h - 1}, 1.0f, 1, 0, nullptr);
    const auto flagAt = [&](int x, int y) { return flags[y * w + x]; };
    EXPECT_EQ(flagAt(4, 4), kDense);
    for (const auto& [x, y] : {std::pair{3, 3}, {5, 3}, {3, 5}, {5, 5}}) EXPECT_EQ(flagAt(x, y), kMedium) << x << y;
    for (const auto& [x, y] : {std::pair{4, 3}, {3, 4}, {5, 4}, {4, 5}}) EXPECT_EQ(flagAt(x, y), kDense) << x << y;
    for (const auto& [x, y] : {std::pair{4, 2}, {2, 4}, {6, 4}, {4, 6}}) {
        EXPECT_EQ(flagAt(x, y), kIsolated) << x << y;
        EXPECT_EQ(depth[y * w + x], 2000) << "the median of its clean wall neighbours";
    }
    int flagged = 0;
    for (uint8_t f : flags) flagged += f != 0;
    EXPECT_EQ(flagged, 13);
}

// An isolated pixel whose window holds no clean pixel keeps its depth.
TEST(OutlierRemoval, IsolatedPixelWithoutCleanNeighbourKeepsItsDepth) {
    constexpr int w = 5, h = 5;
    Image depth(w * h, 2000);
    for (int y = 1; y <= 3; ++y) {
        for (int x = 1; x <= 3; ++x) depth[y * w + x] = (x + y) % 2 ? 1000 : 3000;
    }
    Flags flags(w * h, kIsolated);  // outside the region: not clean, and not the module's to clear
    Rdo r(w, h);
    Image d = depth;
    RDO_RemoveDepthOutliers(d.data(), flags.data(), r.in(true), w, h, {1, 1, 3, 3}, 1.0f, 1, 0, nullptr);
    EXPECT_EQ(flags[1 * w + 1], kIsolated);
    EXPECT_EQ(flags[2 * w + 2], kDense);
    EXPECT_EQ(flags[1 * w + 2], kMedium);
    EXPECT_EQ(d, depth);
}

// At a 200 mm step both columns beside the edge are found; re-confirmation withdraws them,
// each having a clean neighbour on its own side within E = 125 mm.
TEST(OutlierRemoval, ReconfirmationWithdrawsEdges) {
    constexpr int w = 10, h = 6;
    Image depth(w * h);
    for (int i = 0; i < w * h; ++i) depth[i] = i % w < 5 ? 1000 : 1200;
    for (const bool style : {false, true}) {
        Rdo r(w, h);
        Image d = depth;
        Flags flags(w * h, 0);
        RDO_RemoveDepthOutliers(d.data(), flags.data(), r.in(style), w, h, {0, 0, w - 1, h - 1}, 1.0f, 1, 0, nullptr);
        for (int i = 0; i < w * h; ++i) {
            const bool edge = i % w == 4 || i % w == 5;
            EXPECT_EQ(flags[i], style && edge ? kMedium : 0) << "style " << style << " pixel " << i;
        }
        EXPECT_EQ(d, depth);
    }
}

// One tolerance rule whatever a pixel's place in its row: a hole of zero depth is flagged at
// its rim only, wherever it starts relative to the vector steps, and a pixel's finding never
// depends on the loop path.
TEST(OutlierRemoval, FindingUsesOneToleranceRuleForEveryPixel) {
    constexpr int w = 29, h = 8;
    for (int start = 0; start + 4 <= w; ++start) {
        Image depth(w * h, 1500);
        for (int y = 2; y < 6; ++y) {
            for (int x = start; x < start + 4; ++x) depth[y * w + x] = 0;
        }
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Flags flags(w * h, 0);
            RDO_GLB_VARS v{};
            RDO_InitGlbVars(v);
            const RDO_LEVEL lv = RDO_GetLevel(v, 1, 1.0f);  // MinLSB 45: tolerance 22 at depth 0
            Image copy((w + 2) * (h + 2));
            IP_CopyRegionWithBorder(depth.data(), w, h, RECT16S{0, 0, w - 1, h - 1}, 1, copy.data());
            RDO_FindDepthFlyPixer(copy.data(), w + 2, 1, flags.data(), w, {0, 0, w - 1, h - 1}, lv, loop);
            for (int y = 3; y <= 4; ++y) {
                for (int x = start + 1; x <= start + 2; ++x) {
                    EXPECT_EQ(flags[y * w + x], 0) << "inside the hole, start " << start << " x " << x;
                }
            }
            EXPECT_EQ(flags[2 * w + start + 1], kDense) << "rim of the hole, start " << start;
        }
    }
}

// The finding tolerance grows with depth: T = min(MaxLSB, max(MinLSB, X >> 5)), at level 5
// with 1 mm units 15 near, X / 32 in between and 200 far. Three of the 24 neighbours T
// away make the centre flying (C = 3); T - 1 away they do not.
TEST(OutlierRemoval, FindingToleranceGrowsWithDepth) {
    RDO_GLB_VARS v{};
    RDO_InitGlbVars(v);
    const RDO_LEVEL lv = RDO_GetLevel(v, 5, 1.0f);
    ASSERT_EQ(lv.iFindCount, 3);
    constexpr int w = 19, h = 5;  // the centre (9, 2) falls in the vector loop (pixels 8 ... 15)
    const struct {
        int depth, tolerance;
    } cases[] = {{100, 15}, {479, 15}, {480, 15}, {512, 16}, {3200, 100}, {6399, 199}, {6400, 200}, {20000, 200}};
    for (const auto& c : cases) {
        for (const int off : {c.tolerance - 1, c.tolerance}) {
            Image depth(w * h, static_cast<uint16_t>(c.depth));
            for (const int i : {0 * w + 7, 1 * w + 9, 4 * w + 11}) depth[i] = static_cast<uint16_t>(c.depth + off);
            Image copy((w + 4) * (h + 4));
            IP_CopyRegionWithBorder(depth.data(), w, h, RECT16S{0, 0, w - 1, h - 1}, 2, copy.data());
            for (const IP_LOOP_CFG& loop : kLoopVariants) {
                Flags f(w * h, 0);
                RDO_FindDepthFlyPixer(copy.data(), w + 4, 2, f.data(), w, {0, 0, w - 1, h - 1}, lv, loop);
                EXPECT_EQ(f[2 * w + 9], off == c.tolerance ? kDense : 0)
                    << "depth " << c.depth << " offset " << off << " vector " << loop.bVector;
            }
        }
    }
}

// Finding where the tolerance bounds leave the 16-bit range: depths near 0 and 65535 and
// pixels just inside and just beyond the tolerance of their neighbours, with tolerances of
// 0 ... 3 units (MinLSB 1 and 0 included) and a usual one; every loop path flags the same
// pixels as the scalar routine.
TEST(OutlierRemoval, FindingAtTheEndsOfTheDepthRange) {
    constexpr int w = 37, h = 12;
    const RECT16S whole{0, 0, w - 1, h - 1};
    for (const int minLsb : {0, 1, 2, 3, 131}) {
        // Bands of two rows around a base depth; each pixel is the base or lies T - 1, T or
        // T + 1 above or below it (clipped to the range), T the tolerance at the base:
        // min(MaxLSB, max(MinLSB, X >> 5)).
        std::mt19937 rng(static_cast<unsigned>(5 + minLsb));
        Image depth(w * h);
        const int bases[] = {0, 2, 70, 1000, 65533, 65535};
        for (int y = 0; y < h; ++y) {
            const int base = bases[y / 2];
            const int t = std::min(1747, std::max(minLsb, base >> 5));
            for (int x = 0; x < w; ++x) {
                const int step[] = {0, 0, 0, t - 1, t, t + 1};
                const int sign = rng() % 2 == 0 ? 1 : -1;
                depth[y * w + x] = static_cast<uint16_t>(std::clamp(base + sign * step[rng() % 6], 0, 65535));
            }
        }
        Image copy((w + 4) * (h + 4));
        IP_CopyRegionWithBorder(depth.data(), w, h, whole, 2, copy.data());
        const RDO_LEVEL lv{2, 1747, minLsb, 3, 23, 15};
        Flags ref;
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Flags f(w * h, 0);
            RDO_FindDepthFlyPixer(copy.data(), w + 4, 2, f.data(), w, whole, lv, loop);
            if (ref.empty()) {
                ref = f;
                const auto flagged = std::count(ref.begin(), ref.end(), kDense);
                EXPECT_GT(flagged, 0) << minLsb;
                if (minLsb >= 2) {
                    EXPECT_LT(flagged, w * h) << minLsb;  // T = 0 flags every pixel
                }
                continue;
            }
            EXPECT_EQ(f, ref) << "MinLSB " << minLsb << " threads " << loop.iThreads << " vector " << loop.bVector;
        }
    }
}

// Noisy scenes with steps, holes and outliers: every loop path gives the scalar
// single-thread result, for regions inside the image and touching its edges, with the
// levels' window radii 1 and 2 and a radius 3 set in the module state; with outliers dense,
// and sparse enough that most blocks of eight lie wholly within their tolerance.
TEST(OutlierRemoval, EveryLoopPathGivesTheSameResult) {
    struct Case {
        int w, h;
        RECT16S region;
        int level;
        bool style;
        uint16_t radius;  // 0: the level's own
        unsigned outlierEvery;
    };
    const Case cases[] = {{45, 13, {0, 0, 44, 12}, 5, false, 0, 23}, {45, 13, {3, 2, 40, 10}, 3, false, 0, 23},
                          {21, 9, {0, 0, 20, 8}, 1, true, 0, 23},    {17, 7, {0, 0, 16, 6}, 2, false, 0, 23},
                          {45, 13, {0, 0, 44, 12}, 5, false, 3, 23}, {77, 15, {0, 0, 76, 14}, 5, false, 0, 150},
                          {77, 15, {2, 1, 70, 13}, 1, false, 0, 150}};
    for (const Case& c : cases) {
        Image depth = noisyPlane(c.w, c.h, 9000, 40, 21);
        std::mt19937 rng(22);
        for (int i = 0; i < c.w * c.h; ++i) {
            if (i % c.w > c.w / 2) depth[i] = static_cast<uint16_t>(depth[i] + 2500);
            if (rng() % c.outlierEvery == 0) depth[i] = static_cast<uint16_t>(rng() % 20000);
        }
        Flags flags0(static_cast<size_t>(c.w) * c.h);
        // Any bits; ucIsDepthAbnormal (which counts twice in the window sums) on a few pixels.
        for (uint8_t& f : flags0) f = static_cast<uint8_t>((rng() & 0x7F) | (rng() % 16 == 0 ? 0x80 : 0));
        Image refDepth;
        Flags refFlags;
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Rdo r(c.w, c.h);
            if (c.radius != 0) r.b.stGlbVars.usThFPDepthBoxRadius[RDO_LevelPosition(c.level)] = c.radius;
            Image d = depth;
            Flags f = flags0;
            RDO_RemoveDepthOutliers(d.data(), f.data(), r.in(c.style), c.w, c.h, c.region, 0.114f, c.level, 0, nullptr, loop);
            if (refDepth.empty()) {
                refDepth = d;
                refFlags = f;
                EXPECT_NE(refDepth, depth) << "the case repairs something";
                continue;
            }
            EXPECT_EQ(d, refDepth) << c.w << " level " << c.level << " radius " << c.radius << " threads "
                                   << loop.iThreads;
            EXPECT_EQ(f, refFlags) << c.w << " level " << c.level << " radius " << c.radius << " threads "
                                   << loop.iThreads;
        }
        // Pixels outside the region are never changed.
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                if (inside(c.region, x, y)) continue;
                EXPECT_EQ(refDepth[y * c.w + x], depth[y * c.w + x]);
                EXPECT_EQ(refFlags[y * c.w + x], flags0[y * c.w + x]);
            }
        }
    }
}

// Every step against the reference on noisy scenes with steps, holes, outliers and any flag
// bits around them: regions whole, inside the image and reaching its right edge, widths that
// leave partial vector blocks, levels of radius 1 and 2, both styles, a radius of 3 set in
// the module state, every loop path; each frame run after a different one on the same module
// buffers, so that a step reading what the previous frame left (a stale working buffer) shows.
// Pixels at the right end of a row once took their class from column sums not yet written for
// the frame.
TEST(OutlierRemoval, EqualsTheReferenceAfterAnotherFrame) {
    struct Case {
        int w, h;
        RECT16S region;
    };
    const Case cases[] = {{37, 11, {0, 0, 36, 10}}, {61, 14, {9, 2, 60, 12}}, {23, 9, {3, 1, 19, 7}}};
    const auto scene = [](int w, int h, unsigned seed, Image& depth, Flags& flags) {
        std::mt19937 rng(seed);
        depth = noisyPlane(w, h, 9000, 60, seed);
        flags.assign(static_cast<size_t>(w) * h, 0);
        for (int i = 0; i < w * h; ++i) {
            if (i % w > w / 2) depth[i] = static_cast<uint16_t>(depth[i] + 1500 + rng() % 1500);
            if (rng() % 13 == 0) depth[i] = static_cast<uint16_t>(rng() % 30000);
            if (rng() % 40 == 0) depth[i] = 0;
            if (rng() % 3 == 0) flags[i] = static_cast<uint8_t>(rng());
        }
    };
    int runs = 0, repairing = 0;
    for (const Case& c : cases) {
        for (const int level : {1, 3, 5}) {  // radius 1, radius 2, the default level
            for (const bool style : {false, true}) {
                for (const uint16_t radius : {uint16_t{0}, uint16_t{3}}) {
                    const unsigned seed = static_cast<unsigned>(c.w * 100 + level * 10 + (style ? 1 : 0) + radius);
                    Image depth, before;
                    Flags flags, beforeFlags;
                    scene(c.w, c.h, seed, depth, flags);
                    scene(c.w, c.h, seed + 7, before, beforeFlags);
                    Rdo probe(c.w, c.h);
                    if (radius != 0) probe.b.stGlbVars.usThFPDepthBoxRadius[RDO_LevelPosition(level)] = radius;
                    const RDO_LEVEL lv = RDO_GetLevel(probe.b.stGlbVars, level, 0.114f);
                    Image refDepth = depth;
                    Flags refFlags = flags;
                    outlierOracle(refDepth, refFlags, c.w, c.h, c.region, lv.iRadius, lv.iMaxLSB, lv.iMinLSB,
                                  lv.iFindCount, lv.iDense, lv.iIsolated, !style);
                    repairing += refDepth != depth ? 1 : 0;
                    ++runs;
                    for (const IP_LOOP_CFG& loop : kLoopVariants) {
                        Rdo r(c.w, c.h);
                        r.b.stGlbVars = probe.b.stGlbVars;
                        RDO_RemoveDepthOutliers(before.data(), beforeFlags.data(), r.in(style), c.w, c.h, c.region,
                                                0.114f, level, 0, nullptr, loop);
                        Image d = depth;
                        Flags f = flags;
                        RDO_RemoveDepthOutliers(d.data(), f.data(), r.in(style), c.w, c.h, c.region, 0.114f, level, 0,
                                                nullptr, loop);
                        const std::string what = "width " + std::to_string(c.w) + " level " + std::to_string(level) +
                                                 " style " + std::to_string(style) + " radius " +
                                                 std::to_string(lv.iRadius) + " threads " +
                                                 std::to_string(loop.iThreads) + " vector " +
                                                 std::to_string(loop.bVector);
                        EXPECT_EQ(d, refDepth) << what;
                        EXPECT_EQ(f, refFlags) << what;
                    }
                }
            }
        }
    }
    EXPECT_GT(repairing, runs / 2) << "most cases repair isolated pixels";
}

// The output record says whether the steps ran: not for a missing input record, module
// buffer or flag image, or level 0.
TEST(OutlierRemoval, OutputRecordSaysWhetherTheStepsRan) {
    constexpr int w = 9, h = 7;
    Rdo r(w, h);
    Image d(w * h, 3000);
    d[3 * w + 4] = 4000;
    Flags f(w * h, 0);
    const RECT16S whole{0, 0, w - 1, h - 1};
    RDO_OUTPARAS out{};
    const RDO_INPARAS noBuffers{nullptr, 0};
    struct Case {
        const char* name;
        const RDO_INPARAS* in;
        uint8_t* flags;
        int level;
        BBOOL ran;
    } cases[] = {{"runs", r.in(false), f.data(), 1, 1},
                 {"no input record", nullptr, f.data(), 1, 0},
                 {"no module buffer", &noBuffers, f.data(), 1, 0},
                 {"no flag image", r.in(false), nullptr, 1, 0},
                 {"level 0", r.in(false), f.data(), 0, 0}};
    for (const Case& c : cases) {
        out.bRepairDepthOutlierSucc = 7;
        Image depth = d;
        RDO_RemoveDepthOutliers(depth.data(), c.flags, c.in, w, h, whole, 1.0f, c.level, 0, &out);
        EXPECT_EQ(out.bRepairDepthOutlierSucc, c.ran) << c.name;
        EXPECT_EQ(depth[3 * w + 4], c.ran ? 3000 : 4000) << c.name;
    }
}

// Medium pixels snap to the nearer of the largest and smallest clean window depth (ties to
// the smallest); with no clean pixel they become flying.
TEST(MediumRepair, SnapsToTheNearerCleanExtreme) {
    constexpr int w = 7, h = 5;
    struct Case {
        int depth;
        uint16_t expected;
    };
    const Case cases[] = {{1400, 1500}, {1200, 1000}, {1250, 1000}, {1260, 1500}};
    for (const Case& c : cases) {
        Image depth(w * h, 1250);
        Flags flags(w * h, 0x40);  // flying everywhere: not clean
        depth[1 * w + 2] = 1000, flags[1 * w + 2] = 0x01;  // clean (other bits do not count)
        depth[3 * w + 4] = 1500, flags[3 * w + 4] = 0x80;
        depth[2 * w + 3] = static_cast<uint16_t>(c.depth), flags[2 * w + 3] = kMedium;
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            Image d = depth;
            Flags f = flags;
            IF_ImageMaxFilter16US_RepairFlyPoint(d.data(), f.data(), w, h, {0, 0, w - 1, h - 1}, 1, 1, loop);
            EXPECT_EQ(d[2 * w + 3], c.expected) << c.depth;
            EXPECT_EQ(f, flags);
        }
    }
    Image depth(w * h, 1250);
    Flags flags(w * h, kIsolated);
    flags[2 * w + 3] = kMedium;
    IF_ImageMaxFilter16US_RepairFlyPoint(depth.data(), flags.data(), w, h, {0, 0, w - 1, h - 1}, 1, 1);
    EXPECT_EQ(flags[2 * w + 3], kMedium | kDense);
    IF_ImageMaxFilter16US_RepairFlyPoint(depth.data(), flags.data(), w, h, {0, 0, w - 1, h - 1}, 3, 3);
    EXPECT_EQ(flags[2 * w + 3], kMedium | kDense) << "a window larger than the region does nothing";
}

}  // namespace
