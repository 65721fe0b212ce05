// The 640 x 480 camera's per-frame cost in its capture thread: KorvaneDeviceVGA handing a
// raw frame of the simulated module to libze4c and receiving depth, amplitude and
// confidence (the library's two stages run in parallel on its own workers), once the
// pipeline is full. The module streams 23 frames per second in dual-frequency mode (41 in
// single), so a frame must take less than 43.5 ms (24.4 ms) of real time. "cpu_ms" is the
// processor time of the whole process per frame, every thread included.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/vga/korvane_device_vga.h"
#include "vga_sensor.h"

namespace {

using namespace Korvane;

// Stands for a transport that captures the size it is asked for.
class StagingSensor final : public KorvaneTOFSensor {
public:
    int open(KorvaneTOFCamera&) override { return 0; }
    int close() override { return 0; }
    int start() override { return 0; }
    int stop() override { return 0; }
    CameraInfo getCameraInfo() override { return CameraInfo{0, CSI, VGA, DEPTH, width_, height_, 12, 2}; }
    int getFrame(int16_t*, uint64_t*) override { return -1; }
    int setControl(CameraCtrl ctrl, int value) override {
        (ctrl == FMT_WIDTH ? width_ : height_) = value;
        return 0;
    }
    int getControl(CameraCtrl, int*) override { return KorvaneInvalidParameter; }

private:
    int32_t width_ = 0, height_ = 0;
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_VgaDepthFrame(benchmark::State& state) {
    const bool single = state.range(0) == 0;
    // The model writes its configuration files into the working directory.
    char pattern[] = "/tmp/korvane-vga-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(pattern);

    Sim::VgaSensorConfig config;
    config.mode = single ? Sim::VgaFrequencyMode::Single : Sim::VgaFrequencyMode::Dual;
    config.footprintSamples = 1;
    config.scene.add(Sim::Plane{{0, 0, 1}, single ? 1.1 : 1.8, 0.6});
    config.scene.add(Sim::Sphere{{-0.25, 0.0, 1.0}, 0.2, 0.5});
    const Sim::VgaSensor module(config);
    std::vector<std::vector<uint16_t>> frames(4, std::vector<uint16_t>(module.layout().samplesPerFrame()));
    for (size_t i = 0; i < frames.size(); ++i) module.render(i, frames[i].data());
    std::vector<float> depth(640 * 480), amplitude(640 * 480), confidence(640 * 480);

    StagingSensor sensor;
    KorvaneDeviceVGA device(PLATFORM_UNKNOWN);
    device.init(&sensor);
    device.setControl(MODE, single ? 0 : 1);
    if (device.prepare() != 0 || device.start() != 0) {
        state.SkipWithError("the library did not start");
        std::filesystem::current_path(previous);
        return;
    }
    size_t next = 0;
    const auto hand = [&] {
        const auto* raw = reinterpret_cast<const uint8_t*>(frames[next++ % frames.size()].data());
        return device.getPhaseImage(raw, depth.data(), amplitude.data(), confidence.data());
    };
    for (int i = 0; i < 6; ++i) hand();  // fills the pipeline
    int64_t delivered = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) delivered += hand();
    const double cpu = processCpuSeconds() - cpuBefore;
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["delivered"] = benchmark::Counter(static_cast<double>(delivered) / state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    device.stop();
    device.close();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
}

}  // namespace

// Argument: 1 dual frequency (the default mode), 0 single frequency; 640 x 480.
BENCHMARK(BM_VgaDepthFrame)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
