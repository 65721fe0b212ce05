// One default dual-frequency frame of the simulated 640 x 480 module (120 and 20 MHz, noise,
// gray and background) through zetcorrRunCorrection on one thread: embedded data, phase
// differences, both depth pipelines, the 5-point median, the fusion and the output images
// (target: at most 5 ms; no calibration, so the per-unit corrections do not run).
#include <benchmark/benchmark.h>

#include "simulated_correction.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace {

using namespace korvane_test;

void BM_DualFrequencyRun_640x480(benchmark::State& state) {
    NAMESPACE_CORR::THR_SetThreadCount(1);
    Scene scene;
    scene.add(Plane{{0, 0, 1}, 3.0, 0.6});
    scene.add(Plane{{0, -1, 0.2}, 0.8, 0.5});  // a floor rising towards the wall
    scene.add(Box{{-0.4, -0.2, 1.2}, {0.1, 0.3, 1.6}, 0.4});
    VgaSensorConfig config;
    config.scene = scene;
    SimulatedCorrection sim(config, stageDynamicParameters(false, 640, 480));
    if (!sim.ready()) {
        state.SkipWithError("zetcorrInit failed");
        return;
    }
    sim.render(0);
    for (auto _ : state) {
        if (sim.correct() != 0) state.SkipWithError("the frame failed");
        benchmark::ClobberMemory();
    }
    NAMESPACE_CORR::THR_SetThreadCount(0);
}
BENCHMARK(BM_DualFrequencyRun_640x480)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
