#include "vga_sensor.h"

#include <algorithm>
#include <cmath>

#include "gaussian_table.h"
#include "random.h"
#include "render_threads.h"

namespace Korvane::Sim {

namespace {

constexpr int kLsbPerTurn = 30000;  // the library's depth units per unambiguous range

uint64_t noiseStream(uint64_t frame, int subImage, int row) {
    return ((frame * 16 + static_cast<uint64_t>(subImage)) << 10) + static_cast<uint64_t>(row);
}

}  // namespace

double WarmUpCurve::at(double seconds) const {
    if (timeConstantS <= 0.0) return endC;
    return endC + (startC - endC) * std::exp(-seconds / timeConstantS);
}

Intrinsics defaultVgaIntrinsics() { return Intrinsics{520.0, 520.0, 321.7, 238.4}; }

PixelModelParams defaultVgaPixelModel() {
    PixelModelParams p;
    p.adcMin = -2048;
    p.adcMax = 2047;
    return p;
}

std::string checkVgaSensorConfig(const VgaSensorConfig& c) {
    if (std::string window = checkVgaWindow(c.window); !window.empty()) return window;
    if (static_cast<uint8_t>(c.mirror) > 3) return "mirror must be 0 to 3";
    if (!(c.intrinsics.fx > 0.0) || !(c.intrinsics.fy > 0.0)) return "focal lengths must be positive";
    if (c.footprintSamples < 1 || c.footprintSamples > 8) return "footprint samples must be 1 to 8";
    if (!(c.frameRate > 0.0) || c.frameRate > 100.0) return "frame rate must be above 0 and at most 100";
    if (c.integrationTimeUs < 1 || c.integrationTimeUs > 2730) return "integration time must be 1 to 2730 us";
    if (!(c.pixel.electronsPerCode > 0.0) || !(c.pixel.fullWellElectrons > 0.0)) {
        return "electrons per code and full well must be positive";
    }
    if (std::string errors = checkVgaErrorModel(c.errors); !errors.empty()) return errors;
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

VgaSensor::VgaSensor(const VgaSensorConfig& config)
    : config_(config), layout_{config.mode, config.window.width, config.window.height}, pixel_(config.pixel) {
    const VgaWindow& w = config_.window;
    const bool upDown = config_.mirror == VgaMirror::UpDown || config_.mirror == VgaMirror::Both;
    const bool leftRight = config_.mirror == VgaMirror::LeftRight || config_.mirror == VgaMirror::Both;
    positions_.reserve(layout_.pixels());
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) {
            const int xs = leftRight ? w.width - 1 - x : x;
            const int ys = upDown ? w.height - 1 - y : y;
            positions_.push_back({static_cast<double>(w.startX + xs * w.stepX), static_cast<double>(w.startY + ys * w.stepY)});
        }
    }
    buildPixelTables();
}

void VgaSensor::buildPixelTables() {
    maps_ = buildVgaErrorMaps(config_.errors);
    const VgaErrorSwitches& on = config_.errors.on;
    const size_t pixels = layout_.pixels();
    const int frequencies = layout_.frequencies();
    const PixelModelParams& px = config_.pixel;
    const double perCode = 1.0 / px.electronsPerCode;

    VgaOpticsParams params;
    params.intrinsics = config_.intrinsics;
    params.distortion = config_.errors.distortion;
    params.distorted = on.lensDistortion;
    params.footprintSamples = config_.footprintSamples;
    params.signalScale = config_.integrationTimeUs / 1000.0;
    for (int f = 0; f < frequencies; ++f) params.frequenciesMHz.push_back(kVgaFrequenciesMHz[f]);
    VgaOpticsImage optics = renderVgaOptics(config_.scene, pixel_, params, positions_);
    if (on.lensDistortion) {
        params.distorted = false;
        buildGroundTruth(renderVgaOptics(config_.scene, pixel_, params, positions_));
    } else {
        buildGroundTruth(optics);
    }

    const double read2 = config_.noise ? px.readNoiseElectrons * px.readNoiseElectrons : 0.0;
    const double shot = config_.noise ? 1.0 : 0.0;
    fullWellCodes_ = static_cast<float>(px.fullWellElectrons * perCode);
    tapCodes_.resize(pixels);
    phaseSigma_.resize(pixels);
    grayLevel_.resize(pixels);
    graySigma_.resize(pixels);
    backgroundLevel_.resize(pixels);
    backgroundSigma_.resize(pixels);
    planes_.resize(frequencies);
    for (int f = 0; f < frequencies; ++f) {
        FrequencyPlane& plane = planes_[f];
        plane.frequencyMHz = kVgaFrequenciesMHz[f];
        plane.unitMm = kVgaUnambiguousRangeMmMHz / plane.frequencyMHz / kLsbPerTurn;
        plane.amplitude.resize(pixels);
        plane.phaseLsb.resize(pixels);
        buildPhaseTables(plane, f);
    }

    for (size_t i = 0; i < pixels; ++i) {
        const int u = static_cast<int>(positions_[i].u);
        const int v = static_cast<int>(positions_[i].v);
        const size_t s = static_cast<size_t>(v) * VgaErrorMaps::kWidth + static_cast<size_t>(u);
        // Outside the image circle no light arrives.
        const bool dark = on.mask && !maps_.inside[s];
        const double tap = dark ? 0.0 : optics.tapCharge[i];
        const double ambient = dark ? 0.0 : optics.ambientCharge[i];
        // Shading dims the gray and background images, whose correction multiplies it out.
        const double gain = on.lensShading ? maps_.shadingGain[s] : 1.0;
        const double darkLevel = on.grayFixedPattern ? maps_.grayColumns[u] - kVgaZeroLevel : 0.0;
        tapCodes_[i] = static_cast<float>(tap * perCode);
        // The difference of two taps carries the shot noise of both.
        phaseSigma_[i] = static_cast<float>(std::sqrt(shot * 2.0 * tap + read2) * perCode);
        grayLevel_[i] = static_cast<float>(tap / gain * perCode + darkLevel);
        graySigma_[i] = static_cast<float>(std::sqrt(shot * tap / gain + read2) * perCode);
        backgroundLevel_[i] = static_cast<float>(ambient / gain * perCode + darkLevel);
        backgroundSigma_[i] = static_cast<float>(std::sqrt(shot * ambient / gain + read2) * perCode);
        for (int f = 0; f < frequencies; ++f) {
            FrequencyPlane& plane = planes_[f];
            double errorMm = 0.0;
            if (on.fixedPatternPhaseNoise) errorMm += maps_.fppnMm(f, u, v);
            if (on.offsets) errorMm += maps_.offsetMm(f, u);
            plane.amplitude[i] = dark ? 0.0f : static_cast<float>(optics.amplitude[f * pixels + i] * perCode);
            const double phase = optics.phase[f * pixels + i] * (kLsbPerTurn / (2.0 * kPi)) + errorMm / plane.unitMm;
            plane.phaseLsb[i] = static_cast<float>(phase - kLsbPerTurn * std::floor(phase / kLsbPerTurn));
            if (plane.phaseLsb[i] >= static_cast<float>(kLsbPerTurn)) plane.phaseLsb[i] = 0.0f;
        }
        if (on.badPixels && maps_.badClass[s] != 0) {
            StuckPixel stuck{i, maps_.badClass[s], {}};
            Random random = Random::forStream(config_.errors.seed ^ 0xBAD0BAD0ull, s);
            for (uint16_t& code : stuck.codes) code = static_cast<uint16_t>(100 + random.uniform() * 3896);
            stuck_.push_back(stuck);
        }
    }
}

// The sample phase of each corrected phase c (depth units): without wiggling c itself;
// with it the raw phase R that the library's correction R - W(R) takes back to c, found by
// fixed-point iteration (the curve's slope stays well below 1).
void VgaSensor::buildPhaseTables(FrequencyPlane& plane, int f) const {
    plane.cosTable.resize(kLsbPerTurn + 1);
    plane.sinTable.resize(kLsbPerTurn + 1);
    const bool wiggling = config_.errors.on.wiggling;
    for (int c = 0; c <= kLsbPerTurn; ++c) {
        double raw = c;
        if (wiggling) {
            for (int iteration = 0; iteration < 16; ++iteration) {
                const double wrapped = raw - kLsbPerTurn * std::floor(raw / kLsbPerTurn);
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
    truth_.mixed = ideal.mixed;
    truth_.amplitude.resize(pixels * frequencies);
    for (size_t i = 0; i < pixels * frequencies; ++i) truth_.amplitude[i] = static_cast<float>(ideal.amplitude[i] * perCode);
    const Intrinsics& in = config_.intrinsics;
    for (size_t i = 0; i < pixels; ++i) {
        truth_.gray[i] = static_cast<float>(ideal.tapCharge[i] * perCode);
        truth_.background[i] = static_cast<float>(ideal.ambientCharge[i] * perCode);
        const double xn = (positions_[i].u - in.cx) / in.fx;
        const double yn = (positions_[i].v - in.cy) / in.fy;
        const double distance = ideal.centreDistance[i] * 1000.0;
        truth_.distanceMm[i] = static_cast<float>(distance);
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
        sensorCode += d.sensorTemperatureCode;
        driverC += vgaDriverTemperatureFromCode(d.driverTemperatureCode);
    }
    const double mm = maps_.temperatureMm(f, vgaSensorTemperatureFromCode(sensorCode / 4), driverC / 4);
    return static_cast<float>(std::fmod(mm / planes_[f].unitMm, static_cast<double>(kLsbPerTurn)));
}

VgaSubImageStatus VgaSensor::status(uint64_t frame, int k) const {
    VgaSubImageStatus s;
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
    d.frameCount = static_cast<uint16_t>(sub.frequency);
    d.subframeCount = static_cast<uint16_t>(k % 5);
    d.phaseCount = static_cast<uint8_t>(sub.phase);
    d.frameMode = static_cast<uint8_t>(sub.kind);
    d.integrationDuty = vgaIntegrationDuty(config_.integrationTimeUs, kVgaMaxFrequencyMHz);
    d.modFreq = static_cast<uint8_t>(kVgaFrequencyDividers[sub.frequency] / 2);  // f = fmax / 4 / n
    d.modFreqSelect = 3;
    d.xStart = w.startX;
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

// One phase sample: the two taps clip at the full well, the ADC at its range.
inline uint16_t phaseSample(float tap, float difference, float fullWell, float noise, float low, float high) {
    const float half = 0.5f * difference;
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
    const float low = static_cast<float>(std::max(0, kVgaZeroLevel + config_.pixel.adcMin));
    const float high = static_cast<float>(std::min<int>(kVgaMaxCode, kVgaZeroLevel + config_.pixel.adcMax));
    const float* cosTable = plane.cosTable.data();
    const float* sinTable = plane.sinTable.data();
    const GaussianTable& gaussian = GaussianTable::instance();

#pragma omp parallel num_threads(renderThreads())
    {
        std::vector<float> noise(static_cast<size_t>(4 * width), 0.0f);
        std::vector<float> reBuffer(static_cast<size_t>(width));
        std::vector<float> imBuffer(static_cast<size_t>(width));
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            if (config_.noise) {
                for (int k = 0; k < 4; ++k) {
                    Random random = Random::forStream(config_.seed, noiseStream(frame, first + k, y));
                    gaussian.fill(random, noise.data() + k * width, static_cast<size_t>(width));
                }
            }
            const size_t row = static_cast<size_t>(y) * width;
            const float* amplitude = plane.amplitude.data() + row;
            const float* phase = plane.phaseLsb.data() + row;
            float* re = reBuffer.data();
            float* im = imBuffer.data();
            // The phasor of each pixel: its phase (in [0, 30000)) plus this frame's offset,
            // through the table of sample phases.
            for (int x = 0; x < width; ++x) {
                float c = phase[x] + offsetLsb;
                if (c < 0.0f) c += static_cast<float>(kLsbPerTurn);
                if (c >= static_cast<float>(kLsbPerTurn)) c -= static_cast<float>(kLsbPerTurn);
                const int i = std::min(static_cast<int>(c), kLsbPerTurn - 1);
                const float fraction = c - static_cast<float>(i);
                re[x] = amplitude[x] * (cosTable[i] + fraction * (cosTable[i + 1] - cosTable[i]));
                im[x] = amplitude[x] * (sinTable[i] + fraction * (sinTable[i + 1] - sinTable[i]));
            }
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
                Random random = Random::forStream(config_.seed, noiseStream(frame, k, y));
                gaussian.fill(random, noise.data(), static_cast<size_t>(width));
            }
            const size_t row = static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const float v = static_cast<float>(kVgaZeroLevel) + level[row + x] + sigma[row + x] * noise[x];
                image[row + x] = static_cast<uint16_t>(std::clamp(v, 0.0f, static_cast<float>(kVgaMaxCode)) + 0.5f);
            }
        }
    }
}

void VgaSensor::render(uint64_t frame, uint16_t* out) const {
    for (int f = 0; f < layout_.frequencies(); ++f) renderPhases(frame, f, out);
    renderLevel(frame, 4, grayLevel_, graySigma_, out);
    if (layout_.mode == VgaFrequencyMode::Dual) renderLevel(frame, 9, backgroundLevel_, backgroundSigma_, out);
    overwriteStuckPixels(out);
    for (int k = 0; k < layout_.subImages(); ++k) {
        writeVgaEmbeddedLine(embeddedData(frame, k), out + layout_.embeddedLineOffset(k), layout_.width);
    }
}

void VgaSensor::overwriteStuckPixels(uint16_t* out) const {
    for (const StuckPixel& p : stuck_) {
        for (int k = 0; k < layout_.subImages(); ++k) {
            const bool phase = VgaFrameLayout::subImage(k).kind == VgaSubImageKind::Phase;
            if ((p.cls & (phase ? 1 : 2)) != 0) out[layout_.subImageOffset(k) + p.index] = p.codes[k];
        }
    }
}

}  // namespace Korvane::Sim
