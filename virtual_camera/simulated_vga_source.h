// The simulated 640 x 480 module as an image source: one image per frame holding the
// whole raw frame (every sub-image with its embedded-data line, 640 x 4810 samples in
// the default dual-frequency mode), at the configured rate.
#pragma once

#include <vector>

#include "image_source.h"
#include "vga_sensor.h"
#include "virtual_device_config.h"

namespace Korvane::Evk {

class SimulatedVgaSource final : public ImageSource {
public:
    explicit SimulatedVgaSource(const VirtualDeviceConfig& config);

    const SourceFormat& format() const override { return format_; }
    void restart(uint64_t clockMs) override { startClockMs_ = clockMs; }
    std::optional<uint64_t> frameDue(uint64_t index) const override;
    bool load(uint64_t index, SourceFrame& frame) override;
    // A frame of the module takes milliseconds to render.
    bool producesAhead() const override { return true; }

private:
    SourceFormat format_;
    Sim::VgaSensor sensor_;
    uint64_t startClockMs_ = 0;
    std::vector<uint16_t> converted_;  // the rendered frame when the wire format differs
};

}  // namespace Korvane::Evk
