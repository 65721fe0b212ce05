#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace NAMESPACE_PP {
namespace {

constexpr uint16_t kRadius[RDO_POSITIONS] = {1, 1, 2, 2, 2};
constexpr uint16_t kMaxMM[RDO_POSITIONS] = {500, 400, 300, 250, 200};
constexpr uint16_t kMinMM[RDO_POSITIONS] = {45, 35, 25, 20, 15};
constexpr float kFindDensity[RDO_POSITIONS] = {0.45f, 0.35f, 0.3f, 0.2f, 0.15f};
constexpr float kClassHigh[RDO_POSITIONS] = {0.7f, 0.8f, 0.9f, 0.9f, 0.9f};
constexpr float kClassLow[RDO_POSITIONS] = {0.4f, 0.5f, 0.6f, 0.6f, 0.6f};

constexpr uint8_t kClean = RDO_FLAG_ANY;  // a pixel is clean when none of these is set

// The first x in [x, n) whose flag has any of `bits`, else n. Most pixels carry none, so
// eight flags are tested at once.
inline int nextWith(const uint8_t* flags, int x, int n, uint8_t bits) {
    const uint64_t mask = 0x0101010101010101ull * bits;
    for (uint64_t w; x + 8 <= n; x += 8) {
        std::memcpy(&w, flags + x, sizeof w);
        if ((w & mask) != 0) break;
    }
    while (x < n && (flags[x] & bits) == 0) ++x;
    return x;
}

int depthUnits(uint16_t usMM, float fUnit) {
    const float f = static_cast<float>(usMM) / fUnit;
    return f >= 65535.0f ? 65535 : static_cast<int>(f);
}

// The finding tolerance of a pixel of depth X, one rule for every pixel wherever it lies in
// its row: 1/32 of the depth (3.1 %), at least MinLSB and at most MaxLSB. A tolerance fixed at
// MinLSB (15 mm at level 5) lies below the depth noise of an ordinary surface beyond about
// 1.5 m, and a flat wall there was found to be a dense cluster of flying pixels and lost its
// confidence (65 % of a wall at 2 m, all of it at 3 m, at 30 % reflectivity). Depth noise
// grows with distance; a flying pixel lies between surfaces that differ by far more than 3 %
// of its depth. The floor keeps near and zero depths above a tolerance of 0 (which would
// count every position as differing); the cap is the level's edge tolerance.
inline uint16_t findTolerance(uint16_t x, uint16_t minLsb, uint16_t maxLsb) {
    return std::min<uint16_t>(maxLsb, std::max<uint16_t>(minLsb, static_cast<uint16_t>(x >> 5)));
}

struct FindRow {
    const uint16_t* depth;  // copy, at the row's first region pixel
    int stride;             // of the copy
    int radius;
    const int32_t* shift;   // the (2 radius + 1)^2 window offsets in the copy
    int positions;
    uint16_t minLsb;
    uint16_t maxLsb;
    uint16_t findCount;
    uint8_t* flag;  // frame flags, at the row's first region pixel
};

inline void writeFound(uint8_t& flag, bool fly) {
    flag = static_cast<uint8_t>((flag & ~RDO_FLAG_ANY) | (fly ? RDO_FLAG_DENSE : 0));
}

void findRowScalar(const FindRow& r, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const uint16_t* p = r.depth + x;
        const uint16_t c = *p;
        const uint16_t t = findTolerance(c, r.minLsb, r.maxLsb);
        int count = 0;
        for (int j = 0; j < r.positions; ++j) count += std::abs(p[r.shift[j]] - c) >= t ? 1 : 0;
        writeFound(r.flag[x], count >= r.findCount);
    }
}

#if CV_SIMD128
// The window positions of eight pixels at p whose depth v lies in lo ... hi (lo <= hi): v - lo
// wraps past hi - lo exactly when v < lo, so one unsigned test (v - lo) - (hi - lo) == 0,
// saturating, covers both ends; its all-ones lanes subtracted count 1 each. kRadius 1 or 2:
// the window unrolled, the centre counted without a look (lo <= c <= hi always holds here);
// 0: any radius, through the row's offsets.
template <int kRadius>
inline cv::v_uint16x8 countWithin(const FindRow& r, const uint16_t* p, const cv::v_uint16x8& lo,
                                  const cv::v_uint16x8& hi) {
    const cv::v_uint16x8 vZero = cv::v_setzero_u16();
    const cv::v_uint16x8 span = hi - lo;
    const auto isWithin = [&](const cv::v_uint16x8& v) { return (cv::v_sub_wrap(v, lo) - span) == vZero; };
    if (kRadius == 0) {
        cv::v_uint16x8 within = vZero;
        for (int j = 0; j < r.positions; ++j) within = cv::v_sub_wrap(within, isWithin(cv::v_load(p + r.shift[j])));
        return within;
    }
    cv::v_uint16x8 within = cv::v_setall_u16(1);
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
        const uint16_t* row = p + static_cast<ptrdiff_t>(dy) * r.stride;
#pragma GCC unroll 5
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
            if (dy == 0 && dx == 0) continue;
            within = cv::v_sub_wrap(within, isWithin(cv::v_load(row + dx)));
        }
    }
    return within;
}

// The largest and smallest value over the window's 2 R + 1 rows of the eight columns from p,
// moved by -32768 so that signed comparisons (one instruction each) order them.
template <int kRadius>
inline void columnExtremes(const FindRow& r, const uint16_t* p, cv::v_int16x8& hi, cv::v_int16x8& lo) {
    const cv::v_uint16x8 vSign = cv::v_setall_u16(0x8000);
    hi = lo = cv::v_reinterpret_as_s16(cv::v_load(p - static_cast<ptrdiff_t>(kRadius) * r.stride) ^ vSign);
#pragma GCC unroll 4
    for (int dy = 1 - kRadius; dy <= kRadius; ++dy) {
        const cv::v_int16x8 v = cv::v_reinterpret_as_s16(cv::v_load(p + static_cast<ptrdiff_t>(dy) * r.stride) ^ vSign);
        hi = cv::v_max(hi, v);
        lo = cv::v_min(lo, v);
    }
}

// The window extremes of eight pixels from the column extremes of the 16 columns from
// x - R (a: the first eight, b: the next): across each pixel's 2 R + 1 columns.
template <int kRadius>
inline void windowExtremes(const cv::v_int16x8& hiA, const cv::v_int16x8& hiB, const cv::v_int16x8& loA,
                           const cv::v_int16x8& loB, cv::v_int16x8& hi, cv::v_int16x8& lo) {
    hi = cv::v_max(hiA, cv::v_extract<1>(hiA, hiB));
    lo = cv::v_min(loA, cv::v_extract<1>(loA, loB));
    hi = cv::v_max(hi, cv::v_extract<2>(hiA, hiB));
    lo = cv::v_min(lo, cv::v_extract<2>(loA, loB));
    if constexpr (kRadius == 2) {
        hi = cv::v_max(hi, cv::v_max(cv::v_extract<3>(hiA, hiB), cv::v_extract<4>(hiA, hiB)));
        lo = cv::v_min(lo, cv::v_min(cv::v_extract<3>(loA, loB), cv::v_extract<4>(loA, loB)));
    }
}
#endif

// Eight pixels at a time. A position is within the tolerance T of the centre c when
// c - (T - 1) <= v <= c + (T - 1); with saturating bounds that test is exact at both ends of
// the range (a bound clipped to 0 or 65535 excludes nothing). Counting the positions within
// T instead of those beyond it needs T >= 1, which holds whenever MinLSB and MaxLSB are at
// least 1; smaller tolerances go through the scalar routine.
// Most windows lie wholly within the tolerance of their centre (a surface with its noise):
// for radius 1 and 2 the window's largest and smallest value are found first (column
// extremes shared by neighbouring blocks), and when every value of all eight windows lies
// within [lo, hi] no position differs and, with C >= 1, no pixel flies; only the other
// blocks count their positions. The second eight columns must lie in the copy's row.
template <int kRadius>
void findRowVector(const FindRow& r, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_uint16x8;
    if (r.minLsb >= 1 && r.maxLsb >= 1) {
        const v_uint16x8 vMin = cv::v_setall_u16(r.minLsb);
        const v_uint16x8 vMax = cv::v_setall_u16(r.maxLsb);
        const v_uint16x8 vOne = cv::v_setall_u16(1);
        const v_uint16x8 vZero = cv::v_setzero_u16();
        // Flying when the positions beyond T number at least C: within <= positions - C.
        const int maxWithin = r.positions - r.findCount;
        const v_uint16x8 vMaxWithin = cv::v_setall_u16(static_cast<uint16_t>(std::max(maxWithin, 0)));
        const cv::v_uint8x16 vKeep = cv::v_setall_u8(static_cast<uint8_t>(~RDO_FLAG_ANY));
        const cv::v_uint8x16 vDense = cv::v_setall_u8(RDO_FLAG_DENSE);
        const bool bQuiet = kRadius > 0 && r.findCount >= 1;
        cv::v_int16x8 hiA, loA;  // column extremes from x - R (moved by -32768), when bHaveA
        bool bHaveA = false;
        for (; x + 8 <= iCount; x += 8) {
            const uint16_t* p = r.depth + x;
            const v_uint16x8 c = cv::v_load(p);
            const v_uint16x8 reach = cv::v_min(vMax, cv::v_max(vMin, c >> 5)) - vOne;  // T - 1
            const v_uint16x8 lo = c - reach;  // saturating
            const v_uint16x8 hi = c + reach;  // saturating
            if constexpr (kRadius > 0) {
                if (bQuiet && x + 16 <= iCount + 2 * kRadius) {
                    if (!bHaveA) columnExtremes<kRadius>(r, p - kRadius, hiA, loA);
                    cv::v_int16x8 hiB, loB, winHi, winLo;
                    columnExtremes<kRadius>(r, p - kRadius + 8, hiB, loB);
                    windowExtremes<kRadius>(hiA, hiB, loA, loB, winHi, winLo);
                    hiA = hiB, loA = loB, bHaveA = true;
                    const v_uint16x8 vSign = cv::v_setall_u16(0x8000);
                    const cv::v_int16x8 his = cv::v_reinterpret_as_s16(hi ^ vSign);
                    const cv::v_int16x8 los = cv::v_reinterpret_as_s16(lo ^ vSign);
                    if (cv::v_check_all((winHi <= his) & (winLo >= los))) {
                        cv::v_store_low(r.flag + x, cv::v_load_low(r.flag + x) & vKeep);
                        continue;
                    }
                } else {
                    bHaveA = false;
                }
            }
            const v_uint16x8 within = countWithin<kRadius>(r, p, lo, hi);
            const v_uint16x8 fly = maxWithin < 0 ? vZero : (within <= vMaxWithin);  // C > N: never
            const cv::v_uint8x16 flags = cv::v_load_low(r.flag + x);
            cv::v_store_low(r.flag + x, (flags & vKeep) | (cv::v_pack(fly, fly) & vDense));
        }
    }
#endif
    findRowScalar(r, x, iCount);
}

// The flying pixels of the region row by row. Finding records each row's flying columns
// (region columns, ascending); the steps after it visit only those, a few hundred pixels on an
// ordinary frame, where a pass per step over the whole frame would read every flag (and copy
// it first). Beside each column a value the step keeps between its two phases: every step
// first decides for all its pixels from depth and flags as the previous step left them, and
// only then writes, so that no pixel is read after a neighbour's write of the same step,
// whatever the thread count.
struct FlyingRows {
    uint16_t* x;      // per region row rw entries
    uint16_t* value;  // likewise
    int* count;       // per region row
    int rw;
    uint16_t* columns(int ry) const { return x + static_cast<size_t>(ry) * rw; }
    uint16_t* values(int ry) const { return value + static_cast<size_t>(ry) * rw; }
};

// The (2 r + 1)^2 window of a region pixel as the steps after finding read it, in window
// order: depth from the copy (borders replicated), flags from the frame, through the image's
// offsets where the window lies inside the image, else at clamped coordinates (the border
// the copy replicates).
struct StepWindow {
    const uint16_t* depthCopy;
    int stride;  // of the copy
    int radius;
    const uint8_t* flag;
    int width;
    int height;
    RECT16S region;
    const int32_t* copyShift;
    const int32_t* imageShift;
    int positions;

    size_t copyAt(int y, int rx) const {
        return static_cast<size_t>(y - region.sYT + radius) * stride + radius + rx;
    }
    size_t imageAt(int y, int rx) const { return static_cast<size_t>(y) * width + region.sXL + rx; }
    // f(depth, flag) for each position of the window around region column rx of row y, until
    // f returns true.
    template <typename F>
    void visit(int y, int rx, F f) const {
        const int x = region.sXL + rx;
        const uint16_t* d = depthCopy + copyAt(y, rx);
        if (x >= radius && x + radius < width && y >= radius && y + radius < height) {
            const uint8_t* fl = flag + imageAt(y, rx);
            for (int j = 0; j < positions; ++j) {
                if (f(d[copyShift[j]], fl[imageShift[j]])) return;
            }
            return;
        }
        int j = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
            const uint8_t* row = flag + static_cast<size_t>(std::clamp(y + dy, 0, height - 1)) * width;
            for (int dx = -radius; dx <= radius; ++dx, ++j) {
                if (f(d[copyShift[j]], row[std::clamp(x + dx, 0, width - 1)])) return;
            }
        }
    }
};

// Once a step has decided every listed flying pixel (its decision in the list's values):
// writes each one's flag as rewrite(flag, decision) and keeps in the list only those with
// keep(decision), row by row.
template <typename Rewrite, typename Keep>
void applyDecisions(const StepWindow& w, const FlyingRows& fly, uint8_t* pucFlag, int threads, Rewrite rewrite,
                    Keep keep) {
    const int rh = w.region.sYB - w.region.sYT + 1;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        uint16_t* xs = fly.columns(ry);
        const uint16_t* decision = fly.values(ry);
        int kept = 0;
        for (int k = 0; k < fly.count[ry]; ++k) {
            uint8_t& f = pucFlag[w.imageAt(w.region.sYT + ry, xs[k])];
            f = rewrite(f, decision[k]);
            if (keep(decision[k])) xs[kept++] = xs[k];
        }
        fly.count[ry] = kept;
    }
}

// Re-confirmation: a flying pixel with a window pixel that is not flying and lies within
// E = min(MaxLSB, max(X >> 3, MinLSB)) of it sits at an edge and is not flying after all.
void RDO_ReConfirmOutliersForEdge(const StepWindow& w, const FlyingRows& fly, uint8_t* pucFlag, const RDO_LEVEL& lv,
                                  int threads) {
    const int rh = w.region.sYB - w.region.sYT + 1;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        const int y = w.region.sYT + ry;
        const uint16_t* xs = fly.columns(ry);
        uint16_t* edge = fly.values(ry);
        for (int k = 0; k < fly.count[ry]; ++k) {
            const int c = w.depthCopy[w.copyAt(y, xs[k])];
            const int e = std::min(lv.iMaxLSB, std::max(c >> 3, lv.iMinLSB));
            bool found = false;
            w.visit(y, xs[k], [&](int v, uint8_t f) {
                found = (f & RDO_FLAG_DENSE) == 0 && std::abs(v - c) < e;
                return found;
            });
            edge[k] = found ? 1 : 0;
        }
    }
    applyDecisions(
        w, fly, pucFlag, threads,
        [](uint8_t f, uint16_t edge) { return edge != 0 ? static_cast<uint8_t>(f & ~RDO_FLAG_DENSE) : f; },
        [](uint16_t edge) { return edge == 0; });
}

// Classification by S = sum over the window of (flag >> 6), from the flags as re-confirmation
// left them: a flying pixel keeps bit 6 when S > A, gets bit 4 when B < S <= A, bit 3 when
// S <= B. Every other region pixel carries none of the three already (finding cleared them,
// re-confirmation only clears), so only the flying pixels are visited. The list keeps the
// isolated ones.
void RDO_ClassifyOutliers(const StepWindow& w, const FlyingRows& fly, uint8_t* pucFlag, const RDO_LEVEL& lv,
                          int threads) {
    const int dense = std::clamp(lv.iDense, 0, 65535);
    const int isolated = std::clamp(lv.iIsolated, 0, 65535);
    const int rh = w.region.sYB - w.region.sYT + 1;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        const uint16_t* xs = fly.columns(ry);
        uint16_t* cls = fly.values(ry);
        for (int k = 0; k < fly.count[ry]; ++k) {
            int sum = 0;
            w.visit(w.region.sYT + ry, xs[k], [&](int, uint8_t f) {
                sum += f >> 6;
                return false;
            });
            cls[k] = sum > dense ? RDO_FLAG_DENSE : (sum > isolated ? RDO_FLAG_MEDIUM : RDO_FLAG_ISOLATED);
        }
    }
    applyDecisions(
        w, fly, pucFlag, threads,
        [](uint8_t f, uint16_t cls) { return static_cast<uint8_t>((f & ~RDO_FLAG_ANY) | cls); },
        [](uint16_t cls) { return cls == RDO_FLAG_ISOLATED; });
}

// The value at position n / 2 of the n (at most 441) gathered values in ascending order; v
// has room for 441 values. Up to 32 values (windows of radius 1 and 2) the median is the
// gathered value m with below(m) <= n / 2 < atMost(m), counting the values below m and those
// at most m eight at a time: no branch on the data until it is found. Larger windows, and
// targets without vectors, sort.
inline uint16_t medianOfGathered(uint16_t* v, int n) {
    const int k = n / 2;
#if CV_SIMD128
    if (n <= 32) {
        using cv::v_uint16x8;
        const int vectors = (n + 7) / 8;
        v_uint16x8 values[4], countBelowOrEqual[4], countAtMost[4];
        for (int q = 0; q < vectors; ++q) {
            values[q] = cv::v_load(v + 8 * q);
            // Lanes past n count nothing: 1 (low byte) and 256 (high byte) only on gathered lanes.
            alignas(16) uint16_t one[8], many[8];
            for (int l = 0; l < 8; ++l) {
                const bool gathered = 8 * q + l < n;
                one[l] = gathered ? 1 : 0;
                many[l] = gathered ? 256 : 0;
            }
            countBelowOrEqual[q] = cv::v_load_aligned(one);
            countAtMost[q] = cv::v_load_aligned(many);
        }
        const v_uint16x8 vZero = cv::v_setzero_u16();
        for (int i = 0; i < n; ++i) {
            const v_uint16x8 m = cv::v_setall_u16(v[i]);
            // Low byte: values not below m (m - value saturates to 0); high byte: values at most m.
            v_uint16x8 counts = vZero;
            for (int q = 0; q < vectors; ++q) {
                counts += ((m - values[q]) == vZero) & countBelowOrEqual[q];
                counts += ((values[q] - m) == vZero) & countAtMost[q];
            }
            const unsigned sum = cv::v_reduce_sum(counts);
            const int below = n - static_cast<int>(sum & 0xFF);
            const int atMost = static_cast<int>(sum >> 8);
            if (below <= k && k < atMost) return v[i];
        }
    }
#endif
    if (n > 25) {
        std::nth_element(v, v + k, v + n);
        return v[k];
    }
    for (int i = 1; i < n; ++i) {
        const uint16_t x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
    return v[k];
}


// Isolated pixels take the median of the clean depths of their window (depth as it stood
// before the step, flags as classification left them); with no clean pixel the depth stays.
void RDO_RepairDepthOutliers(const StepWindow& w, const FlyingRows& fly, uint16_t* pusDepth, int threads) {
    const int rh = w.region.sYB - w.region.sYT + 1;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        uint16_t gathered[IF_MAX_FILTER_WIN_POSITIONS];
        uint16_t* xs = fly.columns(ry);
        uint16_t* median = fly.values(ry);
        int kept = 0;
        for (int k = 0; k < fly.count[ry]; ++k) {
            int n = 0;
            w.visit(w.region.sYT + ry, xs[k], [&](uint16_t v, uint8_t f) {
                if ((f & kClean) == 0) gathered[n++] = v;
                return false;
            });
            if (n == 0) continue;
            xs[kept] = xs[k];
            median[kept++] = medianOfGathered(gathered, n);
        }
        fly.count[ry] = kept;
    }
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        const uint16_t* xs = fly.columns(ry);
        const uint16_t* median = fly.values(ry);
        for (int k = 0; k < fly.count[ry]; ++k) pusDepth[w.imageAt(w.region.sYT + ry, xs[k])] = median[k];
    }
}

}  // namespace

void RDO_InitGlbVars(RDO_GLB_VARS& v) {
    for (int p = 0; p < RDO_POSITIONS; ++p) {
        v.usThFPDepthBoxRadius[p] = kRadius[p];
        v.usThDepthBoxRadiusMaxMM[p] = kMaxMM[p];
        v.usThDepthBoxRadiusMinMM[p] = kMinMM[p];
        v.fThFPFindDensityMax[p] = kFindDensity[p];
        v.fThFPClassHignThresh[p] = kClassHigh[p];
        v.fThFPClassLowThresh[p] = kClassLow[p];
    }
}

void RDO_SetDefaultCtrlParas(RDO_CTRLPARA* pstCtrlParas) {
    if (pstCtrlParas == nullptr) return;
    *pstCtrlParas = RDO_CTRLPARA{300, 30, 1, 0.4f, 0.7f, 0.4f};
}

int RDO_LevelPosition(int iLevel) { return iLevel <= 1 ? 0 : std::min(iLevel, RDO_POSITIONS) - 1; }

RDO_LEVEL RDO_GetLevel(const RDO_GLB_VARS& v, int iLevel, float fUnitOfDepthMM) {
    const int p = RDO_LevelPosition(iLevel);
    const float unit = std::fabs(fUnitOfDepthMM) <= 1e-6f ? 0.05f : fUnitOfDepthMM;
    RDO_LEVEL lv{};
    lv.iRadius = std::clamp<int>(v.usThFPDepthBoxRadius[p], 1, RDO_MAX_RADIUS);
    const int side = 2 * lv.iRadius + 1;
    const int n = side * side;
    lv.iMaxLSB = depthUnits(v.usThDepthBoxRadiusMaxMM[p], unit);
    lv.iMinLSB = depthUnits(v.usThDepthBoxRadiusMinMM[p], unit);
    lv.iFindCount = static_cast<int>(static_cast<float>(n - 1) * v.fThFPFindDensityMax[p]);
    lv.iDense = static_cast<int>(std::min(static_cast<float>(n - 1), v.fThFPClassHignThresh[p] * n + 0.5f));
    lv.iIsolated = std::clamp(static_cast<int>(v.fThFPClassLowThresh[p] * n + 0.5f), 1, lv.iDense - 1);
    return lv;
}

bool RDO_AllocateDynBuffers(RDO_GLB_BUFFER& b, int iWidth, int iHeight) {
    const size_t stride = static_cast<size_t>(iWidth) + 2 * RDO_MAX_RADIUS;
    const size_t nExpand = stride * (static_cast<size_t>(iHeight) + 2 * RDO_MAX_RADIUS);
    try {
        b.pusExpandDepth.assign(nExpand, 0);
        b.pusFlying.assign(2 * static_cast<size_t>(iWidth) * iHeight, 0);
        b.piFlyingCount.assign(static_cast<size_t>(iHeight), 0);
    } catch (const std::bad_alloc&) {
        RDO_ReleaseDynBuffers(b);
        return false;
    }
    b.iWidth = iWidth;
    b.iHeight = iHeight;
    b.uiDynBufferBytes = static_cast<uint32_t>(sizeof(uint16_t) * (nExpand + b.pusFlying.size()) +
                                               sizeof(int) * b.piFlyingCount.size());
    return true;
}

void RDO_ReleaseDynBuffers(RDO_GLB_BUFFER& b) {
    b.pusExpandDepth = {};
    b.pusFlying = {};
    b.piFlyingCount = {};
    b.iWidth = b.iHeight = 0;
    b.uiDynBufferBytes = 0;
}

namespace {

// Finding over the region's rows; with a list, each row's flying columns recorded in it.
void findFlyingRows(const uint16_t* pusDepthCopy, int iCopyStride, int iRadius, uint8_t* pucFlag, int iWidth,
                    const RECT16S& rs, const RDO_LEVEL& lv, const IP_LOOP_CFG& stLoop, const FlyingRows* pList) {
    const int side = 2 * iRadius + 1;
    int32_t shift[IF_MAX_FILTER_WIN_POSITIONS];
    const int positions = IF_CalcCoorShiftInFilterWin(shift, side, side, iCopyStride);
    const int rw = rs.sXR - rs.sXL + 1;
    const int rh = rs.sYB - rs.sYT + 1;
    const uint16_t minLsb = static_cast<uint16_t>(std::min(lv.iMinLSB, 65535));
    const uint16_t maxLsb = static_cast<uint16_t>(std::min(lv.iMaxLSB, 65535));
    const uint16_t findCount = static_cast<uint16_t>(std::clamp(lv.iFindCount, 0, 65535));
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int ry = 0; ry < rh; ++ry) {
        const FindRow row{pusDepthCopy + static_cast<size_t>(ry + iRadius) * iCopyStride + iRadius,
                          iCopyStride,
                          iRadius,
                          shift,
                          positions,
                          minLsb,
                          maxLsb,
                          findCount,
                          pucFlag + static_cast<size_t>(rs.sYT + ry) * iWidth + rs.sXL};
        if (!stLoop.bVector) {
            findRowScalar(row, 0, rw);
        } else if (iRadius == 1) {
            findRowVector<1>(row, rw);
        } else if (iRadius == 2) {
            findRowVector<2>(row, rw);
        } else {
            findRowVector<0>(row, rw);
        }
        if (pList == nullptr) continue;
        // The row's flags are still in the nearest cache.
        uint16_t* xs = pList->columns(ry);
        int n = 0;
        for (int x = nextWith(row.flag, 0, rw, RDO_FLAG_DENSE); x < rw; x = nextWith(row.flag, x + 1, rw, RDO_FLAG_DENSE)) {
            xs[n++] = static_cast<uint16_t>(x);
        }
        pList->count[ry] = n;
    }
}

}  // namespace

void RDO_FindDepthFlyPixer(const uint16_t* pusDepthCopy, int iCopyStride, int iRadius, uint8_t* pucFlag, int iWidth,
                           const RECT16S& rs, const RDO_LEVEL& lv, const IP_LOOP_CFG& stLoop) {
    findFlyingRows(pusDepthCopy, iCopyStride, iRadius, pucFlag, iWidth, rs, lv, stLoop, nullptr);
}

void RDO_RemoveDepthOutliers(uint16_t* pusDepth, uint8_t* pucFlag, const RDO_INPARAS* pstIn, int iWidth, int iHeight,
                             const RECT16S& rs, float fUnitOfDepthMM, int iLevel, int /*eRDOLvlLastFrm*/,
                             RDO_OUTPARAS* pstOut, const IP_LOOP_CFG& stLoop) {
    if (pstOut != nullptr) *pstOut = RDO_OUTPARAS{};
    if (pusDepth == nullptr || pucFlag == nullptr || pstIn == nullptr || pstIn->pThisGlbBuffer == nullptr) return;
    if (iWidth < 1 || iHeight < 1 || iLevel < 1) return;
    RDO_GLB_BUFFER& b = *pstIn->pThisGlbBuffer;
    if (!RDO_HasDynBuffers(b) || iWidth > b.iWidth || iHeight > b.iHeight) return;
    const bool bEnableDeFlyPixelStyle = pstIn->bEnableDeFlyPixelStyle != 0;
    if (pstOut != nullptr) pstOut->bRepairDepthOutlierSucc = 1;
    const bool bTimed = pstOut != nullptr && pstIn->bEnableCalcCostTime == 1;
    const auto timeOf = [&](float RDO_OUTPARAS::*pfField) { return bTimed ? &(pstOut->*pfField) : nullptr; };
    using NAMESPACE_CORR::DBG_ScopeTimer;
    const RDO_LEVEL lv = RDO_GetLevel(b.stGlbVars, iLevel, fUnitOfDepthMM);
    const int r = lv.iRadius;
    const int side = 2 * r + 1;
    const int rw = rs.sXR - rs.sXL + 1;
    const int stride = rw + 2 * r;
    const int threads = std::max(1, stLoop.iThreads);
    uint16_t* depthCopy = b.pusExpandDepth.data();
    int32_t copyShift[IF_MAX_FILTER_WIN_POSITIONS];
    int32_t imageShift[IF_MAX_FILTER_WIN_POSITIONS];
    const int positions = IF_CalcCoorShiftInFilterWin(copyShift, side, side, stride);
    IF_CalcCoorShiftInFilterWin(imageShift, side, side, iWidth);
    const size_t listed = b.pusFlying.size() / 2;
    const FlyingRows fly{b.pusFlying.data(), b.pusFlying.data() + listed, b.piFlyingCount.data(), rw};
    const StepWindow window{depthCopy, stride, r, pucFlag, iWidth, iHeight, rs, copyShift, imageShift, positions};

    // Depth does not change before the isolated repair writes: one copy serves every step.
    {
        DBG_ScopeTimer timer(timeOf(&RDO_OUTPARAS::fCostTimeMS_ExpandImage));
        IP_CopyRegionWithBorder(pusDepth, iWidth, iHeight, rs, r, depthCopy);
    }
    {
        DBG_ScopeTimer timer(timeOf(&RDO_OUTPARAS::fCostTimeMS_FindOutliers));
        findFlyingRows(depthCopy, stride, r, pucFlag, iWidth, rs, lv, stLoop, &fly);
    }
    if (!bEnableDeFlyPixelStyle) {
        DBG_ScopeTimer timer(timeOf(&RDO_OUTPARAS::fCostTimeMS_FileterOutliers));
        RDO_ReConfirmOutliersForEdge(window, fly, pucFlag, lv, threads);
    }
    if (rw < side || rs.sYB - rs.sYT + 1 < side) return;
    {
        DBG_ScopeTimer timer(timeOf(&RDO_OUTPARAS::fCostTimeMS_FileterOutliers));
        RDO_ClassifyOutliers(window, fly, pucFlag, lv, threads);
    }
    DBG_ScopeTimer timer(timeOf(&RDO_OUTPARAS::fCostTimeMS_RepairOutliers));
    RDO_RepairDepthOutliers(window, fly, pusDepth, threads);
}

void IF_ImageMaxFilter16US_RepairFlyPoint(uint16_t* pusImage, uint8_t* pucFlag, int iWidth, int iHeight,
                                          const RECT16S& rs, int iFilterRadiusW, int iFilterRadiusH,
                                          const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || pucFlag == nullptr || iWidth < 1 || iHeight < 1) return;
    if (iFilterRadiusW < 1 || iFilterRadiusH < 1 || iFilterRadiusW > RDO_MAX_RADIUS || iFilterRadiusH > RDO_MAX_RADIUS) {
        return;
    }
    if (rs.sXR - rs.sXL + 1 < 2 * iFilterRadiusW + 1 || rs.sYB - rs.sYT + 1 < 2 * iFilterRadiusH + 1) return;
    const int threads = std::max(1, stLoop.iThreads);
    // The largest and smallest clean depth of the window around (x, y), read from the frame's
    // own images with clamped coordinates (the replicated border); false when none is clean.
    const auto cleanExtremes = [&](int x, int y, int& hi, int& lo) {
        hi = -1, lo = 65536;
        for (int dy = -iFilterRadiusH; dy <= iFilterRadiusH; ++dy) {
            const size_t row = static_cast<size_t>(std::clamp(y + dy, 0, iHeight - 1)) * iWidth;
            for (int dx = -iFilterRadiusW; dx <= iFilterRadiusW; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const size_t j = row + std::clamp(x + dx, 0, iWidth - 1);
                if ((pucFlag[j] & kClean) != 0) continue;
                hi = std::max<int>(hi, pusImage[j]);
                lo = std::min<int>(lo, pusImage[j]);
            }
        }
        return hi >= 0;
    };
    // First the depths, on every thread: only medium pixels' depths change and only clean
    // pixels' depths and everyone's flags are read, so no pixel is read while it is written.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        const uint8_t* rowFlags = pucFlag + static_cast<size_t>(y) * iWidth;
        for (int x = nextWith(rowFlags, rs.sXL, rs.sXR + 1, RDO_FLAG_MEDIUM); x <= rs.sXR;
             x = nextWith(rowFlags, x + 1, rs.sXR + 1, RDO_FLAG_MEDIUM)) {
            int hi, lo;
            if (!cleanExtremes(x, y, hi, lo)) continue;
            uint16_t& d = pusImage[static_cast<size_t>(y) * iWidth + x];
            d = static_cast<uint16_t>(std::abs(d - hi) < std::abs(d - lo) ? hi : lo);
        }
    }
    // Then, on one thread, the medium pixels with no clean neighbour become flying (a flag
    // that other pixels' searches read; medium pixels are not clean either way).
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        uint8_t* rowFlags = pucFlag + static_cast<size_t>(y) * iWidth;
        for (int x = nextWith(rowFlags, rs.sXL, rs.sXR + 1, RDO_FLAG_MEDIUM); x <= rs.sXR;
             x = nextWith(rowFlags, x + 1, rs.sXR + 1, RDO_FLAG_MEDIUM)) {
            int hi, lo;
            if (!cleanExtremes(x, y, hi, lo)) rowFlags[x] = static_cast<uint8_t>(rowFlags[x] | RDO_FLAG_DENSE);
        }
    }
}

}  // namespace NAMESPACE_PP
