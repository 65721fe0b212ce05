/*
 * Renders captures for the simulated 640 x 480 module. Both sources first zero a width x height
 * buffer and then let a Sim::VgaSensor overwrite it only when the size matches a sensor layout.
 */
#include "vga_frame_source.h"

namespace Korvane::emulation {

void VgaFrameSource::render(uint64_t sequence, uint32_t width, uint32_t height, std::vector<uint16_t>& samples) {
    const Sim::VgaFrameLayout& layout = sensor_.layout();
    samples.assign(static_cast<size_t>(width) * height, 0);
    // A mismatched size leaves the buffer all zero; for example, 240 x 180 asked of a 640 x 4810
    // layout.
    if (width != layout.width || height != layout.linesPerFrame()) return;
    sensor_.render(sequence, samples.data());
}

// Returns the cached sensor for a size, or builds one from a copy of config_ with the window and
// frequency mode the size implies. For example, 320 x 2410 means output height 240 and 2410 = 241
// * 10, so half window in Dual mode. A size that fits no layout returns null and is not cached.
const Sim::VgaSensor* VgaModuleFrameSource::module(uint32_t width, uint32_t height) {
    const auto key = std::make_pair(width, height);
    if (auto found = modules_.find(key); found != modules_.end()) return found->second.get();
    Sim::VgaSensorConfig config = config_;
    const uint32_t outputHeight = width == 640 ? 480 : 240;
    if (width == 640) {
        config.window = Sim::vgaFullWindow();
    } else if (width == 320) {
        config.window = Sim::vgaHalfWindow();
    } else {
        return nullptr;
    }
    if (height == (outputHeight + 1) * 10) {
        config.mode = Sim::VgaFrequencyMode::Dual;
    } else if (height == (outputHeight + 1) * 5) {
        config.mode = Sim::VgaFrequencyMode::Single;
    } else {
        return nullptr;
    }
    return modules_.emplace(key, std::make_unique<Sim::VgaSensor>(config)).first->second.get();
}

void VgaModuleFrameSource::render(uint64_t sequence, uint32_t width, uint32_t height, std::vector<uint16_t>& samples) {
    samples.assign(static_cast<size_t>(width) * height, 0);
    if (const Sim::VgaSensor* sensor = module(width, height)) sensor->render(sequence, samples.data());
}

}  // namespace Korvane::emulation
