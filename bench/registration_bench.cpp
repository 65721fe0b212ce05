// Registration of a 640 x 480 colour image to a 640 x 480 depth frame (a wall with a nearer
// block, so that the occlusion bookkeeping works): the whole module call on 1 and 2
// threads, the projection alone with the vector loop and with the scalar routine, and the
// resampled copy that replaces registration without calibration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace {

using namespace NAMESPACE_CORR;

constexpr int kW = 640;
constexpr int kH = 480;
// 307200 pixels, computed in size_t for buffer sizes.
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

// Holds one registration set-up: the module's buffers, an identity coordinate map, the input
// images and an input record. The record points at members of this same object.
struct Registration {
    REG_GLB_BUFFERS block;
    COOR_MAP_OUT2CALI map{};
    // NV12 has a full-size Y plane plus an interleaved UV plane of half that size, so it takes 1.5
    // bytes per colour pixel.
    std::vector<uint8_t> nv12 = std::vector<uint8_t>(REG_RGB_PIXELS * 3 / 2);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kPixels);
    // The output holds three bytes per depth pixel.
    std::vector<uint8_t> rgb = std::vector<uint8_t>(kPixels * 3);
    REG_INPARAS in{};
    // Receives a byte count from REG_SetEnable.
    uint32_t dynBytes = 0;

    explicit Registration(bool bCalibrated) {
        block.pstGlbVars = std::make_unique<REG_GLB_VARS>();
        REG_SetEnable(block, 1, kW, kH, &dynBytes);
        CRR_SetIdentityCoorMap(map, CORR_MAX_WIDTH, CORR_MAX_HEIGHT);
        REG_GLB_VARS& v = *block.pstGlbVars;
        v.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        v.pstCoorMap = &map;
        // Without calibration, no calibration record is loaded, and run takes the resampled-copy
        // path measured below.
        if (bCalibrated) {
            REG_CALI_PARAS r;
            // Each array is a row-major 3 x 3 pinhole matrix: focal lengths on the diagonal and
            // the principal point in the third column. The only translation is 25 along the first
            // axis.
            const float kTof[9] = {520, 0, 321.7f, 0, 520, 238.4f, 0, 0, 1};
            const float kRgb[9] = {500, 0, 318.6f, 0, 502, 242.3f, 0, 0, 1};
            const float rot[9] = {0.9998f, -0.004f, -0.015f, 0.0039f, 0.9999f, -0.01f, 0.015f, 0.0099f, 0.9998f};
            std::copy(kTof, kTof + 9, r.fTofIntrinsicMatrix);
            std::copy(kRgb, kRgb + 9, r.fRgbIntrinsicMatrix);
            std::copy(rot, rot + 9, r.fRotationMatrix);
            r.fTranslationMatrix[0] = 25.0f;
            r.bIsRgbCameraLeft = 1;
            block.pstCaliParas = std::make_unique<REG_CALI_PARAS>(r);
            v.stCaliLoad = {1, 0};
        }
        // A repeatable pattern truncated to 8 bits. For example, i = 641 gives 4487 + 1 = 4488,
        // which is stored as 136.
        for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<uint8_t>(i * 7 + i / 640);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The block covers x from 201 to 419 and y from 121 to 329 at depth 900. The wall
                // runs from 1500 at (0, 0) to 1500 + 639 + 239 = 2378 at (639, 479), so the block
                // is nearer everywhere.
                const bool nearer = x > 200 && x < 420 && y > 120 && y < 330;
                depth[static_cast<size_t>(y) * kW + x] = static_cast<uint16_t>(nearer ? 900 : 1500 + x + y / 2);
            }
        }
        in.pThisGlbBuffer = &block;
        in.pucYuvImg = nv12.data();
        in.pusDepth = depth.data();
        in.usWidth = kW;
        in.usHeight = kH;
        in.usRgbWidth = REG_RGB_WIDTH;
        in.usRgbHeight = REG_RGB_HEIGHT;
        in.usTofCaliWidth = kW;
        in.usTofCaliHeight = kH;
        in.stSensorStatus = REG_SENSOR_STATUS{0, 0, 1, 1, CORR_PIXEL_BINNING_OFF, CORR_PIXEL_MIRROR_OFF};
    }
    uint32_t run() {
        // The output record is rebuilt on each call and points at rgb.
        REG_OUTPARAS out{rgb.data()};
        return REG_RunRegistration(&in, &out);
    }
};

// The whole registration per frame; the argument is the thread count.
void BM_RegistrationFrame(benchmark::State& state) {
    // The thread count is set before the set-up and the warm-up call, which is the only call whose
    // result is checked.
    THR_SetThreadCount(static_cast<int>(state.range(0)));
    Registration r(true);
    if (r.run() != REG_SUCCESS) state.SkipWithError("registration failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.run());
        benchmark::ClobberMemory();
    }
    // Set back to 0 so the count chosen here does not carry into the benchmarks that follow.
    THR_SetThreadCount(0);
}
BENCHMARK(BM_RegistrationFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The projection of every depth pixel alone, one thread; the argument selects the vector
// loop (1) or the scalar routine (0).
void BM_RegistrationProjection(benchmark::State& state) {
    // There are twelve tables: even indices hold one value per column (kW), odd ones one per row
    // (kH). Tables 0 to 5 feed the A tables and 6 to 11 the ray tables, which stay zero.
    std::vector<float> tables[12];
    for (int c = 0; c < 12; ++c) tables[c].assign(c % 2 == 0 ? kW : kH, 0.0f);
    // Only the first column table varies along x; the row tables give -12, 0.965 y + 2 and 1.
    for (int x = 0; x < kW; ++x) {
        tables[0][x] = 0.96f * x;
        tables[2][x] = 0.0f;
        tables[4][x] = 0.0f;
    }
    for (int y = 0; y < kH; ++y) {
        tables[1][y] = -12.0f;
        tables[3][y] = 0.965f * y + 2.0f;
        tables[5][y] = 1.0f;
    }
    REG_PROJECTION p{};
    for (int c = 0; c < 3; ++c) {
        p.pfColA[c] = tables[2 * c].data();
        p.pfRowA[c] = tables[2 * c + 1].data();
        p.pfColRay[c] = tables[6 + 2 * c].data();
        p.pfRowRay[c] = tables[7 + 2 * c].data();
    }
    p.fOffset[0] = -12500.0f;
    p.iWidth = kW;
    p.iHeight = kH;
    p.iRgbWidth = REG_RGB_WIDTH;
    p.iRgbHeight = REG_RGB_HEIGHT;
    std::vector<uint16_t> depth(kPixels);
    // Depths run from 800 to 2299 and repeat every 1500 pixels.
    for (size_t i = 0; i < kPixels; ++i) depth[i] = static_cast<uint16_t>(800 + i % 1500);
    // One projected index per depth pixel.
    std::vector<int32_t> index(kPixels);
    const IP_LOOP_CFG loop{1, state.range(0) == 1};
    for (auto _ : state) {
        REG_ProjectDepth(p, depth.data(), index.data(), loop);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RegistrationProjection)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Without calibration: the colour image resampled to the depth geometry.
void BM_RegistrationResampledCopy(benchmark::State& state) {
    // One thread, and a set-up without calibration.
    THR_SetThreadCount(1);
    Registration r(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.run());
        benchmark::ClobberMemory();
    }
    THR_SetThreadCount(0);
}
BENCHMARK(BM_RegistrationResampledCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
