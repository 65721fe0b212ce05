// The simulated 640 x 480 module with lens distortion injected and its calibration
// loaded, full window and the stepped 320 x 240 window, unmirrored and mirrored:
// - every output pixel's map entry is where the 3-D point that pixel sees in the ideal
//   pinhole lands through the simulated lens (the simulator's own double-precision model);
// - the delivered depth is Z, and Z and the point cloud match the ground truth of a
//   tilted wall and a box (median and mean error against distance), which also proves
//   the 0-based principal point and its mirror image W - 1 - c (one pixel off would bias
//   x by 0.19 % of Z).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "correction_fixture.h"
#include "simulated_correction.h"
#include "vga_calibration.h"

namespace correction_test {
namespace {

namespace sim = Korvane::Sim;

struct Geometry {
    const char* name;
    sim::VgaWindow window;
    sim::VgaMirror mirror;
};

const Geometry kGeometries[] = {
    {"full window", sim::vgaFullWindow(), sim::VgaMirror::None},
    {"full window, mirrored left-right", sim::vgaFullWindow(), sim::VgaMirror::LeftRight},
    {"320 x 240 window, mirrored both ways", sim::vgaHalfWindow(), sim::VgaMirror::Both},
};

sim::VgaSensorConfig moduleConfig(const Geometry& geo) {
    sim::VgaSensorConfig c;
    c.window = geo.window;
    c.mirror = geo.mirror;
    c.noise = false;
    c.footprintSamples = 1;
    c.errors.on.lensDistortion = true;
    c.scene.add(sim::Plane{sim::normalized({0.2, -0.1, 1.0}), 1.5, 0.6});
    c.scene.add(sim::Box{{-0.25, -0.1, 0.9}, {0.05, 0.2, 1.1}, 0.5});
    return c;
}

CORR_DYNPARA lensOn(int iW, int iH) {
    CORR_DYNPARA d = korvane_test::stageDynamicParameters(false, iW, iH);
    d.ucEnableCorrLen = 1;
    d.ucEnableLenFillInvalidPixels = 1;
    d.ucEnableLenCutInalidPixels = 1;
    return d;
}

struct LensRun {
    sim::VgaSensorConfig config;
    std::unique_ptr<korvane_test::SimulatedCorrection> c;

    explicit LensRun(const Geometry& geo) : config(moduleConfig(geo)) {
        const sim::VgaSensor sensor(config);
        korvane_test::SimulatedOutputs outputs;
        outputs.eDepthValue = DEPTH_VALUE_XYZ;
        outputs.bPointCloud = true;
        c = std::make_unique<korvane_test::SimulatedCorrection>(
            config, lensOn(geo.window.width, geo.window.height),
            cal::writeCalibrationBlob(cal::describeVgaCalibration(config, sensor.errorMaps(), cal::BlobVersion::V3_1))
                .bytes,
            outputs);
    }
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

TEST(LensOnSimulatedModule, MapsPointWhereTheSimulatedLensImagesEachPixelsPoint) {
    for (const Geometry& geo : kGeometries) {
        LensRun r(geo);
        ASSERT_TRUE(r.c->ready()) << geo.name;
        const GLB_BUFFERS& g = r.c->glb();
        ASSERT_EQ(g.pGlbBuffer_LEN->pstGlbVars->bHasThisMapCreated, 1) << geo.name;
        const sim::Intrinsics in = sim::defaultVgaIntrinsics();
        const sim::LensDistortion& lens = r.config.errors.distortion;
        const sim::VgaWindow& w = geo.window;
        double sumSq = 0, largest = 0, largestShift = 0;
        size_t n = 0;
        // The map works in the corrected (unmirrored) orientation: output pixel (x, y) is
        // sensor pixel (start + x step, start + y step).
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                const double u = w.startX + x * w.stepX, v = w.startY + y * w.stepY;
                const sim::NormalisedPoint d = sim::distort(lens, {(u - in.cx) / in.fx, (v - in.cy) / in.fy});
                const double X = (d.x * in.fx + in.cx - w.startX) / w.stepX;
                const double Y = (d.y * in.fy + in.cy - w.startY) / w.stepY;
                if (X < 0 || Y < 0 || X > w.width - 1 || Y > w.height - 1) continue;
                const COOR2D32F m = g.pGlbBuffer_LEN->pstCoor2sUndistortMap[static_cast<size_t>(y) * w.width + x];
                const double e = std::hypot(m.fX - X, m.fY - Y);
                sumSq += e * e;
                largest = std::max(largest, e);
                largestShift = std::max(largestShift, std::hypot(X - x, Y - y));
                ++n;
            }
        }
        const double rms = std::sqrt(sumSq / n);
        std::printf("[ figures  ] %s: map against the simulated lens over %zu pixels: rms %.2e px, max %.2e px "
                    "(distortion moves pixels by up to %.1f px)\n",
                    geo.name, n, rms, largest, largestShift);
        EXPECT_GT(n, static_cast<size_t>(w.width) * w.height * 9 / 10) << geo.name;
        EXPECT_LT(rms, 0.1) << geo.name;
        EXPECT_LT(largest, 1e-3) << geo.name << ": the double-precision model, to 1e-3 px";
        EXPECT_GT(largestShift, 5.0) << geo.name;
    }
}

TEST(LensOnSimulatedModule, ZDepthAndPointCloudMatchTheGroundTruth) {
    for (const Geometry& geo : kGeometries) {
        LensRun r(geo);
        ASSERT_TRUE(r.c->ready()) << geo.name;
        ASSERT_EQ(r.c->run(0), 0u) << geo.name;
        EXPECT_EQ(r.c->abnormal() & (CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL | CORR_ARITH_ABNORMAL_CALC_POINTCLOUD), 0u);
        EXPECT_EQ(r.c->depthInfo().eOutDepthValueType, DEPTH_VALUE_XYZ) << geo.name;

        const sim::VgaGroundTruth& t = r.c->truth();
        const sim::Intrinsics in = sim::defaultVgaIntrinsics();
        const int W = t.width, H = t.height;
        const double xSign = geo.mirror == sim::VgaMirror::LeftRight || geo.mirror == sim::VgaMirror::Both ? -1 : 1;
        const double ySign = geo.mirror == sim::VgaMirror::UpDown || geo.mirror == sim::VgaMirror::Both ? -1 : 1;
        // Pixels at least two pixels away from any depth edge or sky.
        std::vector<uint8_t> nearEdge(t.mixed);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                for (int dy = -2; dy <= 2 && !nearEdge[i]; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int xx = std::clamp(x + dx, 0, W - 1), yy = std::clamp(y + dy, 0, H - 1);
                        const size_t j = static_cast<size_t>(yy) * W + xx;
                        if (t.mixed[j] || t.distanceMm[j] <= 0 ||
                            std::fabs(t.distanceMm[j] - t.distanceMm[i]) > 20.0f) {
                            nearEdge[i] = 1;
                            break;
                        }
                    }
                }
            }
        }
        std::vector<double> zErr, pointErr, xBias;
        for (size_t i = 0; i < t.zMm.size(); ++i) {
            if (nearEdge[i] || t.distanceMm[i] <= 0) continue;
            const double zTrue = t.zMm[i];
            // The point cloud follows the delivered image: its x grows to the image's right
            // and its y downwards, so a mirrored axis reverses the sensor's.
            const sim::SensorPosition& p = r.c->sensor().sensorPosition(i);
            const double xTrue = xSign * zTrue * (p.u - in.cx) / in.fx, yTrue = ySign * zTrue * (p.v - in.cy) / in.fy;
            const float* q = &r.c->pointCloud[3 * i];
            zErr.push_back(std::fabs(r.c->depthMM(i) - zTrue) / t.distanceMm[i]);
            pointErr.push_back(std::sqrt((q[0] - xTrue) * (q[0] - xTrue) + (q[1] - yTrue) * (q[1] - yTrue) +
                                         (q[2] - zTrue) * (q[2] - zTrue)) /
                               t.distanceMm[i]);
            xBias.push_back((q[0] - xTrue) / zTrue);
        }
        ASSERT_GT(zErr.size(), t.zMm.size() / 2) << geo.name;
        double bias = 0;
        for (double b : xBias) bias += b;
        bias /= xBias.size();
        std::printf("[ figures  ] %s: %zu pixels, Z error median %.4f %% of distance, point error median %.4f %%, "
                    "mean x bias %.4f %% of Z\n",
                    geo.name, zErr.size(), 100 * median(zErr), 100 * median(pointErr), 100 * bias);
        EXPECT_LT(median(zErr), 0.001) << geo.name;
        EXPECT_LT(median(pointErr), 0.001) << geo.name;
        // One pixel of principal point is 1 / 520 = 0.19 % of Z in x.
        EXPECT_LT(std::fabs(bias), 0.0005) << geo.name;
    }
}

}  // namespace
}  // namespace correction_test
