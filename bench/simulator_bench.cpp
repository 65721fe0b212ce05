// Cost of rendering simulated raw frames (noise included). The virtual adapter renders
// one per frame in its capture thread: the 240 x 180 sensor at 30 frames per second must
// stay well below 33 ms, the 640 x 480 module at 23 frames per second (dual frequency)
// below 43 ms, with room to spare (target 15 ms per frame on one core).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "hqvga_sensor.h"
#include "vga_sensor.h"

namespace {

using namespace Korvane::Sim;

Scene benchScene() {
    Scene scene;
    scene.add(Plane{{0, 0, 1}, 1.8, 0.6});
    scene.add(Plane{{0, 1, 0}, 0.6, 0.4});
    scene.add(Sphere{{-0.25, 0, 1.0}, 0.2, 0.9});
    scene.add(Box{{0.15, 0.1, 1.1}, {0.45, 0.5, 1.4}, 0.7});
    return scene;
}

void BM_HqvgaRenderFrame(benchmark::State& state) {
    const HqvgaSensor sensor(benchScene(), Intrinsics{170, 170, 119.5, 89.5}, PixelModelParams{}, 1);
    std::vector<uint16_t> planes(HqvgaSensor::kSamplesPerFrame);
    uint64_t sequence = 0;
    for (auto _ : state) {
        sensor.render(sequence++, planes.data());
        benchmark::DoNotOptimize(planes.data());
    }
}
BENCHMARK(BM_HqvgaRenderFrame)->Unit(benchmark::kMillisecond);

// One dual-frequency 640 x 480 frame (10 sub-images, 640 x 4810 samples) on one core,
// every systematic error switched on.
void BM_VgaRenderDualFrequencyFrame(benchmark::State& state) {
    VgaSensorConfig config;
    config.scene = benchScene();
    config.errors.on = VgaErrorSwitches::all();
    const VgaSensor sensor(config);
    std::vector<uint16_t> frame(sensor.layout().samplesPerFrame());
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    uint64_t index = 0;
    for (auto _ : state) {
        sensor.render(index++, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    omp_set_num_threads(threads);
}
BENCHMARK(BM_VgaRenderDualFrequencyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
