#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr float kNinth = 0.11111111f;  // slightly above 1/9 in single precision
constexpr int kCalibrationGroupColumns = 40;

int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

constexpr uint8_t kFlagDepthAbnormal = 0x80;  // ucIsDepthAbnormal
constexpr int kRingRows = 4;  // the window's three rows and the one coming in

bool clippedSample(uint16_t v) { return v == PDP_SAMPLE_FLOOR || v >= PDP_SAMPLE_CEILING; }

// Which samples the difference pass checks for clipping as it reads them: none (marked
// otherwise), all four, or the two measured phases of two-phase frames (the first pair's
// minuend and the second pair's subtrahend; the other terms are the calibrated reference).
enum class ClipCheck { None, FourPhases, TwoPhases };

// The two phase-difference rows of one input row, out[k] := saturate16(a[k] - b[k]), eight
// per vector step; returns whether a sample kCheck names is clipped.
template <ClipCheck kCheck>
bool diffRowPair(const uint16_t* const pusA[2], const uint16_t* const pusB[2], size_t uiIn, int16_t* const psOut[2],
                 int iCount) {
    const uint16_t* a0 = pusA[0] + uiIn;
    const uint16_t* b0 = pusB[0] + uiIn;
    const uint16_t* a1 = pusA[1] + uiIn;
    const uint16_t* b1 = pusB[1] + uiIn;
    int i = 0;
    bool bClipped = false;
#if CV_SIMD128
    const cv::v_uint16x8 vFloor = cv::v_setall_u16(PDP_SAMPLE_FLOOR);
    const cv::v_uint16x8 vCeiling = cv::v_setall_u16(PDP_SAMPLE_CEILING);
    cv::v_uint16x8 vClipped = cv::v_setzero_u16();
    const auto clipped = [&](const cv::v_uint16x8& v) { return (v == vFloor) | (v >= vCeiling); };
    const auto diff = [](const cv::v_uint16x8& a, const cv::v_uint16x8& b) {
        cv::v_uint32x4 a0, a1, b0, b1;
        cv::v_expand(a, a0, a1);
        cv::v_expand(b, b0, b1);
        return cv::v_pack(cv::v_reinterpret_as_s32(a0) - cv::v_reinterpret_as_s32(b0),
                          cv::v_reinterpret_as_s32(a1) - cv::v_reinterpret_as_s32(b1));
    };
    for (; i + 8 <= iCount; i += 8) {
        const cv::v_uint16x8 vA0 = cv::v_load(a0 + i), vB0 = cv::v_load(b0 + i);
        const cv::v_uint16x8 vA1 = cv::v_load(a1 + i), vB1 = cv::v_load(b1 + i);
        if (cv::v_check_any(cv::v_reinterpret_as_s16(vA0 | vB0 | vA1 | vB1))) {
            cv::v_store(psOut[0] + i, diff(vA0, vB0));
            cv::v_store(psOut[1] + i, diff(vA1, vB1));
        } else {
            // Samples below 2^15 (12-bit ones always are) differ by less than 2^15: the
            // 16-bit difference is exact without saturation.
            const auto s16 = [](const cv::v_uint16x8& v) { return cv::v_reinterpret_as_s16(v); };
            cv::v_store(psOut[0] + i, cv::v_sub_wrap(s16(vA0), s16(vB0)));
            cv::v_store(psOut[1] + i, cv::v_sub_wrap(s16(vA1), s16(vB1)));
        }
        if constexpr (kCheck == ClipCheck::FourPhases) {
            vClipped = vClipped | clipped(vA0) | clipped(vB0) | clipped(vA1) | clipped(vB1);
        } else if constexpr (kCheck == ClipCheck::TwoPhases) {
            vClipped = vClipped | clipped(vA0) | clipped(vB1);
        }
    }
    if constexpr (kCheck != ClipCheck::None) bClipped = cv::v_check_any(vClipped);
#endif
    for (; i < iCount; ++i) {
        psOut[0][i] = saturate16(static_cast<int32_t>(a0[i]) - b0[i]);
        psOut[1][i] = saturate16(static_cast<int32_t>(a1[i]) - b1[i]);
        if constexpr (kCheck == ClipCheck::FourPhases) {
            bClipped = bClipped || clippedSample(a0[i]) || clippedSample(b0[i]) || clippedSample(a1[i]) ||
                       clippedSample(b1[i]);
        } else if constexpr (kCheck == ClipCheck::TwoPhases) {
            bClipped = bClipped || clippedSample(a0[i]) || clippedSample(b1[i]);
        }
    }
    return bClipped;
}

// One filtered output pixel: the weighted column sums times 1/9, truncated.
int16_t filteredPixel(int32_t iSum) { return saturate16(static_cast<int32_t>(static_cast<float>(iSum) * kNinth)); }

// The filtered row from the window's column sums (W + 2, border columns included), with
// the columns' weights (the scalar routine) and their side masks (the vector loop).
void filterRow(const int32_t* piColSum, const PDP_GLB_BUFFERS& b, int16_t* psOut, int iWidth) {
    const int32_t* piWl = b.piEdgeWeights[0].data();
    const int32_t* piWc = b.piEdgeWeights[1].data();
    const int32_t* piWr = b.piEdgeWeights[2].data();
    int x = 0;
#if CV_SIMD128
    // The weights are those of the four edge flags, (1, 1, 1), (1, 2, 0), (0, 2, 1) and
    // (0, 3, 0): a side of weight 0 gives its share to the centre, so the weighted sum is
    // the centre's column sum plus each side's or, across an edge, the centre's again, in
    // integers: C + (C + ((L - C) & mask of L)) + (C + ((R - C) & mask of R)). It stays
    // below 2^24 in magnitude (nine 16-bit samples), so its float is exact and the product
    // with 1/9 is the scalar routine's.
    const int32_t* piMl = b.piSideMasks[0].data();
    const int32_t* piMr = b.piSideMasks[1].data();
    const cv::v_float32x4 vNinth = cv::v_setall_f32(kNinth);
    const auto sum4 = [&](int i) {
        const cv::v_int32x4 vC = cv::v_load(piColSum + i + 1);
        const cv::v_int32x4 vL = (cv::v_load(piColSum + i) - vC) & cv::v_load(piMl + i);
        const cv::v_int32x4 vR = (cv::v_load(piColSum + i + 2) - vC) & cv::v_load(piMr + i);
        const cv::v_int32x4 vC3 = vC + vC + vC;
        return cv::v_trunc(cv::v_cvt_f32(vC3 + vL + vR) * vNinth);
    };
    for (; x + 8 <= iWidth; x += 8) cv::v_store(psOut + x, cv::v_pack(sum4(x), sum4(x + 4)));
#endif
    for (; x < iWidth; ++x) {
        psOut[x] = filteredPixel(piWl[x] * piColSum[x] + piWc[x] * piColSum[x + 1] + piWr[x] * piColSum[x + 2]);
    }
}

// piColSum[x] := a[x] + b[x] + c[x].
void sumColumns(int32_t* piColSum, const int16_t* psA, const int16_t* psB, const int16_t* psC, int iCount) {
    for (int x = 0; x < iCount; ++x) piColSum[x] = psA[x] + psB[x] + psC[x];
}

// The column sums moved one row down: piColSum[x] += psAdd[x] - psSub[x].
void slideColumnSums(int32_t* piColSum, const int16_t* psAdd, const int16_t* psSub, int iCount) {
    int x = 0;
#if CV_SIMD128
    for (; x + 8 <= iCount; x += 8) {
        cv::v_int32x4 a0, a1, s0, s1;
        cv::v_expand(cv::v_load(psAdd + x), a0, a1);
        cv::v_expand(cv::v_load(psSub + x), s0, s1);
        cv::v_store(piColSum + x, cv::v_load(piColSum + x) + (a0 - s0));
        cv::v_store(piColSum + x + 4, cv::v_load(piColSum + x + 4) + (a1 - s1));
    }
#endif
    for (; x < iCount; ++x) piColSum[x] += psAdd[x] - psSub[x];
}

// The scalar routine of the clipped-sample marks: output pixels [x0, x1) of a row, whose
// input index `index(x)` the caller has checked, marked where `clipped(q)` holds.
template <class Index, class Clipped>
void markClippedScalar(FLAG_PIXEL* pstRow, int x0, int x1, const Index& index, const Clipped& clipped) {
    for (int x = x0; x < x1; ++x) {
        if (clipped(index(x))) pstRow[x].ucFlagValue |= kFlagDepthAbnormal;
    }
}

// Output row y reading input row y directly: eight pixels per vector step, the remainder
// by the scalar routine.
void markClippedDirectRow(const uint16_t* const pusPhases[4], int iPhases, FLAG_PIXEL* pstRow, size_t uiIn,
                          int iWidth) {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 vFloor = cv::v_setall_u16(PDP_SAMPLE_FLOOR);
    const cv::v_uint16x8 vCeiling = cv::v_setall_u16(PDP_SAMPLE_CEILING);
    const cv::v_uint8x16 vMark = cv::v_setall_u8(kFlagDepthAbnormal);
    uint8_t* pucRow = &pstRow[0].ucFlagValue;
    for (; x + 8 <= iWidth; x += 8) {
        cv::v_uint16x8 vClipped = cv::v_setzero_u16();
        for (int k = 0; k < iPhases; ++k) {
            const cv::v_uint16x8 v = cv::v_load(pusPhases[k] + uiIn + x);
            vClipped = vClipped | (v == vFloor) | (v >= vCeiling);
        }
        if (!cv::v_check_any(vClipped)) continue;
        // Lanes of all ones pack to 0xFF, zero lanes to 0.
        const cv::v_uint8x16 vBytes = cv::v_pack(vClipped, vClipped) & vMark;
        cv::v_store_low(pucRow + x, cv::v_load_low(pucRow + x) | vBytes);
    }
#endif
    const auto clipped = [&](size_t q) {
        bool b = false;
        for (int k = 0; k < iPhases; ++k) b = b || clippedSample(pusPhases[k][q]);
        return b;
    };
    markClippedScalar(pstRow, x, iWidth, [&](int i) { return uiIn + static_cast<size_t>(i); }, clipped);
}

// Where the clipped samples of a call come from: the pre-processing's marks of the raw
// samples when it left some for this frame, else the phases themselves.
const uint8_t* rawClipMarks(const PDP_INOUTPARAS& p) {
    const PDP_GLB_BUFFERS* b = p.pThisGlbBuffer;
    const int iSlot = p.ucFreqID;
    if (b == nullptr || iSlot >= PDP_MAX_SETS / 2 || b->bHasRawClipMarks[iSlot] != 1) return nullptr;
    const size_t uiPixels = static_cast<size_t>(p.usWidth) * p.usHeight;
    return b->pucRawClipMarks[iSlot].size() >= uiPixels ? b->pucRawClipMarks[iSlot].data() : nullptr;
}

int phasesOf(const PDP_INOUTPARAS& p) { return p.ucDepthPhaseNum == 4 ? 4 : 2; }

// The clipped-sample marks of the difference pass, row by row, for the layouts whose output
// row y reads input row y (directly or every second column). The mirrored layout, read
// through its map, is marked by PDP_MarkClippedSamples on its own.
struct RowMarks {
    const PDP_INOUTPARAS* p = nullptr;  // null: the pass marks nothing
    const uint8_t* pucRaw = nullptr;    // the pre-processing's marks, or null: the samples
    int iColStep = 1;

    // How the difference pass checks the samples it reads.
    ClipCheck check() const {
        if (p == nullptr || pucRaw != nullptr) return ClipCheck::None;
        return phasesOf(*p) == 4 ? ClipCheck::FourPhases : ClipCheck::TwoPhases;
    }

    // Marks output row y; bSamplesClipped: whether the pass saw a clipped sample in input row y.
    void row(int y, bool bSamplesClipped) const {
        if (p == nullptr || y >= p->usOutHeight || (pucRaw == nullptr && !bSamplesClipped)) return;
        const int iOutW = p->usOutWidth;
        FLAG_PIXEL* pstRow = p->pstFlag + static_cast<size_t>(y) * iOutW;
        const size_t uiIn = static_cast<size_t>(y) * p->usWidth;
        const auto index = [&](int x) { return uiIn + static_cast<size_t>(iColStep) * x; };
        if (pucRaw != nullptr) {
            markClippedScalar(pstRow, 0, iOutW, index, [&](size_t q) { return pucRaw[q] != 0; });
        } else if (iColStep == 1) {
            markClippedDirectRow(p->pusPhases, phasesOf(*p), pstRow, uiIn, iOutW);
        } else {
            const int iPhases = phasesOf(*p);
            markClippedScalar(pstRow, 0, iOutW, index, [&](size_t q) {
                bool b = false;
                for (int k = 0; k < iPhases; ++k) b = b || clippedSample(p->pusPhases[k][q]);
                return b;
            });
        }
    }
};

// The row marks of a call: none without a flag image or when the output does not fit the
// input; the mirrored layout's are made apart.
RowMarks rowMarksOf(const PDP_INOUTPARAS& p) {
    RowMarks m;
    m.iColStep = p.bBinnedColumns == 1 ? 2 : 1;
    if (p.pstFlag == nullptr || p.piOut2PhaseMap != nullptr || p.usOutWidth < 1 || p.usOutHeight < 1 ||
        p.usOutWidth * m.iColStep > p.usWidth || p.usOutHeight > p.usHeight) {
        return m;
    }
    m.p = &p;
    m.pucRaw = rawClipMarks(p);
    return m;
}

// The two pairs' sources: a[k] - b[k] is phase-difference image k.
struct PairSources {
    const uint16_t* pusA[2];
    const uint16_t* pusB[2];
};

// Where a finished row of the differences goes: row y of the images, or with bRowsOnly (a
// row sink that consumes it at once, no wider than the sensor) a row of this thread's own
// that nothing reads after the sink.
struct RowOut {
    alignas(16) int16_t sRow[2][CORR_MAX_WIDTH];
    int16_t* row(int k, int16_t* const psOut[2], int y, int iWidth, bool bRowsOnly) {
        return bRowsOnly ? sRow[k] : psOut[k] + static_cast<size_t>(y) * iWidth;
    }
};

// Unfiltered differences with the clipped-sample marks of each row in the same pass.
template <ClipCheck kCheck>
void differencesOnly(const PairSources& src, int16_t* const psOut[2], int iWidth, int iHeight, const RowMarks& marks,
                     const PDP_ROW_SINK* pstSink, bool bRowsOnly) {
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iHeight; ++y) {
        RowOut rows;
        const size_t o = static_cast<size_t>(y) * iWidth;
        int16_t* const psRow[2] = {rows.row(0, psOut, y, iWidth, bRowsOnly), rows.row(1, psOut, y, iWidth, bRowsOnly)};
        marks.row(y, diffRowPair<kCheck>(src.pusA, src.pusB, o, psRow, iWidth));
        if (pstSink != nullptr) pstSink->pfnRow(pstSink->pContext, y, psRow[0], psRow[1]);
    }
}

// The 3 x 3 mean of one band of output rows [y0, y1) of both images, streaming: expanded
// row e (input row e - 1, clamped: the border ring repeats the edge rows) is made when the
// window first needs it, into ring row e mod 4 of the band's working set, with the clipped-
// sample marks of its input row when that row belongs to the band.
struct BandFilter {
    const PDP_GLB_BUFFERS& b;
    PairSources src;
    int16_t* psOut[2];
    int iWidth, iHeight;
    int16_t* psRing[2];   // kRingRows rows of W + 2 per image
    int32_t* piColSum[2];  // W + 2 per image
    bool bBadPixels;
    const RowMarks& marks;
    const PDP_ROW_SINK* pstSink;
    bool bRowsOnly;

    int16_t* ringRow(int k, int e) const { return psRing[k] + static_cast<size_t>(e % kRingRows) * (iWidth + 2); }

    template <ClipCheck kCheck>
    void expandedRow(int e, int y0, int y1) const {
        const int y = std::clamp(e - 1, 0, iHeight - 1);
        int16_t* const psRow[2] = {ringRow(0, e) + 1, ringRow(1, e) + 1};
        const bool bClipped =
            diffRowPair<kCheck>(src.pusA, src.pusB, static_cast<size_t>(y) * iWidth, psRow, iWidth);
        for (int16_t* ps : psRow) {
            ps[-1] = ps[0];
            ps[iWidth] = ps[iWidth - 1];
        }
        if (y == e - 1 && y >= y0 && y < y1) marks.row(y, bClipped);
    }

    template <ClipCheck kCheck>
    void run(int y0, int y1) const {
        const int iEW = iWidth + 2;
        for (int e = y0; e < y0 + 3; ++e) expandedRow<kCheck>(e, y0, y1);
        for (int k = 0; k < 2; ++k) sumColumns(piColSum[k], ringRow(k, y0), ringRow(k, y0 + 1), ringRow(k, y0 + 2), iEW);
        auto bad = bBadPixels ? std::lower_bound(b.piBadNeighbourhood.begin(), b.piBadNeighbourhood.end(), y0 * iWidth)
                              : b.piBadNeighbourhood.end();
        RowOut rows;
        for (int y = y0; y < y1; ++y) {
            if (y > y0) {
                expandedRow<kCheck>(y + 2, y0, y1);
                for (int k = 0; k < 2; ++k) slideColumnSums(piColSum[k], ringRow(k, y + 2), ringRow(k, y - 1), iEW);
            }
            int16_t* const psRow[2] = {rows.row(0, psOut, y, iWidth, bRowsOnly), rows.row(1, psOut, y, iWidth, bRowsOnly)};
            for (int k = 0; k < 2; ++k) {
                filterRow(piColSum[k], b, psRow[k], iWidth);
            }
            const int iRowEnd = (y + 1) * iWidth;
            for (; bad != b.piBadNeighbourhood.end() && *bad < iRowEnd; ++bad) {
                for (int k = 0; k < 2; ++k) leaveOutBadPixels(k, *bad - y * iWidth, y, psRow[k]);
            }
            if (pstSink != nullptr) pstSink->pfnRow(pstSink->pContext, y, psRow[0], psRow[1]);
        }
    }

    // A calibrated bad pixel's samples (a stuck or dead pixel, a bad row or column) would
    // spoil the mean of each neighbour before the bad-pixel correction, which runs on the
    // finished depth, replaces the pixel itself. So a pixel whose window holds bad samples
    // takes the weighted mean of the window's good samples: their sum divided by their
    // weights' count, truncated toward zero as the full mean is. The bad pixel itself
    // thereby gets the mean of its good neighbours (and is still replaced later); a window
    // without any good sample keeps the full mean, and every pixel without a bad sample in
    // its window keeps its result bit for bit.
    void leaveOutBadPixels(int k, int x, int y, int16_t* psRow) const {
        const int iEW = iWidth + 2;
        const uint8_t* pucBad = b.pucBadExpanded.data();
        int32_t iSum = 0;
        int32_t iCount = 0;
        for (int r = 0; r < 3; ++r) {
            const int16_t* psE = ringRow(k, y + r) + x;
            const uint8_t* pucRow = pucBad + static_cast<size_t>(y + r) * iEW + x;
            for (int c = 0; c < 3; ++c) {
                if (pucRow[c] != 0) continue;
                const int32_t w = b.piEdgeWeights[c][x];
                iSum += w * psE[c];
                iCount += w;
            }
        }
        // All nine weights good: the only bad samples lie across a group edge (weight 0).
        if (iCount == 0 || iCount == 9) return;
        psRow[x] = saturate16(iSum / iCount);
    }
};

// The bands of a filtered call: one per thread, no more than rows or working sets.
int bandsFor(int iHeight) { return std::clamp(THR_GetThreadCount(), 1, std::clamp(iHeight, 1, PDP_MAX_BANDS)); }

// The working sets iSet and iSet + 1, with a ring and column sums per band for iBands bands.
bool workingSetsFor(const PDP_GLB_BUFFERS& b, int iSet, int iWidth, int iBands) {
    if (iSet < 0 || iSet + 1 >= PDP_MAX_SETS || b.piEdgeWeights[0].size() < static_cast<size_t>(iWidth) ||
        b.piSideMasks[0].size() < static_cast<size_t>(iWidth)) {
        return false;
    }
    const size_t uiRing = static_cast<size_t>(kRingRows) * (iWidth + 2) * iBands;
    const size_t uiSums = static_cast<size_t>(iWidth + 2) * iBands;
    return b.psExpandImg[iSet].size() >= uiRing && b.psExpandImg[iSet + 1].size() >= uiRing &&
           b.piEachColSum[iSet].size() >= uiSums && b.piEachColSum[iSet + 1].size() >= uiSums;
}

template <ClipCheck kCheck>
void filteredDifferences(PDP_GLB_BUFFERS& b, int iSet, const PairSources& src, int16_t* const psOut[2], int iWidth,
                         int iHeight, int iBands, bool bBadPixels, const RowMarks& marks, const PDP_ROW_SINK* pstSink,
                         bool bRowsOnly) {
    const size_t uiRing = static_cast<size_t>(kRingRows) * (iWidth + 2);
    const size_t uiSums = static_cast<size_t>(iWidth + 2);
    // Band t: rows [H t / n, H (t + 1) / n), none empty since n <= H.
#pragma omp parallel for num_threads(iBands) schedule(static)
    for (int t = 0; t < iBands; ++t) {
        const BandFilter f{b,
                           src,
                           {psOut[0], psOut[1]},
                           iWidth,
                           iHeight,
                           {b.psExpandImg[iSet].data() + t * uiRing, b.psExpandImg[iSet + 1].data() + t * uiRing},
                           {b.piEachColSum[iSet].data() + t * uiSums, b.piEachColSum[iSet + 1].data() + t * uiSums},
                           bBadPixels,
                           marks,
                           pstSink,
                           bRowsOnly};
        f.run<kCheck>(iHeight * t / iBands, iHeight * (t + 1) / iBands);
    }
}

// Runs fn with the clip check of the marks as a compile-time constant.
template <class Fn>
void withClipCheck(ClipCheck eCheck, Fn&& fn) {
    switch (eCheck) {
        case ClipCheck::FourPhases: fn(std::integral_constant<ClipCheck, ClipCheck::FourPhases>{}); break;
        case ClipCheck::TwoPhases: fn(std::integral_constant<ClipCheck, ClipCheck::TwoPhases>{}); break;
        default: fn(std::integral_constant<ClipCheck, ClipCheck::None>{}); break;
    }
}

// Keeps the bad-pixel mask in step with the bad-pixel flag image it was built from.
bool refreshBadPixelMask(PDP_GLB_BUFFERS& b, const PDP_INOUTPARAS& p, bool bEdgesRebuilt) {
    PDP_GLBVAR& vars = *b.pstGlbVars;
    if (p.pucBadPixelFlag == nullptr) {
        vars.bHasBadPixelMask = 0;
        return false;
    }
    const size_t uiExpanded = static_cast<size_t>(p.usWidth + 2) * (p.usHeight + 2);
    if (vars.bHasBadPixelMask != 1 || vars.uiBadPixelFlagVersion_PreFrm != p.uiBadPixelFlagVersion || bEdgesRebuilt ||
        b.pucBadExpanded.size() != uiExpanded) {
        PDP_BuildBadPixelMask(b, p);
        vars.bHasBadPixelMask = 1;
        vars.uiBadPixelFlagVersion_PreFrm = p.uiBadPixelFlagVersion;
    }
    return !b.piBadNeighbourhood.empty();
}

}  // namespace

void PDP_MarkClippedSamples(const PDP_INOUTPARAS& p) {
    const int iPhases = phasesOf(p);
    const int iW = p.usWidth;
    const int iH = p.usHeight;
    const int iOutW = p.usOutWidth;
    const int iOutH = p.usOutHeight;
    if (p.pstFlag == nullptr || iW < 1 || iH < 1 || iOutW < 1 || iOutH < 1) return;
    const uint8_t* pucRaw = rawClipMarks(p);
    for (int k = 0; k < iPhases && pucRaw == nullptr; ++k) {
        if (p.pusPhases[k] == nullptr) return;
    }
    if (p.piOut2PhaseMap == nullptr) {
        const RowMarks marks = rowMarksOf(p);
        if (marks.p == nullptr) return;
#pragma omp parallel for num_threads(THR_GetThreadCount())
        for (int y = 0; y < iOutH; ++y) marks.row(y, true);
        return;
    }
    const int64_t iInPixels = static_cast<int64_t>(iW) * iH;
    const int32_t* piMap = p.piOut2PhaseMap;
    const auto clipped = [&](size_t q) {
        if (pucRaw != nullptr) return pucRaw[q] != 0;
        bool b = false;
        for (int k = 0; k < iPhases; ++k) b = b || clippedSample(p.pusPhases[k][q]);
        return b;
    };
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iOutH; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iOutW;
        for (int x = 0; x < iOutW; ++x) {
            const int64_t q = piMap[uiRow + x];
            if (q < 0 || q >= iInPixels) continue;
            markClippedScalar(p.pstFlag + uiRow, x, x + 1, [&](int) { return static_cast<size_t>(q); }, clipped);
        }
    }
}

void PDP_MarkRawClippedSamples(PDP_GLB_BUFFERS& b, int iSlot, const uint16_t* const pusPhases[4], int iPhases,
                               int iPixels) {
    if (iSlot < 0 || iSlot >= PDP_MAX_SETS / 2 || iPixels < 1) return;
    b.bHasRawClipMarks[iSlot] = 0;
    iPhases = std::clamp(iPhases, 0, 4);
    for (int k = 0; k < iPhases; ++k) {
        if (pusPhases[k] == nullptr) return;
    }
    std::vector<uint8_t>& marks = b.pucRawClipMarks[iSlot];
    if (marks.size() < static_cast<size_t>(iPixels)) marks.resize(static_cast<size_t>(iPixels));
    uint8_t* pucMarks = marks.data();
    IP_ForEachBlock(iPixels, IP_DefaultLoopCfg(), [&](int iBegin, int iEnd) {
        int i = iBegin;
#if CV_SIMD128
        const cv::v_uint16x8 vFloor = cv::v_setall_u16(PDP_SAMPLE_FLOOR);
        const cv::v_uint16x8 vCeiling = cv::v_setall_u16(PDP_SAMPLE_CEILING);
        const cv::v_uint16x8 vOne = cv::v_setall_u16(1);
        for (; i + 8 <= iEnd; i += 8) {
            cv::v_uint16x8 vClipped = cv::v_setzero_u16();
            for (int k = 0; k < iPhases; ++k) {
                const cv::v_uint16x8 v = cv::v_load(pusPhases[k] + i);
                vClipped = vClipped | (v == vFloor) | (v >= vCeiling);
            }
            cv::v_pack_store(pucMarks + i, vClipped & vOne);
        }
#endif
        for (; i < iEnd; ++i) {
            bool bClipped = false;
            for (int k = 0; k < iPhases; ++k) bClipped = bClipped || clippedSample(pusPhases[k][i]);
            pucMarks[i] = bClipped ? 1 : 0;
        }
    });
    b.bHasRawClipMarks[iSlot] = 1;
}

void PDP_ForgetRawClippedSamples(PDP_GLB_BUFFERS& b) {
    for (BBOOL& bHas : b.bHasRawClipMarks) bHas = 0;
}

uint32_t PDP_AllocateDynGlbBuffers(PDP_GLB_BUFFERS& b, int iWidth, int iFreqs) {
    PDP_ReleaseDynBuffers(b);
    const size_t uiBands = PDP_MAX_BANDS;
    const size_t uiRing = static_cast<size_t>(kRingRows) * (iWidth + 2);
    b.uiExpandImgBufferBytes = static_cast<uint32_t>(uiRing);
    b.uiEachColSumBufferBytes = static_cast<uint32_t>(iWidth + 2);
    size_t uiBytes = 0;
    for (int s = 0; s < std::min(2 * iFreqs, PDP_MAX_SETS); ++s) {
        b.psExpandImg[s].assign(uiRing * uiBands, 0);
        b.piEachColSum[s].assign(static_cast<size_t>(iWidth + 2) * uiBands, 0);
        uiBytes += (uiRing * sizeof(int16_t) + static_cast<size_t>(iWidth + 2) * sizeof(int32_t)) * uiBands;
    }
    b.piPhaseEdgeFlag.assign(static_cast<size_t>(iWidth), PDP_EDGE_NONE);
    for (auto& w : b.piEdgeWeights) w.assign(static_cast<size_t>(iWidth), 1);
    for (auto& m : b.piSideMasks) m.assign(static_cast<size_t>(iWidth), -1);
    uiBytes += static_cast<size_t>(iWidth) * (sizeof(int16_t) + 5 * sizeof(int32_t));
    b.uiDynBufferBytes = static_cast<uint32_t>(uiBytes);
    if (b.pstGlbVars) {
        b.pstGlbVars->bHasPhaseEdgeCreated = 0;
        b.pstGlbVars->bHasBadPixelMask = 0;
    }
    return b.uiDynBufferBytes;
}

void PDP_ReleaseDynBuffers(PDP_GLB_BUFFERS& b) {
    for (auto& v : b.psExpandImg) std::vector<int16_t>().swap(v);
    for (auto& v : b.piEachColSum) std::vector<int32_t>().swap(v);
    for (auto& v : b.piEdgeWeights) std::vector<int32_t>().swap(v);
    for (auto& v : b.piSideMasks) std::vector<int32_t>().swap(v);
    std::vector<int16_t>().swap(b.piPhaseEdgeFlag);
    std::vector<uint8_t>().swap(b.pucBadExpanded);
    std::vector<int32_t>().swap(b.piBadNeighbourhood);
    for (auto& v : b.pucRawClipMarks) std::vector<uint8_t>().swap(v);
    PDP_ForgetRawClippedSamples(b);
    b.uiDynBufferBytes = 0;
    if (b.pstGlbVars) {
        b.pstGlbVars->bHasPhaseEdgeCreated = 0;
        b.pstGlbVars->bHasBadPixelMask = 0;
    }
}

bool PDP_BuildPhaseEdgeFlags(PDP_GLB_BUFFERS& b, int iInWidth, int iOutWidth, CORR_PIXEL_MIRROR_MODE eMirror,
                             int32_t eCaliBinningMode) {
    if (!b.pstGlbVars) return false;
    PDP_GLBVAR& vars = *b.pstGlbVars;
    const COOR_MAP_OUT2CALI* pMap = vars.pstCoorMap;
    if (pMap == nullptr || b.piPhaseEdgeFlag.size() < static_cast<size_t>(iInWidth) || iOutWidth < 1 ||
        pMap->iRoiXMapUnitLen < iOutWidth) {
        return false;
    }
    const bool bDigital = iInWidth == 2 * iOutWidth;
    const bool bMirrorLR = eMirror == CORR_PIXEL_MIRROR_LR || eMirror == CORR_PIXEL_MIRROR_UDLR;
    const int iScale = eCaliBinningMode == CORR_PIXEL_BINNING_2x2 ? 2 : 1;
    const auto group = [&](int i) {
        int x = bDigital ? i / 2 : std::min(i, iOutWidth - 1);
        if (bMirrorLR) x = iOutWidth - 1 - x;
        return pMap->iRoiXMapLUT[x] * iScale / kCalibrationGroupColumns;
    };
    // Weights of the left, centre and right column sums per flag.
    static const int32_t kWeights[4][3] = {{1, 1, 1}, {1, 2, 0}, {0, 2, 1}, {0, 3, 0}};
    for (int i = 0; i < iInWidth; ++i) {
        int16_t sFlag = PDP_EDGE_NONE;
        if (i > 0 && i < iInWidth - 1) {
            const bool bLeftSame = group(i) == group(i - 1);
            const bool bRightSame = group(i) == group(i + 1);
            sFlag = bLeftSame ? (bRightSame ? PDP_EDGE_NONE : PDP_EDGE_RIGHT) : (bRightSame ? PDP_EDGE_LEFT : PDP_EDGE_BOTH);
        }
        b.piPhaseEdgeFlag[i] = sFlag;
        for (int k = 0; k < 3; ++k) b.piEdgeWeights[k][i] = kWeights[sFlag][k];
        b.piSideMasks[0][i] = kWeights[sFlag][0] != 0 ? -1 : 0;
        b.piSideMasks[1][i] = kWeights[sFlag][2] != 0 ? -1 : 0;
    }
    vars.bHasPhaseEdgeCreated = 1;
    vars.bEnableInitOnce = 0;
    return true;
}

void PDP_BuildBadPixelMask(PDP_GLB_BUFFERS& b, const PDP_INOUTPARAS& p) {
    const int iW = p.usWidth;
    const int iH = p.usHeight;
    const int iEW = iW + 2;
    b.pucBadExpanded.assign(static_cast<size_t>(iEW) * (iH + 2), 0);
    b.piBadNeighbourhood.clear();
    const int iOutW = p.usOutWidth;
    const int iOutH = p.usOutHeight;
    const int iColStep = p.bBinnedColumns == 1 ? 2 : 1;
    // Without a map an output pixel reads its own row and column (or column 2x): the output
    // must fit in the input.
    if (p.pucBadPixelFlag == nullptr || iW < 1 || iH < 1 ||
        (p.piOut2PhaseMap == nullptr && (iOutW * iColStep > iW || iOutH > iH))) {
        return;
    }
    const int64_t iInPixels = static_cast<int64_t>(iW) * iH;
    uint8_t* pucBad = b.pucBadExpanded.data();
    bool bAny = false;
    for (int y = 0; y < iOutH; ++y) {
        for (int x = 0; x < iOutW; ++x) {
            const size_t o = static_cast<size_t>(y) * iOutW + x;
            if ((p.pucBadPixelFlag[o] & BP_KIND_DEPTH_AMP) == 0) continue;
            const int64_t q = p.piOut2PhaseMap != nullptr ? p.piOut2PhaseMap[o] : static_cast<int64_t>(y) * iW + iColStep * x;
            if (q < 0 || q >= iInPixels) continue;
            pucBad[static_cast<size_t>(q / iW + 1) * iEW + static_cast<size_t>(q % iW) + 1] = 1;
            bAny = true;
        }
    }
    if (!bAny) return;
    // The border ring repeats the edge pixels, as the expanded images do.
    for (int y = 1; y <= iH; ++y) {
        uint8_t* pucRow = pucBad + static_cast<size_t>(y) * iEW;
        pucRow[0] = pucRow[1];
        pucRow[iW + 1] = pucRow[iW];
    }
    std::memcpy(pucBad, pucBad + iEW, static_cast<size_t>(iEW));
    std::memcpy(pucBad + static_cast<size_t>(iH + 1) * iEW, pucBad + static_cast<size_t>(iH) * iEW,
                static_cast<size_t>(iEW));
    for (int y = 0; y < iH; ++y) {
        for (int x = 0; x < iW; ++x) {
            bool bNear = false;
            for (int r = 0; r < 3 && !bNear; ++r) {
                const uint8_t* pucWin = pucBad + static_cast<size_t>(y + r) * iEW + x;
                bNear = (pucWin[0] | pucWin[1] | pucWin[2]) != 0;
            }
            if (bNear) b.piBadNeighbourhood.push_back(y * iW + x);
        }
    }
}

namespace {

// Where the two differences come from: phases 1 - 3 and 4 - 2; two-phase frames take the
// calibrated phase reference for phases 3 and 4 (null when it is not built for this size).
PairSources sourcesOf(const PDP_INOUTPARAS& p) {
    if (p.ucDepthPhaseNum == 4) return {{p.pusPhases[0], p.pusPhases[3]}, {p.pusPhases[2], p.pusPhases[1]}};
    const PHASE_FPPN_GLB_BUFFERS* pRef = p.pGlbBuffer_PhaseFPPN;
    const bool bRefFits = pRef != nullptr && pRef->pstGlbVars && pRef->pstGlbVars->bHasPhaseFPPNCreated == 1 &&
                          pRef->usPhaseFPPN.size() >= static_cast<size_t>(p.usWidth) * p.usHeight;
    const uint16_t* pusRef = bRefFits ? pRef->usPhaseFPPN.data() : nullptr;
    return {{p.pusPhases[0], pusRef}, {pusRef, p.pusPhases[1]}};
}

bool filterOn(const PDP_GLB_BUFFERS& b) {
    return b.pstGlbVars->bEnablePhaseProcess == 1 && b.pstGlbVars->bHasPhaseEdgeCreated == 1;
}

// The differences of a prepared call, filtered when bFilter, each finished row handed to
// pstSink (may be null).
void sweep(PDP_INOUTPARAS& p, bool bFilter, const PDP_ROW_SINK* pstSink) {
    PDP_GLB_BUFFERS& b = *p.pThisGlbBuffer;
    const int iW = p.usWidth;
    const int iH = p.usHeight;
    // The clipped samples are marked as the differences read them, row by row; the mirrored
    // layout apart.
    if (p.piOut2PhaseMap != nullptr) PDP_MarkClippedSamples(p);
    const RowMarks marks = rowMarksOf(p);
    const PairSources src = sourcesOf(p);
    int16_t* const psOut[2] = {p.psPhaseDiff[0], p.psPhaseDiff[1]};
    const bool bRowsOnly = pstSink != nullptr && p.bRowsOnly == 1 && iW <= CORR_MAX_WIDTH;
    if (!bFilter) {
        withClipCheck(marks.check(), [&](auto kCheck) {
            differencesOnly<decltype(kCheck)::value>(src, psOut, iW, iH, marks, pstSink, bRowsOnly);
        });
        return;
    }
    const bool bBadPixels =
        p.pucBadPixelFlag != nullptr && b.pstGlbVars->bHasBadPixelMask == 1 && !b.piBadNeighbourhood.empty();
    withClipCheck(marks.check(), [&](auto kCheck) {
        filteredDifferences<decltype(kCheck)::value>(b, 2 * p.ucFreqID, src, psOut, iW, iH, bandsFor(iH), bBadPixels,
                                                     marks, pstSink, bRowsOnly);
    });
}

}  // namespace

uint32_t PDP_PreparePhaseDiff(PDP_INOUTPARAS& p) {
    p.uiAbnormalFlag = 0;
    if (p.pThisGlbBuffer == nullptr) return PDP_FAIL_INVALID_THIS_GLB_BUFFER;
    PDP_GLB_BUFFERS& b = *p.pThisGlbBuffer;
    if (!b.pstGlbVars) return PDP_FAIL_INVALID_GLB_VARS_POINTER | PDP_FAIL_INVALID_INIT_ONCE;
    PDP_GLBVAR& vars = *b.pstGlbVars;
    const int iW = p.usWidth;
    const int iH = p.usHeight;

    bool bEdgesRebuilt = false;
    if (vars.bHasPhaseEdgeCreated != 1) {
        bEdgesRebuilt = PDP_BuildPhaseEdgeFlags(b, iW, p.usOutWidth, p.ePixelMirrorMode, p.eCaliBinningMode);
        if (!bEdgesRebuilt) p.uiAbnormalFlag |= PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG;  // retried next frame
    }

    const PairSources src = sourcesOf(p);
    uint32_t uiFail = 0;
    if (src.pusA[0] == nullptr || src.pusA[1] == nullptr || src.pusB[0] == nullptr || src.pusB[1] == nullptr) {
        uiFail |= PDP_FAIL_INVALID_IN_PHASE_IMG;
    }
    if (iW <= 0 || iH <= 0) uiFail |= PDP_FAIL_INVALID_INSIZE;
    if (p.psPhaseDiff[0] == nullptr || p.psPhaseDiff[1] == nullptr) uiFail |= PDP_FAIL_INVALID_PHASE_DIFF_BUFFER;
    if (uiFail != 0) return uiFail | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    if (filterOn(b) && !workingSetsFor(b, 2 * p.ucFreqID, iW, bandsFor(iH))) {
        // The unfiltered differences all the same, and the failure.
        sweep(p, false, nullptr);
        return PDP_FAIL_INVALID_ALLOCAT_BUFFER | PDP_FAIL_INVALID_PHASE_DIFF_FILTER;
    }
    if (filterOn(b)) refreshBadPixelMask(b, p, bEdgesRebuilt);
    return PDP_SUCCESS;
}

void PDP_RunPhaseDiff(PDP_INOUTPARAS& p, const PDP_ROW_SINK* pstSink) {
    if (p.pThisGlbBuffer == nullptr || !p.pThisGlbBuffer->pstGlbVars || p.psPhaseDiff[0] == nullptr ||
        p.psPhaseDiff[1] == nullptr || p.usWidth == 0 || p.usHeight == 0) {
        return;
    }
    const PairSources src = sourcesOf(p);
    if (src.pusA[0] == nullptr || src.pusA[1] == nullptr || src.pusB[0] == nullptr || src.pusB[1] == nullptr) return;
    const PDP_GLB_BUFFERS& b = *p.pThisGlbBuffer;
    sweep(p, filterOn(b) && workingSetsFor(b, 2 * p.ucFreqID, p.usWidth, bandsFor(p.usHeight)), pstSink);
}

uint32_t PDP_PhaseDiffProcess(PDP_INOUTPARAS& p, uint8_t /*ucEnableLogFile*/) {
    const uint32_t uiFail = PDP_PreparePhaseDiff(p);
    if (uiFail == PDP_SUCCESS) PDP_RunPhaseDiff(p, nullptr);
    return uiFail;
}

}  // namespace NAMESPACE_CORR
