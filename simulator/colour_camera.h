// A colour camera beside the ToF camera of the simulated 640 x 480 module: its own pinhole
// intrinsics and pose, a texture on every surface of the scene, and its 640 x 480 image
// in NV12 as the module's colour sensor sends it, so that registering it to the depth can
// be checked against the scene.
//
// Frames: the pose is given in the ToF camera's frame (metres; x right, y down, z along the
// ToF camera's axis). The colour camera's frame has its origin at `centre`, and its axes
// are the columns of `rotation`: a point P of the ToF frame is R^T (P - centre) in the
// colour frame.
//
// Mirroring: the module flips both sensors' read-out together, so a mirrored module
// delivers the colour image mirrored the same way as the depth.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"
#include "pinhole_camera.h"
#include "scene.h"
#include "vga_frame_layout.h"

namespace Korvane::Sim {

inline constexpr int kColourWidth = 640;
inline constexpr int kColourHeight = 480;

struct ColourCameraConfig {
    Intrinsics intrinsics{500.0, 502.0, 318.6, 242.3};  // 0-based principal point
    Vec3 centre{0.025, 0.0015, -0.002};                 // metres, in the ToF frame
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, colour axes as columns
};

// A rotation about the ToF frame's axes by small angles (radians), x then y then z.
std::array<double, 9> colourRotation(double ax, double ay, double az);

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// The texture: surface `surface` of the scene at point p (ToF frame, metres). Each surface
// has its own hue; the brightness follows stripes a few millimetres wide in two
// directions, so that neighbouring colour pixels differ.
Rgb textureAt(int surface, Vec3 p);

// Where the colour camera sees a ToF-frame point (0-based pixel coordinates of the
// unmirrored image), if it lies in front of it.
std::optional<std::array<double, 2>> projectToColour(const ColourCameraConfig& camera, Vec3 p);

// True when nothing of the scene lies between the colour camera and point p (which lies on
// a surface), within `toleranceM`.
bool colourCameraSees(const Scene& scene, const ColourCameraConfig& camera, Vec3 p, double toleranceM = 1e-4);

// The colour image as RGB, one ray through each pixel's centre (black where no surface),
// mirrored like the module's read-out.
std::vector<Rgb> renderColourRgb(const Scene& scene, const ColourCameraConfig& camera, VgaMirror mirror);

// RGB to NV12 (BT.601 video range: Y = 16 ... 235, chroma the mean of each 2 x 2 block):
// width x height luma bytes, then interleaved Cb, Cr bytes at half resolution.
std::vector<uint8_t> rgbToNv12(const std::vector<Rgb>& rgb, int width, int height);

// The rigid transform of the registration record (row-major rotation, translation in mm):
// with `rgbCameraLeft` = 1 a ToF-frame point P (mm) is rotation (P - translation) in the
// colour frame, with 0 it is rotation^T (P - translation). The camera writes 1 when it
// sits left of the ToF camera (centre.x < 0), 0 otherwise.
struct ColourRegistration {
    std::array<float, 9> tofIntrinsic{};  // 0-based principal points
    std::array<float, 9> rgbIntrinsic{};
    std::array<float, 9> rotation{};
    std::array<float, 3> translationMm{};
    uint8_t rgbCameraLeft = 0;
};
ColourRegistration colourRegistration(const Intrinsics& tof, const ColourCameraConfig& camera);

}  // namespace Korvane::Sim
