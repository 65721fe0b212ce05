// The per-frame image-domain work of a 640 x 480 depth frame on one core: lens resampling
// of depth, amplitude and gray and the flag remap (image by image as a single-frequency
// frame does it, and all in one pass as a multi-frequency frame does), the point cloud
// with Z in the same pass, and the confidence (target: at most 2 ms together), each also
// alone, and the resampling's scalar routine for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_Corr.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Corr.h"

namespace {

using namespace NAMESPACE_CORR;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

// The lens module with the map of a barrel-distorted lens (k1 = -0.12, k2 = 0.035), built:
// the module's map in the form of its in-place pass, and the same map over a copy of the
// whole image, which the resampling of one image from such a copy reads.
struct Lens {
    LEN_GLB_BUFFERS b;
    LEN_INPARAS in{};
    std::vector<LEN_PACKED_IMAP> wholeImageMap;

    Lens() {
        b.pstGlbVars = std::make_unique<LEN_GLB_VARS>();
        LEN_AllocateDynBuffers(b, kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double xn = (x - 320.7) / 520.0, yn = (y - 237.4) / 520.0;
                const double r2 = xn * xn + yn * yn;
                const double k = 1.0 - 0.12 * r2 + 0.035 * r2 * r2;
                const float X = static_cast<float>(520.0 * xn * k + 320.7);
                const float Y = static_cast<float>(520.0 * yn * k + 237.4);
                b.pstInterpMap[static_cast<size_t>(y) * kW + x] = LEN_PackEntry(LEN_InterpEntry(X, Y, kW, kH, true), kW, kH);
            }
        }
        wholeImageMap = b.pstInterpMap;
        LEN_GLB_VARS& v = *b.pstGlbVars;
        LEN_PlanInPlace(b.pstInterpMap.data(), kW, kH, v.stRingPlan);
        v.bEnableInitOnce = 0;
        v.bHasThisMapCreated = 1;
        v.bHasUpdatedCaliParasOut = 1;
        in.pThisGlbBuffer = &b;
        in.usWidth = kW;
        in.usHeight = kH;
        in.stSensorStatus = LEN_SENSOR_STATUS{kW, kH, 0, 0, 1, 1, 0, 0};
    }
};

struct Frame {
    std::vector<uint16_t> depth, amp, gray;
    std::vector<FLAG_PIXEL> flags;
    std::vector<uint8_t> confidence;
    std::vector<float> points;

    Frame() : depth(kPixels), amp(kPixels), gray(kPixels), flags(kPixels, FLAG_PIXEL{0}), confidence(kPixels),
              points(3 * kPixels) {
        for (size_t i = 0; i < kPixels; ++i) {
            const int x = static_cast<int>(i % kW), y = static_cast<int>(i / kW);
            depth[i] = static_cast<uint16_t>(12000 + 20 * x + (x > 300 && x < 400 && y > 200 ? 5000 : 0));
            amp[i] = static_cast<uint16_t>(50 + (x * 7 + y * 3) % 900);
            gray[i] = static_cast<uint16_t>(300 + (x + y) % 200);
            if (i % 97 == 0) flags[i].ucFlagValue = 0x20;
        }
    }
};

struct Outputs {
    CC_GLB_BUFFERS cc;
    CPC_GLB_BUFFERS cpc;
    CC_INPARAS ccIn{};
    CPC_INPARAS cpcIn{};

    explicit Outputs(Frame& f) {
        cc.pstGlbVars = std::make_unique<CC_GLBVAR>();
        cc.piAmpCoefLUT.assign(CC_AMP_LUT_LEN, 0);
        cpc.pstGlbVars = std::make_unique<CPC_GLBVAR>();
        CPC_AllocateDynBuffers(cpc, kW, kH);
        ccIn = CC_INPARAS{&cc, f.depth.data(), f.amp.data(), f.flags.data(), kW, kH, 2, 1, 0, 0.1144f, 0};
        cpcIn.pThisGlbBuffer = &cpc;
        cpcIn.pusDepth = f.depth.data();
        cpcIn.pucConfidence = f.confidence.data();
        cpcIn.iWidth = kW;
        cpcIn.iHeight = kH;
        cpcIn.fUnitOfDepthMM = 0.1144f;
        cpcIn.fFocusX = cpcIn.fFocusY = 520.0f;
        cpcIn.fCenterX = 320.7f;
        cpcIn.fCenterY = 237.4f;
        cpcIn.fZoomCoef = 1.0f;
        cpcIn.eOutPCDataType = PC_TYPE_PC32F;
    }
    void confidence(Frame& f) { CC_CalculateConfidence(ccIn, CC_OUTPARAS{f.confidence.data()}); }
    void pointCloud(Frame& f) {
        CPC_OUTPARAS out{};
        out.pcOutPointCloudBuffer = reinterpret_cast<char*>(f.points.data());
        CPC_CalculatePointCloud(cpcIn, &out, f.depth.data());
    }
};

void resample3(Lens& lens, Frame& f) {
    LEN_CorrectLenDistort(f.depth.data(), lens.in);
    LEN_CorrectLenDistort(f.amp.data(), lens.in);
    LEN_CorrectLenDistort(f.gray.data(), lens.in);
    LEN_CorrectLenDistort_Flag(&f.flags[0].ucFlagValue, lens.in);
}

// Depth, amplitude, flags and gray in one pass, as a multi-frequency frame with a gray
// does it.
void resample3Together(Lens& lens, Frame& f) {
    LEN_CorrectLenDistort_DepthAmpFlag(f.depth.data(), f.amp.data(), &f.flags[0].ucFlagValue, f.gray.data(), lens.in);
}

void BM_LensResampleThreeImagesAndFlags(benchmark::State& state) {
    THR_SetThreadCount(1);
    Lens lens;
    Frame f;
    for (auto _ : state) {
        resample3(lens, f);
        benchmark::DoNotOptimize(f.depth.data());
    }
}
BENCHMARK(BM_LensResampleThreeImagesAndFlags)->Unit(benchmark::kMicrosecond);

void BM_LensResampleDepthAmpFlagGrayTogether(benchmark::State& state) {
    THR_SetThreadCount(1);
    Lens lens;
    Frame f;
    for (auto _ : state) {
        resample3Together(lens, f);
        benchmark::DoNotOptimize(f.depth.data());
    }
}
BENCHMARK(BM_LensResampleDepthAmpFlagGrayTogether)->Unit(benchmark::kMicrosecond);

void BM_LensResampleOneImage(benchmark::State& state) {
    THR_SetThreadCount(1);
    Lens lens;
    Frame f;
    std::vector<uint32_t> pairs(kPixels + LEN_COPY_PADDING);
    const bool bVector = state.range(0) == 1;
    LEN_BuildPairCopy(f.depth.data(), kW, kH, pairs.data(), IP_LOOP_CFG{1, bVector});
    for (auto _ : state) {
        LEN_ResampleImage(pairs.data(), lens.wholeImageMap.data(), f.depth.data(), kW, kH, IP_LOOP_CFG{1, bVector});
        benchmark::DoNotOptimize(f.depth.data());
    }
    state.SetLabel(bVector ? "vector" : "scalar");
}
BENCHMARK(BM_LensResampleOneImage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PointCloudWithZ(benchmark::State& state) {
    THR_SetThreadCount(1);
    Frame f;
    Outputs o(f);
    const std::vector<uint16_t> radial = f.depth;
    for (auto _ : state) {
        state.PauseTiming();
        f.depth = radial;
        state.ResumeTiming();
        o.pointCloud(f);
        benchmark::DoNotOptimize(f.points.data());
    }
}
BENCHMARK(BM_PointCloudWithZ)->Unit(benchmark::kMicrosecond);

void BM_Confidence(benchmark::State& state) {
    THR_SetThreadCount(1);
    Frame f;
    Outputs o(f);
    for (auto _ : state) {
        o.confidence(f);
        benchmark::DoNotOptimize(f.confidence.data());
    }
}
BENCHMARK(BM_Confidence)->Unit(benchmark::kMicrosecond);

// Everything a default (multi-frequency) depth frame does after fusion in this area, and
// with the images corrected one by one as a single-frequency frame does (target <= 2 ms).
void BM_LensPointCloudZConfidenceTogether(benchmark::State& state) {
    THR_SetThreadCount(1);
    Lens lens;
    Frame f;
    Outputs o(f);
    const std::vector<uint16_t> radial = f.depth;
    for (auto _ : state) {
        state.PauseTiming();
        f.depth = radial;
        state.ResumeTiming();
        if (state.range(0) == 1) {
            resample3Together(lens, f);
        } else {
            resample3(lens, f);
        }
        o.confidence(f);
        o.pointCloud(f);
        benchmark::DoNotOptimize(f.points.data());
    }
    state.SetLabel(state.range(0) == 1 ? "multi-frequency" : "single-frequency");
}
BENCHMARK(BM_LensPointCloudZConfidenceTogether)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
