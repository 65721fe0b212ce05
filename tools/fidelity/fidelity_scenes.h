// The scenes the depth-fidelity measurements look at: the simulated 640 x 480 module with
// every systematic error it models injected, in front of walls, boxes, spheres and depth
// edges whose distances the simulator knows per pixel.
#pragma once

#include <string>
#include <vector>

#include "vga_sensor.h"

namespace Korvane::Fidelity {

struct FidelityScene {
    std::string name;
    Sim::VgaSensorConfig config;
    bool wall = false;  // one flat surface filling the view: the smooth-surface figures
};

// The module in dual-frequency mode with every error injected, its exposure set for a
// subject `exposureDistanceM` away (as the auto exposure would: integration time growing
// with the square of the distance, so near subjects do not saturate and far ones keep
// their signal).
Sim::VgaSensorConfig moduleConfig(double exposureDistanceM);

// Walls over 0.3 - 4.5 m, boxes and spheres before a wall, a depth edge: the full report.
std::vector<FidelityScene> reportScenes();
// Walls at 0.3, 0.75, 1.8 and 2.8 m (0.3 - 4.5 m with gaps) and the depth edge: enough to
// check every figure in seconds.
std::vector<FidelityScene> regressionScenes();

}  // namespace Korvane::Fidelity
