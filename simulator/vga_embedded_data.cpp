/*
 * Encodes the sensor's status block field by field into a zero-filled byte array, then writes it
 * into a line of 16-bit samples. Alongside, it converts temperatures and integration time into the
 * codes stored in the block. Bytes that no field covers stay zero.
 */
#include "vga_embedded_data.h"

#include <algorithm>
#include <cmath>

namespace Korvane::Sim {

namespace {

constexpr size_t kSpi = 52;  // SPI_RX_BUFFER

// Little-endian: low byte at `at`, high byte after it.
void putU16(std::array<uint8_t, kVgaEmbeddedBytes>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint16_t vgaSensorTemperatureCode(double celsius) {
    // Example: 25 degC gives (25 + 40) * 16 = 1040, which reads back as 1040 / 16 - 40 = 25.
    return static_cast<uint16_t>(std::clamp(std::round((celsius + 40.0) * 16.0), 0.0, 4095.0));
}

double vgaSensorTemperatureFromCode(double code) { return code / 16.0 - 40.0; }

uint16_t vgaDriverTemperatureCode(double celsius) {
    // Example: 25 degC gives 54.815 / 0.1852 = 295.97, rounded to 296, which reads back as about
    // 25.004 degC.
    return static_cast<uint16_t>(std::clamp(std::round((celsius + 29.815) / 0.1852), 0.0, 1023.0));
}

// Only the 10 bits the encoder writes are read, so any higher bits do not change the result.
double vgaDriverTemperatureFromCode(uint16_t code) { return 0.1852 * (code & 0x3FF) - 29.815; }

uint16_t vgaIntegrationDuty(uint32_t microseconds, double maxFrequencyMHz) {
    // Example: 1000 us at 960 MHz gives 1000 * 960 / 40 = 24000. Longer times saturate at 65535.
    return static_cast<uint16_t>(std::clamp(std::round(microseconds * maxFrequencyMHz / 40.0), 0.0, 65535.0));
}

std::array<uint8_t, kVgaEmbeddedBytes> encodeVgaEmbeddedData(const VgaEmbeddedData& d) {
    std::array<uint8_t, kVgaEmbeddedBytes> b{};
    // Bits 8 and 9, the lock flags, are always set. The PLL dividers are masked to their field
    // widths.
    const uint32_t anaConfig = (1u << 8) | (1u << 9) | (static_cast<uint32_t>(d.pllPrediv & 0x3) << 13) |
                               (static_cast<uint32_t>(d.pllFbdiv & 0x7F) << 16);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(anaConfig >> (8 * i));
    putU16(b, 4, d.depthMapCount);
    putU16(b, 8, d.frameCount);
    putU16(b, 10, d.subframeCount);
    b[12] = d.phaseCount;
    b[17] = static_cast<uint8_t>((d.seqWorkMode & 0xF) | ((d.frameMode & 0x7) << 4));
    putU16(b, 19, d.integrationDuty);
    b[21] = static_cast<uint8_t>((d.modFreq & 0xF) | ((d.modFreqSelect & 0x7) << 4));
    putU16(b, 26, d.xStart);
    b[28] = d.xSize;
    b[29] = d.xStep;
    putU16(b, 30, d.yStart);
    putU16(b, 32, d.ySize);
    b[34] = d.yStep;
    b[35] = static_cast<uint8_t>(d.mirror & 0x3);
    // Bit 12 is the enable flag that goes with the 12-bit reading.
    putU16(b, 36, static_cast<uint16_t>((d.sensorTemperatureCode & 0xFFF) | (1u << 12)));
    b[40] = static_cast<uint8_t>((d.outMode & 0x7) << 5);
    // Driver temperature, big-endian; reference clock as (b34 << 7 | b35 >> 1).
    b[kSpi + 32] = static_cast<uint8_t>((d.driverTemperatureCode >> 8) & 0x3);
    b[kSpi + 33] = static_cast<uint8_t>(d.driverTemperatureCode);
    // Example: code 240 splits into 240 >> 7 = 1 in byte 34 and (240 & 0x7F) << 1 = 224 in byte
    // 35. The reader joins them back as (1 << 7) | (224 >> 1) = 240.
    b[kSpi + 34] = static_cast<uint8_t>((d.refClockCode >> 7) & 0xF);
    b[kSpi + 35] = static_cast<uint8_t>((d.refClockCode & 0x7F) << 1);
    return b;
}

void writeVgaEmbeddedLine(const VgaEmbeddedData& data, uint16_t* line, size_t width) {
    const auto bytes = encodeVgaEmbeddedData(data);
    // Clearing the line first leaves every sample past the block at zero. A width under 116 keeps
    // only the first `width` bytes of the block.
    std::fill(line, line + width, uint16_t{0});
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(width, bytes.size())), line);
}

}  // namespace Korvane::Sim
