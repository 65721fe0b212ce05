// The post-processing stage's own per-frame cost at 640 x 480 (the post-processing library
// call with its modules as built, the scaling to millimetres and the copies into the
// output buffer), and the millimetre scaling alone: scalar, and vector on 1 and 5 threads.
#include <benchmark/benchmark.h>

#include <vector>

#include "algo_share.h"
#include "depth_scaling.h"
#include "image_buffer.h"
#include "log_wrapper.h"
#include "pp_algo.h"

namespace {

using namespace ZeSdk;

constexpr uint16_t kW = 640;
constexpr uint16_t kH = 480;

void BM_PostProcessStep(benchmark::State& state) {
    Logger::GetInstance().SetLogLevel("off", true);
    TofConfig config{};
    config.workMode = WORK_MODE_DOUBLE_FREQ;
    config.frameMode = SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
    config.roi = ROI{kW, kH, 0, 0, 1, 1};
    AlgoCfgParams params{};
    params.usePostProcParams = 1;
    params.ppParams.usValidDistMaxMM = 4500;
    PpAlgo stage;
    ImageBufferManager pool;
    ImageBuffer* in = nullptr;
    ImageBuffer* out = nullptr;
    if (stage.ConfigParams(config, params) != STATUS_OK ||
        pool.AllocImageGroupBuffer({60, config.roi, BINNING_MODE_NONE}, {config.workMode, config.frameMode}, 2) !=
            STATUS_OK ||
        pool.GetOutBufsVector(BUFFER_WRITE, &in) != STATUS_OK || pool.PpGetOutBufs(BUFFER_WRITE, &out) != STATUS_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    DepthParam record{};
    record.unitOfDepth = 0.5f;
    auto* depth = reinterpret_cast<uint16_t*>(in->buf[IMAGE_SLOT_DEPTH].data);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < size_t{kW} * kH; ++i) depth[i] = static_cast<uint16_t>(i & 0x1FFF);
        WriteDepthRecord(in->buf[IMAGE_SLOT_DEPTH].data, in->buf[IMAGE_SLOT_DEPTH].size, kW, kH, record);
        state.ResumeTiming();
        if (stage.PostProcessFrame(*in, *out) != STATUS_OK) state.SkipWithError("step failed");
    }
}
BENCHMARK(BM_PostProcessStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleDepthToMM(benchmark::State& state) {
    std::vector<uint16_t> depth(size_t{kW} * kH);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(i);
        if (threads == 0) {
            ScaleDepthToMMScalar(depth.data(), depth.size(), 0.37f);
        } else {
            ScaleDepthToMM(depth.data(), kW, kH, 0.37f, threads);
        }
        benchmark::DoNotOptimize(depth.data());
    }
}
// 0: the scalar reference; 1 and 5: vector rows on that many threads.
BENCHMARK(BM_ScaleDepthToMM)->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
