// One frame of the simulated 640 x 480 module in the default dual-frequency configuration,
// every systematic error injected and its calibration loaded, through zetcorrRunCorrection:
// embedded data, phase differences, both frequencies' depth with temperature, FPPN and
// wiggling corrections, the median and the fusion, bad pixels and lens resampling, Z and
// the confidence. Argument: the thread count (1 and 2). The correction library's share of
// the whole run's budget (9 ms per frame on one core, 5 ms on two, with post-processing).
#include <benchmark/benchmark.h>

#include "default_correction_run.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace {

using namespace korvane_test;

void BM_DefaultCorrectionRun_640x480(benchmark::State& state) {
    NAMESPACE_CORR::THR_SetThreadCount(static_cast<int>(state.range(0)));
    const auto run = makeDefaultCorrectionRun();
    if (!run || !run->ready()) {
        state.SkipWithError("zetcorrInit failed");
        NAMESPACE_CORR::THR_SetThreadCount(0);
        return;
    }
    run->render(0);
    if (run->correct() != 0) state.SkipWithError("the first frame failed");  // builds the tables
    for (auto _ : state) {
        if (run->correct() != 0) state.SkipWithError("the frame failed");
        benchmark::ClobberMemory();
    }
    NAMESPACE_CORR::THR_SetThreadCount(0);
}
BENCHMARK(BM_DefaultCorrectionRun_640x480)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
