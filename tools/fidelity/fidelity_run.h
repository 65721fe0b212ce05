// Runs rendered raw frames of a scene through the depth library's C interface (ZeSDK*) with
// the configuration files the VGA device model writes and the module's calibration blob,
// as a camera would, with one setting of the corrections and filters changed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fidelity_scenes.h"
#include "vga_sensor.h"

namespace Korvane::Fidelity {

// One configuration of the library: the default, or the default with corrections or the
// post-processing filters switched off.
struct PipelineSetting {
    std::string name;
    // Keys of the algorithm configuration's "CorrParams" section and their values.
    std::vector<std::pair<std::string, std::string>> corrParams;
    bool filters = true;  // temporal and spatial depth denoising, outlier removal
};

PipelineSetting defaultSetting();
PipelineSetting filtersOff();
// The default, then each correction the default runs switched off alone, then all of them.
std::vector<PipelineSetting> correctionAblation();

// A scene's sensor, its calibration blob and `frames` rendered raw frames (frame numbers
// 0, 1, ...), plus the two the library needs to hand the last of them out.
struct RenderedScene {
    explicit RenderedScene(const FidelityScene& scene, int frames);
    std::string name;
    Sim::VgaSensor sensor;
    std::vector<uint8_t> blob;
    std::vector<std::vector<uint16_t>> raw;
    int frames = 0;
};

struct DeliveredFrame {
    std::vector<float> depth;       // whole millimetres along the optical axis (z); 0 = none
    std::vector<float> amplitude;
    std::vector<float> confidence;  // 0 ... 255
};

// The delivered frames, in order, one per rendered frame; or an empty vector and `error`
// saying what failed.
std::vector<DeliveredFrame> runThroughCInterface(const RenderedScene& scene, const PipelineSetting& setting,
                                                 std::string& error);

}  // namespace Korvane::Fidelity
