/*
 * Reads a camera configuration file into a VirtualDeviceConfig in two passes: korvane_parse_config
 * fills the shared camera record (type, size, bit width and REG entries), then korvane_scan_config
 * feeds each key of the "virtual device" section to SectionReader, which checks and stores it.
 * checkGeometry then tests size and bit width against the device kind. For SIMULATED_VGA,
 * finishVga derives the sensor window, frame rate, scene and pixel model from what the reader saw.
 * Only the first error message is kept, and the returned status separates an unknown KIND from any
 * other invalid input.
 */
#include "virtual_device_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "korvane_config_parser.h"

namespace Korvane::Evk {

namespace {

constexpr const char* kSection = "virtual device";
// Bounds for any FRAME_RATE key; a SIMULATED_VGA device is further held to the ceiling of its
// width and mode in finishVga.
constexpr double kMinFrameRate = 1.0;
constexpr double kMaxFrameRate = 100.0;

// Frees the parser's lists however the reader leaves.
struct ParsedRecord {
    CameraConfigRecord record{};
    // The destructor runs on every return from readVirtualDeviceConfig, including the early error
    // returns.
    ~ParsedRecord() { korvane_free_config(&record); }
};

// Strips only spaces and tabs, so " 1.5\t" gives "1.5"; an all-blank string gives an empty one,
// which parseNumbers rejects.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A comma list of decimal numbers; false when any token is not a number.
bool parseNumbers(const std::string& value, std::vector<double>& out) {
    // The output is cleared first, so on failure it may hold the numbers parsed before the bad
    // token.
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        // The token runs up to the next comma or the end, so "1,,2" and a trailing comma yield an
        // empty token and fail.
        const std::string token = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        double number = 0.0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
        // from_chars must consume the whole token ("1.5x" fails), and the infinities and NaN it
        // can parse are rejected by isfinite.
        if (token.empty() || ec != std::errc() || end != token.data() + token.size() || !std::isfinite(number)) {
            return false;
        }
        out.push_back(number);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Both ends are inclusive: 0 and 1 are accepted.
bool isReflectivity(double value) { return value >= 0.0 && value <= 1.0; }

// Scene keys are given in millimetres and stored in metres: (250, 0, 1000) becomes (0.25, 0, 1.0).
Sim::Vec3 millimetres(double x, double y, double z) { return {x / 1000.0, y / 1000.0, z / 1000.0}; }

// Reads the [virtual device] section through the configuration scanner.
class SectionReader {
public:
    SectionReader(VirtualDeviceConfig& config, std::filesystem::path folder)
        : config_(config), folder_(std::move(folder)) {}

    // Keys of other sections, and lines without a name or value, are passed over with 1; a key
    // that apply rejects returns 0, so the scan ends with a failure whose message is in error().
    static int handle(void* user, const char* section, const char* name, const char* value) {
        auto* self = static_cast<SectionReader*>(user);
        if (std::strcmp(section, kSection) != 0 || name == nullptr || value == nullptr) return 1;
        return self->apply(name, value) ? 1 : 0;
    }

    bool sawShape() const { return sawShape_; }
    bool sawFrameRate() const { return sawFrameRate_; }
    bool sawIntrinsics() const { return sawIntrinsics_; }
    // WINDOW as given: start x, start y, step x, step y.
    bool window(uint16_t (&out)[4]) const {
        std::copy(window_, window_ + 4, out);
        return sawWindow_;
    }
    bool unknownKind() const { return unknownKind_; }
    const std::string& error() const { return error_; }

private:
    // Keeps the first message only, and always returns false so that callers can write "return
    // fail(...)".
    bool fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return false;
    }

    // Exactly `count` numbers.
    bool numbers(const std::string& key, const std::string& value, size_t count, std::vector<double>& out) {
        if (!parseNumbers(value, out) || out.size() != count) {
            return fail(key + " needs " + std::to_string(count) + " numbers, got '" + value + "'");
        }
        return true;
    }

    // A negative value is always rejected; zero only when allowZero is false.
    bool positive(const std::string& key, const std::string& value, double& out, bool allowZero = false) {
        std::vector<double> n;
        if (!numbers(key, value, 1, n)) return false;
        if (n[0] < 0.0 || (!allowZero && n[0] == 0.0)) return fail(key + " must be positive, got '" + value + "'");
        out = n[0];
        return true;
    }

    // Keys handled here apply to every device kind; anything else falls through to applyVga, which
    // rejects a key it does not know either.
    bool apply(const std::string& key, const std::string& value) {
        std::vector<double> n;
        Sim::PixelModelParams& pixel = config_.pixel;
        if (key == "KIND") {
            if (value == "SIMULATED_HQVGA") {
                config_.kind = DeviceKind::SimulatedHqvga;
            } else if (value == "SIMULATED_VGA") {
                config_.kind = DeviceKind::SimulatedVga;
            } else if (value == "PLAYBACK") {
                config_.kind = DeviceKind::Playback;
            } else {
                // The flag is raised only when this will be the first error, so
                // ConfigStatus::UnknownKind always matches the message reported.
                if (error_.empty()) unknownKind_ = true;
                return fail("unknown device kind '" + value + "' (SIMULATED_HQVGA, SIMULATED_VGA or PLAYBACK)");
            }
            return true;
        }
        if (key == "FRAME_RATE") {
            if (!numbers(key, value, 1, n)) return false;
            if (n[0] < kMinFrameRate || n[0] > kMaxFrameRate) return fail("FRAME_RATE must be 1 to 100");
            config_.frameRate = n[0];
            sawFrameRate_ = true;
            return true;
        }
        if (key == "SEED") {
            uint64_t seed = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
                return fail("SEED must be an unsigned integer, got '" + value + "'");
            }
            config_.seed = seed;
            return true;
        }
        if (key == "INTRINSICS") {
            if (!numbers(key, value, 4, n)) return false;
            if (n[0] <= 0.0 || n[1] <= 0.0) return fail("INTRINSICS focal lengths must be positive");
            config_.intrinsics = Sim::Intrinsics{n[0], n[1], n[2], n[3]};
            sawIntrinsics_ = true;
            return true;
        }
        if (key == "PLANE") {
            if (!numbers(key, value, 5, n)) return false;
            // A zero normal cannot be normalised; for other normals only the direction is kept.
            if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return fail("PLANE normal must not be zero");
            if (!isReflectivity(n[4])) return fail("PLANE reflectivity must be 0 to 1");
            const Sim::Vec3 normal = Sim::normalized({n[0], n[1], n[2]});
            // The fourth number is the distance in millimetres: "0, 0, 2, 1800, 0.6" gives normal
            // (0, 0, 1), distance 1.8 m, reflectivity 0.6.
            addShape(Sim::Plane{normal, n[3] / 1000.0, n[4]});
            return true;
        }
        if (key == "BOX") {
            if (!numbers(key, value, 7, n)) return false;
            if (!isReflectivity(n[6])) return fail("BOX reflectivity must be 0 to 1");
            // Two corner points in millimetres followed by a reflectivity; the corners are not
            // checked against each other here.
            addShape(Sim::Box{millimetres(n[0], n[1], n[2]), millimetres(n[3], n[4], n[5]), n[6]});
            return true;
        }
        if (key == "SPHERE") {
            if (!numbers(key, value, 5, n)) return false;
            if (n[3] <= 0.0) return fail("SPHERE radius must be positive");
            if (!isReflectivity(n[4])) return fail("SPHERE reflectivity must be 0 to 1");
            addShape(Sim::Sphere{millimetres(n[0], n[1], n[2]), n[3] / 1000.0, n[4]});
            return true;
        }
        // Signal, ambient and read-noise electrons may be zero; full-well and electrons-per-code
        // values must be above zero.
        if (key == "SIGNAL_ELECTRONS") return positive(key, value, pixel.signalElectrons, true);
        if (key == "AMBIENT_ELECTRONS") return positive(key, value, pixel.ambientElectrons, true);
        if (key == "FULL_WELL_ELECTRONS") return positive(key, value, pixel.fullWellElectrons);
        if (key == "ELECTRONS_PER_CODE") return positive(key, value, pixel.electronsPerCode);
        if (key == "READ_NOISE_ELECTRONS") return positive(key, value, pixel.readNoiseElectrons, true);
        if (key == "DEMODULATION_CONTRAST") {
            if (!numbers(key, value, 1, n)) return false;
            if (!isReflectivity(n[0])) return fail("DEMODULATION_CONTRAST must be 0 to 1");
            pixel.demodulationContrast = n[0];
            return true;
        }
        if (key == "FILE") {
            if (value.empty()) return fail("FILE is empty");
            const std::filesystem::path file(value);
            // A relative FILE is joined to the folder of the configuration file, not to the
            // working directory.
            config_.recordingPath = (file.is_absolute() ? file : folder_ / file).string();
            return true;
        }
        if (key == "LOOP") {
            // Compared as the exact strings, so "true" or " 1" are rejected.
            if (value != "0" && value != "1") return fail("LOOP must be 0 or 1");
            config_.loop = value == "1";
            return true;
        }
        return applyVga(key, value);
    }

    // Keys of the simulated 640 x 480 module.
    bool applyVga(const std::string& key, const std::string& value) {
        std::vector<double> n;
        Sim::VgaSensorConfig& vga = config_.vga;
        Sim::VgaErrorModel& e = vga.errors;
        // Only the exact words DUAL and SINGLE are accepted; the mode later fixes the sub-image
        // count and frame-rate ceiling in finishVga.
        if (key == "MODE") {
            if (value == "DUAL") {
                vga.mode = Sim::VgaFrequencyMode::Dual;
            } else if (value == "SINGLE") {
                vga.mode = Sim::VgaFrequencyMode::Single;
            } else {
                return fail("MODE must be DUAL or SINGLE, got '" + value + "'");
            }
            return true;
        }
        if (key == "WINDOW") {
            if (!numbers(key, value, 4, n)) return false;
            // Each value must be whole and within 0 to 639; the step values are stored as given
            // here and clamped to 255 in finishVga.
            for (double v : n) {
                if (v < 0 || v > 639 || v != std::floor(v)) return fail("WINDOW values must be whole numbers 0 to 639");
            }
            for (int i = 0; i < 4; ++i) window_[i] = static_cast<uint16_t>(n[i]);
            sawWindow_ = true;
            return true;
        }
        // MIRROR is cast straight to Sim::VgaMirror, so the enum must have values for 0 to 3.
        if (key == "MIRROR") return whole(key, value, 0, 3, [&](int v) { vga.mirror = static_cast<Sim::VgaMirror>(v); });
        if (key == "NOISE") return whole(key, value, 0, 1, [&](int v) { vga.noise = v == 1; });
        if (key == "FOOTPRINT") return whole(key, value, 1, 8, [&](int v) { vga.footprintSamples = v; });
        if (key == "INTEGRATION_TIME") {
            return whole(key, value, 1, 2730, [&](int v) { vga.integrationTimeUs = static_cast<uint32_t>(v); });
        }
        // Both keys take the same three numbers, stored as a WarmUpCurve for the sensor or for the
        // driver.
        if (key == "SENSOR_WARMUP" || key == "DRIVER_WARMUP") {
            if (!numbers(key, value, 3, n)) return false;
            (key == "SENSOR_WARMUP" ? vga.sensorTemperature : vga.driverTemperature) = Sim::WarmUpCurve{n[0], n[1], n[2]};
            return true;
        }
        // Each ERRORS line replaces the switches set by an earlier one rather than adding to them.
        if (key == "ERRORS") return errorList(value, e.on);
        if (key == "ERROR_SEED") {
            uint64_t seed = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
                return fail("ERROR_SEED must be an unsigned integer, got '" + value + "'");
            }
            e.seed = seed;
            return true;
        }
        if (key == "FPPN_MM") {
            if (!numbers(key, value, 3, n)) return false;
            e.fppnBowlMm[0] = n[0];
            e.fppnBowlMm[1] = n[1];
            e.fppnPixelMm = n[2];
            return true;
        }
        if (key == "WIGGLING_MM") {
            if (!numbers(key, value, 2, n)) return false;
            e.wigglingMm[0] = n[0];
            e.wigglingMm[1] = n[1];
            return true;
        }
        if (key == "TEMPERATURE_DRIFT") {
            // The four numbers interleave: sensor first term, driver first term, sensor second
            // term, driver second term.
            if (!numbers(key, value, 4, n)) return false;
            e.sensorMmPerC[0] = n[0];
            e.driverMmPerC[0] = n[1];
            e.sensorMmPerC[1] = n[2];
            e.driverMmPerC[1] = n[3];
            return true;
        }
        if (key == "OFFSET_MM") {
            if (!numbers(key, value, 3, n)) return false;
            e.globalOffsetMm[0] = n[0];
            e.globalOffsetMm[1] = n[1];
            e.blockOffsetMm = n[2];
            return true;
        }
        if (key == "DISTORTION") {
            if (!numbers(key, value, 5, n)) return false;
            e.distortion = Sim::LensDistortion{n[0], n[1], n[2], n[3], n[4]};
            return true;
        }
        if (key == "MOVING_SPHERE") {
            if (!numbers(key, value, 8, n)) return false;
            if (n[3] <= 0.0) return fail("MOVING_SPHERE radius must be positive");
            if (!isReflectivity(n[4])) return fail("MOVING_SPHERE reflectivity must be 0 to 1");
            // Centre and radius in millimetres, reflectivity, then a second point in millimetres,
            // converted to metres like the centre.
            vga.movingSphere = Sim::VgaMovingSphere{Sim::Sphere{millimetres(n[0], n[1], n[2]), n[3] / 1000.0, n[4]},
                                                    millimetres(n[5], n[6], n[7])};
            return true;
        }
        if (key == "BAD_POINTS") return whole(key, value, 0, 100000, [&](int v) { e.badPoints = v; });
        // These three keys accept any finite number; no range is checked in this reader.
        if (key == "GRAY_PATTERN_CODES") return number(key, value, e.grayColumnCodes);
        if (key == "SHADING_CORNER_GAIN") return number(key, value, e.shadingCornerGain);
        if (key == "MASK_RADIUS") return number(key, value, e.maskRadiusPx);
        return fail("unknown key '" + key + "'");
    }

    bool number(const std::string& key, const std::string& value, double& out) {
        std::vector<double> n;
        if (!numbers(key, value, 1, n)) return false;
        out = n[0];
        return true;
    }

    template <typename Set>
    bool whole(const std::string& key, const std::string& value, int low, int high, Set set) {
        std::vector<double> n;
        if (!numbers(key, value, 1, n)) return false;
        if (n[0] != std::floor(n[0]) || n[0] < low || n[0] > high) {
            return fail(key + " must be a whole number " + std::to_string(low) + " to " + std::to_string(high) +
                        ", got '" + value + "'");
        }
        set(static_cast<int>(n[0]));
        return true;
    }

    bool errorList(const std::string& value, Sim::VgaErrorSwitches& on) {
        // Reset first so that each ERRORS line stands alone; NONE and ALL are recognised only as
        // the whole value, not as list members.
        on = Sim::VgaErrorSwitches{};
        if (value == "NONE") return true;
        if (value == "ALL") {
            on = Sim::VgaErrorSwitches::all();
            return true;
        }
        size_t start = 0;
        for (;;) {
            const size_t comma = value.find(',', start);
            const std::string name = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (name == "FPPN") {
                on.fixedPatternPhaseNoise = true;
            } else if (name == "WIGGLING") {
                on.wiggling = true;
            } else if (name == "TEMPERATURE") {
                on.temperatureDrift = true;
            } else if (name == "OFFSETS") {
                on.offsets = true;
            } else if (name == "LENS") {
                on.lensDistortion = true;
            } else if (name == "BAD_PIXELS") {
                on.badPixels = true;
            } else if (name == "GRAY_PATTERN") {
                on.grayFixedPattern = true;
            } else if (name == "SHADING") {
                on.lensShading = true;
            } else if (name == "MASK") {
                on.mask = true;
            } else {
                // An empty value or an empty list item trims to "" and ends here as an unknown
                // error.
                return fail("unknown error '" + name +
                            "' (NONE, ALL, or FPPN, WIGGLING, TEMPERATURE, OFFSETS, LENS, BAD_PIXELS, GRAY_PATTERN, "
                            "SHADING, MASK)");
            }
            if (comma == std::string::npos) return true;
            start = comma + 1;
        }
    }

    template <typename Shape>
    void addShape(const Shape& shape) {
        // The first shape in the file replaces the whole default scene; each later shape is added
        // to it.
        if (!sawShape_) config_.scene = Sim::Scene();
        sawShape_ = true;
        config_.scene.add(shape);
    }

    VirtualDeviceConfig& config_;
    std::filesystem::path folder_;
    bool sawShape_ = false;
    bool sawFrameRate_ = false;
    bool sawIntrinsics_ = false;
    bool sawWindow_ = false;
    uint16_t window_[4] = {};
    bool unknownKind_ = false;
    std::string error_;
};

// What the file said about the simulated 640 x 480 module beyond its own keys.
struct VgaDeviceConfigFields {
    bool sawFrameRate = false;
    bool sawIntrinsics = false;
    bool sawWindow = false;
    uint16_t window[4] = {};
};

// Checks that the device kind can deliver what the camera parameters describe.
std::string checkGeometry(const VirtualDeviceConfig& config) {
    // A zero size or bit width is rejected for every kind.
    if (config.width == 0 || config.height == 0) return "[camera parameter] needs SIZE = width, height";
    if (config.bitWidth == 0 || config.bitWidth > 16) return "[camera parameter] needs BIT_WIDTH of 1 to 16";
    if (config.kind == DeviceKind::SimulatedHqvga) {
        // SIMULATED_HQVGA has a fixed 240 x 180 image and needs at least 8 bits per sample.
        if (config.width != 240 || config.height != 180) return "SIMULATED_HQVGA images are 240 x 180 (SIZE = 240, 180)";
        if (config.bitWidth < 8) return "SIMULATED_HQVGA delivers 8 to 16 bit samples (BIT_WIDTH)";
    }
    if (config.kind == DeviceKind::Playback && config.recordingPath.empty()) return "PLAYBACK needs FILE";
    return {};
}

// The frame-rate ceiling of the 640 x 480 module for its size and mode.
double vgaFrameRateCeiling(uint32_t width, Sim::VgaFrequencyMode mode) {
    const bool dual = mode == Sim::VgaFrequencyMode::Dual;
    // finishVga accepts only widths 640 and 320, so the second branch is the 320-wide module.
    return width == 640 ? (dual ? 23.0 : 41.0) : (dual ? 36.0 : 61.0);
}

// Completes the simulated 640 x 480 module from the shared keys and checks it.
std::string finishVga(VgaDeviceConfigFields fields, VirtualDeviceConfig& config) {
    Sim::VgaSensorConfig& vga = config.vga;
    // A dual-frequency frame carries 10 sub-images and a single-frequency one 5.
    const int subImages = vga.mode == Sim::VgaFrequencyMode::Dual ? 10 : 5;
    if (config.bitWidth < 12) return "SIMULATED_VGA delivers 12 to 16 bit samples (BIT_WIDTH)";
    // Each sub-image is width * 3/4 lines plus one embedded-data line, so the frame height must be
    // (width * 3/4 + 1) times the sub-image count: 640 in DUAL gives 481 * 10 = 4810, and 320 in
    // SINGLE gives 241 * 5 = 1205.
    if ((config.width != 640 && config.width != 320) || config.height % subImages != 0 ||
        config.height / subImages - 1 != config.width * 3 / 4) {
        return "SIMULATED_VGA in " + std::string(subImages == 10 ? "DUAL" : "SINGLE") +
               " mode delivers frames of SIZE = 640, " + std::to_string(481 * subImages) + " or 320, " +
               std::to_string(241 * subImages) + " (width, (height + 1) x " + std::to_string(subImages) + " lines)";
    }
    vga.window.width = static_cast<uint16_t>(config.width);
    vga.window.height = static_cast<uint16_t>(config.width * 3 / 4);
    const Sim::VgaWindow standard = config.width == 640 ? Sim::vgaFullWindow() : Sim::vgaHalfWindow();
    // A WINDOW key replaces all four standard values; each step is clamped to 255 to fit its 8-bit
    // field.
    vga.window.startX = fields.sawWindow ? fields.window[0] : standard.startX;
    vga.window.startY = fields.sawWindow ? fields.window[1] : standard.startY;
    vga.window.stepX = static_cast<uint8_t>(fields.sawWindow ? std::min<uint16_t>(fields.window[2], 255) : standard.stepX);
    vga.window.stepY = static_cast<uint8_t>(fields.sawWindow ? std::min<uint16_t>(fields.window[3], 255) : standard.stepY);
    const double ceiling = vgaFrameRateCeiling(config.width, vga.mode);
    // Without FRAME_RATE the module runs at its ceiling; an explicit rate above it is rejected,
    // e.g. 30 for 640 wide in DUAL, whose ceiling is 23.
    if (!fields.sawFrameRate) config.frameRate = ceiling;
    if (config.frameRate > ceiling) {
        return "FRAME_RATE of the " + std::to_string(config.width) + " x " + std::to_string(vga.window.height) +
               " module in this mode must be at most " + std::to_string(static_cast<int>(ceiling));
    }
    vga.frameRate = config.frameRate;
    vga.scene = config.scene;
    vga.seed = config.seed;
    // The intrinsics are copied only when given, so the module otherwise keeps its own rather than
    // the HQVGA default that readVirtualDeviceConfig put into config.
    if (fields.sawIntrinsics) vga.intrinsics = config.intrinsics;
    // The module's pixel physics with the 12-bit ADC of the VGA sensor.
    const Sim::PixelModelParams adc = Sim::defaultVgaPixelModel();
    // The pixel physics come from the file, but the ADC limits always come from the VGA default
    // model.
    vga.pixel = config.pixel;
    vga.pixel.adcMin = adc.adcMin;
    vga.pixel.adcMax = adc.adcMax;
    // The sensor's own check has the last word; an empty string means the configuration is
    // accepted.
    return Sim::checkVgaSensorConfig(vga);
}

}  // namespace

// The principal point is the centre of a 240 x 180 image: (240 - 1) / 2 = 119.5 and (180 - 1) / 2
// = 89.5.
Sim::Intrinsics defaultHqvgaIntrinsics() { return Sim::Intrinsics{170.0, 170.0, 119.5, 89.5}; }

// A wall at 1.8 m, a floor 0.6 m below the camera, a sphere and a box in front. The
// sphere is grey (0.3): at 0.9 its near side drove most of its samples to the ADC's limit.
Sim::Scene defaultScene() {
    Sim::Scene scene;
    scene.add(Sim::Plane{{0.0, 0.0, 1.0}, 1.8, 0.6});
    scene.add(Sim::Plane{{0.0, 1.0, 0.0}, 0.6, 0.4});
    scene.add(Sim::Sphere{{-0.25, 0.0, 1.0}, 0.2, 0.3});
    scene.add(Sim::Box{{0.15, 0.1, 1.1}, {0.45, 0.5, 1.4}, 0.7});
    return scene;
}

// The device used without a configuration file: a 240 x 180, 12-bit simulated HQVGA camera viewing
// defaultScene.
VirtualDeviceConfig defaultVirtualDevice() {
    VirtualDeviceConfig config;
    config.kind = DeviceKind::SimulatedHqvga;
    config.type = "virtual HQVGA";
    config.width = 240;
    config.height = 180;
    config.bitWidth = 12;
    config.intrinsics = defaultHqvgaIntrinsics();
    config.scene = defaultScene();
    return config;
}

ConfigStatus readVirtualDeviceConfig(const std::string& path, VirtualDeviceConfig& config, std::string& error) {
    ParsedRecord parsed;
    // A negative result means the file could not be read; a positive one is the number of the line
    // the parser rejected.
    const int bad = korvane_parse_config(path.c_str(), &parsed.record);
    if (bad < 0) {
        error = "cannot read configuration file " + path;
        return ConfigStatus::Invalid;
    }
    if (bad > 0) {
        error = path + ":" + std::to_string(bad) + ": line not accepted";
        return ConfigStatus::Invalid;
    }

    // Starting from a fresh config means nothing from an earlier read survives; the HQVGA
    // intrinsics and default scene are the baseline for every kind.
    config = VirtualDeviceConfig();
    config.intrinsics = defaultHqvgaIntrinsics();
    config.scene = defaultScene();
    config.type = parsed.record.type;
    config.width = parsed.record.width;
    config.height = parsed.record.height;
    config.bitWidth = parsed.record.bit_width;
    for (uint32_t i = 0; i < parsed.record.register_count; ++i) {
        const RegisterEntry& entry = parsed.record.registers[i];
        // Only REG entries of the register section become registers; other entries are skipped.
        if (entry.kind != KORVANE_SECTION_REGISTER + KORVANE_KEY_REG) continue;
        if (entry.count != 2) {
            // The entry number in the message counts from 1 over all entries of the record,
            // skipped ones included.
            error = path + ": REG entry " + std::to_string(i + 1) + " needs address, value";
            return ConfigStatus::Invalid;
        }
        config.registers.emplace_back(static_cast<uint32_t>(entry.values[0]), static_cast<uint32_t>(entry.values[1]));
    }

    // Passed to the reader so that a relative FILE resolves beside the configuration file.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    SectionReader reader(config, folder);
    const int line = korvane_scan_config(path.c_str(), &SectionReader::handle, &reader);
    if (line != 0) {
        // A positive result is the line where a key was rejected, reported with the reader's
        // message; any other non-zero result means the file could not be scanned.
        error = path + (line > 0 ? ":" + std::to_string(line) + ": " + reader.error() : ": cannot read");
        return reader.unknownKind() ? ConfigStatus::UnknownKind : ConfigStatus::Invalid;
    }
    std::string geometry = checkGeometry(config);
    // finishVga runs only when the shared checks passed, so it can rely on a non-zero size and a
    // bit width of at most 16.
    if (geometry.empty() && config.kind == DeviceKind::SimulatedVga) {
        VgaDeviceConfigFields fields;
        fields.sawFrameRate = reader.sawFrameRate();
        fields.sawIntrinsics = reader.sawIntrinsics();
        fields.sawWindow = reader.window(fields.window);
        geometry = finishVga(fields, config);
    }
    if (!geometry.empty()) {
        error = path + ": " + geometry;
        return ConfigStatus::Invalid;
    }
    return ConfigStatus::Ok;
}

}  // namespace Korvane::Evk
