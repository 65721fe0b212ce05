// The simulated 640 x 480 module in its default dual-frequency mode with every systematic
// error injected and its calibration loaded, in front of a correction handle with the
// correction stage's default dynamic parameters (those the core derives from
// "ConfigAlgorithm.json" without user changes): the frame the camera processes by default,
// for the whole-run benchmark and the whole-run regression test.
#pragma once

#include <memory>
#include <vector>

#include "simulated_correction.h"
#include "vga_calibration.h"

namespace korvane_test {

// A scene with every kind of content the corrections meet: a far wall, a floor, a box with
// depth edges, a sphere close to the camera.
inline VgaSensorConfig defaultRunSensorConfig() {
    VgaSensorConfig config;
    config.scene.add(Plane{{0, 0, 1}, 3.0, 0.6});
    config.scene.add(Plane{{0, -1, 0.2}, 0.8, 0.5});  // a floor rising towards the wall
    config.scene.add(Box{{-0.4, -0.2, 1.2}, {0.1, 0.3, 1.6}, 0.4});
    config.scene.add(Sphere{{0.35, 0.1, 0.9}, 0.15, 0.45});
    config.errors.on = Korvane::Sim::VgaErrorSwitches::all();
    config.footprintSamples = 1;
    return config;
}

// The correction stage's dynamic parameters with the configuration files' defaults: bad
// pixels, lens, temperature, FPPN and wiggling on, the lens map filling and cutting, the
// anti-aliasing check on, 4000 mm preset distance, fusion threshold 0.30, the AE window
// in the middle of the image (AE itself off).
inline CORR_DYNPARA defaultStageDynamicParameters() {
    CORR_DYNPARA d{};
    d.ucEnableCorrBP = d.ucEnableCorrLen = d.ucEnableCorrT = d.ucEnableCorrFPPN = d.ucEnableCorrWig = 1;
    d.ucEnableLenFillInvalidPixels = d.ucEnableLenCutInalidPixels = 1;
    d.usAERoiXMin = 160;
    d.usAERoiYMin = 120;
    d.usAERoiXMax = 480;
    d.usAERoiYMax = 360;
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.ucEnableDeALI = 1;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.3f;
    d.ucEnableRegistration = 1;
    return d;
}

// The handle of the default run: the module's blob loaded, Z depth out, the point cloud
// computed into a caller's image when `bPointCloud`.
inline std::unique_ptr<SimulatedCorrection> makeDefaultCorrectionRun(bool bPointCloud = false) {
    const VgaSensorConfig config = defaultRunSensorConfig();
    const VgaSensor sensor(config);
    const Korvane::Calibration::CalibrationBlob blob = Korvane::Calibration::writeCalibrationBlob(
        Korvane::Calibration::describeVgaCalibration(config, sensor.errorMaps(), Korvane::Calibration::BlobVersion::V3_1));
    if (!blob.ok()) return nullptr;
    SimulatedOutputs outputs;
    outputs.eDepthValue = DEPTH_VALUE_XYZ;
    outputs.bPointCloud = bPointCloud;
    return std::make_unique<SimulatedCorrection>(config, defaultStageDynamicParameters(), blob.bytes, outputs);
}

}  // namespace korvane_test
