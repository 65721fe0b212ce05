// The post-processing run's results pinned by a checksum: a faster loop, a new vector path or
// another thread count must not move a single depth, flag or confidence value. The frames
// are a wall with a box in front of it, noise, scattered outliers and a few flagged pixels,
// at 640 x 480 and at an odd size with a region away from the image edges; four frames each,
// so the recursive filter blends; one, two and three threads. The checksums were recorded
// with the loops as they stood before they were made faster (each filter's own tests hold
// its vector loop to its scalar reference); a change meant to alter results records new
// ones and says why in its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

constexpr float kUnitMM = 7500.0f / 65535.0f;

struct Frame {
    std::vector<uint16_t> depth, amp, gray;
    std::vector<uint8_t> flag, confidence;
};

// Wall at 2 m, a box 300 mm nearer, 4 mm of noise, one outlier in 997 pixels, and one pixel
// in 499 carrying a correction-side flag bit (fusion-expanded, fly or phase-low).
Frame sceneFrame(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 4.0f / kUnitMM);
    Frame f;
    const size_t n = static_cast<size_t>(w) * h;
    f.depth.resize(n), f.amp.resize(n), f.gray.resize(n), f.flag.assign(n, 0), f.confidence.assign(n, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const bool box = x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4;
            float units = (box ? 1700.0f : 2000.0f) / kUnitMM + noise(rng);
            if (rng() % 997 == 0) units = static_cast<float>(rng() % 30000);
            f.depth[i] = static_cast<uint16_t>(std::clamp(units, 0.0f, 65535.0f));
            f.amp[i] = static_cast<uint16_t>((box ? 300 : 120) + rng() % 40);
            f.gray[i] = static_cast<uint16_t>((box ? 900 : 400) + rng() % 60);
            if (rng() % 499 == 0) f.flag[i] = static_cast<uint8_t>(std::array<uint8_t, 3>{0x10, 0x40, 0x80}[rng() % 3]);
        }
    }
    return f;
}

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    template <typename T>
    void add(const std::vector<T>& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(v.data());
        for (size_t i = 0; i < v.size() * sizeof(T); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

// Four frames through zetppRunPostProcess: the checksum of every output after each frame.
uint64_t runChain(int w, int h, const PP_DYNPARA& p) {
    uint32_t init = 1;
    void* pp = zetppInit(&init, w, h, 0, 0);
    EXPECT_EQ(init, 0u);
    uint32_t succ = 1, abnormal = 0;
    zetppSetDynamicConfig(pp, &p, w, h, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    Fnv sum;
    for (unsigned n = 0; n < 4; ++n) {
        Frame f = sceneFrame(w, h, 100 + n);
        const uint16_t uw = static_cast<uint16_t>(w), uh = static_cast<uint16_t>(h);
        PP_IMG d{OIMG_NAME_DEPTH, f.depth.data(), uw, uh, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        d.stInfo.stDepthInfo.fUnitOfDepthMM = kUnitMM;
        d.stInfo.stDepthInfo.fModFreqMHZ[0] = 120.0f;
        d.stInfo.stDepthInfo.fModFreqMHZ[1] = 20.0f;
        PP_IMG a{OIMG_NAME_AMP, f.amp.data(), uw, uh, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_IMG g{OIMG_NAME_GRAY, f.gray.data(), uw, uh, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_IMG fl{OIMG_NAME_FLAG, f.flag.data(), uw, uh, OIMG_DTYPE_FLAG, OIMG_DTYPE_FLAG, {}};
        PP_IMG c{OIMG_NAME_CONFIDENCE, f.confidence.data(), uw, uh, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
        PP_DATAS datas{};
        datas.pstDepth = &d;
        datas.pstAmp = &a;
        datas.pstGray = &g;
        datas.pstFlag = &fl;
        datas.pstConfidence = &c;
        zetppRunPostProcess(pp, &datas, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
        sum.add(f.depth), sum.add(f.flag), sum.add(f.confidence), sum.add(f.gray);
    }
    zetppRelease(&pp, 0);
    return sum.h;
}

// The library's default chain: recursive temporal and bilateral spatial filtering at level
// 3, outlier removal at level 5, gray at level 1.
PP_DYNPARA defaultChain(int w, int h, uint8_t style) {
    PP_DYNPARA p{};
    p.sXR = static_cast<int16_t>(w - 1);
    p.sYB = static_cast<int16_t>(h - 1);
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    p.ucEnableDeFlyPixelStyle = style;
    p.usValidDistMaxMM = 10000;
    return p;
}

struct GoldenCase {
    const char* name;
    int w, h;
    int16_t xl, yt, xr, yb;  // region; xr < 0: the whole image
    uint8_t style;
    uint64_t checksum;
};

TEST(PostProcChainGolden, ResultsDoNotMoveWithSpeedWorkOrThreads) {
    const GoldenCase cases[] = {
        {"640x480 style 0", 640, 480, 0, 0, -1, 0, 0, 0xbfaa57316d242a09ull},
        {"640x480 style 1", 640, 480, 0, 0, -1, 0, 1, 0xc5244f246319950bull},
        {"333x97 region, style 0", 333, 97, 5, 3, 318, 90, 0, 0x2c0ece2b95575cb4ull},
    };
    for (const GoldenCase& k : cases) {
        PP_DYNPARA p = defaultChain(k.w, k.h, k.style);
        if (k.xr >= 0) p.sXL = k.xl, p.sYT = k.yt, p.sXR = k.xr, p.sYB = k.yb;
        for (const int threads : {1, 2, 3}) {
            IP_SetThreadCount(threads);
            const uint64_t sum = runChain(k.w, k.h, p);
            std::printf("  %s, %d threads: 0x%016llxull\n", k.name, threads, static_cast<unsigned long long>(sum));
            EXPECT_EQ(sum, k.checksum) << k.name << ", " << threads << " threads";
        }
    }
    IP_SetThreadCount(0);
}

}  // namespace
