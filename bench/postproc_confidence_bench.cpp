// Per-frame cost of the post-processing confidence at 640 x 480 on one thread: histogram
// parameters, history, both coefficient tables rebuilt (the history is reset every frame,
// so the tables are always rebuilt: the worst case) or kept (a steady scene), per-pixel
// confidence and flag zeroing, with and without amplitude. Also the point cloud (vector and
// scalar) and gray mapping.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"

namespace {

using namespace NAMESPACE_PP;

// kN is 307200 pixels; it is computed in size_t so the vector sizes and the pixel loops share one
// type.
constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kN = size_t(kW) * kH;

// A scene-like frame: depths of a room (1 ... 4 m at 7500 / 65535 mm per unit), amplitudes
// falling with depth, a few flagged pixels.
struct Frame {
    std::vector<uint16_t> depth = std::vector<uint16_t>(kN), amp = std::vector<uint16_t>(kN);
    std::vector<uint8_t> flag = std::vector<uint8_t>(kN), confidence = std::vector<uint8_t>(kN);
    // The generator is seeded with 1, so every run builds the same frame. Traced in raw units: at
    // x = 0, y = 0 the depth is about 8700 and the amplitude 60000000 / 970 / 100 + 10 = 628. At x
    // = 639, y = 479 the depth is about 8700 + 25959 + 3991 = 38650 and the amplitude about 161.
    // Roughly one pixel in a hundred gets flag 0x20.
    Frame() {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> noise(-40, 40), rare(0, 99);
        for (size_t i = 0; i < kN; ++i) {
            const int x = int(i % kW), y = int(i / kW);
            const int d = 8700 + 26000 * x / kW + 4000 * y / kH + noise(random);
            depth[i] = static_cast<uint16_t>(d);
            amp[i] = static_cast<uint16_t>(60000000 / (d / 10 + 100) / 100 + noise(random) / 4 + 10);
            flag[i] = rare(random) == 0 ? 0x20 : 0;
        }
    }
};

void BM_Confidence(benchmark::State& state) {
    // Argument 0 toggles the amplitude input and argument 1 the per-frame reset of the history.
    const bool withAmp = state.range(0) == 1;
    const bool rebuild = state.range(1) == 1;
    Frame f;
    auto buffers = CC_AllocateGlbBuffers();
    CC_SetRepairParas(*buffers, 0, 120);
    CC_INPARAS in;
    in.pThisGlbBuffer = buffers.get();
    in.pusDepth = f.depth.data();
    // Passing nullptr selects the run without amplitude.
    in.pusAmp = withAmp ? f.amp.data() : nullptr;
    in.pucFlag = f.flag.data();
    in.iWidth = kW;
    in.iHeight = kH;
    CC_OUTPARAS out;
    out.pucConfidence = f.confidence.data();
    // One thread with the vector loop, the same settings the other benchmarks pass as {1, vector}.
    const IP_LOOP_CFG oneThread{1, true};
    for (auto _ : state) {
        if (rebuild) {
            // The repair parameters are set again after the reset, so each timed call runs with
            // the same settings as the set-up before the loop.
            CC_InitGlbVars(*buffers);
            CC_SetRepairParas(*buffers, 0, 120);
        }
        if (CC_CalculateConfidence(in, out, 0, oneThread) != CC_SUCCESS) state.SkipWithError("confidence failed");
        benchmark::DoNotOptimize(f.confidence.data());
    }
    // The counter is read once after the run, so it is a total over all iterations, not a
    // per-frame figure.
    state.counters["table_builds"] = buffers->pstGlbVars->uiTableBuildCnt;
}
// The pair {0, 0} is not registered: without amplitude, only the rebuild case is measured.
BENCHMARK(BM_Confidence)
    ->ArgNames({"amplitude", "rebuild"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_PointCloud(benchmark::State& state) {
    Frame f;
    // Every pixel gets 200, which is above the threshold of 120 set below.
    std::fill(f.confidence.begin(), f.confidence.end(), uint8_t{200});
    // Three floats per pixel.
    std::vector<float> points(kN * 3);
    auto buffers = CPC_AllocateFixGlbBuffers();
    // The dynamic buffers are sized for the same kW x kH that is given in in.iWidth and
    // in.iHeight.
    CPC_AllocateDynGlbBuffers(*buffers, kW, kH);
    CPC_INPARAS in;
    in.pThisGlbBuffer = buffers.get();
    in.pusDepth = f.depth.data();
    in.pucConfidence = f.confidence.data();
    in.iWidth = kW;
    in.iHeight = kH;
    // About 0.1144 mm per unit, so a raw depth of 8700 is about 996 mm.
    in.fUnitOfDepthMM = 7500.0f / 65535.0f;
    in.fFocusX = in.fFocusY = 528.0f;
    in.fCenterX = 320.0f;
    in.fCenterY = 240.0f;
    in.ucThRepairLowConfidence = 120;
    CPC_OUTPARAS out;
    out.pcOutPointCloudBuffer = points.data();
    const IP_LOOP_CFG loop{1, state.range(0) == 1};
    for (auto _ : state) {
        if (CPC_CalculatePointCloud(in, out, 0, loop) != CPC_SUCCESS) state.SkipWithError("point cloud failed");
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_PointCloud)->ArgName("vector")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GrayMapping(benchmark::State& state) {
    std::vector<uint16_t> source(kN), gray(kN);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> value(0, 1000);
    // Seeded with 2: values from 0 to 1000, the same on every run.
    for (auto& g : source) g = static_cast<uint16_t>(value(random));
    std::vector<uint8_t> scratch8(kN);
    std::vector<uint16_t> scratch16(kN);
    auto buffers = GM_AllocateGlbBuffers();
    // The scratch vectors are declared before buffers, so they are destroyed after it and outlive
    // its use of them.
    GM_BorrowScratch(*buffers, scratch8.data(), scratch16.data(), kN);
    GM_INPARAS in;
    in.pThisGlbBuffer = buffers.get();
    in.pusInGray = gray.data();
    in.usWidth = kW;
    in.usHeight = kH;
    GM_OUTPARAS out;
    const IP_LOOP_CFG loop{1, state.range(0) == 1};
    for (auto _ : state) {
        state.PauseTiming();
        // The copy runs with timing paused, so each timed call starts from the same input.
        gray = source;
        state.ResumeTiming();
        if (GM_GrayMapping(in, out, 0, loop) != GM_SUCCESS) state.SkipWithError("gray mapping failed");
        benchmark::DoNotOptimize(gray.data());
    }
}
BENCHMARK(BM_GrayMapping)->ArgName("vector")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
