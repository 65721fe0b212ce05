// Registration on the simulated module: a colour camera beside the ToF camera (its own
// intrinsics and pose, textured scene, NV12 image) and the calibration the simulator writes
// for it. Through zetcorrRunCorrection, every depth pixel whose point the colour camera
// sees must get the colour of that point (the library's own conversion of the colour image
// within one colour pixel of where the point projects), and background pixels hidden from
// the colour camera behind nearer boxes must be black; in every mirror mode, with the
// colour camera on either side, and with axial or radial depth.
#include <cmath>
#include <iostream>
#include <optional>
#include <utility>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_calibration.h"
#include "vga_run.h"
#include "vga_sensor.h"

namespace correction_test {
namespace {

namespace sim = Korvane::Sim;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kN = kW * kH;

// A textured wall at 2 m with two boxes whose front faces are parallel to it, and a ball.
sim::Scene scene() {
    sim::Scene s;
    s.add(sim::Plane{{0, 0, 1}, 2.0, 0.6});
    s.add(sim::Box{{-0.3, -0.15, 1.1}, {0.0, 0.2, 1.4}, 0.45});
    s.add(sim::Box{{0.18, -0.3, 0.75}, {0.4, -0.05, 0.9}, 0.5});
    s.add(sim::Sphere{{-0.15, -0.25, 1.3}, 0.1, 0.4});
    return s;
}

sim::VgaSensorConfig sensorConfig(sim::VgaMirror mirror, double colourX, bool noise) {
    sim::VgaSensorConfig c;
    c.noise = noise;
    c.mode = sim::VgaFrequencyMode::Dual;
    c.mirror = mirror;
    c.scene = scene();
    c.footprintSamples = 1;
    sim::ColourCameraConfig colour;
    colour.centre = {colourX, 0.0015, -0.002};
    colour.rotation = sim::colourRotation(0.01, -0.015, 0.004);
    c.colourCamera = colour;
    return c;
}

// The correction handle of the simulated module (dual frequency, one embedded line per
// sub-frame, full window), its calibration with the registration record, registration on.
struct RegisteredModule {
    sim::VgaSensor sensor;
    std::vector<uint16_t> raw;
    std::vector<uint8_t> nv12;
    std::vector<uint8_t> colourRgb;  // the colour image as the library converts it
    FixedParas fixed{CORR_USECASE_ID_DF_GRAY_BG, 4, kW, kH};
    std::unique_ptr<Handle> handle;
    OutImages out{kN};
    std::vector<uint8_t> registered = std::vector<uint8_t>(static_cast<size_t>(kN) * 3);
    CORR_OIMG regDesc{};
    uint32_t succ = 0, abnormal = 0;

    RegisteredModule(const sim::VgaSensorConfig& config, DEPTH_VALUE_TYPE eDepthValue)
        : sensor(config), raw(sensor.layout().samplesPerFrame()) {
        sensor.render(0, raw.data());
        nv12 = sim::rgbToNv12(sim::renderColourRgb(config.scene, *config.colourCamera, config.mirror), sim::kColourWidth,
                              sim::kColourHeight);
        colourRgb.resize(static_cast<size_t>(REG_RGB_PIXELS) * 3);
        REG_ConvertNV12ToRGB(nv12.data(), colourRgb.data(), REG_RGB_WIDTH, REG_RGB_HEIGHT, IP_LOOP_CFG{1, false});

        fixed.frm.fModFreqMHZ[0] = 120.0f;
        fixed.frm.fModFreqMHZ[1] = 20.0f;
        fixed.frm.fModFreqMHZ[2] = fixed.frm.fModFreqMHZ[3] = 0.0f;
        fixed.frm.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(config.mirror);
        fixed.p.uiEbdBytes = kW * 2;
        fixed.p.eOutDepthValueType = eDepthValue;
        fixed.setBlob(cal::writeCalibrationBlob(
                          cal::describeVgaCalibration(config, sensor.errorMaps(), cal::BlobVersion::V3_1))
                          .bytes);
        handle = std::make_unique<Handle>(&fixed.p);
        regDesc.eBufferType = OIMG_BUFFER_USER;
        regDesc.pcBuffer = reinterpret_cast<char*>(registered.data());
        out.out.pstOutRegRgb = &regDesc;
        setRegistration(1);
    }

    void setRegistration(uint8_t on) {
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableRegistration = on;
        zetcorrSetDynamicConfig(handle->h, &dyn, &succ, &abnormal, 0);
    }

    void run() {
        CORR_INDATAS in{};
        in.ucIsInDatasUsed = 1;
        in.pcInDepthMapBuffer = reinterpret_cast<char*>(raw.data());
        in.ucInImagesNum = 10;
        in.pucInYuvImg = nv12.data();
        std::fill(registered.begin(), registered.end(), 0xCD);
        zetcorrRunCorrection(handle->h, &in, &out.out, &succ, &abnormal, 0);
    }

    const uint8_t* outAt(size_t i) const { return registered.data() + 3 * i; }
    const uint8_t* colourAt(int u, int v) const { return colourRgb.data() + 3 * (static_cast<size_t>(v) * kW + u); }
    bool isBlack(size_t i) const { return outAt(i)[0] == 0 && outAt(i)[1] == 0 && outAt(i)[2] == 0; }
};

struct SimCase {
    const char* name;
    sim::VgaMirror mirror;
    double colourX;  // metres: right (> 0) or left of the ToF camera
    DEPTH_VALUE_TYPE depthValue;
    bool noise;
};

class RegistrationSimulated : public testing::TestWithParam<SimCase> {};

TEST_P(RegistrationSimulated, DepthPixelsGetTheColourOfTheirPoint) {
    const SimCase& c = GetParam();
    const sim::VgaSensorConfig config = sensorConfig(c.mirror, c.colourX, c.noise);
    RegisteredModule m(config, c.depthValue);
    ASSERT_NE(m.handle->h, nullptr);
    ASSERT_EQ(m.handle->uiSucc, 0u);
    m.run();
    ASSERT_EQ(m.succ, 0u);
    ASSERT_EQ(m.out.out.ucRegRgbSuccFlag, 1);

    const bool lr = c.mirror == sim::VgaMirror::LeftRight || c.mirror == sim::VgaMirror::Both;
    const bool ud = c.mirror == sim::VgaMirror::UpDown || c.mirror == sim::VgaMirror::Both;
    const sim::ColourCameraConfig& cam = *config.colourCamera;
    const sim::Intrinsics& k = config.intrinsics;
    const sim::VgaGroundTruth& truth = m.sensor.groundTruth();
    // The point the colour camera's ray through colour pixel (u, v) of the delivered image
    // hits, and the cosine of its incidence.
    const auto colourRayHit = [&](int u, int v) {
        const int us = lr ? kW - 1 - u : u, vs = ud ? kH - 1 - v : v;
        const sim::Intrinsics& ci = cam.intrinsics;
        const sim::Vec3 dc{(us - ci.cx) / ci.fx, (vs - ci.cy) / ci.fy, 1.0};
        const auto& r = cam.rotation;
        const sim::Vec3 d = sim::normalized({r[0] * dc.x + r[1] * dc.y + r[2] * dc.z, r[3] * dc.x + r[4] * dc.y + r[5] * dc.z,
                                             r[6] * dc.x + r[7] * dc.y + r[8] * dc.z});
        const auto hit = config.scene.intersect(sim::Ray{cam.centre, d});
        return hit ? std::optional<std::pair<sim::Vec3, double>>{{cam.centre + hit->distance * d, hit->cosIncidence}}
                   : std::nullopt;
    };
    // Registration can hide a background pixel only behind surface the ToF camera sees.
    const auto tofSees = [&](sim::Vec3 q) {
        const auto hit = config.scene.intersect(sim::Ray{{}, sim::normalized(q)});
        return hit && hit->distance >= sim::length(q) - 1e-4;
    };

    int visible = 0, matched = 0, occluded = 0, occludedBlack = 0, deeplyOccluded = 0, deeplyOccludedBlack = 0;
    for (size_t i = 0; i < static_cast<size_t>(kN); ++i) {
        if (truth.distanceMm[i] <= 0 || truth.mixed[i] == 1 || m.out.depth[i] == 0) continue;
        const sim::SensorPosition& s = m.sensor.sensorPosition(i);
        const double z = truth.zMm[i] / 1000.0;
        const sim::Vec3 p{z * (s.u - k.cx) / k.fx, z * (s.v - k.cy) / k.fy, z};
        const auto uv = sim::projectToColour(cam, p);
        if (!uv) continue;
        const double um = lr ? kW - 1 - (*uv)[0] : (*uv)[0];
        const double vm = ud ? kH - 1 - (*uv)[1] : (*uv)[1];
        const int u0 = static_cast<int>(std::lround(um)), v0 = static_cast<int>(std::lround(vm));
        if (u0 < 1 || u0 > kW - 2 || v0 < 1 || v0 > kH - 2) continue;
        if (sim::colourCameraSees(config.scene, cam, p)) {
            ++visible;
            bool found = false;
            for (int dv = -1; dv <= 1 && !found; ++dv) {
                for (int du = -1; du <= 1 && !found; ++du) {
                    found = std::equal(m.outAt(i), m.outAt(i) + 3, m.colourAt(u0 + du, v0 + dv));
                }
            }
            matched += found ? 1 : 0;
            continue;
        }
        ++occluded;
        occludedBlack += m.isBlack(i) ? 1 : 0;
        // Hidden for the whole neighbourhood by surface more than the 200 mm gap nearer that
        // the ToF camera sees and that faces the colour camera: no rounding at the occluder's
        // outline can let the background through, and the occluder's own depth pixels land
        // on every colour pixel it covers. (Surface seen at a grazing angle is mapped pixel
        // by pixel with gaps: background seen through such a gap keeps its colour.)
        const double distance = sim::length(p - cam.centre);
        bool deep = true;
        for (int dv = -1; dv <= 1 && deep; ++dv) {
            for (int du = -1; du <= 1 && deep; ++du) {
                const auto q = colourRayHit(u0 + du, v0 + dv);
                deep = q && sim::length(q->first - cam.centre) < distance - 0.25 && tofSees(q->first) &&
                       q->second > 0.5;
            }
        }
        if (deep) {
            ++deeplyOccluded;
            deeplyOccludedBlack += m.isBlack(i) ? 1 : 0;
        }
    }
    std::cout << "[ figures  ] " << c.name << ": " << matched << " of " << visible << " visible pixels ("
              << 100.0 * matched / visible << " %) have their point's colour; " << occludedBlack << " of " << occluded
              << " occluded pixels black, " << deeplyOccludedBlack << " of " << deeplyOccluded
              << " away from the occluders' outlines\n";
    EXPECT_GT(visible, kN / 2);
    EXPECT_GE(matched, 0.99 * visible);
    EXPECT_GT(deeplyOccluded, 500) << "the scene must hide background from the colour camera";
    // Depth noise moves an occluder's pixels by a tenth of a colour pixel (5 mm at 0.9 m
    // with a 30 mm baseline), which opens one-pixel gaps in its forward-mapped outline
    // now and then: background seen through them keeps its colour. Without noise the
    // occluders' pixels, 0.97 colour pixels apart, leave none.
    EXPECT_GE(deeplyOccludedBlack, (c.noise ? 0.97 : 0.995) * deeplyOccluded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationSimulated,
    testing::Values(SimCase{"colourRight", sim::VgaMirror::None, 0.025, DEPTH_VALUE_XYZ, true},
                    SimCase{"colourLeftRadialDepth", sim::VgaMirror::None, -0.03, DEPTH_VALUE_XYR, true},
                    SimCase{"colourLeftNoiseless", sim::VgaMirror::None, -0.03, DEPTH_VALUE_XYZ, false},
                    SimCase{"mirrorLeftRight", sim::VgaMirror::LeftRight, 0.025, DEPTH_VALUE_XYZ, true},
                    SimCase{"mirrorBothNoiseless", sim::VgaMirror::Both, -0.03, DEPTH_VALUE_XYR, false}),
    [](const testing::TestParamInfo<SimCase>& i) { return std::string(i.param.name); });

// Switched off, or without a depth image (the depth mode failed), the frame still gets the
// colour image resampled to the depth geometry, and the success flag stays 0.
TEST(RegistrationSimulatedFallback, SwitchedOffOrWithoutDepthTheColourImageIsResampled) {
    RegisteredModule m(sensorConfig(sim::VgaMirror::None, 0.025, true), DEPTH_VALUE_XYZ);
    ASSERT_NE(m.handle->h, nullptr);
    const auto expectResampled = [&](const char* what) {
        EXPECT_EQ(m.out.out.ucRegRgbSuccFlag, 0) << what;
        for (int i : {0, 12345, 200000, kN - 1}) {
            EXPECT_TRUE(std::equal(m.outAt(i), m.outAt(i) + 3, m.colourAt(i % kW, i / kW))) << what << ", pixel " << i;
        }
    };
    const uint32_t bytesOn = m.handle->glb().uiDynBufferBytes;
    m.setRegistration(0);
    EXPECT_LT(m.handle->glb().uiDynBufferBytes, bytesOn) << "switching off frees the registration buffers";
    m.run();
    EXPECT_EQ(m.succ, 0u);
    expectResampled("switched off");

    m.setRegistration(1);
    m.out.out.pstOutDepth = nullptr;
    m.run();
    EXPECT_NE(m.succ, 0u) << "a depth mode without depth image fails";
    expectResampled("without depth");
}

}  // namespace
}  // namespace correction_test
