// Depth and amplitude of phase-difference pairs, the frequency model, and the
// single-frequency pipeline: the arctangent table, octant edge cases, the corrections'
// arithmetic with its negative wrap, and vector = scalar for every layout.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Simd.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaModFreqs_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"

namespace correction_test {
namespace {

const int32_t* atanLut() {
    static CD_GLB_BUFFERS cd = [] {
        CD_GLB_BUFFERS b;
        b.pstGlbVars = std::make_unique<CD_GLBVAR>();
        CD_InitOnce(b);
        return b;
    }();
    return cd.piAtan2LUT_DistLSB.data();
}

double atan2Units(int x, int y) {
    double a = std::atan2(static_cast<double>(y), static_cast<double>(x));
    if (a < 0) a += 2 * M_PI;
    return a * 30000.0 / (2 * M_PI);
}

TEST(Atan2Table, EveryEntryIsTheRoundedAngleOfItsSlope) {
    const int32_t* lut = atanLut();
    for (int i = 0; i < CD_ATAN2_LUT_LEN; ++i) {
        const double expected = std::atan2(static_cast<double>(i), 4095.0) * 15000.0 / M_PI;
        ASSERT_LE(std::fabs(lut[i] - expected), 0.5 + 1e-9) << "entry " << i;
    }
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[4095], 3750);
}

TEST(DepthOfPhaseDiff, OctantEdgesAndAmplitude) {
    struct Case {
        int d31, d42, depth;
    };
    const Case cases[] = {{100, 0, 0},      {-100, 0, 15000}, {0, 100, 7500}, {0, -100, 22500},
                          {100, 100, 3750}, {0, 0, 0},        {-100, -100, 18750}, {-32768, -1, 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d31 << ", " << c.d42);
        EXPECT_EQ(CD_DepthOfPhaseDiff(c.d31, c.d42, atanLut()), c.depth);
    }
    EXPECT_EQ(CD_AmplitudeOfPhaseDiff(3, 4), 3);  // floor((floor(5 + 1.5)) / 2)
    EXPECT_EQ(CD_AmplitudeOfPhaseDiff(-32768, -32768), 23171);  // sqrt(2^31) = 46340.95: no overflow
}

// The single-precision root with its integer step (the eight-lane amplitude of 12-bit
// differences) equals the double-precision one for every sum of squares such differences
// can make, 0 .. 2 * 4095^2, including 0, the perfect squares and the sums next to a
// half-integer root where the rounded float root is one off.
TEST(DepthOfPhaseDiff, SinglePrecisionRootEqualsTheDoubleOneForEverySmallSum) {
#if CD_HAS_SIMD
    const int32_t iLast = 2 * 4095 * 4095;
    int32_t s[8];
    int16_t r[8];
    for (int32_t s0 = 0; s0 <= iLast; s0 += 8) {
        for (int j = 0; j < 8; ++j) s[j] = std::min(s0 + j, iLast);
        cv::v_store(r, CD_RoundedRootSmall8(cv::v_load(s), cv::v_load(s + 4)));
        for (int j = 0; j < 8; ++j) {
            const auto expected = static_cast<int16_t>(std::sqrt(static_cast<double>(s[j])) + 0.5);
            if (r[j] != expected) FAIL() << "s = " << s[j] << ": " << r[j] << " instead of " << expected;
        }
    }
#else
    GTEST_SKIP() << "no vector form on this target";
#endif
}

// Close to the double-precision angle over a dense grid of the whole int16 range: the table
// index is the floor of 4095 times the slope, which loses at most one table step (15000 / pi
// / 4095 = 1.166 units at slope 0) on top of the table's own rounding of half a unit.
TEST(DepthOfPhaseDiff, WithinOneTableStepOfAtan2) {
    const int32_t* lut = atanLut();
    double worst = 0;
    for (int x = -32768; x <= 32767; x += 97) {
        for (int y = -32768; y <= 32767; y += 89) {
            double err = std::fabs(CD_DepthOfPhaseDiff(x, y, lut) - atan2Units(x, y));
            err = std::min(err, 30000.0 - err);
            worst = std::max(worst, err);
        }
    }
    EXPECT_LE(worst, 15000.0 / M_PI / 4095.0 + 0.5);
    EXPECT_GT(worst, 1.0) << "the grid reaches the floor's worst case";
}

TEST(FrequencyModel, RealFrequenciesSnappingUnitsAndOrder) {
    GLB_FIX_VARS fix;
    CD_BuildRealFreqTable(fix, 960);
    EXPECT_EQ(fix.iModFreqsRealCnt, 30);
    EXPECT_FLOAT_EQ(fix.fModFreqsRealDivMHZ[0], 160.0f);
    EXPECT_FLOAT_EQ(fix.fModFreqsRealDivMHZ[1], 120.0f);
    EXPECT_FLOAT_EQ(fix.fModFreqsRealDivMHZ[2], 96.0f);
    EXPECT_FLOAT_EQ(fix.fModFreqsRealDivMHZ[3], 80.0f);
    EXPECT_FLOAT_EQ(CD_SnapFreq(fix, 100.0f), 96.0f);
    EXPECT_FLOAT_EQ(CD_SnapFreq(fix, 101.0f), 96.0f);
    EXPECT_FLOAT_EQ(CD_SnapFreq(fix, 0.0f), 0.0f);
    EXPECT_NEAR(CD_UnitOfDepthMM(96.0f), 0.0520833f, 1e-6);
    EXPECT_EQ(CD_UnitOfDepthMM(0.0f), 0.0f);

    fix.ucModFreqsNum = 2;
    fix.fModFreqsMHZ[0] = 80.0f;
    fix.fModFreqsMHZ[1] = 120.0f;
    CD_SetFrameFreqs(fix);
    EXPECT_FLOAT_EQ(fix.fSortedModFreqsRealMHz[0], 80.0f);
    EXPECT_EQ(fix.iSortedModFreqsIDArray[1], 1);
    EXPECT_EQ(fix.ucFusionBaseFreqID, 1);
    fix.fModFreqsMHZ[0] = 120.0f;
    fix.fModFreqsMHZ[1] = 80.0f;
    CD_SetFrameFreqs(fix);
    EXPECT_EQ(fix.ucFusionBaseFreqID, 0);
    EXPECT_FLOAT_EQ(fix.fThisUnitOfDepthMM[1], CD_UnitOfDepthMM(80.0f));
    EXPECT_EQ(fix.fThisUnitOfDepthMM[2], 0.0f);
}

// ---------------------------------------------------------------------------------------
// The pipeline
// ---------------------------------------------------------------------------------------

struct PipelineRig {
    int inW, outW, h;
    std::vector<int16_t> d31, d42;
    std::vector<int32_t> fppn, depth, wigErr, baseDepth, map;
    std::vector<uint16_t> amp;
    std::vector<uint8_t> marks;
    std::vector<FLAG_PIXEL> flags;
    std::vector<int32_t> wigLut{0};
    SP_INPARAS in;

    PipelineRig(int inWidth, int outWidth, int height)
        : inW(inWidth), outW(outWidth), h(height), d31(inW * h), d42(inW * h), fppn(outW * h), depth(outW * h),
          wigErr(outW * h), baseDepth(outW * h), amp(outW * h), marks(inW * h), flags(outW * h) {
        in.piAtan2Lut = atanLut();
        in.usInWidth = static_cast<uint16_t>(inW);
        in.usInHeight = static_cast<uint16_t>(h);
        in.usOutWidth = static_cast<uint16_t>(outW);
        in.usOutHeight = static_cast<uint16_t>(h);
        in.stCorr.fUnitOfDepth = 0.0416667f;
        in.stCorr.iWigLUTLen = 1;
    }
    uint32_t run() {
        in.psPhaseDiff[0] = d31.data();
        in.psPhaseDiff[1] = d42.data();
        in.stCorr.piWigLUT = wigLut.data();
        in.stCorr.iWigLUTLen = static_cast<int32_t>(wigLut.size());
        in.stCorr.piFPPNImage = fppn.data();
        for (auto& f : flags) f.ucFlagValue = 0;
        return SP_RunSFreqPipeline(in, SP_OUTPARAS{depth.data(), amp.data(), flags.data()});
    }
};

// The corrected depth D = R - W - FPPN - T - O and its wrap: the count of added periods goes
// to bits 3-4 only, and exactly minus one period wraps to 0.
TEST(SFreqPipeline, CorrectionsAndNegativeWrap) {
    struct Case {
        const char* name;
        int32_t fppn;
        int32_t depth;
        uint8_t flag;
    };
    // Raw depth of (100, 0) is 0; of (0, 100) 7500.
    const Case cases[] = {
        {"R=0, FPPN=20 wraps once", 20, 29980, 0x08},
        {"exactly minus one period", 30000, 0, 0x08},
        {"5 below minus one period wraps twice", 30005, 29995, 0x10},
        {"three periods", 60001, 29999, 0x18},
        {"the count saturates at 3 and never reaches bit 5", 300000, 0, 0x18},
        {"far below stays exact", INT32_MAX, 30000 - (INT32_MAX % 30000), 0x18},
        {"positive correction", -31000, 31000, 0x00},
        {"an overflowing subtraction saturates as in the scalar routine", INT32_MIN, INT32_MAX, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineRig rig(5, 5, 1);  // one vector step and one tail pixel
        for (int i = 0; i < 5; ++i) {
            rig.d31[i] = 100;
            rig.fppn[i] = c.fppn;
        }
        ASSERT_EQ(rig.run(), 0u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(rig.depth[i], c.depth) << i;
            EXPECT_EQ(rig.flags[i].ucFlagValue, c.flag) << i;
        }
    }
}

// Offsets too large for the 32-bit vector arithmetic: every pixel takes the scalar routine,
// whose saturating arithmetic keeps the result exact.
TEST(SFreqPipeline, HugeOffsetsFallBackToTheScalarRoutine) {
    PipelineRig rig(9, 9, 1);
    for (int i = 0; i < 9; ++i) rig.d42[i] = 100;  // raw 7500
    rig.in.stCorr.iTempOffsetLSB = INT32_MIN + 5;
    rig.in.stCorr.iManualOffsetLSB = -100;
    ASSERT_EQ(rig.run(), 0u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.depth[i], INT32_MAX) << i;
}

// A wiggling error too large for the 32-bit vector arithmetic, in the sliver of a long table
// (every distance from -20 m to 20 m, as the calibration's) that the depths reach: every
// pixel takes the scalar routine, whose saturating arithmetic keeps the result exact.
TEST(SFreqPipeline, HugeReachableWiggleFallsBackToTheScalarRoutine) {
    PipelineRig rig(12, 12, 1);
    for (int i = 0; i < 12; ++i) rig.d42[i] = 100;  // raw 7500
    rig.wigLut.assign(40001, 0);
    rig.in.stCorr.iWigLUTStartMM = -20000;
    rig.wigLut[static_cast<int>(7500 * rig.in.stCorr.fUnitOfDepth + 0.5f) + 20000] = INT32_MIN + 5;
    ASSERT_EQ(rig.run(), 0u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rig.depth[i], INT32_MAX) << i;
}

TEST(SFreqPipeline, WiggleIndexClampsAndOffsetsSubtract) {
    PipelineRig rig(6, 6, 1);
    // Raw depths 0 (index below the start -> entry 0) and 7500 units = 312.5 mm (-> last).
    for (int i = 0; i < 6; ++i) (i % 2 ? rig.d42 : rig.d31)[i] = 100;
    rig.wigLut = {7, 8, 9};
    rig.in.stCorr.iWigLUTStartMM = 10;
    rig.in.stCorr.iTempOffsetLSB = 2;
    rig.in.stCorr.iManualOffsetLSB = 3;
    rig.in.stCorr.piWigCorrErrImage = rig.wigErr.data();
    rig.in.stCorr.piBaseFreqRawDepth = rig.baseDepth.data();
    ASSERT_EQ(rig.run(), 0u);
    for (int i = 0; i < 6; ++i) {
        const bool odd = i % 2;
        EXPECT_EQ(rig.baseDepth[i], odd ? 7500 : 0);
        EXPECT_EQ(rig.wigErr[i], odd ? 9 : 7);
        EXPECT_EQ(rig.depth[i], odd ? 7500 - 9 - 5 : 30000 - 7 - 5);
    }
}

TEST(SFreqPipeline, MissingInputsFailWithTheirBits) {
    PipelineRig rig(4, 4, 1);
    rig.in.piAtan2Lut = nullptr;
    EXPECT_EQ(rig.run(), CORR_ARITH_FAIL_CALC_DEPTH);
    rig.in.piAtan2Lut = atanLut();
    rig.wigLut.clear();
    EXPECT_EQ(rig.run(), CORR_ARITH_FAIL_ALLOCATE);
    rig.wigLut = {0};
    rig.in.ucFreqID = 4;
    EXPECT_EQ(rig.run(), CORR_ARITH_FAIL_CALC_DEPTH);
}

// The vector steps equal the scalar routine bit for bit: every output pixel is recomputed
// with the scalar formulas, for direct, binned and mirrored reading, a width that is no
// multiple of the vector length, 1 or 4 threads, and pairs over the whole int16 range (steps
// with -32768 take the 32-bit lanes), above -32768 (the 16-bit lanes, their ends, where
// c + d reaches 65534, and one -32768 that sends its step to the 32-bit lanes) or within
// +-4095 (the single-precision table index, and one 4096 that sends its step to the double
// one); with a wiggling table the depths overrun at both ends (the index clamped) and with
// one that holds every distance they reach (the index used as it is).
TEST(SFreqPipeline, VectorEqualsScalarForEveryLayoutAndThreadCount) {
    enum Layout { DIRECT, BINNED, MAPPED };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> corr(-40000, 40000);
    // 1501 entries from -100 mm: every distance up to 30000 LSB of 0.0416667 mm (1250 mm).
    std::vector<int32_t> wholeRange(1501);
    for (size_t k = 0; k < wholeRange.size(); ++k) wholeRange[k] = static_cast<int32_t>(k % 23) - 11;
    const struct {
        std::vector<int32_t> lut;
        int32_t startMM;
    } tables[] = {{{3, -4, 5, -6, 7, -8, 9, -10, 11, -12}, 100}, {wholeRange, -100}};
    const std::pair<int, int> ranges[] = {{-32768, 32767}, {-32767, 32767}, {-4095, 4095}};
    for (int t = 0; t < 6; ++t) {
        const auto& table = tables[t / 3];
        const auto [lo, hi] = ranges[t % 3];
        std::uniform_int_distribution<int> any(lo, hi);
        for (Layout layout : {DIRECT, BINNED, MAPPED}) {
            const int outW = 13, h = 7;
            const int inW = layout == BINNED ? 2 * outW : outW;
            PipelineRig rig(inW, outW, h);
            for (int i = 0; i < inW * h; ++i) {
                // Extremes, axes and random pairs.
                const int pick = i % 7;
                rig.d31[i] = static_cast<int16_t>(pick == 0 || pick == 5 ? lo : pick == 1 ? 0 : any(rng));
                rig.d42[i] = static_cast<int16_t>(pick == 2 || pick == 5 ? lo
                                                  : pick == 3             ? 0
                                                  : pick == 4             ? hi
                                                                          : any(rng));
                rig.marks[i] = i % 3 == 0;
            }
            if (lo == -32767) rig.d42[2 * inW + 2] = -32768;
            if (hi == 4095) rig.d31[3 * inW + 1] = 4096;
            for (auto& v : rig.fppn) v = corr(rng);
            rig.wigLut = table.lut;
            rig.in.stCorr.iWigLUTStartMM = table.startMM;
            rig.in.stCorr.piWigCorrErrImage = rig.wigErr.data();
            rig.in.pucPhaseMarks = rig.marks.data();
            rig.in.bSkipInvalidDigitalBinningCols = layout == BINNED;
            if (layout == MAPPED) {
                rig.map.resize(outW * h);
                for (int p = 0; p < outW * h; ++p) rig.map[p] = outW * h - 1 - p;
                rig.in.piOut2PhaseMap = rig.map.data();
            }
            for (int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << "table " << t / 3 << ", lowest " << lo << ", layout " << layout
                                                << ", threads " << threads);
                THR_SetThreadCount(threads);
                ASSERT_EQ(rig.run(), 0u);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < outW; ++x) {
                        const int p = y * outW + x;
                        const int q = layout == MAPPED ? rig.map[p] : layout == BINNED ? y * inW + 2 * x : p;
                        const int32_t raw = CD_DepthOfPhaseDiff(rig.d31[q], rig.d42[q], atanLut());
                        const int j = std::clamp(
                            static_cast<int>(static_cast<float>(raw) * rig.in.stCorr.fUnitOfDepth + 0.5f) -
                                table.startMM,
                            0, static_cast<int>(table.lut.size()) - 1);
                        int64_t d = static_cast<int64_t>(raw) - rig.wigLut[j] - rig.fppn[p];
                        int periods = 0;
                        while (d < 0) {
                            d += 30000;
                            ++periods;
                        }
                        const uint8_t flag =
                            static_cast<uint8_t>((std::min(periods, 3) << 3) | (rig.marks[q] ? 1 : 0));
                        ASSERT_EQ(rig.amp[p], CD_AmplitudeOfPhaseDiff(rig.d31[q], rig.d42[q])) << p;
                        ASSERT_EQ(rig.depth[p], d) << p;
                        ASSERT_EQ(rig.wigErr[p], rig.wigLut[j]) << p;
                        ASSERT_EQ(rig.flags[p].ucFlagValue, flag) << p;
                    }
                }
            }
            THR_SetThreadCount(0);
        }
    }
}

// c with 4095 c = -1 (mod d), or -1 when 4095 has no inverse modulo d.
int quotientJustBelowWhole(int d) {
    int r0 = d, r1 = 4095 % d, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const int q = r0 / r1;
        std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
        std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
    }
    if (r0 != 1) return -1;
    const int inverse = ((t0 % d) + d) % d;
    return (d - inverse) % d;
}

// The table index floor(4095 num / den) of the vector steps is exact where a rounded
// quotient would cross a whole number: for every denominator, the numerator whose quotient
// lies 1 / den below one and one that divides exactly, in both halves of the octant (num / den
// = y / x, and (y - x) / (y + x) for denominators up to 65534).
TEST(SFreqPipeline, TableIndexExactAtWholeQuotients) {
    std::vector<std::pair<int, int>> xy;
    for (int d = 2; d <= 32767; ++d) {
        const int below = quotientJustBelowWhole(d);
        if (below > 0) xy.emplace_back(d, below);
        const int g = std::gcd(d, 4095);
        if (g > 1) xy.emplace_back(d, d / g);
    }
    for (int den = 3; den <= 65534; ++den) {
        const int num = quotientJustBelowWhole(den);
        if (num <= 0 || (num + den) % 2 != 0) continue;
        const int x = (den - num) / 2, y = (den + num) / 2;
        if (x > 0 && y <= 32767) xy.emplace_back(x, y);
    }
    const int w = 640, h = static_cast<int>((xy.size() + w - 1) / w);
    PipelineRig rig(w, w, h);
    for (size_t i = 0; i < xy.size(); ++i) {
        rig.d31[i] = static_cast<int16_t>(xy[i].first);
        rig.d42[i] = static_cast<int16_t>(xy[i].second);
    }
    THR_SetThreadCount(1);
    ASSERT_EQ(rig.run(), 0u);
    THR_SetThreadCount(0);
    for (size_t i = 0; i < xy.size(); ++i) {
        ASSERT_EQ(rig.depth[i], CD_DepthOfPhaseDiff(rig.d31[i], rig.d42[i], atanLut()))
            << xy[i].first << ", " << xy[i].second;
    }
    EXPECT_GT(xy.size(), 30000u);
}

}  // namespace
}  // namespace correction_test
