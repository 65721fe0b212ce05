// One 640 x 480 single-frequency frame through zetcorrRunCorrection on one core: decoding
// of the embedded lines, phase differences and depth with amplitude (target: at most 2 ms),
// and the same with the calibration-group-aware phase filter switched on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tof_calibration_writer.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kPixels = kW * kH;
constexpr int kEbdBytes = kW * 2;  // one embedded line
constexpr size_t kSubFrameWords = kPixels + kW;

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
    CORR_FRMPARA_FIX frm{};
    frm.fModFreqMHZ[0] = 120.0f;
    frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
    CORR_FIXPARA p{};
    std::strncpy(p.cSensorID, "ZEF4471001001001", sizeof(p.cSensorID));
    p.eUsecaseID = CORR_USECASE_ID_SF;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = kEbdBytes;
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
    p.ucDepthPhaseNum = 4;
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    p.usPixelGrayBgZeroValue = 2048;
    p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Flag = OIMG_BUFFER_USER;
    if (bFiltered) {
        p.pcInCaliParas = reinterpret_cast<const char*>(blob.data());
        p.uiInCaliParasBytes = static_cast<uint32_t>(blob.size());
    }
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    void* handle = zetcorrInit(&p, &succ, &abnormal, 0, 0);
    CORR_DYNPARA dyn{};
    dyn.ucEnableDeALI = bFiltered ? 1 : 0;
    dyn.usAEOptAmpThres = 200;
    dyn.usAEContrast = 100;
    dyn.fFusionErrorExpandMinTsh = 0.3f;
    zetcorrSetDynamicConfig(handle, &dyn, &succ, &abnormal, 0);

    std::vector<uint16_t> words = frameWords();
    std::vector<uint16_t> depth(kPixels), amp(kPixels);
    std::vector<uint8_t> flag(kPixels);
    CORR_OIMG d{}, a{}, f{};
    d.eBufferType = a.eBufferType = f.eBufferType = OIMG_BUFFER_USER;
    d.pcBuffer = reinterpret_cast<char*>(depth.data());
    a.pcBuffer = reinterpret_cast<char*>(amp.data());
    f.pcBuffer = reinterpret_cast<char*>(flag.data());
    CORR_OUTDATAS out{};
    out.pstOutDepth = &d;
    out.pstOutAmp = &a;
    out.pstOutFlag = &f;
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(words.data());
    in.ucInImagesNum = 4;
    for (auto _ : state) {
        zetcorrRunCorrection(handle, &in, &out, &succ, &abnormal, 0);
        benchmark::DoNotOptimize(depth.data());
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
