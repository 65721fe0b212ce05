/*
 * Turns the simulated VGA module's error model into a calibration description and packs a finished
 * blob into files. describeVgaCalibration chooses which records to fill from the model's switches,
 * the blob version and the sensor's frequency mode; the blob itself is serialised from that
 * description elsewhere. vgaEepromImage puts a fixed 80-byte header in front of a blob, and
 * writeVgaCalibrationFiles stores the blob under both file names plus that EEPROM image in one
 * directory.
 */
#include "vga_calibration.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/crc32.h"

namespace Korvane::Calibration {

namespace {

using Sim::VgaErrorMaps;

// Stores v low byte first at b[at] to b[at + 3]. b must already hold those four bytes, because
// operator[] neither grows nor checks the vector.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Replaces any existing file. The result is false when opening or the single write failed, taken
// from the stream's state after that write.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

CalibrationDescription describeVgaCalibration(const Sim::VgaSensorConfig& config, const VgaErrorMaps& maps,
                                              BlobVersion version) {
    const Sim::VgaErrorModel& m = maps.model;
    const Sim::VgaErrorSwitches& on = m.on;
    const bool v3 = version == BlobVersion::V3;
    // One frequency in single mode and two in dual mode. Every per-frequency loop below takes the
    // first one or two entries of kVgaFrequenciesMHz and of each per-frequency map.
    const int frequencies = config.mode == Sim::VgaFrequencyMode::Dual ? 2 : 1;

    CalibrationDescription d;
    d.version = version;
    d.sensorId = "ZEF4471 KORVANE SIM";
    for (int f = 0; f < frequencies; ++f) {
        d.freqsMHz.push_back(static_cast<uint16_t>(Sim::kVgaFrequenciesMHz[f]));
        d.expoTimesUs.push_back(static_cast<uint16_t>(config.integrationTimeUs));
    }
    d.errPrecisionMM = m.errPrecisionMm;
    d.maxFreqMHz = static_cast<float>(Sim::kVgaMaxFrequencyMHz);

    LensCalibration lens;
    const Sim::Intrinsics& in = config.intrinsics;
    const Sim::LensDistortion k = on.lensDistortion ? m.distortion : Sim::LensDistortion{};
    // The principal point is written 1-based: a 0-based cx of 319.5 becomes 320.5. The colour
    // registration below keeps 0-based values.
    const double params[9] = {in.fx, in.fy, in.cx + 1.0, in.cy + 1.0, k.k1, k.k2, k.p1, k.p2, k.k3};
    for (int i = 0; i < 9; ++i) lens.params[i] = static_cast<float>(params[i]);
    d.lens = lens;

    if (on.badPixels) {
        std::vector<BadPixelEntry> entries;
        for (const VgaErrorMaps::BadEntry& e : maps.badEntries) entries.push_back({e.a, e.b});
        d.badPixels = entries;
    }
    // Mask and lens-shading records are left out of V3 blobs even when their switch is on.
    if (on.mask && !v3) d.mask = MaskCalibration{1, maps.maskXMin, maps.maskXMax, {}};
    if (on.grayFixedPattern) d.grayFpn = GrayFpnCalibration{1, maps.grayColumns};
    if (on.lensShading && !v3) {
        d.luma = LumaCalibration{1, VgaErrorMaps::kShadingBlock, VgaErrorMaps::kShadingBlock, maps.shadingBlocks};
    }
    for (int f = 0; f < frequencies; ++f) {
        if (on.temperatureDrift) {
            TemperatureCalibration t;
            t.sensorType = 1;  // the ZEF4471's own thermometer
            t.driverType = 1;  // GUANGZI3021
            t.tSensorDeg = static_cast<float>(m.calibrationSensorC);
            t.tDriverDeg = static_cast<float>(m.calibrationDriverC);
            t.errPrecisionMM = m.errPrecisionMm;
            t.fitMode = 1;
            // Copies sizeof the map's row f in bytes, which is every temperature coefficient of
            // that frequency.
            std::memcpy(t.fitParas, maps.temperature[f], sizeof maps.temperature[f]);
            d.temperature.push_back(t);
        }
        if (on.offsets) {
            OffsetCalibration o;
            o.globalMM = maps.globalOffsetMm[f];
            // The block offsets of frequency f, kOffsetBlocks values in the map's order.
            o.blocksMM.assign(maps.blockOffsetMm[f], maps.blockOffsetMm[f] + VgaErrorMaps::kOffsetBlocks);
            d.offsets.push_back(o);
        }
        if (on.wiggling) {
            WigglingCalibration w;
            w.fileType = 2;
            w.errPrecisionMM = m.errPrecisionMm;
            w.fitMode = 2;
            w.fitParas.assign(maps.wiggling[f], maps.wiggling[f] + 8);
            d.wiggling.push_back(w);
        }
    }
    // An FPPN record is also written when only the offsets are on. It is then type 2, with one
    // entry per frequency, no surface copied in and no image. With FPPN on it is type 3, with each
    // frequency's surface and the residual image.
    if (on.fixedPatternPhaseNoise || on.offsets) {
        FppnCalibration p;
        p.fileType = on.fixedPatternPhaseNoise ? 3 : 2;
        p.errPrecisionMM = m.errPrecisionMm;
        for (int f = 0; f < frequencies; ++f) {
            FppnEntry e;
            e.fitMode = 2;
            if (on.fixedPatternPhaseNoise) std::memcpy(e.fitParas, maps.fppnSurface[f], sizeof maps.fppnSurface[f]);
            p.entries.push_back(e);
        }
        if (on.fixedPatternPhaseNoise) {
            p.zoom = 1;
            p.imageType = 0;  // int8
            p.image.assign(maps.fppnResidual.begin(), maps.fppnResidual.end());
        }
        d.fppn = p;
    }
    // Registration is described only when the configuration has a colour camera;
    // colourRegistration supplies its intrinsics, rotation and translation.
    if (config.colourCamera) {
        const Sim::ColourRegistration reg = Sim::colourRegistration(config.intrinsics, *config.colourCamera);
        RegistrationCalibration r;
        std::copy(reg.tofIntrinsic.begin(), reg.tofIntrinsic.end(), r.tofIntrinsic);
        std::copy(reg.rgbIntrinsic.begin(), reg.rgbIntrinsic.end(), r.rgbIntrinsic);
        std::copy(reg.rotation.begin(), reg.rotation.end(), r.rotation);
        std::copy(reg.translationMm.begin(), reg.translationMm.end(), r.translation);
        r.rgbCameraLeft = reg.rgbCameraLeft;
        d.registration = r;
    }
    return d;
}

std::vector<uint8_t> vgaEepromImage(const std::vector<uint8_t>& blob, Sim::VgaFrequencyMode mode) {
    // Header bytes that are not set below stay 0, including byte 15 after the 15-character name.
    std::vector<uint8_t> image(kEepromHeaderBytes, 0);
    std::memcpy(image.data(), "KORVANE VGA E2P", 15);
    std::memcpy(image.data() + 16, "ZEF4471", 7);
    putU32(image, 24, 0x00005EED);  // wafer
    putU32(image, 28, 1);           // lot
    putU32(image, 32, ZeSdk::Crc32(blob.data(), blob.size()));
    // Bytes 36 and 37 hold the data start of 80, low byte first, so the blob follows the header
    // directly.
    image[36] = static_cast<uint8_t>(kEepromHeaderBytes);
    image[37] = 0;
    putU32(image, 38, static_cast<uint32_t>(blob.size()));
    const bool dual = mode == Sim::VgaFrequencyMode::Dual;
    image[42] = dual ? 1 : 0;    // work mode
    image[43] = dual ? 11 : 2;   // sub-work mode: 4 phases + gray (+ 4 phases + background)
    image[44] = 0;               // no binning
    // Total length is header plus blob: a 1000-byte blob gives 1080 here and 1000 at offset 38.
    putU32(image, 45, static_cast<uint32_t>(kEepromHeaderBytes + blob.size()));
    image[49] = 64;              // page size
    image.insert(image.end(), blob.begin(), blob.end());
    return image;
}

std::string writeVgaCalibrationFiles(const std::string& directory, const std::vector<uint8_t>& blob,
                                     Sim::VgaFrequencyMode mode) {
    const std::filesystem::path dir(directory);
    // The same blob is written under both names. The first failure returns at once and leaves any
    // files already written in place.
    for (const char* name : {kCaliBinName, kCaliZefName}) {
        if (!writeFile(dir / name, blob)) return "cannot write " + (dir / name).string();
    }
    if (!writeFile(dir / kEepromImageName, vgaEepromImage(blob, mode))) {
        return "cannot write " + (dir / kEepromImageName).string();
    }
    return {};
}

}  // namespace Korvane::Calibration
