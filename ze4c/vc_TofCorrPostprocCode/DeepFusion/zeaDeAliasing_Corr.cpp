/*
 * Corrects single-frequency depth images in place for wrap-around, where far objects whose depth
 * passed one period (iMaxDistLSB units) show up at small depths and are moved back up by one
 * period. Each frame, collect builds a max-amplitude curve and a pixel histogram over depth bins,
 * each smoothed over 8 bins. threshold then picks a valley bin before the curve's peak and blends
 * it into a threshold kept in SDA_GLBVAR across frames. judgeAliasing updates a saturating count
 * of aliased frames. While that count is positive, pixels below the threshold move, then pixels
 * just above it follow moved neighbours that match them.
 */
#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasing_Corr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaHistogram.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int kBinUnits = 1 << SDA_BIN_SHIFT;
constexpr int kSmoothBins = 8;        // window of the curve and histogram smoothing
constexpr int kSmoothLead = 4;        // the window starts this many bins before its bin
constexpr int kSpanSkipPixels = 10;   // pixels ignored at each end of the occupied span
// Because the count saturates here, correction goes on for at most nine unaliased frames after a
// long aliased run (counts 9 down to 1).
constexpr int kMaxAliasedFrames = 10;
// From the 1000th consecutive unaliased frame on, the stored threshold is cleared, and the next
// frame starts a new history.
constexpr int kUnaliasedFramesToForget = 999;

using Clock = std::chrono::steady_clock;

float msSince(Clock::time_point t0) { return std::chrono::duration<float, std::milli>(Clock::now() - t0).count(); }

// First index of the smallest (bLargest: largest) value among v[0 .. n - 1]; 0 when n < 1.
template <typename T>
int firstExtreme(const T* v, int n, bool bLargest) {
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (bLargest ? v[i] > v[best] : v[i] < v[best]) best = i;
    }
    return best;
}

// Statistics of one frame: the amplitude curve and histogram with their 8-bin smoothing.
struct Statistics {
    int bins;
    int span;  // occupied depth span in depth units
    int gminBin;
    int gmin;  // smoothed curve value at gminBin
    int peak;
};

Statistics collect(const SDA_INPARAS& in, SDA_GLB_BUFFERS& b) {
    Statistics s = {};
    s.bins = (in.iMaxDistLSB >> SDA_BIN_SHIFT) + 1;
    std::fill(b.pusDepthAmpCurve.begin(), b.pusDepthAmpCurve.begin() + s.bins, 0);
    std::fill(b.piDepthHist.begin(), b.piDepthHist.begin() + s.bins, 0);
    const size_t pixels = static_cast<size_t>(in.iWidth) * in.iHeight;
    for (size_t i = 0; i < pixels; ++i) {
        // Depths beyond one period (left there by the corrections) count in the last bin.
        const int bin = std::min(in.pusDepth[i] >> SDA_BIN_SHIFT, s.bins - 1);
        // The curve keeps the largest amplitude in the bin, not a sum, so one bright pixel sets
        // it.
        b.pusDepthAmpCurve[bin] = std::max(b.pusDepthAmpCurve[bin], in.pusAmp[i]);
        ++b.piDepthHist[bin];
    }
    const int begin = IP_GetLowBeginPosOfHist(b.piDepthHist.data(), s.bins, kSpanSkipPixels);
    const int end = IP_GetHighEndPosOfHist(b.piDepthHist.data(), s.bins, kSpanSkipPixels);
    // judgeAliasing compares this span with 90% of the period.
    s.span = (end - begin) * kBinUnits + 1;

    for (int bin = 0; bin < s.bins; ++bin) {
        // The 8-bin window starts 4 bins before its bin and is shifted to stay in range: with 100
        // bins, bin 2 sums 0..7, bin 50 sums 46..53 and bin 98 sums 92..99.
        const int first = std::clamp(bin - kSmoothLead, 0, std::max(s.bins - kSmoothBins, 0));
        const int last = std::min(first + kSmoothBins, s.bins);
        int32_t curveSum = 0;
        int32_t histSum = 0;
        for (int k = first; k < last; ++k) {
            curveSum += b.pusDepthAmpCurve[k];
            histSum += b.piDepthHist[k];
        }
        b.piDepthAmpCurveFilterSum[bin] = curveSum;
        // Shifting by 3 divides by the 8 bins of the window; with fewer than 8 bins the shorter
        // sum is still divided by 8.
        b.pusDepthAmpCurveFilter[bin] = static_cast<uint16_t>(curveSum >> 3);
        b.piDepthHistFilterSum[bin] = histSum;
    }
    // Ties go to the first occurrence: gminBin is the leftmost lowest smoothed bin and peak the
    // leftmost highest.
    s.gminBin = firstExtreme(b.piDepthAmpCurveFilterSum.data(), s.bins, false);
    s.gmin = b.piDepthAmpCurveFilterSum[s.gminBin] >> 3;
    s.peak = firstExtreme(b.piDepthAmpCurveFilterSum.data(), s.bins, true);
    return s;
}

// The bin where the amplitude curve has its valley before the peak: the lowest point, moved
// to the last flat local minimum close to the global minimum on the way to the peak, then
// along the valley floor.
int curveValleyBin(const SDA_GLB_BUFFERS& b, const Statistics& s) {
    const uint16_t* filt = b.pusDepthAmpCurveFilter.data();
    // Searches only the bins before the peak; with peak 0 the range is empty and t0 is 0.
    const int t0 = firstExtreme(b.piDepthAmpCurveFilterSum.data(), s.peak, false);
    int t = t0;
    int runMax = filt[t0];
    for (int bin = t0; bin <= s.peak; ++bin) {
        // A zero smoothed amplitude ends the search, so no valley is taken beyond an empty
        // stretch.
        if (filt[bin] == 0) break;
        runMax = std::max<int>(runMax, filt[bin]);
        // Bins within 5 of t0 or the peak are not tested, which also keeps the 11-bin window bin-5
        // .. bin+5 inside t0 .. peak.
        if (bin < t0 + 5 || bin > s.peak - 5) continue;
        const int localMin = *std::min_element(filt + bin - 5, filt + bin + 6);
        // A candidate must be the minimum of its 11-bin window and within 10 of gmin, and no bin
        // since t0 may have reached 20 above gmin; the last such bin wins.
        if (filt[bin] == localMin && filt[bin] - s.gmin < 10 && runMax - s.gmin < 20) t = bin;
    }
    int v = t;
    // Walks right along the floor while within 20 bins of t, not past the peak, occupied and at
    // most 1 above filt[t]: for filt 40, 41, 40, 42 starting at t, the walk stops before the 42.
    while (v + 1 <= t + 20 && v + 1 <= s.peak && b.piDepthHistFilterSum[v + 1] >= 1 &&
           filt[v + 1] - filt[t] <= 1) {
        ++v;
    }
    // A valley 15 or more above the global minimum is replaced by gminBin.
    if (v != s.gminBin && !(filt[v] - s.gmin < 15)) v = s.gminBin;
    return v;
}

// The threshold of this frame in depth units, smoothed over time in mm.
uint16_t threshold(const SDA_INPARAS& in, SDA_GLB_BUFFERS& b, const Statistics& s) {
    SDA_GLBVAR& g = *b.pstGlbVars;
    const int valley = curveValleyBin(b, s);
    const int histLow = firstExtreme(b.piDepthHistFilterSum.data(), s.peak, false);
    // No stored threshold: the first frame, or the history was forgotten after a long run of
    // frames without aliasing. Either way the frame starts a new history.
    const bool first = g.fThAliasDepthMaxMM_PreFrm <= 0.0f;
    int bin = valley;
    if (first) {
        const int histMin = b.piDepthHistFilterSum[histLow];
        // The histogram minimum is taken only when its amplitude is more than 9 off gmin and the
        // valley's histogram sum differs from it by more than 10.
        if (std::abs(b.pusDepthAmpCurveFilter[histLow] - s.gmin) > 9 &&
            std::abs(b.piDepthHistFilterSum[valley] - histMin) > 10) {
            bin = histLow;
        }
    } else {
        const int previous = g.usThAliasDepthMax_PreFrm >> SDA_BIN_SHIFT;
        // With a history, the candidate nearer the previous threshold bin wins, and a tie goes to
        // the valley.
        bin = std::abs(valley - previous) <= std::abs(histLow - previous) ? valley : histLow;
    }
    const float thisMM = static_cast<float>(bin * kBinUnits) * in.fUnitOfDepthMM;
    const float prevMM = g.fThAliasDepthMaxMM_PreFrm;
    float mm;
    if (first) {
        mm = thisMM;
    } else if (thisMM < prevMM) {
        mm = 0.3f * prevMM + 0.7f * thisMM;
    } else {
        mm = 0.93f * prevMM + 0.07f * thisMM;
    }
    g.fThAliasDepthMaxMM_PreFrm = mm;
    const float units = std::min(mm / in.fUnitOfDepthMM + 0.5f, 65535.0f);
    g.usThAliasDepthMax_PreFrm = static_cast<uint16_t>(units);
    return g.usThAliasDepthMax_PreFrm;
}

void judgeAliasing(const SDA_INPARAS& in, SDA_GLB_BUFFERS& b, const Statistics& s, uint16_t T) {
    SDA_GLBVAR& g = *b.pstGlbVars;
    // Clamped so that the denominator s.bins - tBin below is at least 1.
    const int tBin = std::min(T >> SDA_BIN_SHIFT, s.bins - 1);
    int nonEmpty = 0;
    for (int bin = tBin; bin < s.bins; ++bin) nonEmpty += b.piDepthHist[bin] > 0 ? 1 : 0;
    // Aliased when the occupied span covers at least 90% of the period (27000 for 30000), at least
    // 40% of the raw bins from tBin up hold pixels, and T is non-zero.
    const bool aliased = s.span >= static_cast<int>(0.9 * in.iMaxDistLSB) &&
                         static_cast<float>(nonEmpty) / static_cast<float>(s.bins - tBin) >= 0.4f && T > 0;
    if (aliased) {
        g.cDepthAliasingFrmCnt = static_cast<int8_t>(std::min(g.cDepthAliasingFrmCnt + 1, kMaxAliasedFrames));
        g.iDepthUnaliasContiFrmCnt = 0;
    } else {
        g.cDepthAliasingFrmCnt = static_cast<int8_t>(std::max(g.cDepthAliasingFrmCnt - 1, 0));
        ++g.iDepthUnaliasContiFrmCnt;
        if (g.iDepthUnaliasContiFrmCnt > kUnaliasedFramesToForget) {
            g.usThAliasDepthMax_PreFrm = 0;
            g.fThAliasDepthMaxMM_PreFrm = 0.0f;
        }
    }
}

// Saturates instead of wrapping: with a period of 30000, depth 40000 becomes 65535.
uint16_t movedDepth(uint16_t d, int period) { return static_cast<uint16_t>(std::min(d + period, 65535)); }

// Moves every pixel below T one period further; returns their count and mean amplitude.
int moveBelowThreshold(const SDA_INPARAS& in, uint16_t T, float* pfMeanAmp) {
    const size_t pixels = static_cast<size_t>(in.iWidth) * in.iHeight;
    int moved = 0;
    double ampSum = 0.0;
    for (size_t i = 0; i < pixels; ++i) {
        if (in.pusDepth[i] >= T) continue;
        in.pusDepth[i] = movedDepth(in.pusDepth[i], in.iMaxDistLSB);
        ampSum += in.pusAmp[i];
        ++moved;
    }
    *pfMeanAmp = moved > 0 ? static_cast<float>(ampSum / moved) : 0.0f;
    return moved;
}

// Second pass: a pixel still within one period but near the threshold follows its moved
// neighbours when few unmoved ones remain, or when it fits them in depth and amplitude.
// Columns run from the centre outwards (left half first), so moved pixels spread from the
// middle of the image.
void moveFollowers(const SDA_INPARAS& in, SDA_GLB_BUFFERS& b, uint16_t T, float fMovedMeanAmp) {
    const int W = in.iWidth;
    const int H = in.iHeight;
    const int L = in.iMaxDistLSB;
    uint16_t* order = b.pusSecCorretXSort.data();
    int n = 0;
    // Centre-out column order: W = 5 gives 2, 1, 0, 3, 4, which is W entries in all, matching the
    // iWidth entries the run requires.
    for (int x = W / 2; x >= 0; --x) order[n++] = static_cast<uint16_t>(x);
    for (int x = W / 2 + 1; x < W; ++x) order[n++] = static_cast<uint16_t>(x);

    const float unit = in.fUnitOfDepthMM;
    // Only unmoved pixels up to 300 mm above T are candidates; with 0.5 mm units that is T + 600
    // units.
    const float nearLimit = static_cast<float>(T) + 300.0f / unit;
    const float clippedLimit = 30.0f / unit;
    const float fullLimit = 100.0f / unit;
    // Followers must be dimmer than 1.5 times the mean amplitude of the first pass's moved pixels,
    // and never brighter than 1000.
    const float ampLimit = std::min(1.5f * fMovedMeanAmp, 1000.0f);
    for (int y = 0; y < H; ++y) {
        const int y0 = std::max(y - 1, 0);
        const int y1 = std::min(y + 1, H - 1);
        for (int k = 0; k < W; ++k) {
            const int x = order[k];
            const size_t i = static_cast<size_t>(y) * W + x;
            const int d = in.pusDepth[i];
            if (d > L || static_cast<float>(d) > nearLimit) continue;
            const int x0 = std::max(x - 1, 0);
            const int x1 = std::min(x + 1, W - 1);
            // The neighbour count is 8 inside the image, 5 on an edge and 3 at a corner.
            const int neighbours = (x1 - x0 + 1) * (y1 - y0 + 1) - 1;
            int moved = 0;
            float depthSum = 0.0f;
            float ampSum = 0.0f;
            for (int yy = y0; yy <= y1; ++yy) {
                for (int xx = x0; xx <= x1; ++xx) {
                    const size_t j = static_cast<size_t>(yy) * W + xx;
                    // Depths are read in place, so pixels moved earlier in this scan count as
                    // moved neighbours and the move can spread.
                    if (j == i || in.pusDepth[j] <= L) continue;
                    ++moved;
                    depthSum += in.pusDepth[j];
                    ampSum += in.pusAmp[j];
                }
            }
            if (moved == 0) continue;
            const float meanDepth = depthSum / static_cast<float>(moved);
            const float ampDiff = std::fabs(static_cast<float>(in.pusAmp[i]) - ampSum / static_cast<float>(moved));
            // Border pixels need a closer depth match: 30 mm instead of 100 mm.
            const float depthLimit = neighbours == 8 ? fullLimit : clippedLimit;
            // For example, 8 neighbours with 6 moved leaves 2 unmoved, which is enough by itself.
            const bool fewUnmoved = neighbours - moved <= 2;
            const bool fits = std::fabs(static_cast<float>(d + L) - meanDepth) < depthLimit &&
                              static_cast<float>(in.pusAmp[i]) < ampLimit &&
                              (ampDiff < 3.0f ||
                               (ampDiff < 10.0f && static_cast<float>(moved) >= neighbours / 2.0f - 1.0f));
            if (fewUnmoved || fits) in.pusDepth[i] = movedDepth(in.pusDepth[i], L);
        }
    }
}

}  // namespace

std::unique_ptr<SDA_GLB_BUFFERS> SDA_AllocateDynBuffer(int iWidth) {
    // Column indices are stored as uint16_t, so the width is limited to 65535.
    if (iWidth < 1 || iWidth > 65535) return nullptr;
    std::unique_ptr<SDA_GLB_BUFFERS> b(new (std::nothrow) SDA_GLB_BUFFERS);
    if (!b) return nullptr;
    try {
        b->pstGlbVars = std::make_unique<SDA_GLBVAR>();
        b->pusDepthAmpCurve.resize(SDA_MAX_BINS);
        b->piDepthAmpCurveFilterSum.resize(SDA_MAX_BINS);
        b->pusDepthAmpCurveFilter.resize(SDA_MAX_BINS);
        b->piDepthHist.resize(SDA_MAX_BINS);
        b->piDepthHistFilterSum.resize(SDA_MAX_BINS);
        b->pusSecCorretXSort.resize(iWidth);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    b->uiDynBufferBytes = static_cast<uint32_t>(sizeof(SDA_GLB_BUFFERS) + sizeof(SDA_GLBVAR) +
                                                SDA_MAX_BINS * (3 * sizeof(int32_t) + 2 * sizeof(uint16_t)) +
                                                iWidth * sizeof(uint16_t));
    SDA_InitValues(*b, 1);
    return b;
}

void SDA_InitValues(SDA_GLB_BUFFERS& stBuf, BBOOL bEnable) {
    *stBuf.pstGlbVars = SDA_GLBVAR{};
    stBuf.pstGlbVars->bEnableCorrSingleDepth = bEnable;
}

uint32_t SDA_RunSFreqDeAliasing(const SDA_INPARAS& in, SDA_OUTPARAS& out) {
    out = SDA_OUTPARAS{};
    SDA_GLB_BUFFERS* b = in.pThisGlbBuffer;
    // Without working buffers the frame passes unchanged and success is reported.
    if (!b || !b->pstGlbVars || b->piDepthHist.size() < static_cast<size_t>(SDA_MAX_BINS)) return SDA_SUCCESS;
    // A NaN unit fails this test too; the thresholds divide by the unit.
    if (!in.pusDepth || !in.pusAmp || in.iWidth < 1 || in.iHeight < 1 || !(in.fUnitOfDepthMM > 1e-6f) ||
        in.iMaxDistLSB < 1 || in.iMaxDistLSB > 65535 ||
        static_cast<size_t>(in.iWidth) > b->pusSecCorretXSort.size()) {
        return SDA_FAIL_INVALID_INPUT;
    }
    SDA_GLBVAR& g = *b->pstGlbVars;
    const bool timing = in.bEnableCalcCostTime == 1;

    auto t0 = Clock::now();
    ++g.iDepthAliasCorrFrmCnt;
    const Statistics s = collect(in, *b);
    if (timing) out.fCostTimeMS_Init = msSince(t0);

    t0 = Clock::now();
    // threshold runs before judgeAliasing: the judgement uses this frame's T and may clear the
    // history the next threshold reads.
    const uint16_t T = threshold(in, *b, s);
    judgeAliasing(in, *b, s, T);
    if (timing) out.fCostTimeMS_JudgeAliasing = msSince(t0);
    // No correction while the count is 0; it stays positive for some frames after aliasing stops.
    if (g.cDepthAliasingFrmCnt < 1) return SDA_SUCCESS;

    t0 = Clock::now();
    float movedMeanAmp = 0.0f;
    const int moved = moveBelowThreshold(in, T, &movedMeanAmp);
    if (timing) out.fCostTimeMS_AliasingCorr = msSince(t0);
    // With nothing moved, the second pass has no neighbours to follow and its amplitude bound
    // would be 0.
    if (moved == 0) return SDA_SUCCESS;

    t0 = Clock::now();
    moveFollowers(in, *b, T, movedMeanAmp);
    if (timing) out.fCostTimeMS_AliasingCorrSecond = msSince(t0);
    return SDA_SUCCESS;
}

}  // namespace NAMESPACE_CORR
