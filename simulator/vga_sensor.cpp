/*
 * Simulates raw frames of the 640 x 480 module from a scene, a pixel model and the error model.
 * The constructor builds the static part once: the error maps, noise-free optics at 1 ms, the
 * per-pixel phase with fixed-pattern and offset errors, cos/sin tables that fold in wiggling, the
 * stuck-pixel codes and optional ground truth. applyIntegrationTime rescales levels, noise sigmas
 * and amplitudes whenever the time changes. render writes the phase images, then gray and
 * background, then re-renders the moving sphere, then overwrites stuck pixels, then adds the
 * embedded-data lines. Noise streams are keyed by frame, sub-image and row, so a row's draws do
 * not depend on thread order and the sphere pass repeats them exactly.
 */
#include "vga_sensor.h"

#include <algorithm>
#include <cmath>

#include "gaussian_table.h"
#include "random.h"
#include "render_threads.h"

namespace Korvane::Sim {

namespace {

// At 120 MHz one depth unit is 1250 / 30000 ≈ 0.0417 mm; at 20 MHz it is 0.25 mm.
constexpr int kLsbPerTurn = 30000;  // the library's depth units per unambiguous range

// The row takes the low 10 bits and each frame has 16 sub-image slots. Frame 2, sub-image 3, row 5
// gives ((32 + 3) << 10) + 5 = 35845. Ids stay distinct while the row is below 1024 and the
// sub-image below 16.
uint64_t noiseStream(uint64_t frame, int subImage, int row) {
    return ((frame * 16 + static_cast<uint64_t>(subImage)) << 10) + static_cast<uint64_t>(row);
}

}  // namespace

double WarmUpCurve::at(double seconds) const {
    // A non-positive time constant means no warm-up, and it also avoids dividing by zero.
    if (timeConstantS <= 0.0) return endC;
    // This is an exponential approach: after one time constant, 1 - 1/e ≈ 63 % of the step from
    // startC to endC has happened.
    return endC + (startC - endC) * std::exp(-seconds / timeConstantS);
}

Intrinsics defaultVgaIntrinsics() { return Intrinsics{520.0, 520.0, 321.7, 238.4}; }

PixelModelParams defaultVgaPixelModel() {
    PixelModelParams p;
    // Codes -2048 to 2047 around mid-scale span all 12-bit codes, 0 to 4095.
    p.adcMin = -2048;
    p.adcMax = 2047;
    return p;
}

// Returns the first rule the config breaks, in this order: window, mirror, optics, timing, pixel,
// error model, sphere, ADC range, warm-up curves. An empty string means none failed.
std::string checkVgaSensorConfig(const VgaSensorConfig& c) {
    if (std::string window = checkVgaWindow(c.window); !window.empty()) return window;
    if (static_cast<uint8_t>(c.mirror) > 3) return "mirror must be 0 to 3";
    // Writing the test as !(x > 0) also rejects a NaN.
    if (!(c.intrinsics.fx > 0.0) || !(c.intrinsics.fy > 0.0)) return "focal lengths must be positive";
    if (c.footprintSamples < 1 || c.footprintSamples > 8) return "footprint samples must be 1 to 8";
    if (!(c.frameRate > 0.0) || c.frameRate > 100.0) return "frame rate must be above 0 and at most 100";
    if (c.integrationTimeUs < 1 || c.integrationTimeUs > kVgaMaxIntegrationTimeUs) return "integration time must be 1 to 2730 us";
    if (!(c.pixel.electronsPerCode > 0.0) || !(c.pixel.fullWellElectrons > 0.0)) {
        return "electrons per code and full well must be positive";
    }
    if (std::string errors = checkVgaErrorModel(c.errors); !errors.empty()) return errors;
    if (c.movingSphere && (!(c.movingSphere->sphere.radius > 0.0) || c.movingSphere->sphere.reflectivity < 0.0 ||
                           c.movingSphere->sphere.reflectivity > 1.0)) {
        return "the moving sphere needs a positive radius and a reflectivity of 0 to 1";
    }
    // adcMin must be at most 0 and adcMax at least 0, so mid-scale stays inside the range, and
    // neither may leave the 12-bit codes.
    if (c.pixel.adcMin > 0 || c.pixel.adcMax < 0 || c.pixel.adcMin < -2048 || c.pixel.adcMax > 2047) {
        return "the ADC range must lie within -2048 ... 2047 codes around mid-scale";
    }
    for (const WarmUpCurve* curve : {&c.sensorTemperature, &c.driverTemperature}) {
        if (!(curve->timeConstantS > 0.0)) return "warm-up time constants must be positive";
        if (curve->startC < -40.0 || curve->startC > 150.0 || curve->endC < -40.0 || curve->endC > 150.0) {
            return "temperatures must be -40 to 150 degC";
        }
    }
    return {};
}

// buildPixelTables reads config_, layout_ and pixel_, so it runs in the body after all three are
// set.
VgaSensor::VgaSensor(const VgaSensorConfig& config)
    : config_(config), layout_{config.mode, config.window.width, config.window.height}, pixel_(config.pixel) {
    buildPixelTables();
}

SensorPosition VgaSensor::sensorPosition(size_t i) const {
    const auto width = static_cast<size_t>(config_.window.width);
    // Output index i is row-major over the window: i = y * width + x.
    return sensorPosition(static_cast<int>(i % width), static_cast<int>(i / width));
}

SensorPosition VgaSensor::sensorPosition(int x, int y) const {
    const VgaWindow& w = config_.window;
    const bool upDown = config_.mirror == VgaMirror::UpDown || config_.mirror == VgaMirror::Both;
    const bool leftRight = config_.mirror == VgaMirror::LeftRight || config_.mirror == VgaMirror::Both;
    // The mirror flips the output coordinate before the window maps it to the sensor. With
    // left/right mirroring on the full window, x = 0 reads sensor column 639.
    const int xs = leftRight ? w.width - 1 - x : x;
    const int ys = upDown ? w.height - 1 - y : y;
    return {static_cast<double>(w.startX + xs * w.stepX), static_cast<double>(w.startY + ys * w.stepY)};
}

std::vector<SensorPosition> VgaSensor::sensorPositions() const {
    std::vector<SensorPosition> positions;
    // Positions come in output-index order, so entry i of every optics image belongs to output
    // pixel i.
    positions.reserve(layout_.pixels());
    for (int y = 0; y < layout_.height; ++y) {
        for (int x = 0; x < layout_.width; ++x) positions.push_back(sensorPosition(x, y));
    }
    return positions;
}

void VgaSensor::buildPixelTables() {
    // The maps are built whatever the switches say; each switch below only decides whether its map
    // is used.
    maps_ = buildVgaErrorMaps(config_.errors);
    const VgaErrorSwitches& on = config_.errors.on;
    const size_t pixels = layout_.pixels();
    const int frequencies = layout_.frequencies();

    // The optics at an integration time of 1 ms: every charge scales with the time.
    VgaOpticsParams& params = opticsParams_;
    params.intrinsics = config_.intrinsics;
    params.distortion = config_.errors.distortion;
    params.distorted = on.lensDistortion;
    params.footprintSamples = config_.footprintSamples;
    // Charges stay at 1 ms here, and applyIntegrationTime scales them, so a new integration time
    // needs no new ray casting.
    params.signalScale = 1.0;
    for (int f = 0; f < frequencies; ++f) params.frequenciesMHz.push_back(kVgaFrequenciesMHz[f]);
    {
        const std::vector<SensorPosition> positions = sensorPositions();
        unitOptics_ = renderVgaOptics(config_.scene, pixel_, params, positions);
        // Ground truth always uses ideal pinhole rays. With distortion on, the scene is cast a
        // second time; otherwise the image just rendered serves.
        if (config_.groundTruth && on.lensDistortion) {
            VgaOpticsParams ideal = params;
            ideal.distorted = false;
            buildGroundTruth(renderVgaOptics(config_.scene, pixel_, ideal, positions));
        } else if (config_.groundTruth) {
            buildGroundTruth(unitOptics_);
        }
    }

    // Full well converted from electrons to codes, the unit the phase taps use.
    fullWellCodes_ = static_cast<float>(config_.pixel.fullWellElectrons * (1.0 / config_.pixel.electronsPerCode));
    planes_.resize(frequencies);
    for (int f = 0; f < frequencies; ++f) {
        FrequencyPlane& plane = planes_[f];
        plane.frequencyMHz = kVgaFrequenciesMHz[f];
        // Millimetres per depth unit: 150000.007 / 120 / 30000 ≈ 0.0417 at slot 0 and 0.25 at slot
        // 1.
        plane.unitMm = kVgaUnambiguousRangeMmMHz / plane.frequencyMHz / kLsbPerTurn;
        plane.phaseLsb.resize(pixels);
        // The tables need unitMm set first, because the wiggling search converts phases to
        // millimetres with it.
        buildPhaseTables(plane, f);
        // This static phase stays fixed for the sensor's life; the temperature drift is added per
        // frame instead.
        for (size_t i = 0; i < pixels; ++i) plane.phaseLsb[i] = phaseLsb(i, f, unitOptics_.phase[f * pixels + i]);
    }
    // What the optics image holds beyond what setIntegrationTime scales served the tables
    // and the ground truth above; frames never read it.
    std::vector<float>().swap(unitOptics_.phase);
    std::vector<float>().swap(unitOptics_.centreDistance);
    std::vector<uint8_t>().swap(unitOptics_.mixed);
    std::vector<uint8_t>().swap(unitOptics_.sawWatched);
    for (size_t i = 0; i < pixels; ++i) {
        const size_t s = sensorIndex(i);
        // badClass is indexed by sensor pixel, so a bad pixel shows up only if the window reads
        // it, and it stays at the same sensor position under mirroring.
        if (on.badPixels && maps_.badClass[s] != 0) {
            StuckPixel stuck{i, maps_.badClass[s], {}};
            // The stream is keyed by the model seed and the sensor index, so a pixel's stuck codes
            // are independent of the window, the mirror and the noise seed.
            Random random = Random::forStream(config_.errors.seed ^ 0xBAD0BAD0ull, s);
            // Each sub-image gets its own code: 100 plus up to 3896 codes, well inside 0 to 4095
            // when uniform() lies in [0, 1).
            for (uint16_t& code : stuck.codes) code = static_cast<uint16_t>(100 + random.uniform() * 3896);
            stuck_.push_back(stuck);
        }
    }
    // This runs last because it fills the planes' amplitudes and the ground truth's light levels,
    // which must already be sized.
    applyIntegrationTime();
}

std::string VgaSensor::setIntegrationTime(uint32_t microseconds) {
    // A rejected time changes nothing; the old tables stay in force.
    if (microseconds < 1 || microseconds > kVgaMaxIntegrationTimeUs) return "integration time must be 1 to 2730 us";
    config_.integrationTimeUs = microseconds;
    applyIntegrationTime();
    return {};
}

// The levels, noise and amplitudes of every pixel, and the ground truth's light levels, at
// the configured integration time.
void VgaSensor::applyIntegrationTime() {
    const size_t pixels = layout_.pixels();
    const int frequencies = layout_.frequencies();
    // Charges were rendered at 1 ms, so 500 us scales every charge by 0.5.
    const double scale = config_.integrationTimeUs / 1000.0;
    const double perCode = 1.0 / config_.pixel.electronsPerCode;
    // The moving-sphere render copies opticsParams_, so its charges come out at the current
    // integration time.
    opticsParams_.signalScale = scale;
    tapCodes_.resize(pixels);
    phaseSigma_.resize(pixels);
    grayLevel_.resize(pixels);
    graySigma_.resize(pixels);
    backgroundLevel_.resize(pixels);
    backgroundSigma_.resize(pixels);
    for (FrequencyPlane& plane : planes_) plane.amplitude.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const PixelLevels l = levels(i, unitOptics_.tapCharge[i] * scale, unitOptics_.ambientCharge[i] * scale);
        tapCodes_[i] = l.tap;
        phaseSigma_[i] = l.phaseSigma;
        grayLevel_[i] = l.gray;
        graySigma_[i] = l.graySigma;
        backgroundLevel_[i] = l.background;
        backgroundSigma_[i] = l.backgroundSigma;
        for (int f = 0; f < frequencies; ++f) {
            planes_[f].amplitude[i] =
                unlit(i) ? 0.0f : static_cast<float>(unitOptics_.amplitude[f * pixels + i] * scale * perCode);
        }
    }
    // The unit truth arrays exist only if buildGroundTruth ran.
    if (!config_.groundTruth) return;
    for (size_t i = 0; i < pixels * frequencies; ++i) truth_.amplitude[i] = static_cast<float>(unitTruthAmplitude_[i] * scale);
    for (size_t i = 0; i < pixels; ++i) {
        truth_.gray[i] = static_cast<float>(unitTruthGray_[i] * scale);
        truth_.background[i] = static_cast<float>(unitTruthBackground_[i] * scale);
    }
}

size_t VgaSensor::sensorIndex(size_t i) const {
    const SensorPosition p = sensorPosition(i);
    // Maps an output index through the window and mirror to the row-major index of the 640-wide
    // error maps.
    return static_cast<size_t>(p.v) * VgaErrorMaps::kWidth + static_cast<size_t>(p.u);
}

// Outside the image circle no light arrives.
bool VgaSensor::unlit(size_t i) const { return config_.errors.on.mask && !maps_.inside[sensorIndex(i)]; }

VgaSensor::PixelLevels VgaSensor::levels(size_t i, double tapCharge, double ambientCharge) const {
    const VgaErrorSwitches& on = config_.errors.on;
    const PixelModelParams& px = config_.pixel;
    const double perCode = 1.0 / px.electronsPerCode;
    // With noise off, both variances are zero, so every sigma below comes out 0.
    const double read2 = config_.noise ? px.readNoiseElectrons * px.readNoiseElectrons : 0.0;
    const double shot = config_.noise ? 1.0 : 0.0;
    const size_t s = sensorIndex(i);
    const double tap = unlit(i) ? 0.0 : tapCharge;
    const double ambient = unlit(i) ? 0.0 : ambientCharge;
    // Shading dims the gray and background images, whose correction multiplies it out.
    const double gain = on.lensShading ? maps_.shadingGain[s] : 1.0;
    // grayColumns stores 2048 + the dark level, so subtracting the zero level leaves the dark
    // level; a stored 2060 gives 12 codes. s % 640 is the sensor column.
    const double darkLevel = on.grayFixedPattern ? maps_.grayColumns[s % VgaErrorMaps::kWidth] - kVgaZeroLevel : 0.0;
    PixelLevels l;
    l.tap = static_cast<float>(tap * perCode);
    // The difference of two taps carries the shot noise of both.
    l.phaseSigma = static_cast<float>(std::sqrt(shot * 2.0 * tap + read2) * perCode);
    // Gray is one tap's charge divided by the shading gain, plus the column dark level. A corner
    // gain of 1.4 shows 1/1.4 ≈ 71 % of the light.
    l.gray = static_cast<float>(tap / gain * perCode + darkLevel);
    l.graySigma = static_cast<float>(std::sqrt(shot * tap / gain + read2) * perCode);
    // Background uses the ambient charge alone, with the same shading and dark level as gray.
    l.background = static_cast<float>(ambient / gain * perCode + darkLevel);
    l.backgroundSigma = static_cast<float>(std::sqrt(shot * ambient / gain + read2) * perCode);
    return l;
}

// The measured phase of output pixel i at frequency slot f with the static depth errors
// (fixed pattern, offsets), in [0, 30000).
float VgaSensor::phaseLsb(size_t i, int f, double phaseRadians) const {
    const VgaErrorSwitches& on = config_.errors.on;
    const SensorPosition p = sensorPosition(i);
    const int u = static_cast<int>(p.u);
    const int v = static_cast<int>(p.v);
    double errorMm = 0.0;
    if (on.fixedPatternPhaseNoise) errorMm += maps_.fppnMm(f, u, v);
    if (on.offsets) errorMm += maps_.offsetMm(f, u);
    // Radians become 30000 units per turn, and the error in millimetres is divided by unitMm. A 1
    // mm error at 120 MHz adds 24 units.
    const double phase = phaseRadians * (kLsbPerTurn / (2.0 * kPi)) + errorMm / planes_[f].unitMm;
    // The floor-based wrap also handles negative phases: -10 becomes 29990.
    const float wrapped = static_cast<float>(phase - kLsbPerTurn * std::floor(phase / kLsbPerTurn));
    // Rounding to float can land on exactly 30000; that value maps to 0, keeping the result in [0,
    // 30000).
    return wrapped >= static_cast<float>(kLsbPerTurn) ? 0.0f : wrapped;
}

// The sample phase of each corrected phase c (depth units): without wiggling c itself;
// with it the raw phase R that the library's correction R - W(R) takes back to c, found by
// fixed-point iteration (the curve's slope stays well below 1).
void VgaSensor::buildPhaseTables(FrequencyPlane& plane, int f) const {
    // The tables have 30001 entries, so interpolating at c = 29999 can still read entry c + 1.
    plane.cosTable.resize(kLsbPerTurn + 1);
    plane.sinTable.resize(kLsbPerTurn + 1);
    const bool wiggling = config_.errors.on.wiggling;
    for (int c = 0; c <= kLsbPerTurn; ++c) {
        double raw = c;
        if (wiggling) {
            for (int iteration = 0; iteration < 16; ++iteration) {
                // The raw phase is wrapped before conversion, because the wiggling curve is
                // defined over a measured distance within one range.
                const double wrapped = raw - kLsbPerTurn * std::floor(raw / kLsbPerTurn);
                // Iterates R = c + W(R); the library's R - W(R) then returns c. It takes 16 fixed
                // steps with no convergence test.
                raw = c + maps_.wigglingLsb(f, wrapped * plane.unitMm);
            }
        }
        const double phi = 2.0 * kPi * raw / kLsbPerTurn;
        plane.cosTable[c] = static_cast<float>(std::cos(phi));
        plane.sinTable[c] = static_cast<float>(std::sin(phi));
    }
}

void VgaSensor::buildGroundTruth(const VgaOpticsImage& ideal) {
    const size_t pixels = layout_.pixels();
    const int frequencies = layout_.frequencies();
    const double perCode = 1.0 / config_.pixel.electronsPerCode;
    truth_.width = layout_.width;
    truth_.height = layout_.height;
    truth_.distanceMm.resize(pixels);
    truth_.zMm.resize(pixels);
    truth_.gray.resize(pixels);
    truth_.background.resize(pixels);
    // The mixed flags come from the ideal rays, matching the truth distances.
    truth_.mixed = ideal.mixed;
    truth_.amplitude.resize(pixels * frequencies);
    unitTruthAmplitude_.resize(pixels * frequencies);
    unitTruthGray_.resize(pixels);
    unitTruthBackground_.resize(pixels);
    // Truth light levels are stored at 1 ms in codes; applyIntegrationTime scales them.
    for (size_t i = 0; i < pixels * frequencies; ++i) unitTruthAmplitude_[i] = static_cast<float>(ideal.amplitude[i] * perCode);
    const Intrinsics& in = config_.intrinsics;
    for (size_t i = 0; i < pixels; ++i) {
        unitTruthGray_[i] = static_cast<float>(ideal.tapCharge[i] * perCode);
        unitTruthBackground_[i] = static_cast<float>(ideal.ambientCharge[i] * perCode);
        const SensorPosition p = sensorPosition(i);
        const double xn = (p.u - in.cx) / in.fx;
        const double yn = (p.v - in.cy) / in.fy;
        // centreDistance is in metres along the ray and is 0 where the centre ray missed, so such
        // pixels get a distance and z of 0.
        const double distance = ideal.centreDistance[i] * 1000.0;
        truth_.distanceMm[i] = static_cast<float>(distance);
        // A ray along (xn, yn, 1) grows by sqrt(1 + xn² + yn²) per unit z. With xn = 0.6 and yn =
        // 0, z = distance / 1.166.
        truth_.zMm[i] = static_cast<float>(distance / std::sqrt(1.0 + xn * xn + yn * yn));
    }
}

float VgaSensor::temperatureOffsetLsb(uint64_t frame, int f) const {
    if (!config_.errors.on.temperatureDrift) return 0.0f;
    // The library averages the four phase sub-images' readings of the frequency.
    double sensorCode = 0.0;
    double driverC = 0.0;
    for (int k = 0; k < 4; ++k) {
        const VgaEmbeddedData d = embeddedData(frame, VgaFrameLayout::firstPhase(f) + k);
        // Sensor readings are averaged as raw codes and converted once; driver readings are
        // converted first, then averaged. The drift thus follows the quantised temperatures
        // written into the embedded data.
        sensorCode += d.sensorTemperatureCode;
        driverC += vgaDriverTemperatureFromCode(d.driverTemperatureCode);
    }
    const double mm = maps_.temperatureMm(f, vgaSensorTemperatureFromCode(sensorCode / 4), driverC / 4);
    // fmod keeps the sign, so a negative drift stays negative; lookUpPhasor wraps phase plus
    // offset back into one turn.
    return static_cast<float>(std::fmod(mm / planes_[f].unitMm, static_cast<double>(kLsbPerTurn)));
}

VgaSubImageStatus VgaSensor::status(uint64_t frame, int k) const {
    VgaSubImageStatus s;
    // Each sub-image is stamped k intervals after the frame start, so temperatures and the
    // sphere's position change within a frame.
    s.timeS = static_cast<double>(frame) / config_.frameRate + k * kSubImageIntervalS;
    s.sensorC = config_.sensorTemperature.at(s.timeS);
    s.driverC = config_.driverTemperature.at(s.timeS);
    return s;
}

VgaEmbeddedData VgaSensor::embeddedData(uint64_t frame, int k) const {
    const VgaSubImage sub = VgaFrameLayout::subImage(k);
    const VgaWindow& w = config_.window;
    const VgaSubImageStatus s = status(frame, k);
    VgaEmbeddedData d;
    d.depthMapCount = static_cast<uint16_t>(frame);
    // frameCount carries the frequency slot, and subframeCount carries the position in the
    // five-image group.
    d.frameCount = static_cast<uint16_t>(sub.frequency);
    d.subframeCount = static_cast<uint16_t>(k % 5);
    d.phaseCount = static_cast<uint8_t>(sub.phase);
    d.frameMode = static_cast<uint8_t>(sub.kind);
    d.integrationDuty = vgaIntegrationDuty(config_.integrationTimeUs, kVgaMaxFrequencyMHz);
    d.modFreq = static_cast<uint8_t>(kVgaFrequencyDividers[sub.frequency] / 2);  // f = fmax / 4 / n
    d.modFreqSelect = 3;
    d.xStart = w.startX;
    // xSize counts groups of four columns: 640 gives 160 and 320 gives 80.
    d.xSize = static_cast<uint8_t>(w.width / 4);
    d.xStep = w.stepX;
    d.yStart = w.startY;
    d.ySize = w.height;
    d.yStep = w.stepY;
    d.mirror = static_cast<uint8_t>(config_.mirror);
    d.sensorTemperatureCode = vgaSensorTemperatureCode(s.sensorC);
    d.driverTemperatureCode = vgaDriverTemperatureCode(s.driverC);
    return d;
}

namespace {

// The phasor of amplitude `amplitude` at corrected phase `phase` (depth units in
// [0, 30000)) plus `offset`, through the table of sample phases.
inline void lookUpPhasor(const float* cosTable, const float* sinTable, float phase, float offset, float amplitude,
                         float& re, float& im) {
    float c = phase + offset;
    // One add or subtract suffices while phase + offset stays within one turn of [0, 30000).
    if (c < 0.0f) c += static_cast<float>(kLsbPerTurn);
    if (c >= static_cast<float>(kLsbPerTurn)) c -= static_cast<float>(kLsbPerTurn);
    // min stops a c that rounds up to 30000 in float from reading past entry 30000.
    const int i = std::min(static_cast<int>(c), kLsbPerTurn - 1);
    const float fraction = c - static_cast<float>(i);
    // The tables are linearly interpolated between neighbouring depth units.
    re = amplitude * (cosTable[i] + fraction * (cosTable[i + 1] - cosTable[i]));
    im = amplitude * (sinTable[i] + fraction * (sinTable[i + 1] - sinTable[i]));
}

inline uint16_t levelSample(float level, float noise) {
    const float v = static_cast<float>(kVgaZeroLevel) + level + noise;
    // The value is clamped to 12 bits, then +0.5 and truncation round it to nearest: 2059.6
    // becomes 2060.
    return static_cast<uint16_t>(std::clamp(v, 0.0f, static_cast<float>(kVgaMaxCode)) + 0.5f);
}

// One phase sample: the two taps clip at the full well, the ADC at its range.
inline uint16_t phaseSample(float tap, float difference, float fullWell, float noise, float low, float high) {
    const float half = 0.5f * difference;
    // Each tap is clipped at full well before differencing. With tap 3000, difference 800 and full
    // well 3200, the sample is min(3400, 3200) - 2600 = 600 above 2048, plus noise. If both taps
    // saturate, the sample falls back to 2048.
    const float v = static_cast<float>(kVgaZeroLevel) + (std::min(tap + half, fullWell) - std::min(tap - half, fullWell)) + noise;
    return static_cast<uint16_t>(std::clamp(v, low, high) + 0.5f);
}

}  // namespace

void VgaSensor::renderPhases(uint64_t frame, int f, uint16_t* out) const {
    const int width = layout_.width;
    const int height = layout_.height;
    const FrequencyPlane& plane = planes_[f];
    const int first = VgaFrameLayout::firstPhase(f);
    uint16_t* images[4];
    for (int k = 0; k < 4; ++k) images[k] = out + layout_.subImageOffset(first + k);
    const float offsetLsb = temperatureOffsetLsb(frame, f);
    const float fullWell = fullWellCodes_;
    // ADC limits in codes: adcMin -2048 gives 0 and adcMax 2047 gives 4095.
    const float low = static_cast<float>(std::max(0, kVgaZeroLevel + config_.pixel.adcMin));
    const float high = static_cast<float>(std::min<int>(kVgaMaxCode, kVgaZeroLevel + config_.pixel.adcMax));
    const float* cosTable = plane.cosTable.data();
    const float* sinTable = plane.sinTable.data();
    const GaussianTable& gaussian = GaussianTable::instance();

#pragma omp parallel num_threads(renderThreads())
    {
        // Each thread keeps its own buffers; rows share nothing but the read-only tables.
        std::vector<float> noise(static_cast<size_t>(4 * width), 0.0f);
        std::vector<float> reBuffer(static_cast<size_t>(width));
        std::vector<float> imBuffer(static_cast<size_t>(width));
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            if (config_.noise) {
                for (int k = 0; k < 4; ++k) {
                    // Every row and sub-image draws from its own stream, so a frame is identical
                    // under any thread count or schedule.
                    Random random = Random::forStream(config_.seed, noiseStream(frame, first + k, y));
                    gaussian.fill(random, noise.data() + k * width, static_cast<size_t>(width));
                }
            }
            const size_t row = static_cast<size_t>(y) * width;
            const float* amplitude = plane.amplitude.data() + row;
            const float* phase = plane.phaseLsb.data() + row;
            float* re = reBuffer.data();
            float* im = imBuffer.data();
            // The phasor is looked up once per pixel and shared by all four phase images.
            for (int x = 0; x < width; ++x) lookUpPhasor(cosTable, sinTable, phase[x], offsetLsb, amplitude[x], re[x], im[x]);
            const float* tap = tapCodes_.data() + row;
            const float* sigma = phaseSigma_.data() + row;
            const float* z = noise.data();
            // Phase k is correlated at -k * 90 degrees: re, -im, -re, im.
            const float signs[4] = {1.0f, -1.0f, -1.0f, 1.0f};
            for (int k = 0; k < 4; ++k) {
                const float* part = k % 2 == 0 ? re : im;
                const float sign = signs[k];
                const float* zk = z + k * width;
                uint16_t* o = images[k] + row;
                for (int x = 0; x < width; ++x) {
                    // Standard-normal draws are scaled by the pixel's own sigma.
                    o[x] = phaseSample(tap[x], sign * part[x], fullWell, sigma[x] * zk[x], low, high);
                }
            }
        }
    }
}

void VgaSensor::renderLevel(uint64_t frame, int k, const std::vector<float>& level, const std::vector<float>& sigma,
                            uint16_t* out) const {
    const int width = layout_.width;
    const int height = layout_.height;
    uint16_t* image = out + layout_.subImageOffset(k);
    const GaussianTable& gaussian = GaussianTable::instance();
#pragma omp parallel num_threads(renderThreads())
    {
        std::vector<float> noise(static_cast<size_t>(width), 0.0f);
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            if (config_.noise) {
                // This is the same stream id the sphere pass uses for this sub-image and row.
                Random random = Random::forStream(config_.seed, noiseStream(frame, k, y));
                gaussian.fill(random, noise.data(), static_cast<size_t>(width));
            }
            const size_t row = static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) image[row + x] = levelSample(level[row + x], sigma[row + x] * noise[x]);
        }
    }
}

void VgaSensor::render(uint64_t frame, uint16_t* out) const {
    for (int f = 0; f < layout_.frequencies(); ++f) renderPhases(frame, f, out);
    // Gray is sub-image 4 in both modes; background is sub-image 9 and exists only in dual mode.
    renderLevel(frame, 4, grayLevel_, graySigma_, out);
    if (layout_.mode == VgaFrequencyMode::Dual) renderLevel(frame, 9, backgroundLevel_, backgroundSigma_, out);
    // The sphere overwrites the static images, and stuck pixels come after it, so they stay stuck
    // where the sphere passes.
    if (config_.movingSphere) renderMovingSphere(frame, out);
    overwriteStuckPixels(out);
    for (int k = 0; k < layout_.subImages(); ++k) {
        writeVgaEmbeddedLine(embeddedData(frame, k), out + layout_.embeddedLineOffset(k), layout_.width);
    }
}

VgaSensor::SpherePixels VgaSensor::spherePixels(uint64_t frame, int k) const {
    const VgaMovingSphere& moving = *config_.movingSphere;
    const double t = status(frame, k).timeS;
    Sphere sphere = moving.sphere;
    // The sphere moves to its position at this sub-image's time.
    sphere.centre = moving.sphere.centre + t * moving.velocity;
    Scene scene = config_.scene;
    scene.add(sphere);

    // The sensor rectangle the sphere's bounding cube projects into, with a margin for
    // the lens; everything when the cube reaches behind the camera.
    const Intrinsics& in = config_.intrinsics;
    // By default the whole sensor is searched.
    double uMin = 0, uMax = kVgaSensorWidth, vMin = 0, vMax = kVgaSensorHeight;
    bool inFront = true;
    double bounds[4] = {1e9, -1e9, 1e9, -1e9};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = sphere.centre + Vec3{corner & 1 ? sphere.radius : -sphere.radius,
                                            corner & 2 ? sphere.radius : -sphere.radius,
                                            corner & 4 ? sphere.radius : -sphere.radius};
        // A corner with z below 1e-3 cannot be projected, so the search keeps the whole sensor.
        if (p.z < 1e-3) {
            inFront = false;
            break;
        }
        NormalisedPoint n{p.x / p.z, p.y / p.z};
        // Corners are distorted forward so the box matches the sensor positions the distorted rays
        // come from.
        if (opticsParams_.distorted) n = distort(opticsParams_.distortion, n);
        bounds[0] = std::min(bounds[0], in.fx * n.x + in.cx);
        bounds[1] = std::max(bounds[1], in.fx * n.x + in.cx);
        bounds[2] = std::min(bounds[2], in.fy * n.y + in.cy);
        bounds[3] = std::max(bounds[3], in.fy * n.y + in.cy);
    }
    if (inFront) {
        // A 3-pixel margin covers the footprint and the gap between the cube's corners and the
        // lens curve.
        uMin = bounds[0] - 3;
        uMax = bounds[1] + 3;
        vMin = bounds[2] - 3;
        vMax = bounds[3] + 3;
    }
    std::vector<size_t> candidates;
    std::vector<SensorPosition> positions;
    for (int y = 0; y < layout_.height; ++y) {
        for (int x = 0; x < layout_.width; ++x) {
            const SensorPosition p = sensorPosition(x, y);
            // Candidates are collected row by row, so the kept indices stay in row-major order.
            if (p.u >= uMin && p.u <= uMax && p.v >= vMin && p.v <= vMax) {
                candidates.push_back(static_cast<size_t>(y) * static_cast<size_t>(layout_.width) + static_cast<size_t>(x));
                positions.push_back(p);
            }
        }
    }
    VgaOpticsParams params = opticsParams_;
    // The sphere was added last, so its surface number is surfaces() - 1.
    params.watchedSurface = scene.surfaces() - 1;
    const VgaOpticsImage optics = renderVgaOptics(scene, pixel_, params, positions);

    // Keep the pixels that saw the sphere.
    SpherePixels seen;
    VgaOpticsImage& o = seen.optics;
    o.frequencies = optics.frequencies;
    std::vector<size_t> kept;
    for (size_t j = 0; j < candidates.size(); ++j) {
        // Only pixels where at least one footprint ray hit the sphere are kept; the others keep
        // their static values.
        if (optics.sawWatched[j]) kept.push_back(j);
    }
    o.pixels = kept.size();
    o.amplitude.resize(kept.size() * optics.frequencies);
    o.phase.resize(kept.size() * optics.frequencies);
    for (size_t j = 0; j < kept.size(); ++j) {
        seen.index.push_back(candidates[kept[j]]);
        o.tapCharge.push_back(optics.tapCharge[kept[j]]);
        o.ambientCharge.push_back(optics.ambientCharge[kept[j]]);
        for (int f = 0; f < optics.frequencies; ++f) {
            // Kept pixels are repacked frequency-major over the kept count: index f * kept + j.
            o.amplitude[f * kept.size() + j] = optics.amplitude[f * optics.pixels + kept[j]];
            o.phase[f * kept.size() + j] = optics.phase[f * optics.pixels + kept[j]];
        }
    }
    return seen;
}

// Renders again, sub-image by sub-image, the pixels that see the moving sphere, with the
// same noise draws as the rest of their rows.
void VgaSensor::renderMovingSphere(uint64_t frame, uint16_t* out) const {
    const int width = layout_.width;
    const double perCode = 1.0 / config_.pixel.electronsPerCode;
    const float low = static_cast<float>(std::max(0, kVgaZeroLevel + config_.pixel.adcMin));
    const float high = static_cast<float>(std::min<int>(kVgaMaxCode, kVgaZeroLevel + config_.pixel.adcMax));
    const GaussianTable& gaussian = GaussianTable::instance();
    std::vector<float> noise(static_cast<size_t>(width), 0.0f);
    for (int k = 0; k < layout_.subImages(); ++k) {
        const VgaSubImage sub = VgaFrameLayout::subImage(k);
        // The sphere is cast again per sub-image because it moves between sub-images.
        const SpherePixels seen = spherePixels(frame, k);
        const FrequencyPlane& plane = planes_[sub.frequency];
        const float offsetLsb = temperatureOffsetLsb(frame, sub.frequency);
        uint16_t* image = out + layout_.subImageOffset(k);
        int row = -1;
        for (size_t j = 0; j < seen.index.size(); ++j) {
            const size_t i = seen.index[j];
            const int y = static_cast<int>(i / static_cast<size_t>(width));
            // seen.index is row-major, so refilling the noise only when the row changes reproduces
            // the static pass's draws at each x.
            if (y != row && config_.noise) {
                Random random = Random::forStream(config_.seed, noiseStream(frame, k, y));
                gaussian.fill(random, noise.data(), static_cast<size_t>(width));
            }
            row = y;
            const float z = noise[i % static_cast<size_t>(width)];
            // The sphere's charges are already at the current integration time, and levels adds
            // mask, shading, dark level and sigmas as the static pass does.
            const PixelLevels l = levels(i, seen.optics.tapCharge[j], seen.optics.ambientCharge[j]);
            if (sub.kind == VgaSubImageKind::Gray) {
                image[i] = levelSample(l.gray, l.graySigma * z);
            } else if (sub.kind == VgaSubImageKind::Background) {
                image[i] = levelSample(l.background, l.backgroundSigma * z);
            } else {
                const size_t at = static_cast<size_t>(sub.frequency) * seen.optics.pixels + j;
                const float amplitude = unlit(i) ? 0.0f : static_cast<float>(seen.optics.amplitude[at] * perCode);
                float re = 0.0f, im = 0.0f;
                // phaseLsb adds the same static errors; lookUpPhasor adds the drift and the
                // wiggling.
                lookUpPhasor(plane.cosTable.data(), plane.sinTable.data(), phaseLsb(i, sub.frequency, seen.optics.phase[at]),
                             offsetLsb, amplitude, re, im);
                // Picks re, -im, -re or im by phase index, the same signs the static phase images
                // use.
                const float parts[4] = {re, -im, -re, im};
                image[i] = phaseSample(l.tap, parts[sub.phase], fullWellCodes_, l.phaseSigma * z, low, high);
            }
        }
    }
}

std::vector<uint8_t> VgaSensor::sphereCoverage(uint64_t frame, int f) const {
    std::vector<uint8_t> coverage(layout_.pixels(), 0);
    if (!config_.movingSphere) return coverage;
    // Counts how many of slot f's four phase sub-images saw the sphere, from 0 to 4 per pixel. A
    // count between 1 and 3 means the pixel's phases mix sphere and static scene.
    for (int k = 0; k < 4; ++k) {
        for (size_t i : spherePixels(frame, VgaFrameLayout::firstPhase(f) + k).index) ++coverage[i];
    }
    return coverage;
}

void VgaSensor::overwriteStuckPixels(uint16_t* out) const {
    for (const StuckPixel& p : stuck_) {
        for (int k = 0; k < layout_.subImages(); ++k) {
            const bool phase = VgaFrameLayout::subImage(k).kind == VgaSubImageKind::Phase;
            // Class bit 1 sticks the phase images and bit 2 sticks gray and background; class 3
            // sticks both. Codes are chosen per sub-image k.
            if ((p.cls & (phase ? 1 : 2)) != 0) out[layout_.subImageOffset(k) + p.index] = p.codes[k];
        }
    }
}

}  // namespace Korvane::Sim
