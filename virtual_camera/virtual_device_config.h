// What a virtual device is: read from a camera configuration file, or the built-in default.
//
// The [camera parameter] section gives the images' size and bit width (SIZE, BIT_WIDTH,
// TYPE); [register parameter] REG entries are written to the sensor at init. The virtual
// adapter's own settings live in the section [virtual device], which other readers of the
// file ignore:
//
//   KIND = SIMULATED_HQVGA | SIMULATED_VGA | PLAYBACK
//   FRAME_RATE = 30                      frames per second, 1 to 100 (SIMULATED_VGA: at most
//                                        41 / 23 at 640 x 480 and 61 / 36 at 320 x 240 in
//                                        single / dual frequency mode; these are the default)
//   SEED = 1                             noise seed (simulated)
//   INTRINSICS = fx, fy, cx, cy          pinhole camera, pixels (simulated)
//   PLANE = nx, ny, nz, offset, refl     points p with n.p = offset (mm)   (simulated)
//   BOX = x0, y0, z0, x1, y1, z1, refl   axis-aligned box corners (mm)     (simulated)
//   SPHERE = x, y, z, radius, refl       (mm)                              (simulated)
//   SIGNAL_ELECTRONS, DEMODULATION_CONTRAST, AMBIENT_ELECTRONS, FULL_WELL_ELECTRONS,
//   ELECTRONS_PER_CODE, READ_NOISE_ELECTRONS   pixel physics (simulated)
//   FILE = recording.kvr                 recording, relative to the file's folder (playback)
//   LOOP = 1                             1: start again after the last frame (playback)
//
// The simulated 640 x 480 module (SIMULATED_VGA) delivers one image per frame: the whole
// raw frame, so SIZE is the window width by (window height + 1) x 10 lines in dual and x 5
// in single frequency mode (640, 4810 / 640, 2405 / 320, 2410 / 320, 1205), BIT_WIDTH 12 to
// 16 (12-bit samples shifted up). Its own keys:
//   MODE = DUAL | SINGLE                 4 phases at 120 MHz + gray (+ 4 at 20 MHz + background)
//   WINDOW = startX, startY, stepX, stepY   read-out window (default 0, 0, 1, 1 at 640 x 480,
//                                        0, 0, 2, 2 at 320 x 240)
//   MIRROR = 0 | 1 | 2 | 3               none, up/down, left/right, both
//   NOISE = 0 | 1                        shot and read noise (default 1)
//   FOOTPRINT = 3                        N x N samples per pixel for mixed pixels (1 to 8)
//   INTEGRATION_TIME = 1000              microseconds (1 to 2730)
//   SENSOR_WARMUP = 30, 55, 300          start degC, end degC, time constant s
//   DRIVER_WARMUP = 30, 65, 200
//   ERRORS = NONE | ALL | list of FPPN, WIGGLING, TEMPERATURE, OFFSETS, LENS, BAD_PIXELS,
//            GRAY_PATTERN, SHADING, MASK    injected systematic errors (default NONE)
//   ERROR_SEED = 4471                    of the bad pixels and fixed patterns
//   FPPN_MM = 6, 10, 1.5                 surface bowl at 120 and 20 MHz, pixel rms
//   WIGGLING_MM = 8, 25                  amplitude at 120 and 20 MHz
//   TEMPERATURE_DRIFT = 0.6, 0.3, 1.8, 1.0   mm per degC: sensor, driver at 120 MHz, at 20 MHz
//   OFFSET_MM = 25, -35, 4               global at 120 and 20 MHz, largest block offset
//   DISTORTION = -0.12, 0.035, 0.0008, -0.0005, 0   k1, k2, p1, p2, k3
//   BAD_POINTS = 200                     isolated bad pixels (rows 97, 301, columns 211, 467)
//   GRAY_PATTERN_CODES = 12              rms of the per-column dark level
//   SHADING_CORNER_GAIN = 1.4
//   MASK_RADIUS = 380                    image circle, pixels
//   MOVING_SPHERE = x, y, z, radius, refl, vx, vy, vz   a sphere moving through the scene (mm,
//                                        mm per second), blurring between sub-images
// INTRINSICS are the full sensor's, principal point 0-based (default 520, 520, 321.7, 238.4).
//
// Coordinates are those of the camera: x right, y down, z along the optical axis.
// Reflectivities are 0 to 1. Without any shape the simulated sensor sees the default scene.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pinhole_camera.h"
#include "pixel_model.h"
#include "scene.h"
#include "vga_sensor.h"

namespace Korvane::Evk {

enum class DeviceKind { SimulatedHqvga, SimulatedVga, Playback };

struct VirtualDeviceConfig {
    DeviceKind kind = DeviceKind::SimulatedHqvga;
    std::string type;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitWidth = 0;
    double frameRate = 30.0;
    std::vector<std::pair<uint32_t, uint32_t>> registers;  // (address, value) written at init

    // Simulated sensor.
    uint64_t seed = 1;
    Sim::Intrinsics intrinsics;
    Sim::Scene scene;
    Sim::PixelModelParams pixel;
    // Simulated 640 x 480 module (its scene, pixel physics, seed and intrinsics are filled
    // from the keys above once the file is read).
    Sim::VgaSensorConfig vga;

    // Playback.
    std::string recordingPath;
    bool loop = false;
};

// The device KorvaneOpenCamera opens without a configuration file.
VirtualDeviceConfig defaultVirtualDevice();

// The default pinhole camera and scene of the simulated sensor.
Sim::Intrinsics defaultHqvgaIntrinsics();
Sim::Scene defaultScene();

enum class ConfigStatus { Ok, Invalid, UnknownKind };

// Reads `path`; on failure `error` names the file, the first bad line and the reason.
ConfigStatus readVirtualDeviceConfig(const std::string& path, VirtualDeviceConfig& config, std::string& error);

}  // namespace Korvane::Evk
