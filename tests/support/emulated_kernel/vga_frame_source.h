// Captures from the simulated 640 x 480 module: the module sends each raw frame as one
// image (every sub-image with its embedded-data line, 640 x 4810 samples in dual-frequency
// mode), so capture n is simulated frame n whole.
#pragma once

#include <cstdint>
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

}  // namespace Korvane::emulation
