// Cost of the image-domain corrections per 640 x 480 frame on one thread: the gray
// fixed-pattern subtraction and the shading multiplication (vector loop against the scalar
// reference), the bad-pixel repair of the simulated module's lists (200 points, 2 rows,
// 2 columns), the mask marking, and the auto-exposure proposal from four phase images.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Corr.h"
#include "vga_errors.h"

namespace {

using namespace NAMESPACE_CORR;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kN = static_cast<size_t>(kW) * kH;

// The fixed seed makes every call with the same bounds return the same image, drawn uniformly from
// lo to hi inclusive.
std::vector<uint16_t> randomImage(uint16_t lo, uint16_t hi) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint16_t> v(kN);
    for (uint16_t& x : v) x = static_cast<uint16_t>(d(rng));
    return v;
}

// Only the calibration size is set, to the full 640 x 480; every other status field stays zero.
GLB_CALI_SENSOR_STATUS vgaCalibration() {
    GLB_CALI_SENSOR_STATUS s{};
    s.usCaliWidth = kW;
    s.usCaliHeight = kH;
    return s;
}

// A module block whose full-resolution calibration record loaded.
template <class Block, class Vars, class Cali>
Block loadedBlock(const GLB_CALI_SENSOR_STATUS& status) {
    Block block;
    block.pstGlbVars = std::make_unique<Vars>();
    block.pstGlbVars->eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
    block.pstGlbVars->stCaliLoad.bCaliParaLoadSucc = 1;
    block.pstCaliParas = std::make_unique<Cali>();
    // The block stores the address of status, not a copy, so status must outlive the block. Each
    // benchmark below declares status before its block.
    block.pstCaliParas->pstCaliSensorStatus = &status;
    return block;
}

void BM_GrayFixedPattern(benchmark::State& state) {
    const bool bVector = state.range(0) == 1;
    std::vector<uint16_t> gray = randomImage(2048, 3000);
    // Restoring the input with timing paused makes each timed pass correct the same random image
    // instead of one already corrected.
    const std::vector<uint16_t> source = gray;
    std::vector<int16_t> pattern(kN, 2050);
    for (auto _ : state) {
        FPN_Correct(gray.data(), pattern.data(), kW, kH, true, CORR_PIXEL_GRAYBG_MODE_2048UP, 2048,
                    IP_LOOP_CFG{1, bVector});
        benchmark::DoNotOptimize(gray.data());
        state.PauseTiming();
        gray = source;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrayFixedPattern)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMicrosecond);

void BM_LensShading(benchmark::State& state) {
    const bool bVector = state.range(0) == 1;
    std::vector<uint16_t> gray = randomImage(0, 1000);
    const std::vector<uint16_t> source = gray;
    // A gain of 1.25 on values up to 1000 gives at most 1250, well inside the uint16_t range.
    std::vector<float> gain(kN, 1.25f);
    for (auto _ : state) {
        LUMA_Correct(gray.data(), gain.data(), kW, kH, IP_LOOP_CFG{1, bVector});
        benchmark::DoNotOptimize(gray.data());
        state.PauseTiming();
        gray = source;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LensShading)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMicrosecond);

void BM_BadPixelRepair(benchmark::State& state) {
    // The bad-pixel lists come from the simulated module's default error model; the mask benchmark
    // below builds the same model.
    const Korvane::Sim::VgaErrorMaps maps = Korvane::Sim::buildVgaErrorMaps(Korvane::Sim::VgaErrorModel{});
    const GLB_CALI_SENSOR_STATUS status = vgaCalibration();
    BP_GLB_BUFFERS block = loadedBlock<BP_GLB_BUFFERS, BP_GLB_VARS, BP_CALI_PARAS>(status);
    // An entry with a non-negative a is a single point (a, b). An a equal to BP_ENTRY_ROW or
    // BP_ENTRY_COL adds b to the row or column list. Any other negative a is ignored.
    for (const auto& e : maps.badEntries) {
        if (e.a >= 0) block.pstCaliParas->pcoor2sBPList.push_back({e.a, e.b});
        if (e.a == BP_ENTRY_ROW) block.pstCaliParas->psBPRowsList.push_back(e.b);
        if (e.a == BP_ENTRY_COL) block.pstCaliParas->psBPColsList.push_back(e.b);
    }
    BP_AllocateDynBuffers(block, kW, kH);
    BP_INPARAS in{};
    in.pThisGlbBuffer = &block;
    in.usWidth = kW;
    in.usHeight = kH;
    in.iImageType = BP_KIND_DEPTH_AMP;
    std::vector<uint16_t> depth = randomImage(1000, 1100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BP_CorrectBadPoints(depth.data(), &in, nullptr));
    }
}
BENCHMARK(BM_BadPixelRepair)->Unit(benchmark::kMicrosecond);

void BM_MaskMarking(benchmark::State& state) {
    const Korvane::Sim::VgaErrorMaps maps = Korvane::Sim::buildVgaErrorMaps(Korvane::Sim::VgaErrorModel{});
    const GLB_CALI_SENSOR_STATUS status = vgaCalibration();
    MASK_GLB_BUFFERS block = loadedBlock<MASK_GLB_BUFFERS, MASK_GLB_VARS, MASK_CALI_PARAS>(status);
    // The mask is given as the maps' x-minimum and x-maximum lists, with the file type set to
    // rows.
    block.pstCaliParas->eMaskCaliFileType = MASK_CALI_FILE_TYPE_ROWS;
    block.pstCaliParas->pusMaskValidCoorXMinList = maps.maskXMin;
    block.pstCaliParas->pusMaskValidCoorXMaxList = maps.maskXMax;
    MASK_AllocateDynBuffers(block, kW, kH);
    // The flags start value-initialized and are not reset between passes.
    std::vector<FLAG_PIXEL> flags(kN);
    MASK_INPARAS in{&block, kW, kH, 0};
    for (auto _ : state) {
        MASK_CorrectMaskInvalidPixels(flags.data(), &in);
        benchmark::DoNotOptimize(flags.data());
    }
}
BENCHMARK(BM_MaskMarking)->Unit(benchmark::kMicrosecond);

void BM_AutoExposurePhase(benchmark::State& state) {
    // One worker thread is used for the timed loop; the count is set back to 0 once the loop ends,
    // before this benchmark returns.
    THR_SetThreadCount(1);
    auto ae = AE_AllocateFixBuffers(kW, kH);
    ae->pstGlbVars->bEnableCorrect = 1;
    // The region covers the whole frame with inclusive corners, 0..639 by 0..479.
    ae->pstGlbVars->rsAERoiRect = RECT16S{0, 0, kW - 1, kH - 1};
    // Each image uses the same seed and bounds, so all four phase images hold identical values.
    std::vector<uint16_t> phases[4] = {randomImage(1900, 2200), randomImage(1900, 2200), randomImage(1900, 2200),
                                       randomImage(1900, 2200)};
    std::vector<uint16_t> amp = randomImage(100, 300);
    AE_INPARAS_PHASE in{};
    in.pThisGlbBuffer = ae.get();
    for (int k = 0; k < 4; ++k) in.pusPhases[k] = phases[k].data();
    in.ucPhaseNum = 4;
    in.pusAmp = amp.data();
    in.usWidth = kW;
    in.usHeight = kH;
    in.usCurrExposureTimeUS_Phase = 1000;
    // These are the outputs of each call and are overwritten every iteration: the update flag and
    // the next exposure time.
    BBOOL update = 0;
    uint16_t next = 0;
    for (auto _ : state) {
        // DoNotOptimize on the returned value keeps the call from being removed.
        benchmark::DoNotOptimize(AE_AutoExposureTimeOfPhase(&in, &update, &next));
    }
    THR_SetThreadCount(0);
}
BENCHMARK(BM_AutoExposurePhase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
