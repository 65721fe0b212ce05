#include "fidelity_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Korvane::Fidelity {

namespace {

// A wall turned 20 degrees about the vertical axis, `d` metres from the camera along its
// normal: its pixels see distances from d to about 1.6 d.
FidelityScene slantedWall(double d) {
    FidelityScene s;
    char name[32];
    std::snprintf(name, sizeof name, "wall %.2f m", d);
    s.name = name;
    s.config = moduleConfig(d);
    s.wall = true;
    s.config.scene.add(Sim::Plane{Sim::normalized({std::sin(0.35), 0.0, std::cos(0.35)}), d, 0.7});
    return s;
}

Sim::Plane backWall(double z) { return Sim::Plane{{0.0, 0.0, 1.0}, z, 0.6}; }

FidelityScene boxes() {
    FidelityScene s{"boxes", moduleConfig(1.5)};
    s.config.scene.add(backWall(2.5));
    s.config.scene.add(Sim::Box{{-0.65, -0.25, 1.0}, {-0.15, 0.25, 1.5}, 0.5});
    s.config.scene.add(Sim::Box{{0.2, -0.1, 1.7}, {0.7, 0.45, 2.1}, 0.8});
    return s;
}

FidelityScene spheres() {
    FidelityScene s{"spheres", moduleConfig(1.2)};
    s.config.scene.add(backWall(2.0));
    s.config.scene.add(Sim::Sphere{{-0.3, 0.0, 0.8}, 0.15, 0.7});
    s.config.scene.add(Sim::Sphere{{0.35, 0.05, 1.4}, 0.25, 0.5});
    return s;
}

// A board covering the upper left of the view 0.9 m away, a wall at 3 m behind it: the
// pixels along the board's two edges mix returns 2.1 m apart (flying pixels). The edges
// run through pixel centres (columns 350, rows 273) so that the footprints there straddle
// them.
FidelityScene depthEdge() {
    FidelityScene s{"depth edge", moduleConfig(1.5)};
    s.config.scene.add(backWall(3.0));
    const Sim::Intrinsics k = Sim::defaultVgaIntrinsics();
    const double z = 0.9;
    const double right = (350.0 - k.cx) / k.fx * z;
    const double bottom = (273.0 - k.cy) / k.fy * z;
    s.config.scene.add(Sim::Box{{-2.0, -2.0, z}, {right, bottom, z + 0.05}, 0.6});
    return s;
}

}  // namespace

Sim::VgaSensorConfig moduleConfig(double exposureDistanceM) {
    Sim::VgaSensorConfig c;
    c.mode = Sim::VgaFrequencyMode::Dual;
    c.errors.on = Sim::VgaErrorSwitches::all();
    const double us = std::clamp(1000.0 * exposureDistanceM * exposureDistanceM, 80.0, 2700.0);
    c.integrationTimeUs = static_cast<uint32_t>(us);
    return c;
}

std::vector<FidelityScene> reportScenes() {
    std::vector<FidelityScene> scenes;
    for (double d : {0.30, 0.48, 0.75, 1.15, 1.8, 2.8}) scenes.push_back(slantedWall(d));
    scenes.push_back(boxes());
    scenes.push_back(spheres());
    scenes.push_back(depthEdge());
    return scenes;
}

std::vector<FidelityScene> regressionScenes() {
    std::vector<FidelityScene> scenes;
    for (double d : {0.30, 0.75, 1.8, 2.8}) scenes.push_back(slantedWall(d));
    scenes.push_back(depthEdge());
    return scenes;
}

}  // namespace Korvane::Fidelity
