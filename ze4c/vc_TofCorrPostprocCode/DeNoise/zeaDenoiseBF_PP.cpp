#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDetailEnhance_PP.h"

namespace NAMESPACE_PP {
namespace {

// Level tables (slot 0 depth, slot 1 the depth values, slot 2 gray), by level 1 ... 5.
constexpr uint8_t kWinSide[DEN_LEVELS] = {3, 3, 4, 4, 5};
constexpr float kSigmaDist[DEN_LEVELS] = {1.5f, 2.0f, 4.0f, 6.0f, 7.0f};
constexpr uint16_t kSigma[DEN_SLOTS][DEN_LEVELS] = {
    {400, 800, 1200, 1600, 2000}, {400, 800, 1200, 1600, 2000}, {50, 100, 150, 200, 250}};
constexpr uint16_t kLen[DEN_SLOTS][DEN_LEVELS] = {
    {1000, 2000, 3000, 4000, 5000}, {1000, 2000, 3000, 4000, 5000}, {150, 300, 450, 600, 750}};

// Largest border any window needs: (21 - 1) / 2.
constexpr int kMaxRadius = BF_MAX_WIN_SIDE / 2;

// Marks of the bilateral's exclusion copy. Read as signed 16-bit numbers they are the
// largest and the smallest value: the vector loop takes max(d, mark) of a signed difference
// d, which gives 32767 (beyond every table length: no weight) for an excluded neighbour and
// leaves d as it is otherwise.
constexpr uint16_t kExcludedMark = 0x7FFF;
constexpr uint16_t kKeptMark = 0x8000;
static_assert(BF_MAX_TABLE_LEN < 32767, "a saturated difference must lie beyond every table");

// One bilateral row: everything a row of pixels reads, in the working copies. A neighbour's
// weight is intensity(d) x distance(position) for d = |v - c| < N, read from the position's
// row of products; an excluded neighbour and d >= N give 0. The weights are whole numbers up
// to 2^24, exact in single precision.
struct BilateralRow {
    const uint16_t* img;    // working copy at the row's first region pixel
    const float* fimg;      // the same copy in single precision, or null (scalar rows)
    const uint16_t* excl;   // likewise: kExcludedMark where the pixel is excluded, else kKeptMark; or null
    const int32_t* shift;   // window offsets in the copy, row by row
    int stride;             // of the copy
    int winW;
    int winH;
    int centre;             // the window position of offset 0
    const float* const* rows;        // per window position its row of products, N + 1 entries, the last 0
    const float* const* signedRows;  // per window position its row by signed difference, or null
    int positions;
    uint16_t len;           // N
    float invPositions;     // 1 / (W x H)
    uint16_t* low;          // output row
    uint16_t* weight;       // summed-weight row, or null
};

void bilateralRowScalar(const BilateralRow& r, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const uint16_t* p = r.img + x;
        const uint16_t c = *p;
        float s = 0.0f, v = 0.0f;
        for (int j = 0; j < r.positions; ++j) {
            const uint16_t n = p[r.shift[j]];
            uint16_t d = static_cast<uint16_t>(n > c ? n - c : c - n);
            if (r.excl != nullptr && r.excl[x + r.shift[j]] == kExcludedMark) d = r.len;
            const float fw = r.rows[j][std::min(d, r.len)];
            s += fw;
            v += fw * static_cast<float>(n);
        }
        uint16_t out = c;
        if ((r.excl == nullptr || r.excl[x] != kExcludedMark) && s > 0.0f) {
            const float q = std::floor(v / s);
            out = static_cast<uint16_t>(std::clamp(q, 0.0f, 65535.0f));
        }
        r.low[x] = out;
        if (r.weight != nullptr) {
            const int32_t m = static_cast<int32_t>(s * r.invPositions) >> 12;
            r.weight[x] = static_cast<uint16_t>(std::clamp(m, 0, 65535));
        }
    }
}

#if CV_SIMD128
// floor(V / S) limited to 0 ... 65535 where the pixel keeps no value of its own, else c.
inline cv::v_int32x4 bilateralOut(const cv::v_float32x4& s, const cv::v_float32x4& v, const cv::v_int32x4& keepC,
                                  const cv::v_int32x4& c) {
    const cv::v_int32x4 q = cv::v_min(cv::v_max(cv::v_floor(v / s), cv::v_setzero_s32()), cv::v_setall_s32(65535));
    const cv::v_int32x4 own = keepC | cv::v_reinterpret_as_s32(s <= cv::v_setzero_f32());
    return cv::v_select(own, c, q);
}

inline cv::v_int32x4 weightOut(const cv::v_float32x4& s, const cv::v_float32x4& invPositions) {
    const cv::v_int32x4 m = cv::v_trunc(s * invPositions) >> 12;
    return cv::v_min(cv::v_max(m, cv::v_setzero_s32()), cv::v_setall_s32(65535));
}

#if CV_SIMD128
// The eight weights of a row of products at the signed indices d, taken apart in general
// registers as two 64-bit words (lane k in bits 16k ... 16k + 15).
inline void gatherWeights(const float* row, const cv::v_int16x8& d, cv::v_float32x4& w0, cv::v_float32x4& w1) {
    const cv::v_uint64x2 di = cv::v_reinterpret_as_u64(d);
    const uint64_t i0 = di.get0(), i1 = cv::v_rotate_right<1>(di).get0();
    w0 = cv::v_float32x4(row[i0 & 0xFFFF], row[(i0 >> 16) & 0xFFFF], row[(i0 >> 32) & 0xFFFF], row[i0 >> 48]);
    w1 = cv::v_float32x4(row[i1 & 0xFFFF], row[(i1 >> 16) & 0xFFFF], row[(i1 >> 32) & 0xFFFF], row[i1 >> 48]);
}

// The saturated signed difference a - b of eight pixels (both moved by -32768 first).
inline cv::v_int16x8 signedDiff(const uint16_t* a, const uint16_t* b) {
    const cv::v_uint16x8 vSign = cv::v_setall_u16(0x8000);
    return cv::v_reinterpret_as_s16(cv::v_load(a) ^ vSign) - cv::v_reinterpret_as_s16(cv::v_load(b) ^ vSign);
}
#endif

// The symmetric part of a kW x kH window: the offsets o whose opposite -o lies in it too. A
// pair of pixels gets the same weight from either end (the same |difference|, the same
// distance weight at +o and -o, no weight if either is excluded), so the loop looks each
// pair's weight up once, for the pixel that sees the other at +o, and the other reads it at
// -o. One offset of each pair is kept: those with oy > 0, or oy = 0 < ox, in this order.
template <int kW, int kH>
struct PairedWindow {
    static constexpr int kRx = std::min(kW / 2, kW - 1 - kW / 2);
    static constexpr int kRy = std::min(kH / 2, kH - 1 - kH / 2);
    static constexpr int kPairs = ((2 * kRx + 1) * (2 * kRy + 1) - 1) / 2;
    int ox[kPairs] = {};
    int oy[kPairs] = {};
    int plusAt[kPairs] = {};  // window position of +o
    // Per window position: the pair whose weight it reads (-1: looked up on its own, or the
    // centre), and whether it sees that pair from the far end (at -o).
    int pair[kW * kH] = {};
    bool mirrored[kW * kH] = {};
    constexpr PairedWindow() {
        int k = 0;
        for (int y = 0; y <= kRy; ++y) {
            for (int x = -kRx; x <= kRx; ++x) {
                if (y == 0 && x <= 0) continue;
                ox[k] = x;
                oy[k] = y;
                plusAt[k] = (y + kH / 2) * kW + x + kW / 2;
                ++k;
            }
        }
        for (int j = 0; j < kW * kH; ++j) {
            const int dx = j % kW - kW / 2, dy = j / kW - kH / 2;
            pair[j] = -1;
            for (int q = 0; q < kPairs; ++q) {
                if (ox[q] == dx && oy[q] == dy) pair[j] = q;
                if (ox[q] == -dx && oy[q] == -dy) pair[j] = q, mirrored[j] = true;
            }
        }
    }
};

// Eight pixels at a time, each with the scalar routine's sums in the same order; the
// neighbours come as floats from the copy in single precision. The table index is the
// difference neighbour - centre in signed 16 bits, saturated, so it stays at or beyond +-N
// whenever |d| does: the signed rows give the same product as the scalar routine's look-up
// at min(|d|, N) without taking |d| or the minimum. An excluded neighbour's mark raises the
// index to 32767. The centre's own weight (d = 0) is the same for every pixel: an excluded
// centre keeps its value, and its sums go nowhere since the caller takes this loop only
// without a summed-weight row when flags are given (the same holds for the pairs, which an
// excluded centre gives no weight). kW x kH: the window's size, its positions unrolled, the
// symmetric ones read from the pair rows (plus: the pair at +o seen from this row's pixels,
// minus: at -o, both at column 0), the neighbours from the window's rows in single precision
// (frows, at column 0); 0 x 0: any window, through the row's offsets (the same positions in
// the same order), every position looked up, the neighbours from the row's fimg.
template <int kW, int kH, bool kExcl>
int bilateralBlocks(const BilateralRow& r, int iCount, const float* const* plus, const float* const* minus,
                    const float* const* frows) {
    using cv::v_float32x4;
    using cv::v_int16x8;
    using cv::v_int32x4;
    using cv::v_uint16x8;
    using cv::v_uint32x4;
    const v_float32x4 vInvPositions = cv::v_setall_f32(r.invPositions);
    const v_float32x4 vZero = cv::v_setzero_f32();
    const v_float32x4 vCentre = cv::v_setall_f32(r.signedRows[r.centre][0]);
    int x = 0;
    for (; x + 8 <= iCount; x += 8) {
        const uint16_t* p = r.img + x;
        v_float32x4 s0 = vZero, s1 = vZero, v0 = vZero, v1 = vZero;
        // n: the eight neighbours in single precision.
        const auto addWeights = [&](const v_float32x4& w0, const v_float32x4& w1, const float* n) {
            s0 += w0;
            s1 += w1;
            v0 += w0 * cv::v_load(n);
            v1 += w1 * cv::v_load(n + 4);
        };
        const auto addPosition = [&](int j, ptrdiff_t shift, const float* n) {
            v_int16x8 d = signedDiff(p + shift, p);
            if (kExcl) d = cv::v_max(d, cv::v_reinterpret_as_s16(cv::v_load(r.excl + x + shift)));
            v_float32x4 w0, w1;
            gatherWeights(r.signedRows[j], d, w0, w1);
            addWeights(w0, w1, n);
        };
        if constexpr (kW == 0) {
            const float* pf = r.fimg + x;
            for (int j = 0; j < r.positions; ++j) {
                if (j == r.centre) {
                    addWeights(vCentre, vCentre, pf);
                } else {
                    addPosition(j, r.shift[j], pf + r.shift[j]);
                }
            }
        } else {
            static constexpr PairedWindow<kW, kH> kWin{};
#pragma GCC unroll 8
            for (int dy = 0; dy < kH; ++dy) {
                const ptrdiff_t rowShift = static_cast<ptrdiff_t>(dy - kH / 2) * r.stride;
#pragma GCC unroll 8
                for (int dx = 0; dx < kW; ++dx) {
                    const int j = dy * kW + dx;
                    const float* n = frows[dy] + x + dx - kW / 2;
                    if (dy == kH / 2 && dx == kW / 2) {
                        addWeights(vCentre, vCentre, n);
                    } else if (kWin.pair[j] >= 0) {
                        const float* q = (kWin.mirrored[j] ? minus : plus)[kWin.pair[j]] + x;
                        addWeights(cv::v_load(q), cv::v_load(q + 4), n);
                    } else {
                        addPosition(j, rowShift + dx - kW / 2, n);
                    }
                }
            }
        }
        v_int32x4 keep0 = cv::v_setzero_s32(), keep1 = cv::v_setzero_s32();
        if (kExcl) {
            const v_uint16x8 excluded = cv::v_load(r.excl + x) == cv::v_setall_u16(kExcludedMark);
            cv::v_expand(cv::v_reinterpret_as_s16(excluded), keep0, keep1);  // sign-extended: whole-lane masks
        }
        v_uint32x4 c0, c1;
        cv::v_expand(cv::v_load(p), c0, c1);
        cv::v_store(r.low + x, cv::v_pack_u(bilateralOut(s0, v0, keep0, cv::v_reinterpret_as_s32(c0)),
                                             bilateralOut(s1, v1, keep1, cv::v_reinterpret_as_s32(c1))));
        if (r.weight != nullptr) {
            cv::v_store(r.weight + x, cv::v_pack_u(weightOut(s0, vInvPositions), weightOut(s1, vInvPositions)));
        }
    }
    return x;
}

// Pair weights of one copy row for columns [lo, hi): out[x] = weight of the pixels at x and
// x + o (o: the pair's offset in the copy), from the row of products of +o (or the signed row,
// the same values); 0 when either pixel is excluded.
template <bool kExcl>
void pairWeightsRow(const uint16_t* img, const uint16_t* excl, ptrdiff_t o, const float* signedRow,
                    const float* row, uint16_t len, int lo, int hi, float* out) {
    int x = lo;
    for (; x + 8 <= hi; x += 8) {
        cv::v_int16x8 d = signedDiff(img + x + o, img + x);
        if (kExcl) {
            d = cv::v_max(d, cv::v_reinterpret_as_s16(cv::v_load(excl + x)));
            d = cv::v_max(d, cv::v_reinterpret_as_s16(cv::v_load(excl + x + o)));
        }
        cv::v_float32x4 w0, w1;
        gatherWeights(signedRow, d, w0, w1);
        cv::v_store(out + x, w0);
        cv::v_store(out + x + 4, w1);
    }
    for (; x < hi; ++x) {
        const uint16_t a = img[x], b = img[x + o];
        uint16_t d = static_cast<uint16_t>(a > b ? a - b : b - a);
        if (kExcl && (excl[x] == kExcludedMark || excl[x + o] == kExcludedMark)) d = len;
        out[x] = row[std::min(d, len)];
    }
}
#endif

// Where the rows of a bilateral run read: row y's first region pixel lies at
// img + (y - top + radius) x stride + radius (excl likewise), for the region's rows and the
// border around them.
struct BilateralCopy {
    const uint16_t* img;
    const uint16_t* excl;
    int stride;
    int radius;
    int top;
    size_t at(int y) const { return static_cast<size_t>(y - top + radius) * stride + radius; }
};

// Floats of pair rows one thread needs for a kW x kH window over iCount columns, and of its
// ring of kH copy rows in single precision (iStride each).
template <int kW, int kH>
size_t pairRingFloats(int iCount) {
    using Win = PairedWindow<kW, kH>;
    return static_cast<size_t>(Win::kRy + 1) * Win::kPairs * (iCount / 8 * 8 + 2 * Win::kRx);
}
template <int kW, int kH>
size_t threadRingFloats(int iCount, int iStride) {
    return pairRingFloats<kW, kH>(iCount) + static_cast<size_t>(kH) * iStride;
}

// The rows of the region and its border that the paired loop reads, taken from the image
// and the flags as the window reaches them, instead of whole working copies: a few
// kilobytes per thread that stay in the nearest cache. Rows of other threads' blocks are
// taken before any thread writes.
struct RowSource {
    const uint16_t* image;
    const uint8_t* flag;  // or null
    int width;
    int height;
    RECT16S region;
    int radius;  // border columns on each side
    int stride;  // region width + 2 radius
    void imageRow(int y, uint16_t* out) const { IP_CopyRowWithBorder(image, width, height, region, radius, y, out); }
    void exclusionRow(int y, uint16_t* out) const {
        DEN_CopyExclusionsRow(flag, width, height, region, radius, y, out, kExcludedMark, kKeptMark);
    }
};

// 16-bit values of one thread's rows for a window of kH rows: the image rows and, with flags,
// the exclusion rows, each in a ring of kH rows kept twice over (row y at slots y mod kH and
// y mod kH + kH), so that the kH rows of any window lie one after the other at the copy's
// stride; and the kH - 1 rows above and below its block that other threads write.
template <int kH>
size_t threadRingValues(int iStride, bool bExcl) {
    return static_cast<size_t>(2 * kH * (bExcl ? 2 : 1) + kH - 1) * iStride;
}

#if CV_SIMD128
// Rows [y0, y1) of a kW x kH window on one thread: per row the pair weights of each pair
// (kept for the next kRy rows in a ring of pair rows), then the row's blocks of eight reading
// them, then the row's rest through the scalar routine. The rows above y0 that the first rows
// read at -o come first. The image and exclusion rows enter the thread's rings of 16-bit rows
// (rowRing, threadRingValues) as the window reaches them, before the run writes them; halo
// holds the kH / 2 rows above y0 and the rows below y1 the window reads, taken before any
// thread wrote. The rows the blocks read in single precision are converted as they enter into
// a ring of kH rows after the pair rows.
template <int kW, int kH, bool kExcl, typename RowOf>
void bilateralPairedRows(const RowSource& src, RowOf rowOf, int y0, int y1, int iCount, float* ring, uint16_t* rowRing,
                         const uint16_t* halo) {
    using Win = PairedWindow<kW, kH>;
    static constexpr Win kWin{};
    constexpr int kRing = Win::kRy + 1;
    constexpr int kAbove = kH / 2, kBelow = kH - 1 - kH / 2;  // window rows above and below the centre
    const int nVec = iCount / 8 * 8;
    const size_t stride = static_cast<size_t>(src.stride);
    const size_t ringStride = static_cast<size_t>(nVec) + 2 * Win::kRx;
    const auto ringRow = [&](int y, int k) {
        const int slot = ((y % kRing) + kRing) % kRing;
        return ring + (static_cast<size_t>(slot) * Win::kPairs + k) * ringStride + Win::kRx;
    };
    float* const floatRing = ring + pairRingFloats<kW, kH>(iCount);
    const auto floatRow = [&](int y) {
        return floatRing + static_cast<size_t>(((y % kH) + kH) % kH) * stride + src.radius;
    };
    uint16_t* const imageRing = rowRing;
    uint16_t* const exclRing = rowRing + 2 * kH * stride;
    const auto slotOf = [](int y) { return ((y % kH) + kH) % kH; };
    // Row y enters both rings (both copies) and the float ring.
    const auto enter = [&](int y) {
        uint16_t* img = imageRing + slotOf(y) * stride;
        if (y < y0) {
            std::memcpy(img, halo + static_cast<size_t>(y - (y0 - kAbove)) * stride, stride * sizeof(uint16_t));
        } else if (y >= y1) {
            std::memcpy(img, halo + static_cast<size_t>(kAbove + y - y1) * stride, stride * sizeof(uint16_t));
        } else {
            src.imageRow(y, img);
        }
        std::memcpy(img + kH * stride, img, stride * sizeof(uint16_t));
        if (kExcl) {
            uint16_t* excl = exclRing + slotOf(y) * stride;
            src.exclusionRow(y, excl);
            std::memcpy(excl + kH * stride, excl, stride * sizeof(uint16_t));
        }
        DEN_ConvertRowToFloat(img, stride, floatRow(y) - src.radius);
    };
    // Row y at its first region pixel, within the window of row ys (y - kAbove <= ... ): the
    // window's rows lie one after the other from its first row's slot on.
    const auto rowIn = [&](uint16_t* rows, int ys, int y) {
        const int first = ys - kAbove;
        return rows + static_cast<size_t>(slotOf(first) + (y - first)) * stride + src.radius;
    };
    for (int y = y0 - kAbove; y < y0 + kBelow; ++y) enter(y);
    const BilateralRow first = rowOf(y0);
    for (int y = y0 - Win::kRy; y < y1; ++y) {
        if (y >= y0) enter(y + kBelow);
        const int ys = std::max(y, y0);
        const uint16_t* img = rowIn(imageRing, ys, y);
        const uint16_t* excl = kExcl ? rowIn(exclRing, ys, y) : nullptr;
        for (int k = 0; k < Win::kPairs; ++k) {
            const int ox = kWin.ox[k];
            const ptrdiff_t o = static_cast<ptrdiff_t>(kWin.oy[k]) * src.stride + ox;
            pairWeightsRow<kExcl>(img, excl, o, first.signedRows[kWin.plusAt[k]], first.rows[kWin.plusAt[k]],
                                  first.len, std::min(0, -ox), nVec + std::max(0, -ox), ringRow(y, k));
        }
        if (y < y0) continue;
        const float* plus[Win::kPairs];
        const float* minus[Win::kPairs];
        for (int k = 0; k < Win::kPairs; ++k) {
            plus[k] = ringRow(y, k);
            minus[k] = ringRow(y - kWin.oy[k], k) - kWin.ox[k];
        }
        const float* frows[kH];
        for (int dy = 0; dy < kH; ++dy) frows[dy] = floatRow(y + dy - kAbove);
        BilateralRow r = rowOf(y);
        r.img = img;
        r.excl = excl;
        r.fimg = nullptr;
        bilateralRowScalar(r, bilateralBlocks<kW, kH, kExcl>(r, iCount, plus, minus, frows), iCount);
    }
}
#endif

// Whole blocks of eight through the vector routine, the rest of the row through the scalar,
// for windows without pair rows. Windows without signed rows (above BF_MAX_SIGNED_POSITIONS
// positions, which no level uses), and flags together with a summed-weight row (which no run
// combines), go through the scalar routine alone.
void bilateralRowVector(const BilateralRow& r, int iCount) {
    int x = 0;
#if CV_SIMD128
    const bool excl = r.excl != nullptr;
    if (r.signedRows == nullptr || (excl && r.weight != nullptr)) {
        bilateralRowScalar(r, 0, iCount);
        return;
    }
    x = excl ? bilateralBlocks<0, 0, true>(r, iCount, nullptr, nullptr, nullptr)
             : bilateralBlocks<0, 0, false>(r, iCount, nullptr, nullptr, nullptr);
#endif
    bilateralRowScalar(r, x, iCount);
}

// The region's rows through the scalar or vector routine, split over threads.
template <typename RowOf>
void forEachRow(const RECT16S& rs, const IP_LOOP_CFG& stLoop, RowOf rowOf) {
    const int rw = rs.sXR - rs.sXL + 1;
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        const BilateralRow row = rowOf(y);
        if (stLoop.bVector) {
            bilateralRowVector(row, rw);
        } else {
            bilateralRowScalar(row, 0, rw);
        }
    }
}

// The level windows (3 x 3, 4 x 4, 5 x 5) through the paired vector loop, each thread on a
// block of whole rows with its own rings of pair rows and of the rows it reads; false, with
// nothing done, for the scalar routine, other windows, or when bUsable is false (no signed
// rows, or flags together with a summed-weight row). The ring buffers grow when a run needs
// more (a wider region, more threads), never shrink.
template <typename RowOf>
bool pairedRuns(BF_GLB_BUFFER& b, const RowSource& src, RowOf rowOf, const RECT16S& rs, const IP_LOOP_CFG& stLoop,
                bool bUsable) {
#if CV_SIMD128
    if (!stLoop.bVector || !bUsable) return false;
    const BilateralRow probe = rowOf(rs.sYT);
    const int side = probe.winW;
    if (probe.winH != side || side < 3 || side > 5) return false;
    // Both ends of a pair read one row of products: true of every distance table (its weight
    // depends on x^2 + y^2), checked all the same.
    const auto inWindow = [&](int d) { return d >= -(side / 2) && d <= side - 1 - side / 2; };
    for (int j = 0; j < probe.positions; ++j) {
        const int dx = j % side - side / 2, dy = j / side - side / 2;
        if (!inWindow(-dx) || !inWindow(-dy)) continue;
        if (probe.rows[j] != probe.rows[(side / 2 - dy) * side + side / 2 - dx]) return false;
    }
    const int rw = rs.sXR - rs.sXL + 1;
    const int rh = rs.sYB - rs.sYT + 1;
    const int threads = std::clamp(stLoop.iThreads, 1, rh);
    const bool excl = src.flag != nullptr;
    const size_t perThread = side == 3   ? threadRingFloats<3, 3>(rw, src.stride)
                             : side == 4 ? threadRingFloats<4, 4>(rw, src.stride)
                                         : threadRingFloats<5, 5>(rw, src.stride);
    const size_t perThreadRows = side == 3   ? threadRingValues<3>(src.stride, excl)
                                 : side == 4 ? threadRingValues<4>(src.stride, excl)
                                             : threadRingValues<5>(src.stride, excl);
    try {
        if (b.pfPairRing.size() < perThread * threads) b.pfPairRing.resize(perThread * threads);
        if (b.pusRowRing.size() < perThreadRows * threads) b.pusRowRing.resize(perThreadRows * threads);
    } catch (const std::bad_alloc&) {
        return false;  // the rows through the loop without pair rows
    }
    const auto blockStart = [&](int t) { return rs.sYT + rh * t / threads; };
    // Each thread's halo: the rows above and below its block that the window reads, as they
    // stand before any thread writes (the image and flag rings come after both rings).
    const int above = side / 2, below = side - 1 - side / 2;
    const size_t haloAt = perThreadRows - static_cast<size_t>(side - 1) * src.stride;
    for (int t = 0; t < threads; ++t) {
        uint16_t* halo = b.pusRowRing.data() + perThreadRows * t + haloAt;
        const int y0 = blockStart(t), y1 = blockStart(t + 1);
        for (int i = 0; i < above; ++i) src.imageRow(y0 - above + i, halo + static_cast<size_t>(i) * src.stride);
        for (int i = 0; i < below; ++i) src.imageRow(y1 + i, halo + static_cast<size_t>(above + i) * src.stride);
    }
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int t = 0; t < threads; ++t) {
        const int y0 = blockStart(t), y1 = blockStart(t + 1);
        float* ring = b.pfPairRing.data() + perThread * t;
        uint16_t* rows = b.pusRowRing.data() + perThreadRows * t;
        const uint16_t* halo = rows + haloAt;
        if (side == 3) {
            excl ? bilateralPairedRows<3, 3, true>(src, rowOf, y0, y1, rw, ring, rows, halo)
                 : bilateralPairedRows<3, 3, false>(src, rowOf, y0, y1, rw, ring, rows, halo);
        } else if (side == 4) {
            excl ? bilateralPairedRows<4, 4, true>(src, rowOf, y0, y1, rw, ring, rows, halo)
                 : bilateralPairedRows<4, 4, false>(src, rowOf, y0, y1, rw, ring, rows, halo);
        } else {
            excl ? bilateralPairedRows<5, 5, true>(src, rowOf, y0, y1, rw, ring, rows, halo)
                 : bilateralPairedRows<5, 5, false>(src, rowOf, y0, y1, rw, ring, rows, halo);
        }
    }
    return true;
#else
    (void)b, (void)src, (void)rowOf, (void)rs, (void)stLoop, (void)bUsable;
    return false;
#endif
}

// One row of the unilateral filter: the window is cut to the region, the sums are integers.
struct UnilateralRow {
    const uint16_t* img;  // the image (read only: the results go to low and weight)
    int width;
    RECT16S region;
    int y;
    int winW;
    int winH;
    const uint32_t* intens;  // N + 1 entries, the last 0
    uint32_t len;            // N
    uint16_t* low;           // image row y of the low image
    uint16_t* weight;        // image row y of the weight image
};

void unilateralRowScalar(const UnilateralRow& r, int xBegin, int xEnd) {
    const int y0 = std::max<int>(r.y - r.winH / 2, r.region.sYT);
    const int y1 = std::min<int>(r.y + r.winH - r.winH / 2 - 1, r.region.sYB);
    for (int x = xBegin; x < xEnd; ++x) {
        const int x0 = std::max<int>(x - r.winW / 2, r.region.sXL);
        const int x1 = std::min<int>(x + r.winW - r.winW / 2 - 1, r.region.sXR);
        const uint32_t c = r.img[static_cast<size_t>(r.y) * r.width + x];
        uint64_t sw = 0, swv = 0;
        for (int yy = y0; yy <= y1; ++yy) {
            const uint16_t* row = r.img + static_cast<size_t>(yy) * r.width;
            for (int xx = x0; xx <= x1; ++xx) {
                const uint32_t n = row[xx];
                const uint32_t w = r.intens[std::min(n > c ? n - c : c - n, r.len)];
                sw += w;
                swv += static_cast<uint64_t>(w) * n;
            }
        }
        const uint64_t count = static_cast<uint64_t>(y1 - y0 + 1) * (x1 - x0 + 1);
        r.low[x] = sw > 0 ? static_cast<uint16_t>(swv / sw) : static_cast<uint16_t>(c);
        r.weight[x] = static_cast<uint16_t>(std::min<uint64_t>(sw / count, 65535));
    }
}

// Pixels whose whole window lies inside the region four at a time, the others (and every
// pixel of a window whose sums could leave 32 bits) through the scalar routine. With at
// most 16 positions the sums fit: 16 x 4096 x 65535 < 2^32.
void unilateralRowVector(const UnilateralRow& r) {
    const int rW = r.winW / 2, rH = r.winH / 2;
    const bool rowInside = r.y - rH >= r.region.sYT && r.y + r.winH - rH - 1 <= r.region.sYB;
    const int xFirst = r.region.sXL + rW;                    // first pixel with its window inside
    const int xEnd = r.region.sXR - (r.winW - rW - 1) + 1;   // one past the last such pixel
    int x = xFirst;
#if CV_SIMD128
    using cv::v_uint32x4;
    if (rowInside && r.winW * r.winH <= 16) {
        const v_uint32x4 vLen = cv::v_setall_u32(r.len);
        const int* intens = reinterpret_cast<const int*>(r.intens);
        const uint32_t count = static_cast<uint32_t>(r.winW * r.winH);
        alignas(16) uint32_t sw[4], swv[4];
        for (; x + 4 <= xEnd; x += 4) {
            const uint16_t* centre = r.img + static_cast<size_t>(r.y) * r.width + x;
            const v_uint32x4 c = cv::v_load_expand(centre);
            v_uint32x4 vsw = cv::v_setzero_u32(), vswv = cv::v_setzero_u32();
            for (int dy = -rH; dy <= r.winH - rH - 1; ++dy) {
                const uint16_t* row = centre + static_cast<ptrdiff_t>(dy) * r.width;
                for (int dx = -rW; dx <= r.winW - rW - 1; ++dx) {
                    const v_uint32x4 n = cv::v_load_expand(row + dx);
                    const v_uint32x4 w = cv::v_reinterpret_as_u32(
                        cv::v_lut(intens, cv::v_reinterpret_as_s32(cv::v_min(cv::v_absdiff(n, c), vLen))));
                    vsw += w;
                    vswv += w * n;
                }
            }
            cv::v_store_aligned(sw, vsw);
            cv::v_store_aligned(swv, vswv);
            for (int k = 0; k < 4; ++k) {
                r.low[x + k] = sw[k] > 0 ? static_cast<uint16_t>(swv[k] / sw[k]) : centre[k];
                r.weight[x + k] = static_cast<uint16_t>(std::min<uint32_t>(sw[k] / count, 65535));
            }
        }
    }
#endif
    unilateralRowScalar(r, r.region.sXL, std::min<int>(xFirst, r.region.sXR + 1));
    unilateralRowScalar(r, std::max<int>(x, r.region.sXL), r.region.sXR + 1);
}

}  // namespace

void BF_InitGlbVars(BF_GLB_VARS& v) {
    v = BF_GLB_VARS{};
    for (int s = 0; s < DEN_SLOTS; ++s) {
        for (int l = 1; l <= DEN_LEVELS; ++l) {
            const int k = DEN_TableRow(s, l);
            v.ucFilterWinW[k] = v.ucFilterWinH[k] = kWinSide[l - 1];
            v.usSigmaIntensity[k] = kSigma[s][l - 1];
            v.usIntensityGWTLen[k] = kLen[s][l - 1];
        }
    }
    // The distance sigma is indexed by level alone.
    for (int l = 1; l <= DEN_LEVELS; ++l) v.fSigmaDistWeight[l - 1] = kSigmaDist[l - 1];
}

bool BF_AllocateDynBuffers(BF_GLB_BUFFER& b, int iWidth, int iHeight) {
    const size_t n = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    const size_t nExpand = static_cast<size_t>(iWidth + 2 * kMaxRadius) * static_cast<size_t>(iHeight + 2 * kMaxRadius);
    try {
        b.pusLowImg.assign(n, 0);
        b.pusWeightImg.assign(n, 0);
        b.pusExpandImg.assign(nExpand, 0);
        b.pfExpandImg.assign(nExpand, 0.0f);
        b.pusExpandExcl.assign(nExpand, 0);
        b.puiHistogram.assign(IF_ENHANCE_HIST_BINS, 0);
    } catch (const std::bad_alloc&) {
        BF_ReleaseDynBuffers(b);
        return false;
    }
    b.iWidth = iWidth;
    b.iHeight = iHeight;
    b.uiDynBufferBytes = static_cast<uint32_t>(sizeof(uint16_t) * (2 * n + 2 * nExpand) + sizeof(float) * nExpand +
                                               sizeof(uint32_t) * IF_ENHANCE_HIST_BINS);
    return true;
}

void BF_ReleaseDynBuffers(BF_GLB_BUFFER& b) {
    b.pusLowImg = {};
    b.pusWeightImg = {};
    b.pusExpandImg = {};
    b.pfExpandImg = {};
    b.pusExpandExcl = {};
    b.puiHistogram = {};
    b.iWidth = b.iHeight = 0;
    b.uiDynBufferBytes = 0;
}

bool BF_PrepareIntensityTable(BF_GLB_BUFFER& b, int iSlot, int iLevel) {
    const int k = DEN_TableRow(iSlot, iLevel);
    if (k < 0) return false;
    BF_GLB_VARS& v = b.stGlbVars;
    const uint16_t sigma = v.usSigmaIntensity[k];
    const uint16_t len = std::min<uint16_t>(v.usIntensityGWTLen[k], BF_MAX_TABLE_LEN);
    if (v.bHasCreateIntensityGWT[iSlot] == 1 && v.usSigmaIntensity_PreFrm[iSlot] == sigma &&
        v.usIntensityGWTLen_PreFrm[iSlot] == len) {
        return true;
    }
    DEN_BuildGaussTable(b.puiIntensityGWT[iSlot], sigma, len);
    b.bWeightGWTStale[iSlot] = 1;
    v.usSigmaIntensity_PreFrm[iSlot] = sigma;
    v.usIntensityGWTLen_PreFrm[iSlot] = len;
    v.bHasCreateIntensityGWT[iSlot] = 1;
    ++b.uiTableBuildCnt;
    return true;
}

void BF_PrepareDistTable(BF_GLB_BUFFER& b, int iSlot, int iWinW, int iWinH, float fSigmaDist) {
    BF_GLB_VARS& v = b.stGlbVars;
    if (v.bHasCreateDistGWT[iSlot] == 1 && v.ucFilterWinW_PreFrm[iSlot] == iWinW &&
        v.ucFilterWinH_PreFrm[iSlot] == iWinH && std::fabs(v.fSigmaDistWeight_PreFrm[iSlot] - fSigmaDist) <= 1e-6f) {
        return;
    }
    std::vector<uint32_t>& tab = b.puiDistGWT[iSlot];
    tab.assign(static_cast<size_t>(iWinW) * iWinH, 0);
    const double twoSigma2 = 2.0 * fSigmaDist * fSigmaDist + 1e-6;
    size_t j = 0;
    for (int y = -(iWinH / 2); y <= iWinH - iWinH / 2 - 1; ++y) {
        for (int x = -(iWinW / 2); x <= iWinW - iWinW / 2 - 1; ++x) {
            tab[j++] = static_cast<uint32_t>(DEN_WEIGHT_ONE * std::exp(-(x * x + y * y) / twoSigma2) + 0.5);
        }
    }
    b.bWeightGWTStale[iSlot] = 1;
    v.ucFilterWinW_PreFrm[iSlot] = static_cast<uint8_t>(iWinW);
    v.ucFilterWinH_PreFrm[iSlot] = static_cast<uint8_t>(iWinH);
    v.fSigmaDistWeight_PreFrm[iSlot] = fSigmaDist;
    v.bHasCreateDistGWT[iSlot] = 1;
    ++b.uiTableBuildCnt;
}

void BF_PrepareWeightTable(BF_GLB_BUFFER& b, int iSlot) {
    if (b.bWeightGWTStale[iSlot] == 0) return;
    const std::vector<uint32_t>& intens = b.puiIntensityGWT[iSlot];
    const std::vector<uint32_t>& dist = b.puiDistGWT[iSlot];
    // The distinct distance weights in the order they first appear; a window has at most 441.
    std::vector<uint32_t> distinct;
    std::vector<int32_t>& rowAt = b.piWeightRowAt[iSlot];
    rowAt.resize(dist.size());
    const size_t rowLen = intens.size();
    for (size_t j = 0; j < dist.size(); ++j) {
        const size_t k = static_cast<size_t>(std::find(distinct.begin(), distinct.end(), dist[j]) - distinct.begin());
        if (k == distinct.size()) distinct.push_back(dist[j]);
        rowAt[j] = static_cast<int32_t>(k * rowLen);
    }
    std::vector<float>& weights = b.pfWeightGWT[iSlot];
    weights.resize(distinct.size() * rowLen);
    for (size_t k = 0; k < distinct.size(); ++k) {
        const float fDist = static_cast<float>(distinct[k]);
        for (size_t d = 0; d < rowLen; ++d) weights[k * rowLen + d] = static_cast<float>(intens[d]) * fDist;
    }
    std::vector<float>& signedWeights = b.pfSignedWeightGWT[iSlot];
    std::vector<int32_t>& signedRowAt = b.piSignedRowAt[iSlot];
    signedWeights = {};
    signedRowAt = {};
    // Without the memory for them the vector loop leaves the rows to the scalar routine.
    bool bSigned = dist.size() <= static_cast<size_t>(BF_MAX_SIGNED_POSITIONS) && rowLen > 0;
    constexpr size_t kSignedRowLen = 65536;
    try {
        if (bSigned) {
            signedWeights.resize(distinct.size() * kSignedRowLen);
            signedRowAt.resize(dist.size());
        }
    } catch (const std::bad_alloc&) {
        signedWeights = {};
        signedRowAt = {};
        bSigned = false;
    }
    if (bSigned) {
        for (size_t k = 0; k < distinct.size(); ++k) {
            for (size_t i = 0; i < kSignedRowLen; ++i) {
                const size_t d = std::min(i < 32768 ? i : kSignedRowLen - i, rowLen - 1);
                signedWeights[k * kSignedRowLen + i] = weights[k * rowLen + d];
            }
        }
        for (size_t j = 0; j < dist.size(); ++j) {
            signedRowAt[j] = static_cast<int32_t>(static_cast<size_t>(rowAt[j]) / rowLen * kSignedRowLen);
        }
    }
    b.bWeightGWTStale[iSlot] = 0;
    ++b.uiWeightBuildCnt;
}

void BF_ImageBilteralFilterDenoise(BF_GLB_BUFFER& b, uint16_t* pusImage, const uint8_t* pucFlag, int iWidth,
                                   int iHeight, const RECT16S& rs, const BF_PARAS& p, const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || iWidth < 1 || iHeight < 1 || !BF_HasDynBuffers(b)) return;
    if (iWidth > b.iWidth || iHeight > b.iHeight) return;
    const int winW = std::clamp(p.iWinW, 1, BF_MAX_WIN_SIDE);
    const int winH = std::clamp(p.iWinH, 1, BF_MAX_WIN_SIDE);
    const int rw = rs.sXR - rs.sXL + 1;
    const int rh = rs.sYB - rs.sYT + 1;
    if (rw < winW || rh < winH) return;
    if (!BF_PrepareIntensityTable(b, p.iSlot, p.iLevel)) return;
    BF_PrepareDistTable(b, p.iSlot, winW, winH, p.fSigmaDist);
    BF_PrepareWeightTable(b, p.iSlot);

    // The working rows carry the largest window radius on every side.
    const int radius = std::max(winW / 2, winH / 2);
    const int stride = rw + 2 * radius;
    const uint16_t* exclCopy = pucFlag != nullptr ? b.pusExpandExcl.data() : nullptr;
    int32_t shift[IF_MAX_FILTER_WIN_POSITIONS];
    const int positions = IF_CalcCoorShiftInFilterWin(shift, winW, winH, stride);
    const float* rows[IF_MAX_FILTER_WIN_POSITIONS];
    const float* signedRows[IF_MAX_FILTER_WIN_POSITIONS];
    const bool bSigned = !b.piSignedRowAt[p.iSlot].empty();
    for (int j = 0; j < positions; ++j) {
        rows[j] = b.pfWeightGWT[p.iSlot].data() + b.piWeightRowAt[p.iSlot][j];
        signedRows[j] = bSigned ? b.pfSignedWeightGWT[p.iSlot].data() + b.piSignedRowAt[p.iSlot][j] : nullptr;
    }

    uint16_t* const lowImg = p.bEnhance ? b.pusLowImg.data() : pusImage;
    uint16_t* const weightImg = p.bEnhance ? b.pusWeightImg.data() : nullptr;
    const float invPositions = 1.0f / static_cast<float>(winW * winH);
    const BilateralCopy copy{b.pusExpandImg.data(), exclCopy, stride, radius, rs.sYT};
    const auto rowOf = [&](int y) {
        const size_t copyAt = copy.at(y);
        const size_t imageAt = static_cast<size_t>(y) * iWidth + rs.sXL;
        return BilateralRow{b.pusExpandImg.data() + copyAt,
                            b.pfExpandImg.data() + copyAt,
                            exclCopy != nullptr ? exclCopy + copyAt : nullptr,
                            shift,
                            stride,
                            winW,
                            winH,
                            (winH / 2) * winW + winW / 2,
                            rows,
                            bSigned ? signedRows : nullptr,
                            positions,
                            static_cast<uint16_t>(b.puiIntensityGWT[p.iSlot].size() - 1),
                            invPositions,
                            lowImg + imageAt,
                            weightImg != nullptr ? weightImg + imageAt : nullptr};
    };
    const RowSource src{pusImage, pucFlag, iWidth, iHeight, rs, radius, stride};
    if (!pairedRuns(b, src, rowOf, rs, stLoop, bSigned && !(pucFlag != nullptr && weightImg != nullptr))) {
        // Other windows read whole working copies, the vector loop in single precision too.
        IP_CopyRegionWithBorder(pusImage, iWidth, iHeight, rs, radius, b.pusExpandImg.data());
        if (pucFlag != nullptr) {
            DEN_CopyExclusions(pucFlag, iWidth, iHeight, rs, radius, b.pusExpandExcl.data(), kExcludedMark, kKeptMark);
        }
        if (stLoop.bVector) {
            DEN_ConvertToFloat(b.pusExpandImg.data(), static_cast<size_t>(stride) * (rh + 2 * radius),
                               b.pfExpandImg.data(), stLoop);
        }
        forEachRow(rs, stLoop, rowOf);
    }
    if (p.bEnhance) {
        IF_ImageEnhance(pusImage, b.pusLowImg.data(), b.pusWeightImg.data(), iWidth, iHeight, rs, p.fDetailWeight,
                        b.puiHistogram.data(), stLoop);
    }
}

void BF_ImageUnilateralFilterDenoise(BF_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight,
                                     const RECT16S& rs, int iWinW, int iWinH, int iSlot, int iLevel, bool bEnhance,
                                     float fDetailWeight, const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || iWidth < 1 || iHeight < 1 || !BF_HasDynBuffers(b)) return;
    if (iWidth > b.iWidth || iHeight > b.iHeight) return;
    const int winW = std::clamp(iWinW, 1, BF_MAX_WIN_SIDE);
    const int winH = std::clamp(iWinH, 1, BF_MAX_WIN_SIDE);
    if (rs.sXR - rs.sXL + 1 < winW || rs.sYB - rs.sYT + 1 < winH) return;
    if (!BF_PrepareIntensityTable(b, iSlot, iLevel)) return;
    const std::vector<uint32_t>& intens = b.puiIntensityGWT[iSlot];
    // The low image is written apart from the image: neighbours are read unfiltered.
    uint16_t* const low = b.pusLowImg.data();
    uint16_t* const weight = b.pusWeightImg.data();
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        const size_t at = static_cast<size_t>(y) * iWidth;
        const UnilateralRow row{pusImage,
                                iWidth,
                                rs,
                                y,
                                winW,
                                winH,
                                intens.data(),
                                static_cast<uint32_t>(intens.size() - 1),
                                low + at,
                                weight + at};
        if (stLoop.bVector) {
            unilateralRowVector(row);
        } else {
            unilateralRowScalar(row, rs.sXL, rs.sXR + 1);
        }
    }
    if (bEnhance) {
        IF_ImageEnhance(pusImage, low, weight, iWidth, iHeight, rs, fDetailWeight, b.puiHistogram.data(), stLoop);
    } else {
        for (int y = rs.sYT; y <= rs.sYB; ++y) {
            const size_t i = static_cast<size_t>(y) * iWidth + rs.sXL;
            std::copy(low + i, low + i + (rs.sXR - rs.sXL + 1), pusImage + i);
        }
    }
}

}  // namespace NAMESPACE_PP
