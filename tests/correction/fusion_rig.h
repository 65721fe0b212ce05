// A hand-built multi-frequency frame for the fusion tests: per-slot depth, amplitude and
// flag images, the frequencies in slot and ascending order, the module's buffers and the
// fused outputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"

namespace fusion_test {

using namespace NAMESPACE_CORR;

// Divided by a frequency in MHz this gives that frequency's unambiguous range in millimetres:
// 150000.0071 / 120 is about 1250 mm, / 20 about 7500 mm.
constexpr double kRangeTimesMHz = 150000.0071246177;

// Depth units (30000 per period) that a frequency reads for a distance.
inline int32_t unitsFor(double distanceMM, double freqMHz) {
    const double periods = distanceMM / (kRangeTimesMHz / freqMHz);
    // Only the fractional part of the period count becomes units, so every period reads the same
    // way. A fraction just below 1 rounds to 30000, and the modulo maps that to 0. For example,
    // 5000 mm at 20 MHz is 0.667 periods, or 20000 units; at 120 MHz it is exactly 4 periods, or
    // 0.
    const double units = std::round((periods - std::floor(periods)) * 30000.0);
    return static_cast<int32_t>(units) % 30000;
}

// The `in` and `out` members keep raw pointers into this rig's vectors and arrays. Reassigning
// those vectors, or copying the rig, leaves the pointers aimed at the old storage.
struct FusionRig {
    int W, H, M;
    float freqs[4] = {};
    float sorted[4] = {};
    int32_t ids[4] = {};
    std::vector<int32_t> depth[4];
    std::vector<uint16_t> amp[4];
    std::vector<FLAG_PIXEL> flag[4];
    std::vector<int32_t> outDepth;
    std::vector<uint16_t> outAmp;
    std::vector<FLAG_PIXEL> outFlag;
    std::unique_ptr<MFF_GLB_BUFFERS> buf;
    MFF_INPARAS in{};
    MFF_OUTPARAS out{};

    // Slots from M up get frequency 0 and null input pointers. For {120, 20} the ids become {1, 0}
    // and sorted becomes {20, 120}. The base slot is that of the highest frequency, slot 0 here.
    FusionRig(int w, int h, std::vector<float> slotFreqs, int maxFreqMHz = 960, uint16_t presetMaxDist = 4000,
              float thresh = 0.3f)
        : W(w), H(h), M(static_cast<int>(slotFreqs.size())) {
        const size_t n = static_cast<size_t>(w) * h;
        for (int k = 0; k < 4; ++k) {
            freqs[k] = k < M ? slotFreqs[k] : 0.0f;
            depth[k].assign(n, 0);
            amp[k].assign(n, 100);
            flag[k].assign(n, FLAG_PIXEL{});
            ids[k] = k;
        }
        // Only the first M ids are ordered; the unused slots keep their own index.
        std::sort(ids, ids + M, [&](int32_t a, int32_t b) { return freqs[a] < freqs[b]; });
        for (int k = 0; k < M; ++k) sorted[k] = freqs[ids[k]];
        // Starting every pixel at -1 lets the failure tests tell that fusion wrote nothing.
        outDepth.assign(n, -1);
        outAmp.assign(n, 0);
        outFlag.assign(n, FLAG_PIXEL{});
        buf = MFF_AllocateFixBuffer(w, h);
        MFF_SetDynParas(*buf, presetMaxDist, thresh);
        in.pThisGlbBuffer = buf.get();
        for (int k = 0; k < 4; ++k) {
            in.piDepth[k] = k < M ? depth[k].data() : nullptr;
            in.pusAmp[k] = k < M ? amp[k].data() : nullptr;
            in.pucFlag[k] = k < M ? flag[k].data() : nullptr;
            in.fFreqsMHZ[k] = freqs[k];
        }
        in.iWidth = w;
        in.iHeight = h;
        in.ucWorkFreqsNum = static_cast<uint8_t>(M);
        in.iMaxFreqMHz = maxFreqMHz;
        in.pfSortedModFreqsRealMHz = sorted;
        in.piSortedModFreqsIDArray = ids;
        in.ucFusionBaseFreqID = static_cast<uint8_t>(ids[M - 1]);
        in.fFusionErrorExpandMinTsh = thresh;
        out.piDepth = outDepth.data();
        out.pusAmp = outAmp.data();
        out.pucFlag = outFlag.data();
    }

    // Pixel i sees an object at distanceMM in every frequency.
    void place(size_t i, double distanceMM) {
        for (int k = 0; k < M; ++k) depth[k][i] = unitsFor(distanceMM, freqs[k]);
    }

    uint32_t run(const IP_LOOP_CFG& loop = IP_DefaultLoopCfg()) { return MFF_RunMultiFreqsFusion(in, out, loop); }

    double fusedMM(size_t i) const { return outDepth[i] * static_cast<double>(out.fFusionDepthUnitMM); }
    bool failed(size_t i) const { return outFlag[i].stBits.ucIsFusionFail == 1; }
    // This reads the module's per-pixel period count of the base frequency, which the run fills
    // in.
    int32_t baseExpandTimes(size_t i) const { return buf->piBaseFreqExpandTimesImg[i]; }
};

}  // namespace fusion_test
