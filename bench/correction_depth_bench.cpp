// One 640 x 480 single-frequency frame through zetcorrRunCorrection on one core: decoding
// of the embedded lines, phase differences and depth with amplitude (target: at most 2 ms),
// and the same with the calibration-group-aware phase filter switched on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tof_calibration_writer.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vga_correction_fixture.h"

namespace {

using BenchVga::kH;
using BenchVga::kPixels;
using BenchVga::kW;
constexpr size_t kSubFrameWords = kPixels + BenchVga::kEbdBytes / 2;

std::vector<uint8_t> calibrationBlob() {
    Korvane::Calibration::CalibrationDescription d;
    d.freqsMHz = {120};
    d.expoTimesUs = {1000};
    d.width = d.rawWidth = kW;
    d.height = d.rawHeight = kH;
    return Korvane::Calibration::writeCalibrationBlob(d).bytes;
}

// Four phases of a slanted wall, each with the embedded line of a 120 MHz frame.
std::vector<uint16_t> frameWords() {
    std::vector<uint16_t> words(4 * kSubFrameWords);
    uint8_t block[116] = {};
    block[2] = 20;                    // PLL feedback divider: 24 MHz * 20 * 2 = 960 MHz
    block[52 + 34] = 1;               // reference clock 24.0 MHz (240 tenths)
    block[52 + 35] = 224;
    block[21] = 0x32;                 // 960 / 4 / 2 = 120 MHz
    block[19] = 24000 & 0xFF;         // 1000 us
    block[20] = 24000 >> 8;
    block[29] = block[34] = 1;        // steps
    block[40] = 2 << 5;
    for (int k = 0; k < 4; ++k) {
        uint16_t* img = words.data() + k * kSubFrameWords;
        for (int p = 0; p < kPixels; ++p) {
            const double phi = (p % kW + p / kW) * 0.01;
            img[p] = static_cast<uint16_t>(std::lround(2048 + 600 * std::cos(phi + k * M_PI / 2)));
        }
        for (int i = 0; i < 116; ++i) img[kPixels + i] = block[i];
    }
    return words;
}

void runFrames(benchmark::State& state, bool bFiltered) {
    NAMESPACE_CORR::THR_SetThreadCount(1);
    const std::vector<uint8_t> blob = calibrationBlob();
    BenchVga::VgaFixParas fix(120.0f, CORR_USECASE_ID_SF);
    if (bFiltered) fix.setCalibration(blob);
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    void* handle = zetcorrInit(&fix.p, &succ, &abnormal, 0, 0);
    CORR_DYNPARA dyn{};
    dyn.ucEnableDeALI = bFiltered ? 1 : 0;
    dyn.usAEOptAmpThres = 200;
    dyn.usAEContrast = 100;
    dyn.fFusionErrorExpandMinTsh = 0.3f;
    zetcorrSetDynamicConfig(handle, &dyn, &succ, &abnormal, 0);

    std::vector<uint16_t> words = frameWords();
    BenchVga::VgaUserOutputs outputs;
    CORR_INDATAS in = BenchVga::rawFrameInput(words, 4);
    for (auto _ : state) {
        zetcorrRunCorrection(handle, &in, &outputs.out, &succ, &abnormal, 0);
        benchmark::DoNotOptimize(outputs.depth.data());
    }
    if (succ != 0) state.SkipWithError("the frame failed");
    zetcorrRelease(&handle, 0);
    NAMESPACE_CORR::THR_SetThreadCount(0);
}

void BM_SingleFrequencyFrame(benchmark::State& state) { runFrames(state, false); }
void BM_SingleFrequencyFrameWithPhaseFilter(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_SingleFrequencyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleFrequencyFrameWithPhaseFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
