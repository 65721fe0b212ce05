// Captures from the simulated 640 x 480 module: the module sends each raw frame as one
// image (every sub-image with its embedded-data line, 640 x 4810 samples in dual-frequency
// mode), so capture n is simulated frame n whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "frame_source.h"
#include "vga_sensor.h"

namespace Korvane::emulation {

class VgaFrameSource final : public FrameSource {
public:
    explicit VgaFrameSource(const Sim::VgaSensor& sensor) : sensor_(sensor) {}

    // A capture of another size than the module's frames is all zero (no such sensor).
    void render(uint64_t sequence, uint32_t width, uint32_t height, std::vector<uint16_t>& samples) override;

private:
    const Sim::VgaSensor& sensor_;
};

// The module in whichever of its four frame layouts the capture asks for: 640 x 480 or
// 320 x 240 output, dual or single frequency (640 x 4810, 640 x 2405, 320 x 2410,
// 320 x 1205 samples), each rendered by a module of the same scene, built on first use.
// Another size is all zero.
class VgaModuleFrameSource final : public FrameSource {
public:
    explicit VgaModuleFrameSource(Sim::VgaSensorConfig config) : config_(std::move(config)) {}

    void render(uint64_t sequence, uint32_t width, uint32_t height, std::vector<uint16_t>& samples) override;
    // The module rendering captures of this size; null for a size the module has none of.
    const Sim::VgaSensor* module(uint32_t width, uint32_t height);

private:
    Sim::VgaSensorConfig config_;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Sim::VgaSensor>> modules_;
};

}  // namespace Korvane::emulation
