// Cost of the default denoising chain on one 640 x 480 depth frame on one thread: the
// recursive temporal filter at level 3, outlier removal at level 5 and the bilateral filter
// at level 3 (target: 3 ms together), each alone and together, with the vector loops
// (argument 1) and the scalar references (0). The scene: a wall at 2 m with a box 300 mm in
// front of it, depth noise of about 4 mm and a few outliers, in units of 7500 / 65535 mm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_PP.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_PP.h"

namespace {

using namespace NAMESPACE_PP;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr float kUnitMM = 7500.0f / 65535.0f;
constexpr RECT16S kWhole{0, 0, kW - 1, kH - 1};

std::vector<uint16_t> sceneFrame(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 4.0f / kUnitMM);
    std::vector<uint16_t> depth(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool box = x > 200 && x < 440 && y > 120 && y < 360;
            const float mm = box ? 1700.0f : 2000.0f;
            float units = mm / kUnitMM + noise(rng);
            if (rng() % 997 == 0) units = static_cast<float>(rng() % 30000);
            depth[static_cast<size_t>(y) * kW + x] = static_cast<uint16_t>(std::clamp(units, 0.0f, 65535.0f));
        }
    }
    return depth;
}

struct Chain {
    FIR_GLB_BUFFER fir;
    BF_GLB_BUFFER bf;
    RDO_GLB_BUFFER rdo;
    std::vector<uint16_t> frames[2] = {sceneFrame(1), sceneFrame(2)};
    std::vector<uint16_t> depth;
    std::vector<uint8_t> flags = std::vector<uint8_t>(static_cast<size_t>(kW) * kH, 0);
    IP_LOOP_CFG loop;

    explicit Chain(bool bVector) : loop{1, bVector} {
        FIR_InitGlbVars(fir.stGlbVars);
        BF_InitGlbVars(bf.stGlbVars);
        RDO_InitGlbVars(rdo.stGlbVars);
        FIR_AllocateDynBuffers(fir, kW, kH);
        BF_AllocateDynBuffers(bf, kW, kH);
        RDO_AllocateDynBuffers(rdo, kW, kH);
        depth = frames[0];
        temporal();  // the history starts
    }
    void temporal() { FIR_ImageFiniteImpulseReponseFilter_Gauss(fir, depth.data(), kW, kH, kWhole, 0, 3, loop); }
    void outliers() {
        const RDO_INPARAS in{&rdo, 0};
        RDO_RemoveDepthOutliers(depth.data(), flags.data(), &in, kW, kH, kWhole, kUnitMM, 5, 5, nullptr, loop);
    }
    void bilateral() {
        const int k = DEN_TableRow(DEN_SLOT_DEPTH, 3);
        const BF_PARAS p{bf.stGlbVars.ucFilterWinW[k], bf.stGlbVars.ucFilterWinH[k], bf.stGlbVars.fSigmaDistWeight[2],
                         DEN_SLOT_DEPTH, 3, false, 1.0f};
        BF_ImageBilteralFilterDenoise(bf, depth.data(), flags.data(), kW, kH, kWhole, p, loop);
    }
    void defaultChain() {
        temporal();
        outliers();
        bilateral();
    }
};

template <void (Chain::*Step)()>
void BM_Step(benchmark::State& state) {
    Chain c(state.range(0) != 0);
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.depth = c.frames[++n % 2];
        state.ResumeTiming();
        (c.*Step)();
        benchmark::DoNotOptimize(c.depth.data());
    }
}

BENCHMARK(BM_Step<&Chain::temporal>)->Name("BM_FirLevel3_640x480")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&Chain::outliers>)->Name("BM_OutliersLevel5_640x480")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&Chain::bilateral>)->Name("BM_BilateralLevel3_640x480")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&Chain::defaultChain>)->Name("BM_DefaultChain_640x480")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
