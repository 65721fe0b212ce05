// What reaches each pixel of the 640 x 480 module: the scene seen through a lens with
// optional radial and tangential distortion, sampled over each pixel's footprint.
//
// Pixel coordinates are those of the full sensor (the calibration grid), 0-based, pixel
// (0, 0) the top-left one. The lens maps a ray with undistorted normalised coordinates
// (xn, yn) (direction (xn, yn, 1)) to the sensor position
//   xd = xn K + p2 (2 xn^2 + r^2) + 2 p1 xn yn,  yd = yn K + p1 (2 yn^2 + r^2) + 2 p2 xn yn,
//   u = fx xd + cx,  v = fy yd + cy,  K = 1 + k1 r^2 + k2 r^4 + k3 r^6,  r^2 = xn^2 + yn^2,
// the model the lens calibration record describes. Without distortion it is the pinhole.
//
// A pixel that straddles a depth edge mixes the returns of both surfaces: its footprint is
// sampled on an N x N grid and the modulated returns add as phasors, so the pixel measures
// a phase between the two distances (a flying pixel), as a real sensor does.
#pragma once

#include <cstdint>
#include <vector>

#include "pinhole_camera.h"
#include "pixel_model.h"
#include "scene.h"

namespace Korvane::Sim {

struct LensDistortion {
    double k1 = 0.0, k2 = 0.0, p1 = 0.0, p2 = 0.0, k3 = 0.0;
    bool none() const { return k1 == 0.0 && k2 == 0.0 && p1 == 0.0 && p2 == 0.0 && k3 == 0.0; }
};

struct NormalisedPoint {
    double x = 0.0, y = 0.0;
};

NormalisedPoint distort(const LensDistortion& lens, NormalisedPoint undistorted);
// The undistorted point that `distort` maps to `distorted` (fixed-point iteration; the
// lens must be monotonic over the image).
NormalisedPoint undistort(const LensDistortion& lens, NormalisedPoint distorted);

// Per pixel of a list of sensor positions, the noise-free charges of one sample.
struct VgaOpticsImage {
    size_t pixels = 0;
    int frequencies = 0;
    // Per frequency f: modulated amplitude (electrons, half the peak-to-peak tap
    // difference) and its phase (radians, 0 to 2 pi over the unambiguous range), of the
    // phasor mean over the footprint; index f * pixels + i.
    std::vector<float> amplitude;
    std::vector<float> phase;
    std::vector<float> tapCharge;      // mean charge of one tap, returned and ambient light
    std::vector<float> ambientCharge;  // mean charge of one tap from ambient light alone
    std::vector<float> centreDistance; // radial distance of the footprint centre's ray, metres; 0 = none
    std::vector<uint8_t> mixed;        // 1 when the footprint sees more than one surface, or sky
    std::vector<uint8_t> sawWatched;   // 1 when a footprint ray hit the watched surface
};

struct VgaOpticsParams {
    Intrinsics intrinsics;       // 0-based principal point, sensor pixels
    LensDistortion distortion;   // applied when `distorted` is set
    bool distorted = false;      // positions are on the sensor behind the lens, else ideal pinhole
    int footprintSamples = 3;    // N of the N x N footprint grid
    double signalScale = 1.0;    // integration-time factor on every charge
    std::vector<double> frequenciesMHz;
    int watchedSurface = -1;     // surface number whose hits sawWatched reports
};

struct SensorPosition {
    double u = 0.0, v = 0.0;
};

VgaOpticsImage renderVgaOptics(const Scene& scene, const PixelModel& pixel, const VgaOpticsParams& params,
                               const std::vector<SensorPosition>& positions);

}  // namespace Korvane::Sim
