// The registration module on its own: projection of each depth pixel into the colour
// image against a double-precision model of the two cameras (mirrored read-outs included),
// the occlusion rule, the borders of the colour image, hostile calibration values, the
// resampled-copy fallback with its bounds, the NV12 conversion, and the vector loop
// against the scalar routine.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace {

using namespace NAMESPACE_CORR;
using Colour = std::array<uint8_t, 3>;
constexpr Colour kBlack{0, 0, 0};

REG_CALI_PARAS record(std::array<float, 9> kTof, std::array<float, 9> kRgb, std::array<float, 9> r,
                      std::array<float, 3> t, uint8_t left) {
    REG_CALI_PARAS p;
    std::copy(kTof.begin(), kTof.end(), p.fTofIntrinsicMatrix);
    std::copy(kRgb.begin(), kRgb.end(), p.fRgbIntrinsicMatrix);
    std::copy(r.begin(), r.end(), p.fRotationMatrix);
    std::copy(t.begin(), t.end(), p.fTranslationMatrix);
    p.bIsRgbCameraLeft = left;
    return p;
}

std::array<float, 9> intrinsic(float f, float fy, float cx, float cy) { return {f, 0, cx, 0, fy, cy, 0, 0, 1}; }
constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// A colour image whose pixels differ from their neighbours in luma and chroma.
std::vector<uint8_t> patternNv12() {
    std::vector<uint8_t> nv12(REG_RGB_PIXELS * 3 / 2);
    for (int v = 0; v < REG_RGB_HEIGHT; ++v) {
        for (int u = 0; u < REG_RGB_WIDTH; ++u) nv12[v * REG_RGB_WIDTH + u] = static_cast<uint8_t>(u * 7 + v * 13);
    }
    for (int v = 0; v < REG_RGB_HEIGHT / 2; ++v) {
        for (int u = 0; u < REG_RGB_WIDTH / 2; ++u) {
            nv12[REG_RGB_PIXELS + v * REG_RGB_WIDTH + 2 * u] = static_cast<uint8_t>(u * 5 + v * 3);
            nv12[REG_RGB_PIXELS + v * REG_RGB_WIDTH + 2 * u + 1] = static_cast<uint8_t>(u * 11 + v * 7);
        }
    }
    return nv12;
}

// The module block as the library holds it, switched on, over an identity map of the full
// sensor, and the frame's images.
struct Rig {
    int w, h;
    REG_GLB_BUFFERS block;
    COOR_MAP_OUT2CALI map{};
    std::vector<uint8_t> nv12 = patternNv12();
    std::vector<uint8_t> rgb = std::vector<uint8_t>(REG_RGB_PIXELS * 3);  // the colour image converted
    std::vector<uint16_t> depth;
    std::vector<uint8_t> out;
    REG_SENSOR_STATUS status{0, 0, 1, 1, CORR_PIXEL_BINNING_OFF, CORR_PIXEL_MIRROR_OFF};
    BBOOL radial = 0;
    uint32_t dynBytes = 0;

    Rig(int width, int height) : w(width), h(height), depth(static_cast<size_t>(width) * height), out(depth.size() * 3) {
        block.pstGlbVars = std::make_unique<REG_GLB_VARS>();
        REG_SetEnable(block, 1, w, h, &dynBytes);
        CRR_SetIdentityCoorMap(map, CORR_MAX_WIDTH, CORR_MAX_HEIGHT);
        block.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        block.pstGlbVars->pstCoorMap = &map;
        REG_ConvertNV12ToRGB(nv12.data(), rgb.data(), REG_RGB_WIDTH, REG_RGB_HEIGHT, IP_LOOP_CFG{1, false});
    }
    void load(const REG_CALI_PARAS& r) {
        block.pstCaliParas = std::make_unique<REG_CALI_PARAS>(r);
        block.pstGlbVars->stCaliLoad = {1, 0};
    }
    uint32_t run(bool withDepth = true) {
        REG_INPARAS in{};
        in.pThisGlbBuffer = &block;
        in.pucYuvImg = nv12.data();
        in.pusDepth = withDepth ? depth.data() : nullptr;
        in.bDepthIsRadial = radial;
        in.usWidth = static_cast<uint16_t>(w);
        in.usHeight = static_cast<uint16_t>(h);
        in.usRgbWidth = REG_RGB_WIDTH;
        in.usRgbHeight = REG_RGB_HEIGHT;
        in.usTofCaliWidth = CORR_MAX_WIDTH;
        in.usTofCaliHeight = CORR_MAX_HEIGHT;
        in.stSensorStatus = status;
        std::fill(out.begin(), out.end(), 0xAB);  // every pixel must be written
        REG_OUTPARAS o{out.data()};
        return REG_RunRegistration(&in, &o);
    }
    Colour outAt(int x, int y) const {
        const size_t i = 3 * (static_cast<size_t>(y) * w + x);
        return {out[i], out[i + 1], out[i + 2]};
    }
    Colour colourAt(int u, int v) const {
        const size_t i = 3 * (static_cast<size_t>(v) * REG_RGB_WIDTH + u);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// ---------------------------------------------------------------------------------------
// Projection against the camera model
// ---------------------------------------------------------------------------------------

struct Vec {
    double x, y, z;
};

Vec apply(const float* m, Vec p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

// Where the unmirrored cameras see ToF pixel (x, y) at depth d (along the axis, or along
// the ray): the colour image position before rounding, or nothing behind the camera.
std::optional<std::array<double, 2>> modelProjection(const REG_CALI_PARAS& r, int x, int y, double d, bool radial) {
    const float* k = r.fTofIntrinsicMatrix;
    // K = [fx s cx; 0 fy cy; 0 0 1] inverted by hand: the ray of pixel (x, y).
    const double ry = (y - k[5]) / k[4];
    const double rx = (x - k[2] - k[1] * ry) / k[0];
    const double z = radial ? d / std::sqrt(rx * rx + ry * ry + 1.0) : d;
    const Vec pt{rx * z - r.fTranslationMatrix[0], ry * z - r.fTranslationMatrix[1], z - r.fTranslationMatrix[2]};
    Vec pc;
    if (r.bIsRgbCameraLeft == 1) {
        pc = apply(r.fRotationMatrix, pt);
    } else {
        float rt[9];
        for (int i = 0; i < 9; ++i) rt[i] = r.fRotationMatrix[3 * (i % 3) + i / 3];
        pc = apply(rt, pt);
    }
    if (pc.z <= 0) return std::nullopt;
    const Vec abc = apply(r.fRgbIntrinsicMatrix, pc);
    return std::array<double, 2>{abc.x / abc.z, abc.y / abc.z};
}

struct ProjectionCase {
    const char* name;
    uint8_t left;
    CORR_PIXEL_MIRROR_MODE mirror;
    BBOOL radial;
};

class RegistrationProjection : public testing::TestWithParam<ProjectionCase> {};

// Catches a wrong composition of intrinsics, rotation (or its transpose) and translation,
// depth taken along the ray as if along the axis, and mirrored read-outs whose matrices
// are adjusted about the wrong centre (640 - cx instead of 639 - cx shifts the image by
// one pixel). A mirrored read-out of both cameras must show, at mirrored pixel x, the
// colour the unmirrored cameras give pixel 639 - x, mirrored.
TEST_P(RegistrationProjection, MatchesTheCameraModel) {
    const ProjectionCase& c = GetParam();
    Rig rig(CORR_MAX_WIDTH, CORR_MAX_HEIGHT);
    const double ax = 0.01, ay = -0.02, az = 0.005;  // small rotation, composed x, y, z
    const double ca = std::cos(ax), sa = std::sin(ax), cb = std::cos(ay), sb = std::sin(ay), cc = std::cos(az),
                 sc = std::sin(az);
    const std::array<float, 9> rot{float(cc * cb), float(cc * sb * sa - sc * ca), float(cc * sb * ca + sc * sa),
                                   float(sc * cb), float(sc * sb * sa + cc * ca), float(sc * sb * ca - cc * sa),
                                   float(-sb),     float(cb * sa),                float(cb * ca)};
    const REG_CALI_PARAS r = record({520.0f, 0.8f, 321.7f, 0, 520.0f, 238.4f, 0, 0, 1},
                                    intrinsic(500.0f, 502.0f, 318.6f, 242.3f), rot, {25.0f, 1.5f, -2.0f}, c.left);
    rig.load(r);
    rig.status.ePixelMirrorMode = c.mirror;
    rig.radial = c.radial;
    for (int y = 0; y < rig.h; ++y) {
        for (int x = 0; x < rig.w; ++x) rig.depth[y * rig.w + x] = static_cast<uint16_t>(900 + (x + 2 * y) / 8);
    }
    ASSERT_EQ(rig.run(), REG_SUCCESS);

    const bool lr = c.mirror == CORR_PIXEL_MIRROR_LR || c.mirror == CORR_PIXEL_MIRROR_UDLR;
    const bool ud = c.mirror == CORR_PIXEL_MIRROR_UD || c.mirror == CORR_PIXEL_MIRROR_UDLR;
    int checked = 0, coloured = 0;
    for (int y = 0; y < rig.h; ++y) {
        for (int x = 0; x < rig.w; ++x) {
            const int x0 = lr ? rig.w - 1 - x : x;
            const int y0 = ud ? rig.h - 1 - y : y;
            const auto uv = modelProjection(r, x0, y0, rig.depth[y * rig.w + x], c.radial == 1);
            ASSERT_TRUE(uv.has_value());
            // The position in the mirrored colour image, rounded by the +0.5-then-truncate rule.
            const double u = (lr ? REG_RGB_WIDTH - 1 - (*uv)[0] : (*uv)[0]) + 0.5;
            const double v = (ud ? REG_RGB_HEIGHT - 1 - (*uv)[1] : (*uv)[1]) + 0.5;
            // Positions within float rounding of a pixel border may fall either way.
            if (std::fabs(u - std::round(u)) < 2e-3 || std::fabs(v - std::round(v)) < 2e-3) continue;
            ++checked;
            if (!(u > -1 && u < REG_RGB_WIDTH && v > -1 && v < REG_RGB_HEIGHT)) {
                ASSERT_EQ(rig.outAt(x, y), kBlack) << x << ", " << y;
                continue;
            }
            const int mu = static_cast<int>(std::trunc(u)), mv = static_cast<int>(std::trunc(v));
            ASSERT_EQ(rig.outAt(x, y), rig.colourAt(mu, mv)) << "pixel " << x << ", " << y << " -> " << mu << ", " << mv;
            ++coloured;
        }
    }
    EXPECT_GT(checked, rig.w * rig.h * 9 / 10);
    EXPECT_GT(coloured, rig.w * rig.h * 8 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationProjection,
    testing::Values(ProjectionCase{"left", 1, CORR_PIXEL_MIRROR_OFF, 0}, ProjectionCase{"right", 0, CORR_PIXEL_MIRROR_OFF, 0},
                    ProjectionCase{"radial", 1, CORR_PIXEL_MIRROR_OFF, 1},
                    ProjectionCase{"mirrorLR", 1, CORR_PIXEL_MIRROR_LR, 0},
                    ProjectionCase{"mirrorUD", 0, CORR_PIXEL_MIRROR_UD, 0},
                    ProjectionCase{"mirrorBoth", 1, CORR_PIXEL_MIRROR_UDLR, 1}),
    [](const testing::TestParamInfo<ProjectionCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Occlusion
// ---------------------------------------------------------------------------------------

// Four depth pixels on one colour pixel (colour focal length a quarter of the ToF one, no
// baseline): 'c' keeps the colour, 'b' is black.
struct OcclusionCase {
    const char* name;
    std::array<uint16_t, 4> depth;
    const char* expected;
};

class RegistrationOcclusion : public testing::TestWithParam<OcclusionCase> {};

// Catches a hidden pixel that still gets the colour (the rule's "copy after the loop"
// applied to it), a recorded pixel that is not blacked out or not removed when a nearer
// one arrives, the wrong side of the 200 mm gap, and depth 0 treated as a point.
TEST_P(RegistrationOcclusion, FartherPixelsOnTheSameColourPixelAreBlack) {
    const OcclusionCase& c = GetParam();
    Rig rig(4, 1);
    rig.load(record(intrinsic(512, 512, 0, 0), intrinsic(128, 128, 99.5f, 50), kIdentity, {0, 0, 0}, 1));
    std::copy(c.depth.begin(), c.depth.end(), rig.depth.begin());
    ASSERT_EQ(rig.run(), REG_SUCCESS);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(rig.outAt(x, 0), c.expected[x] == 'c' ? rig.colourAt(100, 50) : kBlack) << "pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationOcclusion,
    testing::Values(OcclusionCase{"fartherSecond", {1000, 1300, 0, 0}, "cbbb"},
                    OcclusionCase{"fartherFirst", {1300, 1000, 0, 0}, "bcbb"},
                    OcclusionCase{"within200", {1000, 1200, 1100, 1000}, "cccc"},
                    OcclusionCase{"justBeyond200", {1000, 1201, 0, 0}, "cbbb"},
                    OcclusionCase{"nearerRemovesTwo", {1300, 1300, 1000, 1300}, "bbcb"},
                    OcclusionCase{"alternating", {1000, 1300, 1000, 1300}, "cbcb"}),
    [](const testing::TestParamInfo<OcclusionCase>& i) { return std::string(i.param.name); });

// Catches entries left over from the previous frame (only the filled ones are cleared): a
// frame at 1300 mm after one at 1000 mm would be hidden behind the old pixels.
TEST(Registration, EachFrameStartsWithAnEmptyMap) {
    Rig rig(4, 1);
    rig.load(record(intrinsic(512, 512, 0, 0), intrinsic(128, 128, 99.5f, 50), kIdentity, {0, 0, 0}, 1));
    for (uint16_t d : {1000, 1300, 1000}) {
        std::fill(rig.depth.begin(), rig.depth.end(), d);
        ASSERT_EQ(rig.run(), REG_SUCCESS);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rig.outAt(x, 0), rig.colourAt(100, 50)) << d << " mm, pixel " << x;
    }
}

// ---------------------------------------------------------------------------------------
// Borders and hostile values
// ---------------------------------------------------------------------------------------

struct BorderCase {
    float cxRgb;  // the point projects to exactly this column
    int column;   // -1: black
};

// u = trunc(a / c + 0.5): a projection at 639.5 is column 640 (black), at -1.5 column -1
// (black); -0.5 truncates to column 0.
TEST(Registration, ColourImageBorders) {
    for (const BorderCase& c : {BorderCase{638.5f, 639}, BorderCase{639.5f, -1}, BorderCase{-0.5f, 0},
                                BorderCase{-1.5f, -1}}) {
        Rig rig(1, 1);
        rig.load(record(intrinsic(512, 512, 0, 0), intrinsic(512, 512, c.cxRgb, 10), kIdentity, {0, 0, 0}, 1));
        rig.depth[0] = 1000;
        ASSERT_EQ(rig.run(), REG_SUCCESS);
        EXPECT_EQ(rig.outAt(0, 0), c.column < 0 ? kBlack : rig.colourAt(c.column, 10)) << "cx " << c.cxRgb;
    }
}

// Points at or behind the colour camera have no colour pixel (the division by their depth
// along its axis would be by zero or mirror them into the image), and non-finite or huge
// calibration values give no pixel instead of out-of-range integer conversions. A singular
// ToF matrix fails the preparation.
TEST(Registration, PointsBehindTheColourCameraAndNonFiniteValuesStayBlack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        REG_CALI_PARAS rec;
        uint32_t result;
    };
    const std::array<float, 9> kTof = intrinsic(520, 520, 320, 240);
    const std::array<float, 9> kRgb = intrinsic(500, 500, 320, 240);
    const Case cases[] = {
        {"colour camera 1.2 m ahead", record(kTof, kRgb, kIdentity, {0, 0, 1200}, 1), REG_SUCCESS},
        {"colour camera looking back", record(kTof, kRgb, {1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 0}, 0), REG_SUCCESS},
        {"NaN rotation", record(kTof, kRgb, {nan, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, 1), REG_SUCCESS},
        {"infinite translation", record(kTof, kRgb, kIdentity, {inf, 0, 0}, 1), REG_SUCCESS},
        {"huge colour focal length", record(kTof, intrinsic(1e30f, 1e30f, 320, 240), kIdentity, {30, 0, 0}, 1),
         REG_SUCCESS},
        {"singular ToF matrix", record({520, 0, 320, 0, 0, 240, 0, 0, 1}, kRgb, kIdentity, {0, 0, 0}, 1),
         REG_FAIL_INVALID_TOF_INTRINSIC_PARAS},
        {"NaN ToF matrix", record(intrinsic(nan, 520, 320, 240), kRgb, kIdentity, {0, 0, 0}, 1),
         REG_FAIL_INVALID_TOF_INTRINSIC_PARAS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(37, 5);
        rig.load(c.rec);
        for (size_t i = 0; i < rig.depth.size(); ++i) rig.depth[i] = static_cast<uint16_t>(i % 7 == 0 ? 65535 : 1000);
        EXPECT_EQ(rig.run(), c.result);
        if (c.result != REG_SUCCESS) continue;
        for (int y = 0; y < rig.h; ++y) {
            for (int x = 0; x < rig.w; ++x) {
                // 65535 mm lies beyond the camera 1.2 m ahead: those pixels may be seen.
                if (rig.depth[y * rig.w + x] == 65535 && c.rec.fTranslationMatrix[2] == 1200) continue;
                ASSERT_EQ(rig.outAt(x, y), kBlack) << x << ", " << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Resampled copy
// ---------------------------------------------------------------------------------------

struct FallbackCase {
    const char* name;
    int w, h;
    REG_SENSOR_STATUS status;
    int lastColumn, lastRow;  // of the colour image, at the last output pixel
};

// Catches a step that goes negative or reads past the image when the window starts at or
// past the last column, a division by zero for one-pixel outputs, and binning that does
// not widen the step. Every case runs with the switch off (no map exists then).
TEST(Registration, SwitchedOffTheOutputIsTheResampledColourImage) {
    const FallbackCase cases[] = {
        {"full size", 640, 480, {0, 0, 1, 1, CORR_PIXEL_BINNING_OFF, 0}, 639, 479},
        {"half by steps", 320, 240, {0, 0, 2, 2, CORR_PIXEL_BINNING_OFF, 0}, 638, 478},
        {"binning 2x2", 320, 240, {1, 0, 1, 1, CORR_PIXEL_BINNING_2x2, 0}, 639, 478},
        {"step shrinks to fit", 200, 100, {0, 0, 4, 5, CORR_PIXEL_BINNING_OFF, 0}, 597, 396},
        {"start at the last column", 4, 3, {639, 479, 1, 1, CORR_PIXEL_BINNING_OFF, 0}, 639, 479},
        {"start past the image", 4, 3, {700, 500, 3, 3, CORR_PIXEL_BINNING_OFF, 0}, 639, 479},
        {"one pixel", 1, 1, {10, 20, 2, 2, CORR_PIXEL_BINNING_OFF, 0}, 10, 20},
        {"one column", 1, 5, {600, 0, 2, 2, CORR_PIXEL_BINNING_OFF, 0}, 600, 8},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.w, c.h);
        REG_SetEnable(rig.block, 0, c.w, c.h, &rig.dynBytes);
        EXPECT_EQ(rig.dynBytes, 0u) << "switching off frees the module's buffers";
        rig.status = c.status;
        ASSERT_EQ(rig.run(), REG_FAIL_DISABLE_REG_FLAG);
        const int x0 = std::min<int>(c.status.usPixelRoiStartX, 639), y0 = std::min<int>(c.status.usPixelRoiStartY, 479);
        EXPECT_EQ(rig.outAt(0, 0), rig.colourAt(x0, y0));
        EXPECT_EQ(rig.outAt(c.w - 1, c.h - 1), rig.colourAt(c.lastColumn, c.lastRow));
    }
}

// Without depth or without calibration the registration cannot map: the resampled copy,
// with the reason. A calibration whose pixel relation is unknown fails before anything is
// written.
TEST(Registration, FallbackReasons) {
    Rig rig(640, 480);
    EXPECT_EQ(rig.run(), REG_FAIL_CALIPARA_LOAD_FAIL);
    EXPECT_EQ(rig.outAt(17, 33), rig.colourAt(17, 33));
    rig.load(record(intrinsic(520, 520, 320, 240), intrinsic(500, 500, 320, 240), kIdentity, {25, 0, 0}, 1));
    EXPECT_EQ(rig.run(false), REG_FAIL_INVALID_IN_DEPTH_IMG);
    EXPECT_EQ(rig.outAt(600, 400), rig.colourAt(600, 400));
    rig.block.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    EXPECT_EQ(rig.run(), REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE);
}

// ---------------------------------------------------------------------------------------
// Colour conversion and the vector loop
// ---------------------------------------------------------------------------------------

// The first matrix, Y without offset, truncation toward zero, clamping; chroma from the
// pair at the even column of row v / 2.
TEST(Registration, Nv12ToRgb) {
    std::vector<uint8_t> nv12(REG_RGB_PIXELS * 3 / 2, 128);
    uint8_t* chroma = nv12.data() + REG_RGB_PIXELS;
    nv12[0] = 100;
    nv12[1] = 255;
    chroma[1] = 255;  // Cr of the pair pixels 0 and 1 share
    nv12[3 * REG_RGB_WIDTH + 2] = 0;
    chroma[1 * REG_RGB_WIDTH + 2] = 0;  // the pair of rows 2 and 3, columns 2 and 3
    chroma[1 * REG_RGB_WIDTH + 3] = 0;
    std::vector<uint8_t> rgb(REG_RGB_PIXELS * 3);
    REG_ConvertNV12ToRGB(nv12.data(), rgb.data(), REG_RGB_WIDTH, REG_RGB_HEIGHT, IP_LOOP_CFG{2, true});
    const auto at = [&](int u, int v) {
        const size_t i = 3 * (static_cast<size_t>(v) * REG_RGB_WIDTH + u);
        return Colour{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    // Pixel 0: Y 100, Cr 255 (V 127): R = 116.4 + 202.692, G = 116.4 - 103.251, B = 116.4.
    EXPECT_EQ(at(0, 0), (Colour{255, 13, 116}));
    // Pixel 1: Y 255: R 498.5 and B 296.8 clamp, G = 296.82 - 103.251 = 193.569.
    EXPECT_EQ(at(1, 0), (Colour{255, 193, 255}));
    // Row 3 uses chroma row 1; Y 0, Cb = Cr = 0: R = -204.3, G = 50.176 + 104.064, B = -258.2.
    EXPECT_EQ(at(2, 3), (Colour{0, 154, 0}));
    EXPECT_EQ(at(5, 7), (Colour{148, 148, 148})) << "Y 128 with neutral chroma: 148.992";
}

// Catches a vector loop that differs from the scalar routine in any lane or leaves a
// row's tail unwritten, and results that depend on the thread count: widths that are not
// multiples of 4, radial and axial depth, zero and maximal depths, points behind the
// colour camera and non-finite table values.
TEST(Registration, VectorLoopAndThreadsGiveTheScalarResult) {
    for (int width : {13, 37, 640}) {
        for (BBOOL radial : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " radial " << int(radial));
            const int height = 7;
            std::vector<float> col[6], row[6];
            for (int c = 0; c < 6; ++c) {
                col[c].resize(width);
                row[c].resize(height);
                for (int x = 0; x < width; ++x) col[c][x] = 0.37f * c + 0.011f * x - (c == 2 ? 0.9f : 0.0f);
                for (int y = 0; y < height; ++y) row[c][y] = 0.05f * y * (c + 1) + (c == 2 ? 0.5f : 0.2f);
            }
            col[0][3] = std::numeric_limits<float>::quiet_NaN();
            col[5][5] = std::numeric_limits<float>::infinity();
            REG_PROJECTION p{};
            for (int c = 0; c < 3; ++c) {
                p.pfColA[c] = col[c].data();
                p.pfRowA[c] = row[c].data();
                p.pfColRay[c] = col[c + 3].data();
                p.pfRowRay[c] = row[c + 3].data();
            }
            p.fOffset[0] = -3000.0f;
            p.fOffset[1] = 200.0f;
            p.fOffset[2] = 150.0f;
            p.bDepthIsRadial = radial;
            p.iWidth = width;
            p.iHeight = height;
            p.iRgbWidth = REG_RGB_WIDTH;
            p.iRgbHeight = REG_RGB_HEIGHT;
            std::vector<uint16_t> depth(static_cast<size_t>(width) * height);
            for (size_t i = 0; i < depth.size(); ++i) {
                depth[i] = static_cast<uint16_t>(i % 11 == 0 ? 0 : i % 13 == 0 ? 65535 : 100 + 97 * i % 5000);
            }
            std::vector<int32_t> scalar(depth.size()), vector(depth.size(), 7), threaded(depth.size(), 7);
            REG_ProjectDepth(p, depth.data(), scalar.data(), IP_LOOP_CFG{1, false});
            REG_ProjectDepth(p, depth.data(), vector.data(), IP_LOOP_CFG{1, true});
            REG_ProjectDepth(p, depth.data(), threaded.data(), IP_LOOP_CFG{3, true});
            EXPECT_EQ(vector, scalar);
            EXPECT_EQ(threaded, scalar);
            const auto inside = std::count_if(scalar.begin(), scalar.end(), [](int32_t k) { return k >= 0; });
            const auto none = std::count(scalar.begin(), scalar.end(), -1);
            EXPECT_GT(inside, 0) << "the fixture must reach the colour image";
            EXPECT_GT(none, 0) << "and leave it";
            EXPECT_EQ(inside + none, static_cast<long>(scalar.size()));
        }
    }
}

}  // namespace
