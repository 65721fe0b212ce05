// Point cloud and output depth of the correction library: rays and points (centre pixel,
// zero depth, both element formats, Z with its saturation), when the ray table is rebuilt,
// a scratch too small for the output refused, vector against scalar and one thread against
// several, the run's checks and defaults, the DEPTH16 coding and the millimetre copy.
#include <cstring>
#include <limits>
#include <random>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"

namespace correction_test {
namespace {

// Owns the buffers and inputs of one CPC_CalculatePointCloud call for a W x H image. The input
// pointers point at the vectors' data, so the vectors must keep their size once constructed.
// Points start at -1 so that a refused run shows as an untouched buffer.
struct PointCloudModule {
    CPC_GLB_BUFFERS b;
    CPC_INPARAS in{};
    std::vector<uint16_t> depth;
    std::vector<uint8_t> confidence;
    std::vector<float> points;

    PointCloudModule(int iW, int iH, POINTCLOUD_DATA_TYPE eType = PC_TYPE_PC32F) {
        b.pstGlbVars = std::make_unique<CPC_GLBVAR>();
        EXPECT_TRUE(CPC_AllocateDynBuffers(b, iW, iH));
        depth.assign(static_cast<size_t>(iW) * iH, 0);
        confidence.assign(depth.size(), 0);
        // PC32F stores three floats per pixel and the other format stores four: X, Y, Z and a
        // fourth value that the tests expect to be confidence / 255.
        points.assign(depth.size() * (eType == PC_TYPE_PC32F ? 3 : 4), -1.0f);
        in.pThisGlbBuffer = &b;
        in.pusDepth = depth.data();
        in.pucConfidence = confidence.data();
        in.iWidth = iW;
        in.iHeight = iH;
        // With 0.5 mm per unit, a depth of 4000 gives 2000 mm. The centre is half the width and
        // height, so pixel (4, 3) of an 8 x 6 image lies on the optical axis.
        in.fUnitOfDepthMM = 0.5f;
        in.fFocusX = 528.0f;
        in.fFocusY = 528.0f;
        in.fCenterX = iW * 0.5f;
        in.fCenterY = iH * 0.5f;
        in.fZoomCoef = 1.0f;
        in.eOutPCDataType = eType;
    }
    // Builds fresh output parameters on each call, aimed at the points buffer, and passes the
    // optional Z buffer straight through.
    uint32_t run(uint16_t* pusZ = nullptr) {
        CPC_OUTPARAS out{};
        out.pcOutPointCloudBuffer = reinterpret_cast<char*>(points.data());
        return CPC_CalculatePointCloud(in, &out, pusZ);
    }
    // Pixels are stored row by row. For PC32F at width 8, pixel (7, 5) starts at float (5 * 8 + 7)
    // * 3 = 141.
    const float* point(int x, int y) const {
        const int stride = in.eOutPCDataType == PC_TYPE_PC32F ? 3 : 4;
        return points.data() + (static_cast<size_t>(y) * in.iWidth + x) * stride;
    }
};

TEST(CorrectionPointCloud, CentreRayZeroDepthAndBothFormats) {
    PointCloudModule m(8, 6, PC_TYPE_DEPTH_POINT_CLOUD);
    m.depth[3 * 8 + 4] = 4000;  // the centre pixel
    m.confidence[3 * 8 + 4] = 255;
    // A zero depth must give the point (0, 0, 0) whatever the ray is.
    m.depth[0] = 0;
    // 2000 units at 0.5 mm is 1000 mm along the ray, with confidence 51 / 255 = 0.2.
    m.depth[5 * 8 + 7] = 2000;
    m.confidence[5 * 8 + 7] = 51;
    ASSERT_EQ(m.run(), static_cast<uint32_t>(CPC_SUCCESS));
    const COOR3D32F centre = CPC_RayOf(CPC_RaysOf(m.b), 4, 3, 8);
    EXPECT_EQ((std::vector<float>{centre.fX, centre.fY, centre.fZ}), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ((std::vector<float>(m.point(4, 3), m.point(4, 3) + 3)), (std::vector<float>{0, 0, 2000}));
    EXPECT_FLOAT_EQ(m.point(4, 3)[3], 1.0f);
    EXPECT_EQ((std::vector<float>(m.point(0, 0), m.point(0, 0) + 3)), (std::vector<float>{0, 0, 0}));
    // Pixel (7, 5): ray (3, 2, 528) / |.|, 1000 mm along it.
    const double norm = std::sqrt(9.0 + 4.0 + 528.0 * 528.0);
    EXPECT_NEAR(m.point(7, 5)[0], 1000.0 * 3 / norm, 1e-3);
    EXPECT_NEAR(m.point(7, 5)[1], 1000.0 * 2 / norm, 1e-3);
    EXPECT_NEAR(m.point(7, 5)[2], 1000.0 * 528 / norm, 1e-3);
    EXPECT_FLOAT_EQ(m.point(7, 5)[3], 0.2f);
}

TEST(CorrectionPointCloud, ZReplacesTheRadialDepthAndSaturates) {
    PointCloudModule m(8, 6);
    m.depth[3 * 8 + 4] = 65535;
    m.depth[5 * 8 + 7] = 2000;
    // Every entry starts at 1, so any entry the run fails to write shows up.
    std::vector<uint16_t> z(m.depth.size(), 1);
    ASSERT_EQ(m.run(z.data()), static_cast<uint32_t>(CPC_SUCCESS));
    // The largest depth keeps the saturated Z value of 65535.
    EXPECT_EQ(z[3 * 8 + 4], 65535);
    // Z in depth units is the point's Z in mm divided by the unit. Here 2000 * 528 / sqrt(278797)
    // is about 1999.95, which is cut to 1999 and so falls below the radial 2000.
    EXPECT_EQ(z[5 * 8 + 7], static_cast<uint16_t>(m.point(7, 5)[2] / 0.5f));
    EXPECT_LT(z[5 * 8 + 7], 2000);
    // Values above the 16-bit range saturate, and fractions are cut rather than rounded (1234.9
    // gives 1234).
    EXPECT_EQ(CPC_ZDepthOf(70000.0f, 1.0f), 65535);
    EXPECT_EQ(CPC_ZDepthOf(1234.9f, 1.0f), 1234);
}

TEST(CorrectionPointCloud, RayTableIsRebuiltOnlyWhenItsInputsChange) {
    PointCloudModule m(8, 6);
    m.run();
    // uiMapBuildCnt counts ray table builds, and the first run always builds one.
    EXPECT_EQ(m.b.pstGlbVars->uiMapBuildCnt, 1u);
    m.in.fZoomCoef = 1.0f + 5e-7f;
    m.run();
    EXPECT_EQ(m.b.pstGlbVars->uiMapBuildCnt, 1u) << "a zoom change below 1e-6 keeps the table";
    m.in.fZoomCoef = 1.01f;
    m.run();
    EXPECT_EQ(m.b.pstGlbVars->uiMapBuildCnt, 2u);
    // A changed work status forces a rebuild even when every lens parameter is unchanged.
    m.in.bThisWorkStatusChanged = 1;
    m.run();
    EXPECT_EQ(m.b.pstGlbVars->uiMapBuildCnt, 3u);
    // The flag is cleared again so that the next rebuild can come only from the new centre.
    m.in.bThisWorkStatusChanged = 0;
    m.in.fCenterX = 3.0f;
    m.run();
    EXPECT_EQ(m.b.pstGlbVars->uiMapBuildCnt, 4u);
}

TEST(CorrectionPointCloud, ScratchSmallerThanTheOutputIsRefused) {
    PointCloudModule m(8, 6);
    // A width scratch of 7 floats is one short for width 8. The run must refuse and leave the
    // points at -1.
    m.b.pfRayScratchOfWidth[1].resize(7);
    EXPECT_EQ(m.run(), static_cast<uint32_t>(CPC_FAIL_NO_COORDINATE_MAP));
    EXPECT_EQ(m.points, std::vector<float>(m.points.size(), -1.0f));
    // 47 ray weights for 48 pixels. Because the short scratch is still in place, this error code
    // shows that the weight size is checked first.
    m.b.pfRayW.resize(47);
    EXPECT_EQ(m.run(), static_cast<uint32_t>(CPC_FAIL_INVALID_GLB_BUFFER));
}

TEST(CorrectionPointCloud, VectorEqualsScalarAndThreadsForBothFormats) {
    for (int iW : {8, 13, 30}) {
        for (POINTCLOUD_DATA_TYPE eType : {PC_TYPE_PC32F, PC_TYPE_DEPTH_POINT_CLOUD}) {
            PointCloudModule m(iW, 5, eType);
            // Seeding with the width makes each case repeatable. The depths span the whole 16-bit
            // range, zero and 65535 included.
            std::mt19937 rng(static_cast<uint32_t>(iW));
            for (size_t i = 0; i < m.depth.size(); ++i) {
                m.depth[i] = static_cast<uint16_t>(rng() % 65536);
                m.confidence[i] = static_cast<uint8_t>(rng() % 256);
            }
            // An off-centre, non-integer centre and an odd unit keep the rays and the scaling away
            // from round numbers.
            m.in.fCenterX = 3.3f;
            m.in.fUnitOfDepthMM = 0.1144f;
            ASSERT_EQ(m.run(), static_cast<uint32_t>(CPC_SUCCESS));
            // The ray table built by the run above is reused for each direct pass.
            const CPC_RAYS rays = CPC_RaysOf(m.b);
            const size_t floats = m.points.size();
            std::vector<float> scalar(floats), vector(floats), threaded(floats);
            std::vector<uint16_t> zScalar(m.depth.size()), zVector(m.depth.size()), zThreaded(m.depth.size());
            // The first configuration field gives the number of threads and the second turns the
            // vector loop on. The results must equal the scalar ones exactly.
            CPC_PointsPass(m.in, rays, reinterpret_cast<char*>(scalar.data()), zScalar.data(), IP_LOOP_CFG{1, false});
            CPC_PointsPass(m.in, rays, reinterpret_cast<char*>(vector.data()), zVector.data(), IP_LOOP_CFG{1, true});
            CPC_PointsPass(m.in, rays, reinterpret_cast<char*>(threaded.data()), zThreaded.data(), IP_LOOP_CFG{3, true});
            EXPECT_EQ(vector, scalar) << "width " << iW << " type " << eType;
            EXPECT_EQ(threaded, scalar) << "width " << iW << " type " << eType;
            EXPECT_EQ(zVector, zScalar) << "width " << iW << " type " << eType;
            EXPECT_EQ(zThreaded, zScalar) << "width " << iW << " type " << eType;
            // Without a point-cloud image the pass computes Z alone, the same Z.
            for (const IP_LOOP_CFG& loop : {IP_LOOP_CFG{1, false}, IP_LOOP_CFG{3, true}}) {
                std::vector<uint16_t> zAlone(m.depth.size());
                // A null point buffer makes the pass write only Z.
                CPC_PointsPass(m.in, rays, nullptr, zAlone.data(), loop);
                EXPECT_EQ(zAlone, zScalar) << "width " << iW << " type " << eType << " vector " << loop.bVector;
            }
        }
    }
}

// Rays of a broken calibration (no number, infinite, negative, huge) and rays whose Z lands
// just below, on and above 65535 depth units: the vector loop's Z and points equal the
// scalar routine's bit for bit.
TEST(CorrectionPointCloud, VectorEqualsScalarForBrokenAndSaturatingRays) {
    const int iW = 13, iH = 2;
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Thirteen weights; the reversed copy appended below brings the count to 26, one per pixel of
    // the 13 x 2 image.
    std::vector<float> w = {kNaN, kInf, -kInf, -0.5f, -0.0f, 0.0f, 1e30f, 1.0f, 0.99999994f, 1.0000001f,
                            0.5f, 2.0f,  3e-39f};
    w.insert(w.end(), w.rbegin(), w.rend());
    // Column and row offsets hold one value per column and per row. Column 2 gets no number.
    std::vector<float> dx(iW, 0.25f), dy(iH, -0.5f);
    dx[2] = kNaN;
    std::vector<uint16_t> depth(static_cast<size_t>(iW) * iH);
    // Every third pixel has the largest depth and the others fall from 65533.
    for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(i % 3 == 0 ? 65535 : 65534 - i);
    CPC_INPARAS in{};
    in.pusDepth = depth.data();
    in.iWidth = iW;
    in.iHeight = iH;
    in.fUnitOfDepthMM = 1.0f;
    in.eOutPCDataType = PC_TYPE_PC32F;
    // No buffers or handle are set up. Only the ray table, the depth, the size, the unit and the
    // format feed CPC_PointsPass.
    const CPC_RAYS rays{w.data(), dx.data(), dy.data()};
    std::vector<float> scalar(3 * depth.size()), vector(3 * depth.size());
    std::vector<uint16_t> zScalar(depth.size()), zVector(depth.size()), zAlone(depth.size());
    CPC_PointsPass(in, rays, reinterpret_cast<char*>(scalar.data()), zScalar.data(), IP_LOOP_CFG{1, false});
    CPC_PointsPass(in, rays, reinterpret_cast<char*>(vector.data()), zVector.data(), IP_LOOP_CFG{1, true});
    CPC_PointsPass(in, rays, nullptr, zAlone.data(), IP_LOOP_CFG{1, true});
    EXPECT_EQ(zVector, zScalar);
    EXPECT_EQ(zAlone, zScalar);
    // Bytes are compared because rays with no number give points that never compare equal with ==.
    EXPECT_EQ(std::memcmp(vector.data(), scalar.data(), vector.size() * sizeof(float)), 0);
    // The cases the rays were chosen for: no number 0, above the range 65535, negative 0.
    EXPECT_EQ(zScalar[0], 0);
    EXPECT_EQ(zScalar[1], 65535);
    EXPECT_EQ(zScalar[2], 0);
    EXPECT_EQ(zScalar[3], 0);
}

// A 16 x 8 handle without calibration, every output requested.
struct RunHandle {
    // 16 x 8 gives 128 pixels. Depth 2000 at an output unit of 0.5 mm is 1000 mm.
    FixedParas f;
    std::unique_ptr<Handle> handle;
    std::vector<uint16_t> depth = std::vector<uint16_t>(128, 2000);
    std::vector<uint8_t> confidence = std::vector<uint8_t>(128, 200);
    std::vector<float> points = std::vector<float>(128 * 3, 0.0f);

    RunHandle() {
        handle = std::make_unique<Handle>(&f.p);
        handle->fix().fUnitOfOutDepth = 0.5f;
    }
    // Returns the call's bool and writes its success and abnormal codes through the two pointers.
    bool run(uint32_t* puiSucc, uint32_t* puiAbnormal, uint16_t* pusZ = nullptr) {
        return MAINC_RunCalculatePointCloud(handle->glb(), reinterpret_cast<char*>(points.data()), depth.data(),
                                            confidence.data(), pusZ, puiSucc, puiAbnormal, 0);
    }
};

TEST(CorrectionPointCloudRun, DefaultsWithoutCalibrationAndTheWindowCheck) {
    RunHandle r;
    ASSERT_EQ(r.handle->uiSucc, 0u);
    uint32_t uiSucc = 0, uiAbnormal = 0;
    EXPECT_TRUE(r.run(&uiSucc, &uiAbnormal));
    EXPECT_EQ(uiSucc, 0u);
    // Without calibration the run still succeeds on default lens values but reports an abnormal
    // code.
    EXPECT_EQ(uiAbnormal, static_cast<uint32_t>(CORR_ARITH_ABNORMAL_CALC_POINTCLOUD));
    // Centre (8, 4) of the 16 x 8 image: the ray along the axis.
    const float* centre = r.points.data() + (4 * 16 + 8) * 3;
    EXPECT_EQ((std::vector<float>(centre, centre + 3)), (std::vector<float>{0, 0, 1000}));

    // Each pass builds a fresh handle and moves only one window start, X or Y, to a value the
    // check rejects.
    for (int k = 0; k < 2; ++k) {
        RunHandle w;
        (k == 0 ? w.handle->fix().stWorkSensorStatus.usPixelRoiStartX : w.handle->fix().stWorkSensorStatus.usPixelRoiStartY) =
            k == 0 ? 640 : 480;
        // Reset so that the failure code seen below comes from this run.
        uiSucc = 0;
        EXPECT_FALSE(w.run(&uiSucc, &uiAbnormal));
        EXPECT_EQ(uiSucc, static_cast<uint32_t>(CORR_ARITH_FAIL_CALC_POINTCLOUD)) << k;
    }
}

TEST(CorrectionOutputDepth, Depth16CodingAndDepthInformation) {
    // DEPTH16 keeps millimetres in the low 13 bits, so 8191 is the cap, and a confidence code in
    // the top 3 bits.
    std::vector<uint16_t> depth = {10000, 20000, 3000, 3000, 3000};
    const std::vector<uint8_t> confidence = {255, 0, 100, 31, 224};
    MAINC_Depth_US16_To_DEPTH16(depth.data(), confidence.data(), 5, true, 0.5f);
    // 5000 mm, above 8191 mm, 1500 mm; codes 0 (full), 1 (none), 4, 1, 0.
    EXPECT_EQ(depth, (std::vector<uint16_t>{5000 | 0 << 13, 8191 | 1 << 13, 1500 | 4 << 13, 1500 | 1 << 13, 1500}));
    std::vector<uint16_t> noConfidence = {100};
    // Without confidence and at 1 mm per unit, the value passes through with no code bits.
    MAINC_Depth_US16_To_DEPTH16(noConfidence.data(), confidence.data(), 1, false, 1.0f);
    EXPECT_EQ(noConfidence[0], 100);

    RunHandle r;
    CORR_OIMG img{};
    img.eDataType = OIMG_DTYPE_DEPTH16;
    r.handle->fix().fModFreqsRealMHZ[0] = 100.0f;
    r.handle->fix().fModFreqsRealMHZ[1] = 55.0f;  // beyond the use case's one frequency
    MAINC_UpdateOutDepth(r.handle->glb(), img, r.depth.data(), false, r.confidence.data(), true);
    const CORR_OIMG_DEPTH_INFO& info = img.stInfo.stDepthInfo;
    EXPECT_EQ(info.eOutDepthValueType, DEPTH_VALUE_XYR);
    // After DEPTH16 coding the depth is in millimetres, so the unit reported is 1.
    EXPECT_EQ(info.fUnitOfDepth, 1.0f);
    EXPECT_EQ((std::vector<float>(info.fModFreqMHZ, info.fModFreqMHZ + 4)), (std::vector<float>{100, 0, 0, 0}));
    // The default focal lengths of 528 and the centre (8, 4) of the 16 x 8 image, then 1.
    EXPECT_EQ((std::vector<float>(info.fLensParas, info.fLensParas + 5)), (std::vector<float>{528, 528, 8, 4, 1}));
    EXPECT_EQ(r.depth[0], 1000 | 7 << 13);  // 2000 x 0.5 mm; confidence 200 lies in eighth 6: code 7
}

TEST(CorrectionOutputDepth, MillimetreCopy) {
    // For UINT16 each value is scaled by the unit and halves round up: 3 gives 2, 5 gives 3 and
    // 65535 gives 32768.
    std::vector<uint16_t> depth = {3, 1000, 65535, 5};
    CORR_OIMG img{};
    img.pcBuffer = reinterpret_cast<char*>(depth.data());
    img.usWidth = 2;
    img.usHeight = 2;
    img.eDataType = OIMG_DTYPE_UINT16;
    img.stInfo.stDepthInfo.fUnitOfDepth = 0.5f;
    std::vector<uint16_t> mm;
    ASSERT_TRUE(MAINC_GetOutDepthMMBuffer(img, mm));
    EXPECT_EQ(mm, (std::vector<uint16_t>{2, 500, 32768, 3}));
    img.eDataType = OIMG_DTYPE_DEPTH16;
    depth[1] = 1000 | 5 << 13;
    // For DEPTH16 only the low 13 bits are kept, and the unit is not applied: 65535 gives 8191 and
    // 3 stays 3.
    ASSERT_TRUE(MAINC_GetOutDepthMMBuffer(img, mm));
    EXPECT_EQ(mm, (std::vector<uint16_t>{3, 1000, 8191, 5}));
    img.eDataType = OIMG_DTYPE_FLOAT32;
    // Float images are refused with false.
    EXPECT_FALSE(MAINC_GetOutDepthMMBuffer(img, mm));
    EXPECT_EQ(mm, (std::vector<uint16_t>{3, 1000, 8191, 5})) << "a refused image leaves the copy alone";
}

}  // namespace
}  // namespace correction_test
