// Cost of the per-frequency depth corrections at 640 x 480: the fused per-pixel pass that
// subtracts wiggling, fixed pattern, temperature and manual offset from a raw depth image
// (against the same pass over the neutral zero tables, the pipeline's cost without
// calibration), the per-frame gathering of the tables (temperature drift included), and
// the table preparation at a work-status change; and one simulated single-frequency frame
// through zetcorrRunCorrection with the module's calibration (every depth table in use)
// against the same frame without calibration (neutral tables).
#include <benchmark/benchmark.h>

#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vga_calibration.h"
#include "vga_correction_fixture.h"
#include "vga_sensor.h"

namespace {

using namespace NAMESPACE_CORR;
using BenchVga::kH;
using BenchVga::kW;

// Divides by the frequency in float and then by 30000, so unitOf(100) gives 150000.007 / 100 =
// 1500.00007, then 1500.00007 / 30000 ≈ 0.05 mm per LSB.
float unitOf(float fMHz) { return static_cast<float>(150000.0071246177 / fMHz) / 30000.0f; }

// A VGA single-frequency handle with a wiggling table, an offset table, a surface
// fixed-pattern image and a temperature record, tables prepared.
struct VgaCorrections {
    // The offset and fixed-pattern records attached below keep a pointer to this member, so it
    // must outlive the handle that holds them.
    GLB_CALI_SENSOR_STATUS status{};
    void* h = nullptr;
    // The opaque handle seen as the library's buffer struct, so the fixture can write fixed
    // variables and calibration records straight into it.
    GLB_BUFFERS* g = nullptr;

    VgaCorrections() {
        BenchVga::VgaFixParas paras(100.0f, CORR_USECASE_ID_SF);
        uint32_t succ = 0, abnormal = 0;
        h = zetcorrInit(&paras.p, &succ, &abnormal, 0, 0);
        g = static_cast<GLB_BUFFERS*>(h);
        zetcorrSetDynamicConfig(h, nullptr, &succ, &abnormal, 0);

        status.usCaliWidth = kW;
        status.usCaliHeight = kH;
        GLB_FIX_VARS& fix = *g->pstGlbFixVars;
        // Matches the 100 MHz the handle was created with, so the depth unit agrees with the raw
        // values the passes feed in.
        fix.fThisUnitOfDepthMM[0] = unitOf(100);
        fix.fTSensorDEG[0] = 55.0f;
        fix.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        fix.bEnableManualOffsetCorr = 1;
        fix.sManualOffsetCorretionMM[0] = 7;
        // The identity map ties each output pixel to the same calibration pixel, and the pixel
        // mode set just above must be in place before it is pushed.
        CRR_SetIdentityCoorMap(*g->pstThis2CalicCoorMap, kW, kH);
        CRR_PushCaliCorrPixelMode(*g);

        auto t = std::make_unique<T_CALI_PARAS>();
        t->eTSensorType = T_SENSOR_ZEF4471;
        t->ucFitMode = 2;
        t->fTempFitParas[0] = 0.01f;
        t->fTempFitParas[1] = 0.5f;
        t->fTSensor = 40.0f;
        t->fErrPrecisionMM = 1.0f;
        // Every record goes into slot 0, the only frequency of a single-frequency handle.
        g->pGlbBuffer_T->pstCaliParas[0] = std::move(t);
        auto o = std::make_unique<OFS_CALI_PARAS>();
        o->pstCaliSensorStatus = &status;
        o->fOffsetGlobalMM = 3.0f;
        o->ucBlockOffsetLen = 16;
        g->pGlbBuffer_OFS->pstCaliParas[0] = std::move(o);
        auto f = std::make_unique<FPPN_CALI_PARAS>();
        f->pstCaliSensorStatus = &status;
        f->ucCaliFileType = 2;
        f->ucFitMode = 3;
        f->fErrPrecisionMM = 0.1f;
        for (int i = 0; i < 10; ++i) f->fFPPNFitParas[i] = 1e-3f * static_cast<float>(i + 1);
        g->pGlbBuffer_FPPN->pstCaliParas[0] = std::move(f);
        auto w = std::make_unique<WIG_CALI_PARAS>();
        w->ucCaliFileType = 1;
        w->fErrPrecisionMM = 0.1f;
        w->ucDistIntZoomMultiple = w->ucErrIntZoomMultiple = 1;
        w->usLUT_StartDistMM = 100;
        w->ucLUT_StepDistMM = 10;
        // Values cycle through -25 to 24 mm (i = 1 gives 37 - 25 = 12, i = 2 gives 74 % 50 - 25 =
        // -1); 300 entries from 100 mm in 10 mm steps reach 3090 mm, and usLUTLen is set to match.
        for (int i = 0; i < 300; ++i) w->psLUT_ErrMM.push_back(static_cast<int16_t>((i * 37) % 50 - 25));
        w->usLUTLen = 300;
        g->pGlbBuffer_WIG->pstCaliParas[0] = std::move(w);
        // The load state of slot 0 is set for each of the four kinds, so the table preparation
        // below takes up the records just attached.
        for (auto* st : {&g->pGlbBuffer_T->pstGlbVars->stCaliLoad[0], &g->pGlbBuffer_OFS->pstGlbVars->stCaliLoad[0],
                         &g->pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[0], &g->pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0]}) {
            *st = CaliLoadState{1, 0};
        }
        CRR_TABLE_PREP r;
        // Work status 1, the same preparation that BM_TablePreparationOnWorkStatusChange times.
        CRR_PrepareCorrectionTables(*g, 1, &r);
    }
    ~VgaCorrections() { zetcorrRelease(&h, 0); }
};

std::vector<int32_t> rawDepths() {
    std::vector<int32_t> raw(kW * kH);
    // The stride 7919 scatters values over 0 to 29999 (i = 4 gives 31676 % 30000 = 1676), so
    // neighbouring pixels land on different LUT entries.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<int32_t>((i * 7919) % 30000);
    return raw;
}

void runPass(benchmark::State& state, const CRR_FREQ_CORR& c) {
    const std::vector<int32_t> raw = rawDepths();
    std::vector<int32_t> out(raw.size());
    std::vector<uint8_t> flags(raw.size());
    for (auto _ : state) {
        // The pixel index addresses the per-pixel images in the tables, and each pixel's flag is
        // written through the reference.
        for (size_t i = 0; i < raw.size(); ++i) out[i] = CRR_CorrectRawDepthLSB(raw[i], i, c, flags[i]);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}

void BM_FusedCorrectionPass_Calibrated(benchmark::State& state) {
    VgaCorrections v;
    CRR_FREQ_CORR c;
    uint32_t succ = 0, abnormal = 0;
    // Gathers slot 0 from the tables the constructor prepared.
    CRR_GetFreqCorrections(*v.g, 0, &c, &succ, &abnormal);
    runPass(state, c);
}
BENCHMARK(BM_FusedCorrectionPass_Calibrated)->Unit(benchmark::kMicrosecond);

void BM_FusedCorrectionPass_ZeroTables(benchmark::State& state) {
    VgaCorrections v;
    const std::vector<int32_t>& zeroImg = v.g->pstGlbDynBuffers->piZeroImg;
    const std::vector<int32_t>& zeroLut = v.g->pstGlbDynBuffers->piZeroWigLUT;
    // Built by hand from the handle's zero image and zero LUT, null pointers elsewhere and the
    // same unit, so the pass runs its full loop without any calibrated table.
    const CRR_FREQ_CORR c{zeroLut.data(), 0, CORR_ZERO_WIG_LUT_LEN, nullptr, nullptr, zeroImg.data(), 0, 0,
                          unitOf(100)};
    runPass(state, c);
}
BENCHMARK(BM_FusedCorrectionPass_ZeroTables)->Unit(benchmark::kMicrosecond);

void BM_GatherPerFrame(benchmark::State& state) {
    VgaCorrections v;
    for (auto _ : state) {
        CRR_FREQ_CORR c;
        uint32_t succ = 0, abnormal = 0;
        CRR_GetFreqCorrections(*v.g, 0, &c, &succ, &abnormal);
        // Keeps the gathered struct alive so the call is not dropped.
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_GatherPerFrame);

void BM_TablePreparationOnWorkStatusChange(benchmark::State& state) {
    VgaCorrections v;
    for (auto _ : state) {
        CRR_TABLE_PREP r;
        // Each pass prepares again over tables that are already prepared.
        CRR_PrepareCorrectionTables(*v.g, 1, &r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TablePreparationOnWorkStatusChange)->Unit(benchmark::kMillisecond);

// One 640 x 480 frame of the simulated module (120 MHz, four phases and gray, every depth
// error injected) through the frame run, with or without its calibration blob.
void runSimulatedFrame(benchmark::State& state, bool bCalibrated) {
    Korvane::Sim::VgaSensorConfig config;
    config.mode = Korvane::Sim::VgaFrequencyMode::Single;
    config.scene.add(Korvane::Sim::Plane{Korvane::Sim::normalized({0.2, 0.0, 1.0}), 1.5, 0.7});
    // The four depth errors that the calibration blob below describes.
    config.errors.on.fixedPatternPhaseNoise = config.errors.on.wiggling = true;
    config.errors.on.temperatureDrift = config.errors.on.offsets = true;
    const Korvane::Sim::VgaSensor sensor(config);
    std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
    sensor.render(0, samples.data());
    // The blob is made from the same error maps the sensor rendered with, so calibration removes
    // exactly what was injected.
    const std::vector<uint8_t> blob =
        Korvane::Calibration::writeCalibrationBlob(Korvane::Calibration::describeVgaCalibration(
                                                       config, sensor.errorMaps(), Korvane::Calibration::BlobVersion::V3_1))
            .bytes;

    BenchVga::VgaFixParas fix(120.0f, CORR_USECASE_ID_SF_GRAY, true);
    if (bCalibrated) fix.setCalibration(blob);
    uint32_t succ = 0, abnormal = 0;
    void* h = zetcorrInit(&fix.p, &succ, &abnormal, 0, 0);
    zetcorrSetDynamicConfig(h, nullptr, &succ, &abnormal, 0);

    BenchVga::VgaUserOutputs outputs(true);
    // Five images per frame: the four phases and the gray image.
    CORR_INDATAS in = BenchVga::rawFrameInput(samples, 5);
    for (auto _ : state) {
        zetcorrRunCorrection(h, &in, &outputs.out, &succ, &abnormal, 0);
        // Checked on every pass, so a failing frame marks the benchmark instead of timing an early
        // exit.
        if (succ != 0) state.SkipWithError("the frame run failed");
        benchmark::DoNotOptimize(outputs.depth.data());
    }
    zetcorrRelease(&h, 0);
}

void BM_FrameRun_WithCalibration(benchmark::State& state) { runSimulatedFrame(state, true); }
BENCHMARK(BM_FrameRun_WithCalibration)->Unit(benchmark::kMillisecond);

void BM_FrameRun_WithoutCalibration(benchmark::State& state) { runSimulatedFrame(state, false); }
BENCHMARK(BM_FrameRun_WithoutCalibration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
