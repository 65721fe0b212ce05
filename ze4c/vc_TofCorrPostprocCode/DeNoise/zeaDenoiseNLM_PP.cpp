/*
 * Runs non-local means over a rectangular region of a 16-bit image. NLM_InitGlbVars fills the
 * radii, sigmas and table lengths by level, and NLM_AllocateDynBuffers sizes the working copies.
 * Each call of NLM_ImageNonLocalMeansDenoise first rebuilds the slot's weight table through
 * NLM_PrepareIntensityTable when it has to. The region is then copied with a border and optional
 * exclusion marks, and each region pixel is recomputed from the copy alone, so writes to the image
 * never feed other pixels. Rows are split among OpenMP threads, each running scalar or eight
 * pixels at a time with OpenCV intrinsics.
 */
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseNLM_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

namespace NAMESPACE_PP {
namespace {

// Search radius by level; kSigma and kLen give the table's sigma and length by slot and level,
// with much smaller values for the gray slot.
constexpr uint8_t kSearchRadius[DEN_LEVELS] = {1, 2, 2, 3, 3};
constexpr uint16_t kSigma[DEN_SLOTS][DEN_LEVELS] = {
    {1000, 2000, 3000, 4000, 6000}, {1000, 2000, 3000, 4000, 6000}, {50, 150, 150, 200, 250}};
constexpr uint16_t kLen[DEN_SLOTS][DEN_LEVELS] = {
    {3000, 4000, 5000, 6000, 6000}, {3000, 4000, 5000, 6000, 6000}, {150, 450, 450, 450, 600}};

// Border of the working copy: the largest search radius and the block radius.
constexpr int kMaxBorder = NLM_MAX_SEARCH_RADIUS + 1;
// The block is 3 x 3, so kMaxBorder adds 1 to the search radius, keeping a block around the
// farthest search position inside the copy.
constexpr int kBlock = 9;

struct NlmRow {
    const uint16_t* img;    // working copy at the row's first region pixel
    // Entries are 0 or 0xFFFF.
    const uint16_t* excl;   // likewise, or null
    const int32_t* search;  // search offsets in the copy
    int searchCount;
    const int32_t* block;   // the 9 block offsets
    // Indexed with min(D, neff), so every D from Neff up reads the closing 0.
    const float* table;     // Neff + 1 weights, the last 0
    uint32_t neff;
    uint16_t* out;          // image row at the region's first pixel
};

// The centre value enters once more with the largest weight M. Example: weights 4096 at value 100
// and 2048 at value 130, with c = 100, give (409600 + 266240 + 409600) / (6144 + 4096) = 106. An S
// that is not above 0, NaN included, keeps c.
inline uint16_t nlmOut(float s, float v, float m, uint16_t c) {
    if (!(s > 0.0f)) return c;
    const float q = std::floor((v + m * static_cast<float>(c)) / (s + m));
    // The clamp comes before the cast because converting a float outside the uint16 range is
    // undefined.
    return static_cast<uint16_t>(std::clamp(q, 0.0f, 65535.0f));
}

void nlmRowScalar(const NlmRow& r, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const uint16_t* p = r.img + x;
        float s = 0.0f, v = 0.0f, m = 0.0f;
        for (int j = 0; j < r.searchCount; ++j) {
            const uint16_t* q = p + r.search[j];
            uint32_t d = 0;
            for (int k = 0; k < kBlock; ++k) {
                // The int operands avoid an unsigned wrap, and nine terms of at most 65535 fit in
                // uint32.
                const int a = p[r.block[k]], b = q[r.block[k]];
                d += static_cast<uint32_t>(a > b ? a - b : b - a);
            }
            // An excluded neighbour has the mark 0xFFFF, which is above every Neff (at most 6000),
            // so its weight becomes the closing 0.
            if (r.excl != nullptr) d = std::max<uint32_t>(d, r.excl[x + r.search[j]]);
            const float w = r.table[std::min(d, r.neff)];
            s += w;
            v += w * static_cast<float>(*q);
            m = std::max(m, w);
        }
        // An excluded centre is taken unchanged from the copy, which holds the image value.
        r.out[x] = (r.excl != nullptr && r.excl[x] != 0) ? *p : nlmOut(s, v, m, *p);
    }
}

void nlmRowVector(const NlmRow& r, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_float32x4;
    using cv::v_uint16x8;
    using cv::v_uint32x4;
    // Caps D at Neff for the table index, as std::min does in the scalar loop.
    const v_uint32x4 vNeff = cv::v_setall_u32(r.neff);
    alignas(16) uint32_t idx[8];
    alignas(16) float w[8];
    alignas(16) uint16_t res[8];
    for (; x + 8 <= iCount; x += 8) {
        const uint16_t* p = r.img + x;
        v_float32x4 s0 = cv::v_setzero_f32(), s1 = cv::v_setzero_f32();
        v_float32x4 v0 = cv::v_setzero_f32(), v1 = cv::v_setzero_f32();
        v_float32x4 m0 = cv::v_setzero_f32(), m1 = cv::v_setzero_f32();
        for (int j = 0; j < r.searchCount; ++j) {
            const uint16_t* q = p + r.search[j];
            v_uint32x4 d0 = cv::v_setzero_u32(), d1 = cv::v_setzero_u32();
            for (int k = 0; k < kBlock; ++k) {
                v_uint32x4 a0, a1;
                // The 16-bit absolute difference is widened to 32 bits before summing, so nine
                // terms cannot overflow.
                cv::v_expand(cv::v_absdiff(cv::v_load(p + r.block[k]), cv::v_load(q + r.block[k])), a0, a1);
                d0 += a0;
                d1 += a1;
            }
            if (r.excl != nullptr) {
                v_uint32x4 e0, e1;
                cv::v_expand(cv::v_load(r.excl + x + r.search[j]), e0, e1);
                d0 = cv::v_max(d0, e0);
                d1 = cv::v_max(d1, e1);
            }
            cv::v_store_aligned(idx, cv::v_min(d0, vNeff));
            cv::v_store_aligned(idx + 4, cv::v_min(d1, vNeff));
            // There is no vector gather here, so the eight weights are looked up one by one.
            for (int k = 0; k < 8; ++k) w[k] = r.table[idx[k]];
            const v_float32x4 w0 = cv::v_load_aligned(w), w1 = cv::v_load_aligned(w + 4);
            v_uint32x4 n0, n1;
            // Values up to 65535 are positive as int32, so reinterpreting before the float
            // conversion keeps them exact.
            cv::v_expand(cv::v_load(q), n0, n1);
            s0 += w0;
            s1 += w1;
            // Each lane accumulates in the same offset order as the scalar loop.
            v0 += w0 * cv::v_cvt_f32(cv::v_reinterpret_as_s32(n0));
            v1 += w1 * cv::v_cvt_f32(cv::v_reinterpret_as_s32(n1));
            m0 = cv::v_max(m0, w0);
            m1 = cv::v_max(m1, w1);
        }
        // The division and the choice per pixel as in the scalar routine.
        alignas(16) float s[8], v[8], m[8];
        cv::v_store_aligned(s, s0), cv::v_store_aligned(s + 4, s1);
        cv::v_store_aligned(v, v0), cv::v_store_aligned(v + 4, v1);
        cv::v_store_aligned(m, m0), cv::v_store_aligned(m + 4, m1);
        for (int k = 0; k < 8; ++k) {
            res[k] = (r.excl != nullptr && r.excl[x + k] != 0) ? p[k] : nlmOut(s[k], v[k], m[k], p[k]);
        }
        cv::v_store(r.out + x, cv::v_load_aligned(res));
    }
#endif
    nlmRowScalar(r, x, iCount);
}

}  // namespace

void NLM_InitGlbVars(NLM_GLB_VARS& v) {
    v = NLM_GLB_VARS{};
    // Block radius 1 matches kBlock, the nine offsets of a 3 x 3 block.
    v.ucBlockRadius = 1;
    for (int l = 1; l <= DEN_LEVELS; ++l) v.ucSearchWinRadius[l - 1] = kSearchRadius[l - 1];
    for (int s = 0; s < DEN_SLOTS; ++s) {
        for (int l = 1; l <= DEN_LEVELS; ++l) {
            const int k = DEN_TableRow(s, l);
            v.usSigmaIntensity[k] = kSigma[s][l - 1];
            v.usIntensityGWTLen[k] = kLen[s][l - 1];
        }
    }
}

bool NLM_AllocateDynBuffers(NLM_GLB_BUFFER& b, int iWidth, int iHeight) {
    // Sized with the largest border, 7, so a region covering the whole image fits at any search
    // radius; each call sets the copy's stride from the region width.
    const size_t n = static_cast<size_t>(iWidth + 2 * kMaxBorder) * static_cast<size_t>(iHeight + 2 * kMaxBorder);
    try {
        b.pusExpandImg.assign(n, 0);
        b.pusExpandExcl.assign(n, 0);
    } catch (const std::bad_alloc&) {
        // Releasing both buffers avoids a state where only pusExpandImg is filled, which
        // NLM_HasDynBuffers would report as ready.
        NLM_ReleaseDynBuffers(b);
        return false;
    }
    b.iWidth = iWidth;
    b.iHeight = iHeight;
    b.uiDynBufferBytes = static_cast<uint32_t>(2 * n * sizeof(uint16_t));
    return true;
}

void NLM_ReleaseDynBuffers(NLM_GLB_BUFFER& b) {
    b.pusExpandImg = {};
    b.pusExpandExcl = {};
    b.iWidth = b.iHeight = 0;
    b.uiDynBufferBytes = 0;
}

bool NLM_PrepareIntensityTable(NLM_GLB_BUFFER& b, int iSlot, int iLevel) {
    const int k = DEN_TableRow(iSlot, iLevel);
    if (k < 0) return false;
    NLM_GLB_VARS& v = b.stGlbVars;
    const uint16_t sigma = v.usSigmaIntensity[k];
    const uint16_t len = std::min<uint16_t>(v.usIntensityGWTLen[k], NLM_MAX_TABLE_LEN);
    // The same sigma and length as the last build keep the tables, so steady settings cost no
    // rebuild per frame.
    if (v.bHasCreateIntensityGWT[iSlot] == 1 && v.usSigmaIntensity_PreFrm[iSlot] == sigma &&
        v.usIntensityGWTLen_PreFrm[iSlot] == len) {
        return true;
    }
    DEN_BuildGaussTable(b.puiIntensityGWT[iSlot], sigma, len);
    // The filter reads entries below Neff = min(N, 3 sigma) only; its single-precision table
    // ends there with a closing 0.
    const uint32_t neff = std::min<uint32_t>(len, 3u * sigma);
    std::vector<float>& f = b.pfIntensityGWT[iSlot];
    f.assign(b.puiIntensityGWT[iSlot].begin(), b.puiIntensityGWT[iSlot].begin() + neff);
    f.push_back(0.0f);
    v.usSigmaIntensity_PreFrm[iSlot] = sigma;
    v.usIntensityGWTLen_PreFrm[iSlot] = len;
    v.bHasCreateIntensityGWT[iSlot] = 1;
    ++b.uiTableBuildCnt;
    return true;
}

void NLM_ImageNonLocalMeansDenoise(NLM_GLB_BUFFER& b, uint16_t* pusImage, const uint8_t* pucFlag, int iWidth,
                                   int iHeight, const RECT16S& rs, int iSlot, int iLevel, const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || iWidth < 1 || iHeight < 1 || !NLM_HasDynBuffers(b)) return;
    if (iWidth > b.iWidth || iHeight > b.iHeight) return;
    // This also rejects a slot or level out of range before either indexes any array.
    if (!NLM_PrepareIntensityTable(b, iSlot, iLevel)) return;
    const NLM_GLB_VARS& v = b.stGlbVars;
    // The table check already limits the level to 1 ... 5. The clamp keeps the radius within the
    // copy's allocated border.
    const int radius = std::clamp<int>(v.ucSearchWinRadius[std::min(iLevel, DEN_LEVELS) - 1], 1, NLM_MAX_SEARCH_RADIUS);
    // One more than the search radius, for the block's half-width.
    const int border = radius + 1;
    const int rw = rs.sXR - rs.sXL + 1;
    const int stride = rw + 2 * border;
    IP_CopyRegionWithBorder(pusImage, iWidth, iHeight, rs, border, b.pusExpandImg.data());
    const uint16_t* excl = nullptr;
    if (pucFlag != nullptr) {
        DEN_CopyExclusions(pucFlag, iWidth, iHeight, rs, border, b.pusExpandExcl.data());
        excl = b.pusExpandExcl.data();
    }
    int32_t search[IF_MAX_FILTER_WIN_POSITIONS];
    // The offsets are built with the copy's stride, so they hold only for rows of this copy.
    const int searchCount = IF_CalcCoorShiftInFilterWin_Ellipse(search, 2 * radius + 1, 2 * radius + 1, stride);
    int32_t block[kBlock];
    IF_CalcCoorShiftInFilterWin(block, 3, 3, stride);
    const std::vector<float>& table = b.pfIntensityGWT[iSlot];
    // The closing 0 sits at index table.size() - 1, which is Neff.
    const uint32_t neff = static_cast<uint32_t>(table.size() - 1);

    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        // The copy pixel of (rs.sXL, y) lies border rows and columns into the copy.
        const size_t at = static_cast<size_t>(y - rs.sYT + border) * stride + border;
        const NlmRow row{b.pusExpandImg.data() + at, excl != nullptr ? excl + at : nullptr, search, searchCount, block,
                         table.data(), neff, pusImage + static_cast<size_t>(y) * iWidth + rs.sXL};
        if (stLoop.bVector) {
            nlmRowVector(row, rw);
        } else {
            nlmRowScalar(row, 0, rw);
        }
    }
}

}  // namespace NAMESPACE_PP
