#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/DeNoise/zeaTemporalDiff_PP.h"

namespace NAMESPACE_PP {
namespace {

// Level tables (slot 0 depth, slot 2 gray; slot 1 carries the depth values), by level 1 ... 5.
constexpr uint16_t kSigma[DEN_SLOTS][DEN_LEVELS] = {
    {200, 400, 600, 800, 1000}, {200, 400, 600, 800, 1000}, {1, 2, 3, 8, 20}};
constexpr uint16_t kLen[DEN_SLOTS][DEN_LEVELS] = {{800, 600, 500, 500, 500}, {800, 600, 500, 500, 500}, {5, 8, 12, 30, 70}};

// A pixel with weight w of its history (w = 0 keeps the current value).
inline uint16_t blend(uint16_t cur, uint16_t hist, uint32_t w) {
    return static_cast<uint16_t>(((DEN_WEIGHT_ONE - w) * cur + w * hist) >> 12);
}

// One region row: each pixel blended with its history by the weight of its mean difference
// (blendTab: the weight table with 0 at index 0 and at index N, looked up at min(D, N)), and
// the result written to the image and to the history.
void blendRowScalar(uint16_t* img, uint16_t* hist, const uint16_t* mean, const uint16_t* blendTab, uint16_t len,
                    int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        img[x] = hist[x] = blend(img[x], hist[x], blendTab[std::min(mean[x], len)]);
    }
}

// The 3 x 3 means of eight pixels' differences and the blend in one pass, with the
// difference rows up, mid and down at the pixel's left neighbour. The sum of nine
// differences saturates at 65535: below that, sum / 9 in integers equals the integer part of
// sum x (1/9 in single precision) (checked for every sum up to 65535), and a saturated sum
// gives 7281, above every table length, as the true mean is: the weight min(D, N) looks up
// is the same.
// Returns the pixels done, a multiple of eight; the caller takes the rest.
static_assert(FIR_MAX_TABLE_LEN <= 65535 / 9, "a saturated 3 x 3 sum must stay beyond the table");
int blendRowVector(uint16_t* img, uint16_t* hist, const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                    const uint16_t* blendTab, uint16_t len, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_uint16x8;
    using cv::v_uint32x4;
    const v_uint16x8 vLen = cv::v_setall_u16(len);
    const v_uint16x8 vOne = cv::v_setall_u16(DEN_WEIGHT_ONE);
    const v_uint16x8 vNinth = cv::v_setall_u16(58255);  // sum / 9 = (sum x 58255) >> 19 for every 16-bit sum
    const v_uint16x8 vSign = cv::v_setall_u16(0x8000);
    alignas(16) uint16_t d[8], w[8];
    for (; x + 8 <= iCount; x += 8) {
        v_uint16x8 sum = cv::v_setzero_u16();
        for (const uint16_t* row : {up + x, mid + x, down + x}) {
            sum = sum + cv::v_load(row) + cv::v_load(row + 1) + cv::v_load(row + 2);  // saturating
        }
        cv::v_store_aligned(d, cv::v_min(cv::v_mul_hi(sum, vNinth) >> 3, vLen));
        for (int k = 0; k < 8; ++k) w[k] = blendTab[d[k]];
        const v_uint16x8 vw = cv::v_load_aligned(w);
        const v_uint16x8 cur = cv::v_load(img + x), past = cv::v_load(hist + x);
        // (4096 - w) c + w h = 4096 c + w (h - c), never negative, so the blend is
        // c + floor(w (h - c) / 4096). When h - c fits 16 signed bits (|h - c| <= 32767, as
        // nearly always), w (h - c) is formed from its low and high 16-bit halves and shifted
        // in 16-bit lanes: bits 12 ... 27 of the product, |w (h - c) / 4096| < 2^15.
        const cv::v_int16x8 diff = cv::v_reinterpret_as_s16(cv::v_sub_wrap(past, cur));
        const cv::v_int16x8 diffSat = cv::v_reinterpret_as_s16(past ^ vSign) - cv::v_reinterpret_as_s16(cur ^ vSign);
        if (cv::v_check_all(diff == diffSat)) {
            const cv::v_int16x8 ws = cv::v_reinterpret_as_s16(vw);
            const v_uint16x8 lo = cv::v_reinterpret_as_u16(cv::v_mul_wrap(diff, ws));
            const v_uint16x8 hi = cv::v_reinterpret_as_u16(cv::v_mul_hi(diff, ws));
            const v_uint16x8 out = cv::v_add_wrap(cur, (hi << 4) | (lo >> 12));
            cv::v_store(img + x, out);
            cv::v_store(hist + x, out);
            continue;
        }
        // Both products below 2^28: exact in 32 bits.
        v_uint32x4 c0, c1, h0, h1;
        cv::v_mul_expand(vOne - vw, cur, c0, c1);
        cv::v_mul_expand(vw, past, h0, h1);
        // Each result lies in 0 ... 65535: moved by -32768 it packs with the signed pack (one
        // instruction on every target) and moves back by wrapping.
        const cv::v_int32x4 vHalf = cv::v_setall_s32(32768);
        const cv::v_int16x8 packed = cv::v_pack(cv::v_reinterpret_as_s32((c0 + h0) >> 12) - vHalf,
                                                cv::v_reinterpret_as_s32((c1 + h1) >> 12) - vHalf);
        const v_uint16x8 out = cv::v_reinterpret_as_u16(packed) ^ cv::v_setall_u16(0x8000);
        cv::v_store(img + x, out);
        cv::v_store(hist + x, out);
    }
#endif
    return x;
}

}  // namespace

void FIR_InitGlbVars(FIR_GLB_VARS& v) {
    v = FIR_GLB_VARS{};
    v.fFIRWeightHistory = 0.5f;
    for (int s = 0; s < DEN_SLOTS; ++s) {
        for (int l = 1; l <= DEN_LEVELS; ++l) {
            const int k = DEN_TableRow(s, l);
            v.usSigmaIntensity[k] = kSigma[s][l - 1];
            v.usIntensityGWTLen[k] = kLen[s][l - 1];
            v.ucGaussWeightPowerOrder[k] = 1;
        }
    }
}

bool FIR_AllocateDynBuffers(FIR_GLB_BUFFER& b, int iWidth, int iHeight) {
    const size_t n = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    try {
        b.pusHistoryImage.assign(n * DEN_SLOTS, 0);
        b.pusDiffImgSub.assign(DEN_BorderedElements(iWidth, iHeight), 0);
        b.pusMeanDiff.assign(n, 0);
    } catch (const std::bad_alloc&) {
        FIR_ReleaseDynBuffers(b);
        return false;
    }
    b.iWidth = iWidth;
    b.iHeight = iHeight;
    b.uiDynBufferBytes = static_cast<uint32_t>(
        sizeof(uint16_t) * (b.pusHistoryImage.size() + b.pusDiffImgSub.size() + b.pusMeanDiff.size()));
    // Zeroed stores hold no frames: every history starts again.
    std::fill(std::begin(b.stGlbVars.bHasInitOnce), std::end(b.stGlbVars.bHasInitOnce), BBOOL{0});
    return true;
}

void FIR_ReleaseDynBuffers(FIR_GLB_BUFFER& b) {
    b.pusHistoryImage = {};
    b.pusDiffImgSub = {};
    b.pusMeanDiff = {};
    b.iWidth = b.iHeight = 0;
    b.uiDynBufferBytes = 0;
    std::fill(std::begin(b.stGlbVars.bHasInitOnce), std::end(b.stGlbVars.bHasInitOnce), BBOOL{0});
}

bool FIR_PrepareWeightTable(FIR_GLB_BUFFER& b, int iSlot, int iLevel) {
    const int k = DEN_TableRow(iSlot, iLevel);
    if (k < 0) return false;
    FIR_GLB_VARS& v = b.stGlbVars;
    const uint16_t sigma = v.usSigmaIntensity[k];
    const uint16_t len = std::min<uint16_t>(v.usIntensityGWTLen[k], FIR_MAX_TABLE_LEN);
    const uint8_t power = v.ucGaussWeightPowerOrder[k];
    if (v.bHasCreateIntensityGWT[iSlot] == 1 && v.usSigmaIntensity_PreFrm[iSlot] == sigma &&
        v.usIntensityGWTLen_PreFrm[iSlot] == len && v.ucGaussWeightPowerOrder_PreFrm[iSlot] == power) {
        return true;
    }
    std::vector<uint16_t>& tab = b.pusIntensityGWT[iSlot];
    tab.assign(len, 0);
    const int wMax = static_cast<int>(DEN_WEIGHT_ONE * v.fFIRWeightHistory);
    const double twoSigma2 = 2.0 * sigma * sigma + 1e-6;
    for (int d = 0; d < len; ++d) {
        const double e = std::exp(-static_cast<double>(d) * d / twoSigma2);
        const int w = static_cast<int>(DEN_WEIGHT_ONE * std::pow(2.0 * e / (1.0 + e), power) + 0.5);
        tab[d] = static_cast<uint16_t>(std::min(w, wMax));
    }
    // The blend's look-up: no weight for a mean difference of 0 or of N and more.
    std::vector<uint16_t>& blendTab = b.pusBlendWeight[iSlot];
    blendTab.assign(tab.begin(), tab.end());
    blendTab.push_back(0);
    if (len > 0) blendTab[0] = 0;
    v.usSigmaIntensity_PreFrm[iSlot] = sigma;
    v.usIntensityGWTLen_PreFrm[iSlot] = len;
    v.ucGaussWeightPowerOrder_PreFrm[iSlot] = power;
    v.bHasCreateIntensityGWT[iSlot] = 1;
    ++b.uiTableBuildCnt;
    return true;
}

void FIR_ImageFiniteImpulseReponseFilter_Gauss(FIR_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight,
                                               const RECT16S& r, int iSlot, int iLevel, const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || iWidth < 1 || iHeight < 1 || !FIR_HasDynBuffers(b)) return;
    if (iWidth > b.iWidth || iHeight > b.iHeight) return;
    if (r.sXR - r.sXL < 2 || r.sYB - r.sYT < 2) return;
    if (!FIR_PrepareWeightTable(b, iSlot, iLevel)) return;
    FIR_GLB_VARS& v = b.stGlbVars;
    const size_t n = static_cast<size_t>(iWidth) * iHeight;
    uint16_t* hist = b.pusHistoryImage.data() + n * static_cast<size_t>(iSlot);
    if (v.bHasInitOnce[iSlot] != 1) {
        std::memcpy(hist, pusImage, n * sizeof(uint16_t));
        v.bHasInitOnce[iSlot] = 1;
        return;  // every difference to the new history is 0: the image stays as it is
    }
    // Row by row over the region: the row's mean difference, then the blend, which writes the
    // image and the history. Each thread takes a block of region rows; the difference rows are
    // made just before the first row that reads them (still in the nearest cache when the
    // means read them), each from the image and history as they stood before the blend. A
    // block's first and last row, which the neighbouring block's means also read, and the rows
    // just outside the region are made first, before any row is blended, so that no
    // difference row is read while another thread writes it.
    uint16_t* const diff = b.pusDiffImgSub.data();
    const auto diffRow = [&](int y) {
        DEN_AbsDiffRowWithBorder(pusImage, hist, iWidth, iHeight, y, diff, stLoop.bVector);
    };
    const std::vector<uint16_t>& blendTab = b.pusBlendWeight[iSlot];
    const uint16_t len = static_cast<uint16_t>(blendTab.size() - 1);
    const int rw = r.sXR - r.sXL + 1;
    const int rh = r.sYB - r.sYT + 1;
    const int threads = std::clamp(stLoop.iThreads, 1, rh);
    const auto blockStart = [&](int t) { return r.sYT + rh * t / threads; };
    if (r.sYT > 0) diffRow(r.sYT - 1);
    if (r.sYB < iHeight - 1) diffRow(r.sYB + 1);
    for (int t = 1; t < threads; ++t) {
        diffRow(blockStart(t) - 1);
        diffRow(blockStart(t));
    }
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int t = 0; t < threads; ++t) {
        const int y0 = blockStart(t), y1 = blockStart(t + 1);
        int next = t > 0 ? y0 + 1 : y0;                    // the block's next difference row to make
        const int end = t < threads - 1 ? y1 - 1 : y1;     // one past its last
        for (int y = y0; y < y1; ++y) {
            for (; next < end && next <= y + 1; ++next) diffRow(next);
            const size_t i = static_cast<size_t>(y) * iWidth + r.sXL;
            int done = 0;
            if (stLoop.bVector) {
                // Bordered row y + 1 holds image row y; its column r.sXL is left of pixel r.sXL.
                const uint16_t* mid = diff + static_cast<size_t>(y + 1) * (iWidth + 2) + r.sXL;
                done = blendRowVector(pusImage + i, hist + i, mid - (iWidth + 2), mid, mid + (iWidth + 2),
                                      blendTab.data(), len, rw);
            }
            if (done < rw) {
                uint16_t* mean = b.pusMeanDiff.data() + i;
                DEN_Mean3x3Row(diff, iWidth, y, r.sXL + done, rw - done, mean + done, false);
                blendRowScalar(pusImage + i, hist + i, mean, blendTab.data(), len, done, rw);
            }
        }
    }
    // Outside the region the image is unchanged and becomes the history as it stands.
    for (int y = 0; y < iHeight; ++y) {
        const size_t row = static_cast<size_t>(y) * iWidth;
        if (y < r.sYT || y > r.sYB) {
            std::memcpy(hist + row, pusImage + row, sizeof(uint16_t) * iWidth);
            continue;
        }
        std::memcpy(hist + row, pusImage + row, sizeof(uint16_t) * r.sXL);
        std::memcpy(hist + row + r.sXR + 1, pusImage + row + r.sXR + 1, sizeof(uint16_t) * (iWidth - r.sXR - 1));
    }
}

}  // namespace NAMESPACE_PP
