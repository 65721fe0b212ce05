/*
 * Simulates a colour camera beside the ToF sensor. It projects points into the colour image and
 * ray-traces visibility against the shared Scene, shades hits with a procedural stripe texture,
 * converts the rendered RGB image to NV12, and expresses the camera's pose as registration data.
 * Positions are in the ToF frame in metres. camera.rotation is a row-major 3x3 matrix R that
 * carries colour-frame vectors into the ToF frame, and camera.centre is the colour camera's origin
 * in that frame.
 */
#include "colour_camera.h"

#include <algorithm>
#include <cmath>

namespace Korvane::Sim {

namespace {

// v in the ToF frame from v in the colour frame (R v), and back (R^T v).
Vec3 toTof(const std::array<double, 9>& r, Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}
Vec3 toColour(const std::array<double, 9>& r, Vec3 v) {
    return {r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
            r[2] * v.x + r[5] * v.y + r[8] * v.z};
}

// Row-major 3x3 product a * b.
std::array<double, 9> multiply(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    std::array<double, 9> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }
    return m;
}

// Fractional part in [0, 1), negatives included: -0.25 gives 0.75.
double fraction(double v) { return v - std::floor(v); }

// Rounds to the nearest integer and saturates: 255.6 gives 255 and -3 gives 0.
uint8_t byteOf(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::array<double, 9> colourRotation(double ax, double ay, double az) {
    const std::array<double, 9> rx{1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax)};
    const std::array<double, 9> ry{std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)};
    const std::array<double, 9> rz{std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1};
    // Rz * Ry * Rx, with angles in radians: a vector is turned about x first, then y, then z.
    return multiply(rz, multiply(ry, rx));
}

Rgb textureAt(int surface, Vec3 p) {
    static constexpr double kHues[6][3] = {{0.95, 0.55, 0.3}, {0.3, 0.85, 0.45}, {0.4, 0.5, 0.95},
                                           {0.95, 0.85, 0.3}, {0.7, 0.35, 0.9},  {0.35, 0.9, 0.9}};
    // Keeps negative surface indices in range: -1 selects hue 5.
    const double* hue = kHues[((surface % 6) + 6) % 6];
    const Vec3 mm = 1000.0 * p;
    // One pattern repeats every 7 mm along a fixed direction and a second every 11 mm, so
    // brightness stays in [0.2, 1.0).
    const double stripes = fraction((0.8 * mm.x + 0.6 * mm.y + 0.2 * mm.z) / 7.0);
    const double cross = fraction((0.8 * mm.y - 0.6 * mm.z + 0.3 * mm.x) / 11.0);
    const double brightness = 0.2 + 0.55 * stripes + 0.25 * cross;
    return Rgb{byteOf(255.0 * hue[0] * brightness), byteOf(255.0 * hue[1] * brightness),
               byteOf(255.0 * hue[2] * brightness)};
}

std::optional<std::array<double, 2>> projectToColour(const ColourCameraConfig& camera, Vec3 p) {
    const Vec3 q = toColour(camera.rotation, p - camera.centre);
    // Points on or behind the colour camera's image plane, and NaN depths, give no pixel.
    if (!(q.z > 0.0)) return std::nullopt;
    const Intrinsics& k = camera.intrinsics;
    return std::array<double, 2>{k.fx * q.x / q.z + k.cx, k.fy * q.y / q.z + k.cy};
}

bool colourCameraSees(const Scene& scene, const ColourCameraConfig& camera, Vec3 p, double toleranceM) {
    const Vec3 toPoint = p - camera.centre;
    const double distance = length(toPoint);
    const std::optional<Hit> hit = scene.intersect(Ray{camera.centre, (1.0 / distance) * toPoint});
    // The point counts as visible when the ray from the camera meets nothing, or when its first
    // hit is no more than toleranceM nearer than p. That way p's own surface does not hide p.
    return !hit || hit->distance >= distance - toleranceM;
}

std::vector<Rgb> renderColourRgb(const Scene& scene, const ColourCameraConfig& camera, VgaMirror mirror) {
    const bool upDown = mirror == VgaMirror::UpDown || mirror == VgaMirror::Both;
    const bool leftRight = mirror == VgaMirror::LeftRight || mirror == VgaMirror::Both;
    const Intrinsics& k = camera.intrinsics;
    std::vector<Rgb> image(static_cast<size_t>(kColourWidth) * kColourHeight);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kColourHeight; ++y) {
        for (int x = 0; x < kColourWidth; ++x) {
            // Mirroring chooses which sensor pixel's ray fills output pixel (x, y). Flipping both
            // axes fills (0, 0) with the ray of (kColourWidth - 1, kColourHeight - 1).
            const int xs = leftRight ? kColourWidth - 1 - x : x;
            const int ys = upDown ? kColourHeight - 1 - y : y;
            // The pixel's ray is built in colour coordinates and rotated into the ToF frame, where
            // the scene is intersected.
            const Vec3 direction = normalized(toTof(camera.rotation, {(xs - k.cx) / k.fx, (ys - k.cy) / k.fy, 1.0}));
            const std::optional<Hit> hit = scene.intersect(Ray{camera.centre, direction});
            // Pixels whose ray misses keep the vector's value-initialized Rgb.
            if (hit) {
                image[static_cast<size_t>(y) * kColourWidth + x] =
                    textureAt(hit->surface, camera.centre + hit->distance * direction);
            }
        }
    }
    return image;
}

std::vector<uint8_t> rgbToNv12(const std::vector<Rgb>& rgb, int width, int height) {
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const Rgb& c = rgb[i];
        // BT.601 limited-range luma: white (255, 255, 255) gives 16 + 219 = 235, and black gives
        // 16.
        nv12[i] = byteOf(16.0 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255.0);
    }
    // The chroma plane follows the full-resolution luma plane. It holds one interleaved Cb, Cr
    // pair per 2 x 2 block, so each half-resolution row spans width bytes.
    uint8_t* chroma = nv12.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            double cb = 0.0, cr = 0.0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const Rgb& c = rgb[static_cast<size_t>(2 * y + dy) * width + 2 * x + dx];
                    cb += 128.0 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255.0;
                    cr += 128.0 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255.0;
                }
            }
            // Each chroma value is the mean over the block's four pixels; grey pixels give 128.
            chroma[static_cast<size_t>(y) * width + 2 * x] = byteOf(cb / 4.0);
            chroma[static_cast<size_t>(y) * width + 2 * x + 1] = byteOf(cr / 4.0);
        }
    }
    return nv12;
}

ColourRegistration colourRegistration(const Intrinsics& tof, const ColourCameraConfig& camera) {
    ColourRegistration r;
    const Intrinsics& c = camera.intrinsics;
    r.tofIntrinsic = {static_cast<float>(tof.fx), 0.0f, static_cast<float>(tof.cx), 0.0f, static_cast<float>(tof.fy),
                      static_cast<float>(tof.cy), 0.0f, 0.0f, 1.0f};
    r.rgbIntrinsic = {static_cast<float>(c.fx), 0.0f, static_cast<float>(c.cx), 0.0f, static_cast<float>(c.fy),
                      static_cast<float>(c.cy), 0.0f, 0.0f, 1.0f};
    // A colour camera at negative x counts as left of the ToF sensor.
    r.rgbCameraLeft = camera.centre.x < 0.0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Left: the ToF-to-colour rotation R^T itself; right: R, which the library
            // transposes.
            const double e = r.rgbCameraLeft == 1 ? camera.rotation[3 * j + i] : camera.rotation[3 * i + j];
            r.rotation[3 * i + j] = static_cast<float>(e);
        }
    }
    // Translation in millimetres: a centre at x = -0.025 m gives -25.
    r.translationMm = {static_cast<float>(camera.centre.x * 1000.0), static_cast<float>(camera.centre.y * 1000.0),
                       static_cast<float>(camera.centre.z * 1000.0)};
    return r;
}

}  // namespace Korvane::Sim
