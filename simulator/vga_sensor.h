// The simulated 640 x 480 ToF module (ZEF4471 sensor): renders raw frames exactly as the
// sensor sends them (layout, sample coding and phase convention in vga_frame_layout.h,
// embedded data in vga_embedded_data.h), with per-pixel ground truth.
//
// Physics: the pixel model of pixel_model.h (shot and read noise, ambient light, tap
// saturation, 12-bit ADC clipping, amplitude falling with distance, reflectivity and
// incidence), footprint sampling for mixed pixels at depth edges (vga_optics.h), sensor
// and illumination-driver temperatures that follow a warm-up curve over the stream.
//
// Time: frame n starts n / frameRate seconds after the stream started; sub-image k of
// it is taken kSubImageIntervalS * k later. Noise is drawn from the seed, the frame
// number, the sub-image and the row alone, so a frame renders identically again, on any
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colour_camera.h"
#include "pinhole_camera.h"
#include "pixel_model.h"
#include "scene.h"
#include "vga_embedded_data.h"
#include "vga_errors.h"
#include "vga_frame_layout.h"
#include "vga_optics.h"

namespace Korvane::Sim {

// T(t) = end + (start - end) * exp(-t / timeConstant), degrees Celsius, t in seconds.
struct WarmUpCurve {
    double startC = 30.0;
    double endC = 55.0;
    double timeConstantS = 300.0;
    double at(double seconds) const;
};

// 0-based principal point; the calibration's lens record stores it + 1.
Intrinsics defaultVgaIntrinsics();
// 12-bit ADC (differential range -2048 ... 2047 codes around mid-scale).
PixelModelParams defaultVgaPixelModel();

// A sphere moving at constant velocity in front of the static scene: between the sub-
// images of a frame it moves, so its edges blur the way de-motion-blur corrects.
struct VgaMovingSphere {
    Sphere sphere;  // where it is when the stream starts
    Vec3 velocity;  // metres per second
};

struct VgaSensorConfig {
    VgaFrequencyMode mode = VgaFrequencyMode::Dual;
    VgaWindow window = vgaFullWindow();
    VgaMirror mirror = VgaMirror::None;
    Intrinsics intrinsics = defaultVgaIntrinsics();
    Scene scene;
    PixelModelParams pixel = defaultVgaPixelModel();
    uint64_t seed = 1;
    bool noise = true;
    int footprintSamples = 3;
    double frameRate = 23.0;             // frames per second, for the time line
    uint32_t integrationTimeUs = 1000;   // phases, gray and background; charges scale with it
    WarmUpCurve sensorTemperature{30.0, 55.0, 300.0};
    WarmUpCurve driverTemperature{30.0, 65.0, 200.0};
    VgaErrorModel errors;                // which systematic errors are injected, and how large
    std::optional<VgaMovingSphere> movingSphere;
    // A colour camera beside the ToF camera (its image from renderColourRgb); the
    // calibration then carries its registration record.
    std::optional<ColourCameraConfig> colourCamera;
    // Keeps the per-pixel ground truth (groundTruth()). A sensor that only streams frames,
    // as the virtual camera's, leaves it out: about 13 MB less at 640 x 480 dual
    // frequency, and no second optics pass when the lens distorts. The frames are the same.
    bool groundTruth = true;
};

// Empty when the configuration can be rendered, else the first reason why not.
std::string checkVgaSensorConfig(const VgaSensorConfig& config);

// Per output pixel, in the delivered image's orientation and the ideal (undistorted)
// pinhole geometry of the intrinsics: what a correct depth library returns once every
// injected error is calibrated out (the gray and background levels without shading and
// dark pattern; masked and bad pixels keep the scene's values). It describes the static
// scene: a moving sphere is not in it (see VgaSensor::sphereCoverage).
struct VgaGroundTruth {
    int width = 0;
    int height = 0;
    std::vector<float> distanceMm;  // radial distance from the camera centre; 0 = no surface
    std::vector<float> zMm;         // the same point's distance along the optical axis
    // Noise-free amplitude in ADC codes per frequency slot (what D31, D42 give: A), index
    // f * pixels + i; gray and background levels above mid-scale, in codes.
    std::vector<float> amplitude;
    std::vector<float> gray;        // returned and ambient light
    std::vector<float> background;  // ambient light
    std::vector<uint8_t> mixed;     // 1: the pixel straddles a depth edge (or sky)
};

// What a frame's embedded data says, per sub-image.
struct VgaSubImageStatus {
    double timeS = 0.0;
    double sensorC = 0.0;
    double driverC = 0.0;
};

inline constexpr uint32_t kVgaMaxIntegrationTimeUs = 2730;

class VgaSensor {
public:
    static constexpr double kSubImageIntervalS = 0.002;

    // `config` must pass checkVgaSensorConfig.
    explicit VgaSensor(const VgaSensorConfig& config);

    const VgaSensorConfig& config() const { return config_; }
    const VgaFrameLayout& layout() const { return layout_; }
    // Empty (0 x 0) when the configuration leaves the ground truth out.
    const VgaGroundTruth& groundTruth() const { return truth_; }
    // The injected errors on the full sensor grid (for the matching calibration).
    const VgaErrorMaps& errorMaps() const { return maps_; }
    // Sensor pixel (full-grid column u, row v) behind output pixel i.
    SensorPosition sensorPosition(size_t i) const;
    // The same for the output pixel in column x, row y.
    SensorPosition sensorPosition(int x, int y) const;

    // Changes the integration time of the frames rendered from now on, as the module's
    // exposure register does: every charge scales with it, the embedded data reports it,
    // the ground truth's amplitude and light levels follow. Not while a render runs.
    // Returns an empty string, or why the time was refused (outside 1 ... 2730 us).
    std::string setIntegrationTime(uint32_t microseconds);

    // Renders frame `frame` into `out` (layout().samplesPerFrame() samples).
    void render(uint64_t frame, uint16_t* out) const;
    // The embedded data of sub-image k of frame `frame`.
    VgaEmbeddedData embeddedData(uint64_t frame, int k) const;
    VgaSubImageStatus status(uint64_t frame, int k) const;
    // The temperature drift frequency slot f carries in frame `frame`, depth units (0
    // with the drift switched off).
    float temperatureOffsetLsb(uint64_t frame, int f) const;
    // Per output pixel, in how many of the four phase sub-images of frequency slot f the
    // moving sphere was seen (0 to 4): 1 to 3 are the pixels motion blurs.
    std::vector<uint8_t> sphereCoverage(uint64_t frame, int f) const;

private:
    // Phase and amplitude of one frequency, per output pixel.
    struct FrequencyPlane {
        double frequencyMHz = 0.0;
        double unitMm = 0.0;           // of one depth unit
        std::vector<float> amplitude;  // codes
        std::vector<float> phaseLsb;   // 30000 per turn
        std::vector<float> cosTable;   // per raw-phase LSB, 30001 entries
        std::vector<float> sinTable;
    };

    // What a pixel's charges give in codes.
    struct PixelLevels {
        float tap, phaseSigma, gray, graySigma, background, backgroundSigma;
    };
    // Output pixels that see the moving sphere in sub-image k, and their optics then.
    struct SpherePixels {
        std::vector<size_t> index;
        VgaOpticsImage optics;
    };
    // A pixel whose samples are stuck: class bit 1 the phases, bit 2 gray and background.
    struct StuckPixel {
        size_t index;
        uint8_t cls;
        uint16_t codes[10];
    };

    // sensorPosition of every output pixel, in output order.
    std::vector<SensorPosition> sensorPositions() const;
    void buildPixelTables();
    void applyIntegrationTime();
    void buildGroundTruth(const VgaOpticsImage& ideal);
    void buildPhaseTables(FrequencyPlane& plane, int f) const;
    size_t sensorIndex(size_t i) const;
    bool unlit(size_t i) const;
    PixelLevels levels(size_t i, double tapCharge, double ambientCharge) const;
    float phaseLsb(size_t i, int f, double phaseRadians) const;
    SpherePixels spherePixels(uint64_t frame, int k) const;
    void renderMovingSphere(uint64_t frame, uint16_t* out) const;
    void renderPhases(uint64_t frame, int frequency, uint16_t* out) const;
    void overwriteStuckPixels(uint16_t* out) const;
    void renderLevel(uint64_t frame, int k, const std::vector<float>& level, const std::vector<float>& sigma,
                     uint16_t* out) const;

    VgaSensorConfig config_;
    VgaFrameLayout layout_;
    PixelModel pixel_;
    VgaOpticsParams opticsParams_;
    // At an integration time of 1 ms; only what setIntegrationTime scales is kept (amplitude,
    // tap and ambient charge).
    VgaOpticsImage unitOptics_;
    std::vector<float> unitTruthAmplitude_;
    std::vector<float> unitTruthGray_;
    std::vector<float> unitTruthBackground_;
    std::vector<FrequencyPlane> planes_;
    std::vector<float> tapCodes_;      // mean charge of one tap in codes
    std::vector<float> phaseSigma_;    // noise of a phase sample, codes
    std::vector<float> grayLevel_;     // codes above mid-scale
    std::vector<float> graySigma_;
    std::vector<float> backgroundLevel_;
    std::vector<float> backgroundSigma_;
    float fullWellCodes_ = 0.0f;
    VgaErrorMaps maps_;
    std::vector<StuckPixel> stuck_;
    VgaGroundTruth truth_;
};

}  // namespace Korvane::Sim
