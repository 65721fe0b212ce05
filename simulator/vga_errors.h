// Systematic errors of a real 640 x 480 module, injected on purpose, each switchable, each
// in exactly the form its calibration record stores (so the calibration written for the
// same model removes it):
//
//  - fixed-pattern phase noise: per frequency a quadratic surface over the sensor plus one
//    per-pixel residual image shared by the frequencies (FPPN record, file type 3);
//  - wiggling: per frequency a harmonic error curve over the measured distance, periodic
//    with the unambiguous range (WIG record, fitted type, harmonic mode), in depth units;
//  - temperature drift: per frequency linear in the sensor and driver temperatures the
//    embedded data carries, relative to the calibration temperatures (T record, two-
//    temperature form);
//  - global and column-block offsets per frequency (OFS record, 16 blocks);
//  - lens distortion: radial k1, k2, k3 and tangential p1, p2 (LEN record);
//  - bad pixels, rows and columns whose samples are stuck (BP record, with their classes:
//    1 phases, 2 gray and background, 3 both);
//  - gray fixed pattern: a dark level per column in the gray and background images (FPN
//    record, per column, stored with the 2048 zero level);
//  - lens shading of the gray and background images by a gain surface sampled in 40 x 40
//    blocks (LUMA record);
//  - a mask: pixels outside the lens's image circle receive no light (MASK record, rows).
//
// Depth errors are positive when the measured distance is too long; the library
// subtracts them. Every pattern is drawn from the model's own seed, so a camera and its
// calibration agree whatever the noise seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vga_optics.h"

namespace Korvane::Sim {

struct VgaErrorSwitches {
    bool fixedPatternPhaseNoise = false;
    bool wiggling = false;
    bool temperatureDrift = false;
    bool offsets = false;
    bool lensDistortion = false;
    bool badPixels = false;
    bool grayFixedPattern = false;
    bool lensShading = false;
    bool mask = false;

    static VgaErrorSwitches all();
    bool any() const;
};

struct VgaErrorModel {
    VgaErrorSwitches on;
    uint64_t seed = 4471;           // of the bad pixels, the residual image and the column pattern
    float errPrecisionMm = 0.1f;    // mm per stored unit of the FPPN, temperature and wiggling records

    double fppnBowlMm[2] = {6.0, 10.0};   // surface rise from the image centre to its corners
    double fppnTiltMm[2] = {3.0, -4.0};   // surface rise from the left to the right edge
    double fppnPixelMm = 1.5;             // rms of the per-pixel residual (at most 4 mm)

    double wigglingMm[2] = {8.0, 25.0};   // amplitude of the error curve per frequency slot

    double sensorMmPerC[2] = {0.6, 1.8};
    double driverMmPerC[2] = {0.3, 1.0};
    double calibrationSensorC = 40.0;
    double calibrationDriverC = 45.0;

    double globalOffsetMm[2] = {25.0, -35.0};
    double blockOffsetMm = 4.0;           // largest column-block offset

    LensDistortion distortion{-0.12, 0.035, 0.0008, -0.0005, 0.0};

    int badPoints = 200;
    std::vector<uint16_t> badRows{97, 301};
    std::vector<uint16_t> badColumns{211, 467};

    double grayColumnCodes = 12.0;        // rms of the per-column dark level
    double shadingCornerGain = 1.4;       // gain the corners need (1 to 3)
    double maskRadiusPx = 380.0;          // image-circle radius around the sensor centre
};

// Empty when the model's magnitudes are in range, else the first one that is not.
std::string checkVgaErrorModel(const VgaErrorModel& model);

// The model turned into the values of the calibration records and per-sensor-pixel
// images on the full 640 x 480 grid (index v * 640 + u).
struct VgaErrorMaps {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kOffsetBlocks = 16;
    static constexpr int kShadingBlock = 40;

    VgaErrorModel model;

    // FPPN: per frequency slot the order-2 surface coefficients p0 ... p5 in record units
    // over 1-based pixel coordinates; the residual image in record units (int8, zoom 1).
    float fppnSurface[2][6] = {};
    std::vector<int8_t> fppnResidual;
    // Wiggling per frequency slot: w, then p1 ... p7 (depth units of that frequency).
    float wiggling[2][8] = {};
    // Temperature per frequency slot: p0 + p1 Ts + p2 Td, record units.
    float temperature[2][3] = {};
    // Offsets per frequency slot, mm.
    float globalOffsetMm[2] = {};
    float blockOffsetMm[2][kOffsetBlocks] = {};
    // Bad pixels: record entries (a, b) and the class of each sensor pixel.
    struct BadEntry {
        int16_t a;
        int16_t b;
    };
    std::vector<BadEntry> badEntries;
    std::vector<uint8_t> badClass;
    // Gray fixed pattern: the record's per-column values (2048 + dark level).
    std::vector<int16_t> grayColumns;
    // Lens shading: block gains (16 x 12, row by row) and the gain of every pixel.
    std::vector<float> shadingBlocks;
    std::vector<float> shadingGain;
    // Mask: valid column range per row, and whether each pixel is inside.
    std::vector<uint16_t> maskXMin;
    std::vector<uint16_t> maskXMax;
    std::vector<uint8_t> inside;

    // The fixed-pattern depth error (surface and residual) and the offsets of sensor
    // pixel (u, v) at frequency slot f, mm.
    double fppnMm(int f, int u, int v) const;
    double offsetMm(int f, int u) const;
    // The wiggling error of frequency slot f at measured distance `mm`, depth units.
    double wigglingLsb(int f, double mm) const;
    // The temperature drift of frequency slot f, mm.
    double temperatureMm(int f, double sensorC, double driverC) const;
};

// `model` must pass checkVgaErrorModel; `frequenciesMHz` gives the unambiguous range the
// wiggling curves repeat with.
VgaErrorMaps buildVgaErrorMaps(const VgaErrorModel& model);

}  // namespace Korvane::Sim
