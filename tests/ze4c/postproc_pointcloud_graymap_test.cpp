// Post-processing point cloud (rays, low-confidence points, table rebuilds, vector loop)
// and gray mapping (the gamma curve, the saturated-gap rules, vector labelling).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"

namespace {

using namespace NAMESPACE_PP;

constexpr int kW = 21;  // 147 pixels: not a multiple of 4 or 16
constexpr int kH = 7;
constexpr size_t kN = size_t(kW) * kH;

struct CpcRig {
    CpcRig() : buffers(CPC_AllocateFixGlbBuffers()), depth(kN, 1000), confidence(kN, 200), points(kN * 4, -1.0f) {
        CPC_AllocateDynGlbBuffers(*buffers, kW, kH);
        in.pThisGlbBuffer = buffers.get();
        in.pusDepth = depth.data();
        in.pucConfidence = confidence.data();
        in.iWidth = kW;
        in.iHeight = kH;
        in.fUnitOfDepthMM = 2.0f;
        in.fFocusX = 50.0f;
        in.fFocusY = 40.0f;
        in.fCenterX = 10.0f;
        in.fCenterY = 3.0f;
        in.ucThRepairLowConfidence = 51;
        out.pcOutPointCloudBuffer = points.data();
    }
    uint32_t run(const IP_LOOP_CFG& loop = IP_LOOP_CFG{1, true}) { return CPC_CalculatePointCloud(in, out, 0, loop); }
    const float* point(size_t i) const { return points.data() + i * (in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD ? 4 : 3); }

    std::unique_ptr<CPC_GLB_BUFFERS> buffers;
    std::vector<uint16_t> depth;
    std::vector<uint8_t> confidence;
    std::vector<float> points;
    CPC_INPARAS in;
    CPC_OUTPARAS out;
};

// Radial depth lies along the unit ray (the centre pixel's ray is the optical axis); Z depth
// is the point's Z; a pixel below the confidence threshold is the origin with depth 0.
TEST(PpPointCloud, PointsAlongTheRays) {
    CpcRig rig;
    rig.depth[3] = 0;
    rig.confidence[5] = 10;  // below T = 51
    rig.confidence[6] = 51;  // at T: kept
    rig.in.eOutPCDataType = PC_TYPE_DEPTH_POINT_CLOUD;
    ASSERT_EQ(rig.run(), CPC_SUCCESS);
    EXPECT_EQ(rig.out.eOutPointCloudDataType, OIMG_DTYPE_DEPTH_POINT_CLOUD);
    EXPECT_EQ(rig.out.fUnitOfPointCloud, 1.0f);
    EXPECT_EQ(rig.out.bIsOutPointCloudValid, 1);
    const size_t centre = 3 * kW + 10;
    EXPECT_EQ(rig.point(centre)[0], 0.0f);
    EXPECT_EQ(rig.point(centre)[1], 0.0f);
    EXPECT_EQ(rig.point(centre)[2], 2000.0f);
    for (const size_t i : {size_t{0}, size_t{20}, size_t{146}}) {
        const float* p = rig.point(i);
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 2000.0f, 0.01f) << "pixel " << i;
        const float x = float(i % kW), y = float(i / kW);
        EXPECT_NEAR(p[0] / p[2], (x - 10.0f) / 50.0f, 1e-6f);
        EXPECT_NEAR(p[1] / p[2], (y - 3.0f) / 40.0f, 1e-6f);
        EXPECT_FLOAT_EQ(p[3], 200.0f / 255.0f);
    }
    EXPECT_EQ(rig.point(3)[2], 0.0f) << "depth 0: the origin";
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.point(5)[k], k == 3 ? 10.0f * 0.003921569f : 0.0f);
    EXPECT_EQ(rig.depth[5], 0) << "a low-confidence pixel loses its depth";
    EXPECT_EQ(rig.depth[6], 1000) << "confidence equal to T is kept";
    EXPECT_EQ(rig.depth[7], 1000) << "kept depths stay in their own units";

    CpcRig z;
    z.in.eInDepthValueType = DEPTH_VALUE_XYZ;
    ASSERT_EQ(z.run(), CPC_SUCCESS);
    for (const size_t i : {size_t{0}, size_t{146}}) {
        EXPECT_EQ(z.point(i)[2], 2000.0f);
        EXPECT_FLOAT_EQ(z.point(i)[0], (float(i % kW) - 10.0f) / 50.0f * 2000.0f);
    }
}

// The ray table is built once and rebuilt when the zoom moves by 1e-6 or more, or when a
// focal length, the centre, the depth value type or the size changes.
TEST(PpPointCloud, RayTableIsRebuiltOnlyWhenItsInputsChange) {
    CpcRig rig;
    ASSERT_EQ(rig.run(), CPC_SUCCESS);
    const auto builds = [&] { return rig.buffers->pstGlbVars->uiTableBuildCnt; };
    EXPECT_EQ(builds(), 1u);
    rig.run();
    rig.in.fZoomCoef = 1.0f + 5e-7f;
    rig.run();
    EXPECT_EQ(builds(), 1u) << "a zoom change below 1e-6 keeps the table";
    rig.in.fZoomCoef = 1.1f;
    rig.run();
    EXPECT_EQ(builds(), 2u);
    rig.in.fFocusX = 60.0f;
    rig.run();
    EXPECT_EQ(builds(), 3u) << "a new focal length makes a new table";
    const float before = rig.point(0)[0];
    rig.in.eInDepthValueType = DEPTH_VALUE_XYZ;
    rig.run();
    EXPECT_EQ(builds(), 4u);
    EXPECT_NE(rig.point(0)[0], before) << "Z depth uses the (dx, dy, 1) table";

    CpcRig none;
    CPC_ReleaseDynGlbBuffers(*none.buffers);
    EXPECT_EQ(none.run(), CPC_FAIL_INVALID_GLB_BUFFER) << "no ray table memory while the point cloud is off";
}

// Four pixels per vector step, the rest one by one, on any number of threads: the same
// points and depths as the scalar routine, for both point layouts.
TEST(PpPointCloud, VectorAndThreadsEqualTheScalarReference) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(0, 65535), conf(0, 255);
    for (const POINTCLOUD_DATA_TYPE type : {PC_TYPE_PC32F, PC_TYPE_DEPTH_POINT_CLOUD}) {
        CpcRig ref, vec;
        for (size_t i = 0; i < kN; ++i) {
            ref.depth[i] = vec.depth[i] = static_cast<uint16_t>(value(random));
            ref.confidence[i] = vec.confidence[i] = static_cast<uint8_t>(conf(random));
        }
        ref.in.eOutPCDataType = vec.in.eOutPCDataType = type;
        ref.in.fUnitOfDepthMM = vec.in.fUnitOfDepthMM = 0.1144f;
        ASSERT_EQ(ref.run(IP_LOOP_CFG{1, false}), CPC_SUCCESS);
        ASSERT_EQ(vec.run(IP_LOOP_CFG{3, true}), CPC_SUCCESS);
        EXPECT_EQ(ref.depth, vec.depth);
        EXPECT_EQ(0, std::memcmp(ref.points.data(), vec.points.data(), ref.points.size() * sizeof(float)));
    }
}

TEST(PpPointCloud, DepthFromZ) {
    const std::vector<float> points = {0, 0, 1000.0f, 0, 0, 999.9f, 0, 0, 200000.0f, 0, 0, 0.0f};
    std::vector<uint16_t> depth(4, 7);
    CPC_DepthFromPointZ(depth.data(), points.data(), 3, 4, 0.5f);
    EXPECT_EQ(depth, (std::vector<uint16_t>{2000, 1999, 65535, 0}));
}

// ---- gray mapping -----------------------------------------------------------------------

struct GmRig {
    GmRig(int w, int h) : width(w), height(h), gray(size_t(w) * h), scratch8(size_t(w) * h), scratch16(size_t(w) * h) {
        buffers = GM_AllocateGlbBuffers();
        GM_BorrowScratch(*buffers, scratch8.data(), scratch16.data(), scratch8.size());
    }
    uint32_t run(const IP_LOOP_CFG& loop = IP_LOOP_CFG{1, true}) {
        GM_INPARAS in;
        in.pThisGlbBuffer = buffers.get();
        in.pusInGray = gray.data();
        in.usWidth = static_cast<uint16_t>(width);
        in.usHeight = static_cast<uint16_t>(height);
        GM_OUTPARAS out;
        const uint32_t r = GM_GrayMapping(in, out, 0, loop);
        EXPECT_EQ(out.pucOutGray, reinterpret_cast<uint8_t*>(gray.data()));
        return r;
    }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(gray.data()); }

    int width, height;
    std::vector<uint16_t> gray;
    std::vector<uint8_t> scratch8;
    std::vector<uint16_t> scratch16;
    std::unique_ptr<GM_GLB_BUFFERS> buffers;
};

// 0 ... 20 give 0, 800 and above 255, and between, the gamma curve within one step: x the
// position in the window on the table's grid of 1/1024, the table's full scale 4096 read as
// 256 (so the curve is 256 x^(1/2.2), limited to 255: about 255 x^(1/2.2)).
TEST(PpGrayMapping, GammaCurve) {
    GmRig rig(1000, 1);
    for (int i = 0; i < 1000; ++i) rig.gray[i] = static_cast<uint16_t>(i == 999 ? 65535 : i);
    rig.buffers->pstGlbVars->bEnableGlassHoleFill = 0;
    ASSERT_EQ(rig.run(), GM_SUCCESS);
    for (int g = 0; g < 999; ++g) {
        const double x = std::round(std::clamp((g - 20) / 780.0, 0.0, 1.0) * 1024.0) / 1024.0;
        const double curve = std::min(255.0, 256.0 * std::pow(x, 1.0 / 2.2));
        if (g <= 20) {
            ASSERT_EQ(rig.bytes()[g], 0) << g;
        } else if (g >= 800) {
            ASSERT_EQ(rig.bytes()[g], 255) << g;
        } else {
            ASSERT_NEAR(rig.bytes()[g], curve, 1.0) << "gray " << g;
        }
    }
    EXPECT_EQ(rig.bytes()[999], 255);
    EXPECT_EQ(rig.buffers->pstGlbVars->uiTableBuildCnt, 1u);
    rig.run();
    EXPECT_EQ(rig.buffers->pstGlbVars->uiTableBuildCnt, 1u) << "the gamma table is built once";
}

// Gaps between saturated pixels (above 240) of a row: up to 2 pixels always filled; up to
// 20 pixels filled only when one of them is dark (below 50); wider gaps never.
TEST(PpGrayMapping, SaturatedGapRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> pixels;  // column, value on a row of 100
        int fillFrom, fillTo;                          // columns set to 255, inclusive (none: -1)
    };
    const std::vector<Case> cases = {
        {"1-pixel gap", {{4, 250}, {5, 0}, {6, 250}}, 5, 5},
        {"2-pixel gap without dark", {{4, 250}, {5, 120}, {6, 120}, {7, 250}}, 5, 6},
        {"3-pixel gap without dark", {{4, 250}, {5, 120}, {6, 120}, {7, 120}, {8, 250}}, -1, -1},
        {"9-pixel gap with a dark pixel", {{10, 250}, {15, 30}, {20, 250}}, 11, 19},
        {"9-pixel gap without", {{10, 250}, {20, 250}}, -1, -1},
        {"20-pixel gap with a dark pixel", {{10, 250}, {20, 30}, {31, 250}}, 11, 30},
        {"21-pixel gap with a dark pixel", {{10, 250}, {20, 30}, {32, 250}}, -1, -1},
        {"25 columns apart", {{10, 250}, {20, 30}, {35, 250}}, -1, -1},
        {"240 is not saturated", {{4, 240}, {5, 0}, {6, 250}}, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row(100, 120), label(100);
        std::vector<uint16_t> columns(100);
        for (const auto& [x, v] : c.pixels) row[x] = v;
        std::vector<uint8_t> want = row;
        for (int x = c.fillFrom; x >= 0 && x <= c.fillTo; ++x) want[x] = 255;
        GM_OverExposureAreaMarkingScalar(row.data(), label.data(), row.size(), 50, 240);
        GM_OverExposureAreaFill(row.data(), label.data(), 100, columns.data());
        EXPECT_EQ(row, want) << c.name;
    }
}

// The whole step on a 16-bit image: gray 900 saturates, 20 is dark, 300 is neither.
TEST(PpGrayMapping, GapsAreFilledAfterTheMapping) {
    GmRig rig(30, 2);
    std::fill(rig.gray.begin(), rig.gray.end(), uint16_t{300});
    rig.gray[3] = rig.gray[9] = 900;
    rig.gray[5] = 20;
    rig.gray[30 + 3] = rig.gray[30 + 9] = 900;  // second row: no dark pixel between
    ASSERT_EQ(rig.run(), GM_SUCCESS);
    const uint8_t mid = GM_MapGrayValue(300, 20, GM_GrayScale(*rig.buffers->pstGlbVars), rig.buffers->puiGammaLUT.data());
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(rig.bytes()[x], x >= 3 && x <= 9 ? 255 : mid) << "row 0 column " << x;
        EXPECT_EQ(rig.bytes()[30 + x], x == 3 || x == 9 ? 255 : mid) << "row 1 column " << x;
    }
}

// Labels sixteen at a time equal the scalar labels for lengths that leave a remainder, and
// the whole step gives the same bytes on one thread without vectors as on three with.
TEST(PpGrayMapping, VectorAndThreadsEqualTheScalarReference) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> byte(0, 255), gray(0, 1200);
    for (const size_t n : {size_t{1}, size_t{15}, size_t{17}, size_t{16 * 9 + 7}}) {
        std::vector<uint8_t> values(n), ref(n), vec(n);
        for (auto& v : values) v = static_cast<uint8_t>(byte(random));
        for (const auto& [dark, sat] : {std::pair<uint8_t, uint8_t>{50, 240}, {0, 255}, {200, 100}}) {
            GM_OverExposureAreaMarkingScalar(values.data(), ref.data(), n, dark, sat);
            GM_OverExposureAreaMarkingVector(values.data(), vec.data(), n, dark, sat);
            EXPECT_EQ(ref, vec) << n << " values, thresholds " << int(dark) << " " << int(sat);
        }
    }
    GmRig one(kW, kH), three(kW, kH);
    for (size_t i = 0; i < kN; ++i) one.gray[i] = three.gray[i] = static_cast<uint16_t>(gray(random));
    ASSERT_EQ(one.run(IP_LOOP_CFG{1, false}), GM_SUCCESS);
    ASSERT_EQ(three.run(IP_LOOP_CFG{3, true}), GM_SUCCESS);
    EXPECT_EQ(0, std::memcmp(one.bytes(), three.bytes(), kN));
}

TEST(PpGrayMapping, Failures) {
    GmRig rig(4, 4);
    GM_INPARAS in;
    GM_OUTPARAS out;
    EXPECT_EQ(GM_GrayMapping(in, out, 0), GM_FAIL_INVALID_INOUT_POINTER);
    in.pThisGlbBuffer = rig.buffers.get();
    in.usWidth = in.usHeight = 4;
    EXPECT_EQ(GM_GrayMapping(in, out, 0), GM_FAIL_INVALID_INOUT_POINTER | GM_FAIL_GRAY_GAMMA_TRANSFER)
        << "no gray image";
    in.pusInGray = rig.gray.data();
    in.usWidth = 5;  // more pixels than the borrowed scratch holds
    EXPECT_EQ(GM_GrayMapping(in, out, 0), GM_FAIL_INVALID_INOUT_POINTER | GM_FAIL_GRAY_GAMMA_TRANSFER);
}

}  // namespace
