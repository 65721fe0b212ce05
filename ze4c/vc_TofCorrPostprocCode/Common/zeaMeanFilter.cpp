/*
 * Two in-place mean filters over a region. The selective filter first builds integral images of
 * the count and sum of valid pixels from the unfiltered image. It then takes each window's count
 * and sum from four table corners, so the cost per pixel does not depend on the window size. The 3
 * x 3 box filter works from a copy of the region with a replicated border of 1. It sums three copy
 * rows column by column into a per-thread buffer and adds three neighbouring column sums per
 * pixel. Both filters read only their tables or copies while writing, so the OpenMP row loop needs
 * no ordering.
 */
#include "vc_TofCorrPostprocCode/Common/zeaMeanFilter.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

namespace {

constexpr float kNinth = 1.0f / 9.0f;

// Integral images of the valid flags and valid values of the region, (rw + 1) x (rh + 1)
// with a zero first row and column.
struct ValidIntegrals {
    // Row stride of both tables, equal to the region width + 1.
    int stride = 0;
    std::vector<int32_t> count;
    std::vector<int32_t> sum;
};

bool buildIntegrals(const uint8_t* pucImage, int iWidth, const RECT16S& r, int iLow, int iHigh, ValidIntegrals& I) {
    const int rw = r.sXR - r.sXL + 1;
    const int rh = r.sYB - r.sYT + 1;
    I.stride = rw + 1;
    try {
        // The tables are zero-filled so that the first row and column read as empty sums. An
        // allocation failure is reported as false instead of being thrown.
        I.count.assign(static_cast<size_t>(I.stride) * (rh + 1), 0);
        I.sum.assign(static_cast<size_t>(I.stride) * (rh + 1), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < rh; ++y) {
        const uint8_t* src = pucImage + static_cast<size_t>(r.sYT + y) * iWidth + r.sXL;
        int32_t rowCount = 0;
        int32_t rowSum = 0;
        const size_t above = static_cast<size_t>(y) * I.stride;
        const size_t here = above + I.stride;
        for (int x = 0; x < rw; ++x) {
            const int v = src[x];
            // Both bounds are exclusive, so with bounds 0 and 256 every non-zero byte is valid.
            const bool valid = v > iLow && v < iHigh;
            rowCount += valid ? 1 : 0;
            rowSum += valid ? v : 0;
            // Each entry is the entry above plus the running row prefix. For example, a 2 x 2
            // region of valid values 1, 2 / 3, 4 gives the sum entries 1, 3 / 4, 10.
            I.count[here + x + 1] = I.count[above + x + 1] + rowCount;
            I.sum[here + x + 1] = I.sum[above + x + 1] + rowSum;
        }
    }
    return true;
}

// Row y of the region: window rows [y0, y1] (inclusive, cut to the region) are fixed; the
// columns of pixel x are [x - rW, x + W - rW - 1] cut to the region.
struct MeanRow {
    // These point at table rows y0 and y1. A window total is the bottom entry minus the top entry
    // at column x1, minus the same difference at column x0.
    const int32_t* cTop;
    const int32_t* cBottom;
    const int32_t* sTop;
    const int32_t* sBottom;
    // Start of image row y inside the region, where the results are written.
    uint8_t* out;
    int rw;
    // Number of window columns before the centre, W / 2.
    int rW;
    int winW;
};

void selectedMeanScalar(const MeanRow& m, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const int x0 = std::max(x - m.rW, 0);
        // x0 and x1 are table columns, one past the image columns because of the zero column. For
        // example, W = 3, rw = 10 and x = 0 cover image columns 0 ... 1, with x0 = 0 and x1 = 2.
        const int x1 = std::min(x + m.winW - m.rW - 1, m.rw - 1) + 1;
        const int32_t n = m.cBottom[x1] - m.cTop[x1] - m.cBottom[x0] + m.cTop[x0];
        // The window holds no valid value, so the pixel keeps its own value.
        if (n == 0) continue;
        const int32_t s = m.sBottom[x1] - m.sTop[x1] - m.sBottom[x0] + m.sTop[x0];
        m.out[x] = static_cast<uint8_t>(s / n);
    }
}

// Interior columns, whose windows are not cut, four at a time: the quotient of two integers
// below 2^24 computed in single precision and truncated equals the integer quotient (the
// true quotient is at least 1/n below the next integer, more than one float step).
void selectedMeanVector(const MeanRow& m) {
    // Interior columns run from rW to rw - (W - rW - 1) - 1; for example, W = 5 and rw = 20 give 2
    // ... 17. xLast is never below xFirst, so a narrow region falls entirely to the scalar calls.
    const int xFirst = std::min(m.rW, m.rw);
    const int xLast = std::max(xFirst, m.rw - (m.winW - m.rW - 1));  // exclusive
    int x = xFirst;
#if CV_SIMD128
    using cv::v_int32x4;
    for (; x + 4 <= xLast; x += 4) {
        const int x0 = x - m.rW;
        const int x1 = x0 + m.winW;
        const v_int32x4 n = cv::v_load(m.cBottom + x1) - cv::v_load(m.cTop + x1) - cv::v_load(m.cBottom + x0) +
                            cv::v_load(m.cTop + x0);
        const v_int32x4 s = cv::v_load(m.sBottom + x1) - cv::v_load(m.sTop + x1) - cv::v_load(m.sBottom + x0) +
                            cv::v_load(m.sTop + x0);
        // Lanes without valid values divide by 1 instead of 0, and their results are never stored.
        const v_int32x4 hasValid = n != cv::v_setzero_s32();
        const v_int32x4 nSafe = cv::v_select(hasValid, n, cv::v_setall_s32(1));
        const v_int32x4 q = cv::v_trunc(cv::v_cvt_f32(s) / cv::v_cvt_f32(nSafe));
        int32_t qs[4];
        int32_t valid[4];
        cv::v_store(qs, q);
        cv::v_store(valid, hasValid);
        for (int i = 0; i < 4; ++i) {
            if (valid[i]) m.out[x + i] = static_cast<uint8_t>(qs[i]);
        }
    }
#endif
    // The left edge columns go through the exact scalar path, as do the right edge and any vector
    // tail. Without SIMD, x is still xFirst here.
    selectedMeanScalar(m, 0, xFirst);
    selectedMeanScalar(m, x, m.rw);
}

void boxMeanRowScalar(const int32_t* colSum, uint16_t* out, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const int32_t s = colSum[x] + colSum[x + 1] + colSum[x + 2];
        // The float product is truncated. For example, a sum of 18 gives 2 and a sum of 17 gives
        // 1.
        out[x] = static_cast<uint16_t>(static_cast<float>(s) * kNinth);
    }
}

void boxMeanRowVector(const int32_t* colSum, uint16_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_int32x4;
    const cv::v_float32x4 ninth = cv::v_setall_f32(kNinth);
    // Eight outputs per step read colSum up to x + 9, which is within the rw + 2 column sums.
    for (; x + 8 <= iCount; x += 8) {
        const v_int32x4 s0 = cv::v_load(colSum + x) + cv::v_load(colSum + x + 1) + cv::v_load(colSum + x + 2);
        const v_int32x4 s1 =
            cv::v_load(colSum + x + 4) + cv::v_load(colSum + x + 5) + cv::v_load(colSum + x + 6);
        const v_int32x4 m0 = cv::v_trunc(cv::v_cvt_f32(s0) * ninth);
        const v_int32x4 m1 = cv::v_trunc(cv::v_cvt_f32(s1) * ninth);
        // v_pack_u saturates each 32-bit mean to 0 ... 65535 when narrowing to 16 bits.
        cv::v_store(out + x, cv::v_pack_u(m0, m1));
    }
#endif
    boxMeanRowScalar(colSum, out, x, iCount);
}

}  // namespace

bool IF_ImageMeanFilter8UC_Selected(uint8_t* pucImage, int iWidth, int iHeight, RECT16S rsROIRect, int iFilterWinW,
                                    int iFilterWinH, int iThSkipLowValuesMax, int iThSkipHighValuesMin,
                                    int iFilterType, const IP_LOOP_CFG& stLoop) {
    if (!pucImage || iWidth < 1 || iHeight < 1 || iFilterType != IF_MEAN_TYPE_VALID_VALUES) return false;
    const RECT16S r = IP_NormalizeRoiRect(rsROIRect, iWidth, iHeight);
    const int threads = std::max(1, stLoop.iThreads);
    int winW = iFilterWinW;
    int winH = iFilterWinH;
    // The window is limited before its half sizes are taken, so rW and rH belong to the limited
    // size.
    IF_GetLimitedFilterWinSize(&winW, &winH);
    ValidIntegrals I;
    // The integrals come from the image before any row is overwritten, so parallel rows never read
    // filtered values.
    if (!buildIntegrals(pucImage, iWidth, r, iThSkipLowValuesMax, iThSkipHighValuesMin, I)) return false;

    const int rw = r.sXR - r.sXL + 1;
    const int rh = r.sYB - r.sYT + 1;
    const int rH = winH / 2;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < rh; ++y) {
        const int y0 = std::max(y - rH, 0);
        // Table rows y0 and y1 bound the window rows max(y - rH, 0) ... min(y + H - rH - 1, rh -
        // 1).
        const int y1 = std::min(y + winH - rH - 1, rh - 1) + 1;
        const MeanRow m = {I.count.data() + static_cast<size_t>(y0) * I.stride,
                           I.count.data() + static_cast<size_t>(y1) * I.stride,
                           I.sum.data() + static_cast<size_t>(y0) * I.stride,
                           I.sum.data() + static_cast<size_t>(y1) * I.stride,
                           pucImage + static_cast<size_t>(r.sYT + y) * iWidth + r.sXL,
                           rw,
                           winW / 2,
                           winW};
        if (stLoop.bVector) {
            selectedMeanVector(m);
        } else {
            selectedMeanScalar(m, 0, rw);
        }
    }
    return true;
}

bool IF_SubImgMeanFilter(uint16_t* pusImage, int iWidth, int iHeight, RECT16S rsROIRect, const IP_LOOP_CFG& stLoop) {
    if (!pusImage || iWidth < 1 || iHeight < 1) return false;
    const RECT16S r = IP_NormalizeRoiRect(rsROIRect, iWidth, iHeight);
    const int threads = std::max(1, stLoop.iThreads);
    const int rw = r.sXR - r.sXL + 1;
    const int rh = r.sYB - r.sYT + 1;
    // A region narrower or shorter than 3 pixels returns true with the image unchanged.
    if (rw < 3 || rh < 3) return true;
    const int stride = rw + 2;
    std::vector<uint16_t> copy;
    std::vector<int32_t> colSums;  // one row of column sums per thread
    try {
        copy.resize(static_cast<size_t>(stride) * (rh + 2));
        // There is one row of column sums per thread, picked by omp_get_thread_num, so threads
        // never share a buffer.
        colSums.resize(static_cast<size_t>(stride) * threads);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The (rw + 2) x (rh + 2) bordered copy keeps the original values while the image is
    // overwritten.
    IP_CopyRegionWithBorder(pusImage, iWidth, iHeight, r, 1, copy.data());

#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < rh; ++y) {
        int32_t* colSum = colSums.data() + static_cast<size_t>(omp_get_thread_num()) * stride;
        // Output row y reads copy rows y, y + 1 and y + 2, which are region rows y - 1 ... y + 1
        // with the border replicated.
        const uint16_t* a = copy.data() + static_cast<size_t>(y) * stride;
        const uint16_t* b = a + stride;
        const uint16_t* c = b + stride;
        // Output x then adds colSum[x], colSum[x + 1] and colSum[x + 2].
        for (int x = 0; x < stride; ++x) colSum[x] = a[x] + b[x] + c[x];
        uint16_t* out = pusImage + static_cast<size_t>(r.sYT + y) * iWidth + r.sXL;
        if (stLoop.bVector) {
            boxMeanRowVector(colSum, out, rw);
        } else {
            boxMeanRowScalar(colSum, out, 0, rw);
        }
    }
    return true;
}
