// The calibration of the simulated 640 x 480 module: blobs whose records hold exactly the
// errors its error model injects, and the files the depth library finds them in.
//
// Records by switch (a switch that is off writes no record, its slot's valid flag is 0):
//   lens distortion  LEN   always written: it states the intrinsics (principal point
//                          1-based, i.e. the 0-based value + 1); distortion 0 when off
//   bad pixels       BP    points, rows and columns with their classes
//   mask             MASK  valid column range per row (V3.1 only)
//   gray pattern     FPN   per column, 2048 + dark level
//   temperature      T     per frequency: ZEF4471 sensor and GUANGZI3021 driver, order 1
//   offsets          OFS   per frequency: global and 16 block offsets
//   FPPN             FPPN  type 3: order-2 surface per frequency, int8 residual image; with
//                          only the offsets on, a type-2 record with a zero surface, since
//                          the library applies the offsets through the FPPN image
//   wiggling         WIG   per frequency: fitted curve, harmonic mode
//   lens shading     LUMA  40 x 40 blocks (V3.1 only)
//   registration     REG   with a colour camera: both intrinsics (0-based principal
//                          points) and its pose (colourRegistration)
// Frequencies: 120 MHz, and 20 MHz in dual-frequency mode; fmax 960 MHz (V3.1 header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tof_calibration_writer.h"
#include "vga_errors.h"
#include "vga_sensor.h"

namespace Korvane::Calibration {

// File names in the working directory: the file the extension module hands over, the
// file the library searches for, and the EEPROM image (the sensor configuration's
// eepromPath names it).
inline constexpr char kCaliBinName[] = "cali.bin";
inline constexpr char kCaliZefName[] = "Cali_ZEF4471_KORVANE_SIM.bin";
inline constexpr char kEepromImageName[] = "eeprom_zef4471.bin";
inline constexpr size_t kEepromHeaderBytes = 80;

CalibrationDescription describeVgaCalibration(const Sim::VgaSensorConfig& config, const Sim::VgaErrorMaps& maps,
                                              BlobVersion version);

// The EEPROM image: the 80-byte header (name, chip "ZEF4471", CRC-32 of the data, data
// start 80 and length, work mode, sub-work mode, binning, total and page size), then the
// blob.
std::vector<uint8_t> vgaEepromImage(const std::vector<uint8_t>& blob, Sim::VgaFrequencyMode mode);

// Writes the blob as kCaliBinName and kCaliZefName and its EEPROM image as
// kEepromImageName into `directory`. Returns an empty string, or what failed.
std::string writeVgaCalibrationFiles(const std::string& directory, const std::vector<uint8_t>& blob,
                                     Sim::VgaFrequencyMode mode);

}  // namespace Korvane::Calibration
