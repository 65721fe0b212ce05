// Cost of the multi-frequency steps on a 640 x 480 frame, one thread: the 5-point median of
// the lowest frequency's depth and the fusion of 120 and 20 MHz (amplitude, flags,
// unwrapping), each with the vector loop (argument 1) and the scalar reference (0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"

namespace {

using namespace NAMESPACE_CORR;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

// Turns a distance in millimetres into the phase units of one modulation frequency.
// 150000.007/freq is the unambiguous range in mm, and the fractional period count is scaled to
// 0..30000. The final modulo folds a value rounded up to 30000 back to 0. Example: 1000 mm at 20
// MHz gives a 7500 mm range, 0.1333 periods and 4000 units.
int32_t unitsFor(double distanceMM, double freqMHz) {
    const double periods = distanceMM / (150000.0071246177 / freqMHz);
    return static_cast<int32_t>(std::lround((periods - std::floor(periods)) * 30000.0)) % 30000;
}

// A scene from 0.3 m to 7.4 m across the columns with a little per-pixel spread.
struct DualFrequencyFrame {
    // freqs is in the order the per-frequency arrays are indexed. sorted lists the same
    // frequencies ascending, and ids gives each sorted entry's index in freqs: 20 MHz is freqs[1],
    // so ids[0] is 1.
    float freqs[2] = {120.0f, 20.0f};
    float sorted[2] = {20.0f, 120.0f};
    int32_t ids[2] = {1, 0};
    std::vector<int32_t> depth[2];
    std::vector<uint16_t> amp[2];
    std::vector<FLAG_PIXEL> flag[2];

    DualFrequencyFrame() {
        for (int k = 0; k < 2; ++k) {
            depth[k].resize(kPixels);
            amp[k].resize(kPixels);
            flag[k].assign(kPixels, FLAG_PIXEL{});
        }
        for (size_t i = 0; i < kPixels; ++i) {
            // Depth ramps from 300 mm at column 0 to 7400 mm at column 639, plus a 0 to 3.6 mm
            // spread from (i * 7919 % 13) * 0.3. The largest value stays under the 7500 mm range
            // of 20 MHz.
            const double d = 300.0 + 7100.0 * (i % kW) / (kW - 1) + (i * 7919 % 13) * 0.3;
            for (int k = 0; k < 2; ++k) {
                depth[k][i] = unitsFor(d, freqs[k]);
                amp[k][i] = static_cast<uint16_t>(5 + i % 300);
            }
        }
    }
};

void BM_Median5_640x480(benchmark::State& state) {
    const IP_LOOP_CFG loop{1, state.range(0) == 1};
    DualFrequencyFrame frame;
    // Filters a copy of the 20 MHz depth, so frame keeps its own data.
    std::vector<int32_t> image = frame.depth[1];
    std::vector<int32_t> scratch(IF_MedianScratchInts(kW, kH));
    for (auto _ : state) {
        IF_ImageMedianFilter_INT3X3(image.data(), kW, kH, RECT16S{0, 0, 0, 0}, scratch.data(), loop);
        // Keeps the compiler from dropping the filter's writes as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Median5_640x480)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Fusion_120_20MHz_640x480(benchmark::State& state) {
    const IP_LOOP_CFG loop{1, state.range(0) == 1};
    DualFrequencyFrame frame;
    auto buf = MFF_AllocateFixBuffer(kW, kH);
    MFF_SetDynParas(*buf, 4000, 0.3f);  // the configuration defaults
    std::vector<int32_t> outDepth(kPixels);
    std::vector<uint16_t> outAmp(kPixels);
    std::vector<FLAG_PIXEL> outFlag(kPixels);
    MFF_INPARAS in{};
    in.pThisGlbBuffer = buf.get();
    for (int k = 0; k < 2; ++k) {
        in.piDepth[k] = frame.depth[k].data();
        in.pusAmp[k] = frame.amp[k].data();
        in.pucFlag[k] = frame.flag[k].data();
        in.fFreqsMHZ[k] = frame.freqs[k];
    }
    in.iWidth = kW;
    in.iHeight = kH;
    in.ucWorkFreqsNum = 2;
    in.iMaxFreqMHz = 960;
    in.pfSortedModFreqsRealMHz = frame.sorted;
    in.piSortedModFreqsIDArray = frame.ids;
    in.ucFusionBaseFreqID = 0;
    in.fFusionErrorExpandMinTsh = 0.3f;
    in.bEnableCalcCostTime = 0;  // as the frame run calls it
    MFF_OUTPARAS out{};
    out.piDepth = outDepth.data();
    out.pusAmp = outAmp.data();
    out.pucFlag = outFlag.data();
    for (auto _ : state) {
        // A failed fusion marks the run as errored instead of reporting its time.
        if (MFF_RunMultiFreqsFusion(in, out, loop) != MFF_SUCCESS) state.SkipWithError("fusion failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fusion_120_20MHz_640x480)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
