#include "simulated_vga_source.h"

#include <cmath>

namespace Korvane::Evk {

namespace {

// The camera streams frames only: the module's ground truth is left out.
Sim::VgaSensorConfig streamingOnly(Sim::VgaSensorConfig config) {
    config.groundTruth = false;
    return config;
}

}  // namespace

SimulatedVgaSource::SimulatedVgaSource(const VirtualDeviceConfig& config)
    : sensor_(streamingOnly(config.vga)) {
    format_.width = sensor_.layout().width;
    format_.height = static_cast<uint32_t>(sensor_.layout().linesPerFrame());
    format_.bitWidth = config.bitWidth;
    format_.bytesPerSample = 2;
    format_.imagesPerFrame = 1;
    format_.frameRate = config.frameRate;
}

std::optional<uint64_t> SimulatedVgaSource::frameDue(uint64_t index) const {
    return static_cast<uint64_t>(std::llround(static_cast<double>(index) * 1000.0 / format_.frameRate));
}

bool SimulatedVgaSource::load(uint64_t index, SourceFrame& frame) {
    // 12-bit samples in the configured bit width (12 to 16), little-endian.
    const size_t samples = sensor_.layout().samplesPerFrame();
    const unsigned shift = format_.bitWidth - 12;
    frame.samples.resize(samples * 2);
    uint8_t* out = frame.samples.data();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr bool kLittleEndian = true;
#else
    constexpr bool kLittleEndian = false;
#endif
    if (shift == 0 && kLittleEndian) {
        // Already the wire format: rendered in place (the C allocator's blocks are aligned
        // for any sample type).
        sensor_.render(index, reinterpret_cast<uint16_t*>(out));
    } else {
        converted_.resize(samples);
        sensor_.render(index, converted_.data());
        for (const uint16_t sample : converted_) {
            const uint16_t value = static_cast<uint16_t>(sample << shift);
            *out++ = static_cast<uint8_t>(value);
            *out++ = static_cast<uint8_t>(value >> 8);
        }
    }
    frame.dueMs.assign(1, *frameDue(index));
    frame.timestamps.assign(1, startClockMs_ + frame.dueMs[0]);
    return true;
}

}  // namespace Korvane::Evk
