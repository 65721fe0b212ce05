// Post-processing confidence: histogram parameters and their ten-frame history, the
// coefficient tables (floors included), flag classes by style, hole repair, and the
// monotonicity a user relies on when thresholding confidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"

namespace {

using namespace NAMESPACE_PP;

constexpr IP_LOOP_CFG kOneThread{1, true};

// A confidence module and one frame of images the test fills.
struct CcRig {
    explicit CcRig(int w, int h, bool withAmp = true)
        : width(w), height(h), depth(size_t(w) * h, 0), amp(size_t(w) * h, 0), flag(size_t(w) * h, 0),
          confidence(size_t(w) * h, 77), buffers(CC_AllocateGlbBuffers()), withAmp(withAmp) {}

    uint32_t run(const IP_LOOP_CFG& loop = kOneThread, BBOOL style = 0) {
        CC_INPARAS in;
        in.pThisGlbBuffer = buffers.get();
        in.pusDepth = depth.data();
        in.pusAmp = withAmp ? amp.data() : nullptr;
        in.pucFlag = flag.data();
        in.iWidth = width;
        in.iHeight = height;
        in.bEnableDeFlyPixelStyle = style;
        CC_OUTPARAS out;
        out.pucConfidence = confidence.data();
        return CC_CalculateConfidence(in, out, 0, loop);
    }
    const CC_GLBVAR& vars() const { return *buffers->pstGlbVars; }
    uint8_t cd(int i) const { return buffers->pucDepthCoefLUT[i]; }
    uint8_t ca(int i) const { return buffers->pucAmpCoefLUT[i]; }

    int width, height;
    std::vector<uint16_t> depth, amp;
    std::vector<uint8_t> flag, confidence;
    std::unique_ptr<CC_GLB_BUFFERS> buffers;
    bool withAmp;
};

TEST(PpConfidenceTables, ThresholdSharesAndCoefficients) {
    const CC_HIST_SHARES sh = CC_CalcHistShares(51);  // t = 0.2
    EXPECT_NEAR(sh.fSkip, 0.047f, 1e-6f);
    EXPECT_NEAR(sh.fPercent, 0.475f, 1e-6f);

    std::vector<uint8_t> ca(CC_AMP_BINS), cd(CC_DEPTH_BINS);
    CC_BuildAmpCoefLUT(100.0f, ca.data());
    EXPECT_EQ(ca[100], 125) << "the logistic step reaches 125 at A";
    EXPECT_EQ(ca[0], 0) << "128 / (1 + 0.0204 e^10) = 0.28";
    EXPECT_EQ(ca[499], 128);
    CC_BuildDepthCoefLUT(1000.0f, cd.data());
    EXPECT_EQ(cd[0], 128);
    EXPECT_EQ(cd[130], 128) << "below 0.13 D the coefficient is 128";
    EXPECT_EQ(cd[1000], 102) << "128 - 25.6 = 102.4";
    EXPECT_GT(cd[2040], 20);
    EXPECT_EQ(cd[2060], 20) << "beyond about 2.05 D: the floor";
    EXPECT_EQ(cd[65535], 20);

    // Parameters of 0: a frame whose sampled depths (or amplitudes) are mostly 0. The
    // formulas divide by zero; the tables take the floor (depth) and the limit A -> 0
    // (amplitude 0 has no signal, any other amplitude is above the step).
    CC_BuildDepthCoefLUT(0.0f, cd.data());
    EXPECT_TRUE(std::all_of(cd.begin(), cd.end(), [](uint8_t c) { return c == 20; }));
    CC_BuildAmpCoefLUT(0.0f, ca.data());
    EXPECT_EQ(ca[0], 0);
    EXPECT_TRUE(std::all_of(ca.begin() + 1, ca.end(), [](uint8_t c) { return c == 128; }));
}

TEST(PpConfidenceTables, ConfidenceOfTheCoefficients) {
    struct Case {
        uint32_t cd, ca;
        int withAmp, withoutAmp;
    };
    const Case cases[] = {
        {128, 125, 255, 255},  // amplitude at A, depth below 0.13 D: P = 16000 >= 13107
        {128, 128, 255, 255},
        {103, 128, 255, 255},  // 13184: raised to 16384
        {102, 128, 203, 255},  // 13056 just below the raise; 102 raised without amplitude
        {101, 128, 201, 201},
        {20, 128, 40, 40},     // the depth floor
        {20, 0, 0, 40},
        {128, 0, 0, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int{CC_ConfidenceOfCoefs(c.cd, c.ca)}, c.withAmp) << c.cd << " x " << c.ca;
        EXPECT_EQ(int{CC_ConfidenceOfDepthCoef(c.cd)}, c.withoutAmp) << c.cd;
    }
}

// Sampled pixels (index 4k) carry depth 10 k and amplitude k, k = 0 ... 99; the others
// carry values that would move both parameters if they were counted. With T = 51 the depth
// parameter is the first bin where the count passes 0.522 n = 52.2, D = 520, and the
// amplitude parameter the first bin from the top where it passes 0.475 n = 47.5, A = 52.
TEST(PpConfidenceFrame, HistogramParametersOverEveryFourthPixel) {
    CcRig rig(20, 20);
    for (int i = 0; i < 400; ++i) {
        rig.depth[i] = i % 4 == 0 ? static_cast<uint16_t>(10 * (i / 4)) : 60000;
        rig.amp[i] = i % 4 == 0 ? static_cast<uint16_t>(i / 4) : 499;
    }
    CC_SetRepairParas(*rig.buffers, 0, 51);
    ASSERT_EQ(rig.run(), CC_SUCCESS);
    EXPECT_EQ(rig.vars().fDepthHistPara_LastFrame, 520.0f);
    EXPECT_EQ(rig.vars().fAmpHistPara_LastFrame, 52.0f);
    // Pixel 4 * 5: depth 50 < 0.13 D, amplitude 5 far below A.
    EXPECT_EQ(rig.confidence[20], CC_ConfidenceOfCoefs(128, rig.ca(5)));
    EXPECT_LT(rig.confidence[20], 10);
    // An unsampled pixel: depth 60000 > 2.05 D (floor 20), amplitude 499 (128): 40.
    EXPECT_EQ(rig.confidence[1], 40);
}

// Frame k has every depth equal to 100 (k + 1) and every amplitude equal to k + 1, so its
// own parameters are exactly those values; the parameters in force are the mean of the last
// ten frames'. Once the history holds ten equal frames the tables are no longer rebuilt.
TEST(PpConfidenceFrame, ParametersAreAveragedOverTheLastTenFrames) {
    CcRig rig(8, 8);
    for (int k = 0; k < 13; ++k) {
        std::fill(rig.depth.begin(), rig.depth.end(), static_cast<uint16_t>(100 * (k + 1)));
        std::fill(rig.amp.begin(), rig.amp.end(), static_cast<uint16_t>(k + 1));
        ASSERT_EQ(rig.run(), CC_SUCCESS);
        const int first = std::max(0, k - 9);
        double depthMean = 0, ampMean = 0;
        for (int j = first; j <= k; ++j) depthMean += 100.0 * (j + 1), ampMean += j + 1;
        depthMean /= (k - first + 1);
        ampMean /= (k - first + 1);
        EXPECT_FLOAT_EQ(rig.vars().fDepthHistPara_LastFrame, static_cast<float>(depthMean)) << "frame " << k;
        EXPECT_FLOAT_EQ(rig.vars().fAmpHistPara_LastFrame, static_cast<float>(ampMean)) << "frame " << k;
        EXPECT_EQ(rig.vars().iCoefBufferCnt, std::min(k + 1, 10));
    }
    std::fill(rig.depth.begin(), rig.depth.end(), uint16_t{700});
    std::fill(rig.amp.begin(), rig.amp.end(), uint16_t{40});
    for (int k = 0; k < 10; ++k) rig.run();
    const uint32_t builds = rig.vars().uiTableBuildCnt;
    const std::vector<uint8_t> settled = rig.confidence;
    for (int k = 0; k < 3; ++k) rig.run();
    EXPECT_EQ(rig.vars().uiTableBuildCnt, builds) << "unchanged parameters rebuild no table";
    EXPECT_EQ(rig.confidence, settled);
}

// Without amplitude: a mostly empty depth image gives D = 0 and the floor everywhere
// (confidence 40); a pixel beyond 2.05 D gets the floor too.
TEST(PpConfidenceFrame, FloorsWithoutAmplitude) {
    CcRig empty(10, 10, false);
    empty.depth[1] = 3000;  // not sampled
    empty.depth[4] = 3000;  // sampled, but most sampled depths are 0
    ASSERT_EQ(empty.run(), CC_SUCCESS);
    EXPECT_EQ(empty.vars().fDepthHistPara_LastFrame, 0.0f);
    EXPECT_TRUE(std::all_of(empty.confidence.begin(), empty.confidence.end(), [](uint8_t c) { return c == 40; }));

    CcRig far(10, 10, false);
    std::fill(far.depth.begin(), far.depth.end(), uint16_t{1000});
    far.depth[1] = 2100;  // not sampled: D stays 1000
    ASSERT_EQ(far.run(), CC_SUCCESS);
    EXPECT_EQ(far.confidence[0], 255);
    EXPECT_EQ(far.confidence[1], 40);
}

// Every flag class on its own pixel, with both styles: mask, fusion failure and flying
// pixel always clear the confidence; the fusion-expanded class only with style 1; the other
// bits never.
TEST(PpConfidenceFrame, FlagsClearTheConfidenceByStyle) {
    struct Case {
        uint8_t flag;
        bool zeroStyle0, zeroStyle1;
    };
    const Case cases[] = {{0x00, false, false}, {0x01, false, false}, {0x02, false, false}, {0x04, true, true},
                          {0x08, false, false}, {0x10, false, true},  {0x20, true, true},   {0x40, true, true},
                          {0x80, true, true},   {0x14, true, true}};  // 0x80: a clipped sample
    for (const BBOOL style : {BBOOL{0}, BBOOL{1}}) {
        CcRig rig(4, 3, false);
        std::fill(rig.depth.begin(), rig.depth.end(), uint16_t{500});
        for (size_t i = 0; i < std::size(cases); ++i) rig.flag[i] = cases[i].flag;
        ASSERT_EQ(rig.run(kOneThread, style), CC_SUCCESS);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const bool zero = style == 1 ? cases[i].zeroStyle1 : cases[i].zeroStyle0;
            EXPECT_EQ(rig.confidence[i], zero ? 0 : 255) << "flag 0x" << std::hex << int(cases[i].flag) << " style "
                                                         << int(style);
        }
    }
}

// Holes (bit 0) take the largest depth of their usable neighbours and confidence T;
// neighbours that are holes or flying pixels do not count; a hole with no usable depth
// stays; a hole whose flags clear its confidence ends at 0.
TEST(PpConfidenceFrame, HoleRepair) {
    CcRig rig(5, 4, false);
    // clang-format off
    rig.depth = {100, 200, 300, 400, 500,
                 110, 0,   900, 0,   0,
                 120, 210, 310, 0,   0,
                 130, 0,   0,   0,   0};
    rig.flag  = {0,   0,   0x40, 0,   0,
                 0,   0x01, 0x01, 0x01, 0,
                 0,   0,   0,   0,   0,
                 0x01, 0,  0,   0,   0x05};
    // clang-format on
    CC_SetRepairParas(*rig.buffers, 1, 51);
    ASSERT_EQ(rig.run(), CC_SUCCESS);
    EXPECT_EQ(rig.depth[6], 310) << "900 is a hole, 300 a flying pixel: the largest usable neighbour is 310";
    EXPECT_EQ(rig.confidence[6], 51);
    EXPECT_EQ(rig.depth[7], 400) << "300 is flying and the holes beside it do not count";
    EXPECT_EQ(rig.depth[8], 500);
    EXPECT_EQ(rig.depth[15], 210) << "borders replicated: the replicas of the hole itself do not count";
    EXPECT_EQ(rig.depth[19], 0) << "every usable neighbour has depth 0: unchanged";
    EXPECT_EQ(rig.confidence[19], 0) << "masked hole";

    CcRig off(5, 4, false);
    off.depth = rig.depth;
    off.flag = rig.flag;
    off.depth[6] = 0;
    ASSERT_EQ(off.run(), CC_SUCCESS);
    EXPECT_EQ(off.depth[6], 0) << "repair is off by default";
}

// A user thresholding confidence relies on it: for any parameters, confidence never rises
// with depth at a fixed amplitude, never falls with amplitude at a fixed depth.
TEST(PpConfidenceProperty, MonotoneInDepthAndAmplitude) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> ampPara(0.0f, 600.0f), depthPara(0.0f, 40000.0f);
    std::vector<uint8_t> ca(CC_AMP_BINS), cd(CC_DEPTH_BINS);
    for (int trial = 0; trial < 20; ++trial) {
        const float a = trial == 0 ? 0.0f : ampPara(random);
        const float d = trial == 1 ? 0.0f : depthPara(random);
        CC_BuildAmpCoefLUT(a, ca.data());
        CC_BuildDepthCoefLUT(d, cd.data());
        for (int depth = 0; depth + 1 < CC_DEPTH_BINS; depth += 7) {
            ASSERT_LE(CC_ConfidenceOfDepthCoef(cd[depth + 1]), CC_ConfidenceOfDepthCoef(cd[depth])) << d;
            for (int amp = 0; amp + 1 < CC_AMP_BINS; amp += 13) {
                ASSERT_LE(CC_ConfidenceOfCoefs(cd[depth + 1], ca[amp]), CC_ConfidenceOfCoefs(cd[depth], ca[amp]))
                    << "A " << a << " D " << d << " depth " << depth << " amp " << amp;
                ASSERT_GE(CC_ConfidenceOfCoefs(cd[depth], ca[amp + 1]), CC_ConfidenceOfCoefs(cd[depth], ca[amp]))
                    << "A " << a << " D " << d << " depth " << depth << " amp " << amp;
            }
        }
    }
}

// The depth table four entries at a time, and the flag zeroing sixteen pixels at a time,
// equal their scalar references (lengths with remainders, parameters from 0 to beyond the
// table, where the vector steps never reach the floor).
TEST(PpConfidenceTables, VectorPathsEqualTheScalarReferences) {
    std::vector<uint8_t> vec(CC_DEPTH_BINS), ref(CC_DEPTH_BINS);
    for (const float d : {0.0f, 0.3f, 1.0f, 3.0f, 97.5f, 1000.0f, 12345.6f, 31000.0f, 40000.0f, 65535.0f}) {
        CC_BuildDepthCoefLUT(d, vec.data());
        CC_BuildDepthCoefLUTScalar(d, ref.data());
        EXPECT_EQ(vec, ref) << "D " << d;
    }
    std::mt19937 random(4);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{16 * 7 + 9}}) {
        std::vector<uint8_t> flag(n), confVec(n), confRef(n);
        for (size_t i = 0; i < n; ++i) {
            flag[i] = static_cast<uint8_t>(byte(random) & (byte(random) < 128 ? 0xFF : 0x8B));
            confVec[i] = confRef[i] = static_cast<uint8_t>(byte(random));
        }
        CC_ZeroFlaggedConfidenceVector(flag.data(), confVec.data(), n, CC_ZERO_FLAGS_STYLE0);
        CC_ZeroFlaggedConfidenceScalar(flag.data(), confRef.data(), n, CC_ZERO_FLAGS_STYLE0);
        EXPECT_EQ(confVec, confRef) << n << " pixels";
    }
}

// Row blocks on several threads with the vector steps give the single thread's scalar
// result, repair included.
TEST(PpConfidenceFrame, ThreadCountDoesNotChangeTheResult) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> depth(0, 9000), amp(0, 700), flagBits(0, 255);
    CcRig one(37, 23), three(37, 23);
    for (size_t i = 0; i < one.depth.size(); ++i) {
        one.depth[i] = three.depth[i] = static_cast<uint16_t>(depth(random));
        one.amp[i] = three.amp[i] = static_cast<uint16_t>(amp(random));
        const int f = flagBits(random);
        one.flag[i] = three.flag[i] = static_cast<uint8_t>(f < 40 ? f : 0);
    }
    CC_SetRepairParas(*one.buffers, 1, 90);
    CC_SetRepairParas(*three.buffers, 1, 90);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(one.run(IP_LOOP_CFG{1, false}), CC_SUCCESS);
        ASSERT_EQ(three.run(IP_LOOP_CFG{3, true}), CC_SUCCESS);
        EXPECT_EQ(one.confidence, three.confidence);
        EXPECT_EQ(one.depth, three.depth);
    }
}

TEST(PpConfidenceFrame, FailuresLeaveTheConfidenceAlone) {
    CcRig rig(4, 4);
    CC_INPARAS in;
    in.pThisGlbBuffer = rig.buffers.get();
    CC_OUTPARAS out;
    EXPECT_EQ(CC_CalculateConfidence(in, out, 0), CC_FAIL_INVALID_OUTCONFIDENCE_POINTER);
    out.pucConfidence = rig.confidence.data();
    in.pThisGlbBuffer = nullptr;
    EXPECT_EQ(CC_CalculateConfidence(in, out, 0), CC_FAIL_INVALID_GLB_VARS_POINTER);
    in.pThisGlbBuffer = rig.buffers.get();
    EXPECT_EQ(CC_CalculateConfidence(in, out, 0), CC_SUCCESS) << "no depth: nothing to do";
    EXPECT_EQ(rig.confidence, std::vector<uint8_t>(16, 77));
    EXPECT_EQ(rig.vars().iCoefBufferCnt, 0) << "nor is the history touched";
}

}  // namespace
