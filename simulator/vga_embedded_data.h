// The ZEF4471's embedded data: the 116-byte status block the sensor appends to every
// sub-image, encoded field by field, and the line that carries it.
//
// Byte offsets of the block (bit fields from bit 0 = least significant, multi-byte
// values little-endian unless said otherwise):
//    0  anaConfig u32: Pll_locked 8, Dll_locked 9, pll_prediv 13-14, pll_fbdiv 16-22
//    4  depth_map_cnt u16 (frame counter)   6 seq_cnt, 8 frame_cnt, 10 subframe_cnt u16
//   12  phase_cnt, 13 seq_sel, 14 seq_schedule u8; 15 seq_num u8[2]
//   17  PhaseCtrl1: seq_work_mode 0-3, frame_mode 4-6    18 SeqCtrl1
//   19  seq_int_duty u16 (integration time = duty * 40 / fmax us)
//   21  SeqCtrl2: seq_mod_freq 0-3, seq_mode_freq_sel 4-6
//   26  x_start u16, 28 x_size u8, 29 x_step u8, 30 y_start u16, 32 y_size u16, 34 y_step u8
//   35  MirrorConfig: v_mirror 0, h_mirror 1
//   36  TsensorData u16: tsensor_data 0-11, tsensor_en 12
//   40  MIXDRV_OUTMODE: out_mode 5-7 (pixel phase mode; 4 = off)
//   52  SPI_RX_BUFFER u8[64]: 32-33 illumination-driver temperature, 34-35 reference clock
//
// Values the simulator writes:
//  - PLL: fmax = refclk / (prediv + 1) * fbdiv * 2 with refclk = (((b34 << 7) & 0x7FF) |
//    (b35 >> 1)) / 10 MHz: 24 MHz crystal (code 240), prediv 0, fbdiv 20 -> 960 MHz.
//  - Frequency: seq_work_mode 0, seq_mode_freq_sel 3, seq_mod_freq n: f = fmax / 4 / n,
//    so 120 MHz is n = 2 and 20 MHz is n = 12.
//  - Sensor temperature code = round((T + 40) * 16), clamped to 0 ... 4095 (the library
//    reads T = code / 16 - 40, 0.0625 degC per code, -40 ... 215.9375 degC).
//  - Driver temperature (GUANGZI3021 thermometer): r = round((T + 29.815) / 0.1852),
//    clamped to 10 bits, written big-endian at SPI bytes 32-33 (T = 0.1852 r - 29.815).
//  - x_size is the window width / 4 (the library does not read it), y_size its height.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Korvane::Sim {

inline constexpr size_t kVgaEmbeddedBytes = 116;

struct VgaEmbeddedData {
    // PLL
    uint8_t pllPrediv = 0;
    uint8_t pllFbdiv = 20;
    uint16_t refClockCode = 240;  // reference clock in 0.1 MHz
    // Counters
    uint16_t depthMapCount = 0;
    uint16_t frameCount = 0;     // transfer within the depth frame
    uint16_t subframeCount = 0;  // sub-image within the transfer
    uint8_t phaseCount = 0;
    // Sequence
    uint8_t seqWorkMode = 0;
    uint8_t frameMode = 0;  // 0 phases, 1 gray, 2 background
    uint16_t integrationDuty = 0;
    uint8_t modFreq = 0;
    uint8_t modFreqSelect = 3;
    // Window
    uint16_t xStart = 0;
    uint8_t xSize = 0;
    uint8_t xStep = 1;
    uint16_t yStart = 0;
    uint16_t ySize = 0;
    uint8_t yStep = 1;
    uint8_t mirror = 0;
    // Temperatures and phase mode
    uint16_t sensorTemperatureCode = 0;
    uint8_t outMode = 4;
    uint16_t driverTemperatureCode = 0;
};

// round((T + 40) * 16), clamped to 0 ... 4095.
uint16_t vgaSensorTemperatureCode(double celsius);
double vgaSensorTemperatureFromCode(double code);
// The GUANGZI3021's 10-bit reading of T.
uint16_t vgaDriverTemperatureCode(double celsius);
double vgaDriverTemperatureFromCode(uint16_t code);
// seq_int_duty of an integration time at maximum frequency fmax: us * fmax / 40.
uint16_t vgaIntegrationDuty(uint32_t microseconds, double maxFrequencyMHz);

std::array<uint8_t, kVgaEmbeddedBytes> encodeVgaEmbeddedData(const VgaEmbeddedData& data);
// Writes the embedded-data line of `width` samples: byte k in the low byte of sample k.
void writeVgaEmbeddedLine(const VgaEmbeddedData& data, uint16_t* line, size_t width);

}  // namespace Korvane::Sim
