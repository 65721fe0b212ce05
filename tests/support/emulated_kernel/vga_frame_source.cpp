#include "vga_frame_source.h"

namespace Korvane::emulation {

void VgaFrameSource::render(uint64_t sequence, uint32_t width, uint32_t height, std::vector<uint16_t>& samples) {
    const Sim::VgaFrameLayout& layout = sensor_.layout();
    samples.assign(static_cast<size_t>(width) * height, 0);
    if (width != layout.width || height != layout.linesPerFrame()) return;
    sensor_.render(sequence, samples.data());
}

}  // namespace Korvane::emulation
