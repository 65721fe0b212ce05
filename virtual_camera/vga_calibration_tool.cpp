// korvane_vga_calibration: writes the calibration of a simulated 640 x 480 module (a
// SIMULATED_VGA configuration): the blob as "cali.bin" and "Cali_ZEF4471_KORVANE_SIM.bin",
// and its EEPROM image "eeprom_zef4471.bin", into a directory.
//
//   korvane_vga_calibration <configuration file> <directory> [V3]
//
// The blob is V3.1 unless V3 is asked for (V3 has no mask or lens-shading record).
#include <cstdio>
#include <filesystem>
#include <string>

#include "vga_calibration.h"
#include "virtual_device_config.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "V3")) {
        std::fprintf(stderr, "usage: korvane_vga_calibration <configuration file> <directory> [V3]\n");
        return 2;
    }
    using namespace Korvane;
    Evk::VirtualDeviceConfig config;
    std::string error;
    if (Evk::readVirtualDeviceConfig(argv[1], config, error) != Evk::ConfigStatus::Ok) {
        std::fprintf(stderr, "korvane_vga_calibration: %s\n", error.c_str());
        return 1;
    }
    if (config.kind != Evk::DeviceKind::SimulatedVga) {
        std::fprintf(stderr, "korvane_vga_calibration: %s is not a SIMULATED_VGA configuration\n", argv[1]);
        return 1;
    }
    const Calibration::BlobVersion version = argc == 4 ? Calibration::BlobVersion::V3 : Calibration::BlobVersion::V3_1;
    const Calibration::CalibrationBlob blob = Calibration::writeCalibrationBlob(
        Calibration::describeVgaCalibration(config.vga, Sim::buildVgaErrorMaps(config.vga.errors), version));
    if (!blob.ok()) {
        std::fprintf(stderr, "korvane_vga_calibration: %s\n", blob.error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    error = Calibration::writeVgaCalibrationFiles(argv[2], blob.bytes, config.vga.mode);
    if (!error.empty()) {
        std::fprintf(stderr, "korvane_vga_calibration: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
