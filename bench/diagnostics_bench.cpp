// What the algorithm libraries' cost-time files cost per frame: the statistics pass over
// the run record alone, the statistics with the frame's block appended to the run
// cost-time file, and a 640 x 480 post-processing run with the cost-time switch off and on
// (the difference is the whole price of timing a frame). The files go to a temporary
// working directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

constexpr uint16_t kW = 640;
constexpr uint16_t kH = 480;

// A temporary working directory for the benchmark's files, removed afterwards.
class TempWorkingDirectory {
public:
    TempWorkingDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "diagnostics_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
            std::filesystem::current_path(dir_);
        }
    }
    ~TempWorkingDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool valid() const { return !dir_.empty(); }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

NAMESPACE_PP::DBG_GLB_BUFFER timedRecord() {
    NAMESPACE_PP::DBG_GLB_BUFFER d;
    d.bEnableCalcCostTime = 1;
    d.stRun.stCostTimeRun.fCostTimeMS_Total = 3.5f;
    d.stRun.stCostTimeRun.fCostTimeMS_RunDepth = 2.25f;
    return d;
}

void BM_RunStatistics(benchmark::State& state) {
    NAMESPACE_PP::DBG_GLB_BUFFER d = timedRecord();
    for (auto _ : state) {
        d.stRun.uiCostTimeRunCnt = 1;  // stays below the limit: every pass updates
        NAMESPACE_CORR::DBG_UpdateRunStatistics(d.stRun);
        benchmark::DoNotOptimize(&d);
    }
}
BENCHMARK(BM_RunStatistics);

void BM_RunStatisticsAndBlock(benchmark::State& state) {
    TempWorkingDirectory cwd;
    if (!cwd.valid()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    NAMESPACE_PP::DBG_GLB_BUFFER d = timedRecord();
    uint32_t frame = 0;
    for (auto _ : state) NAMESPACE_PP::DBG_FinishRunCostTime(d, ++frame);
}
BENCHMARK(BM_RunStatisticsAndBlock)->Unit(benchmark::kMicrosecond);

// Argument: the cost-time switch of zetppInit.
void BM_PostProcRun(benchmark::State& state) {
    TempWorkingDirectory cwd;
    uint32_t init = 0, succ = 0, abnormal = 0;
    void* h = zetppInit(&init, kW, kH, 0, static_cast<uint8_t>(state.range(0)));
    if (!cwd.valid() || h == nullptr) {
        state.SkipWithError("set-up failed");
        return;
    }
    zetppSetDynamicConfig(h, nullptr, kW, kH, &succ, &abnormal, 0);
    std::vector<uint16_t> depth(size_t{kW} * kH), amp(depth.size(), 300), gray(depth.size(), 700);
    std::vector<uint8_t> confidence(depth.size());
    for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(1000 + i % 2000);
    PP_IMG d{OIMG_NAME_DEPTH, depth.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
    d.stInfo.stDepthInfo.fUnitOfDepthMM = 1.0f;
    PP_IMG a{OIMG_NAME_AMP, amp.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
    PP_IMG g{OIMG_NAME_GRAY, gray.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
    PP_IMG c{OIMG_NAME_CONFIDENCE, confidence.data(), kW, kH, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
    PP_DATAS datas{};
    datas.pstDepth = &d;
    datas.pstAmp = &a;
    datas.pstGray = &g;
    datas.pstConfidence = &c;
    for (auto _ : state) zetppRunPostProcess(h, &datas, &succ, &abnormal, 0);
    zetppRelease(&h, 0);
}
BENCHMARK(BM_PostProcRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
