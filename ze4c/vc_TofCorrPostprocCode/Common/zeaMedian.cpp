#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"

namespace {

// One output row from the bordered copy: pixel x of the row reads copy positions x + 1
// (centre), x and x + 2 (left, right) of the middle row and x + 1 of the rows above and
// below.
void median5RowScalar(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int xBegin,
                      int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        const int32_t v[5] = {up[x + 1], mid[x], mid[x + 1], mid[x + 2], down[x + 1]};
        out[x] = IP_FindMedian5(v);
    }
}

#if CV_SIMD128
// Median of five per lane: of four values, the larger pair minimum and the smaller pair
// maximum are the second and third smallest; the median of five is then the median of
// those two and the fifth value.
template <class V>
V median5(const V& a, const V& b, const V& c, const V& d, const V& e) {
    const V f = cv::v_max(cv::v_min(a, b), cv::v_min(c, d));
    const V g = cv::v_min(cv::v_max(a, b), cv::v_max(c, d));
    return cv::v_max(cv::v_min(e, cv::v_max(f, g)), cv::v_min(f, g));
}

// Eight pixels from x in 16-bit lanes: the values saturated to 16 bits (one native
// min/max per step, where 32-bit lanes need several instructions). Saturation is monotonic,
// so the median of the saturated values is the saturated median: exact wherever it lies
// strictly inside the 16-bit range. False, with nothing written, when a lane's median sits
// on a bound (the 32-bit step then decides).
inline bool median5Step16(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int x) {
    using cv::v_int16x8;
    const auto load8 = [](const int32_t* p) { return cv::v_pack(cv::v_load(p), cv::v_load(p + 4)); };
    const v_int16x8 m = median5(load8(mid + x), load8(mid + x + 2), load8(up + x + 1), load8(down + x + 1),
                                load8(mid + x + 1));
    if (cv::v_check_any((m == cv::v_setall_s16(INT16_MIN)) | (m == cv::v_setall_s16(INT16_MAX)))) return false;
    cv::v_int32x4 lo, hi;
    cv::v_expand(m, lo, hi);
    cv::v_store(out + x, lo);
    cv::v_store(out + x + 4, hi);
    return true;
}

inline void median5Step32(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int x) {
    cv::v_store(out + x, median5(cv::v_load(mid + x), cv::v_load(mid + x + 2), cv::v_load(up + x + 1),
                                 cv::v_load(down + x + 1), cv::v_load(mid + x + 1)));
}
#endif

void median5RowVector(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    for (; x + 8 <= iCount; x += 8) {
        if (!median5Step16(up, mid, down, out, x)) {
            median5Step32(up, mid, down, out, x);
            median5Step32(up, mid, down, out, x + 4);
        }
    }
    for (; x + 4 <= iCount; x += 4) median5Step32(up, mid, down, out, x);
#endif
    median5RowScalar(up, mid, down, out, x, iCount);
}

}  // namespace

bool IF_ImageMedianFilter_INT3X3(int32_t* piImage, int iWidth, int iHeight, RECT16S rsROIRect, int32_t* piScratch,
                                 const IP_LOOP_CFG& stLoop) {
    if (!piImage || iWidth < 1 || iHeight < 1) return false;
    const RECT16S r = IP_NormalizeRoiRect(rsROIRect, iWidth, iHeight);
    const int threads = std::max(1, stLoop.iThreads);
    const int rw = r.sXR - r.sXL + 1;
    const int rh = r.sYB - r.sYT + 1;
    if (rw < 3 || rh < 3) return true;

    std::unique_ptr<int32_t[]> owned;
    if (!piScratch) {
        owned.reset(new (std::nothrow) int32_t[IF_MedianScratchInts(rw, rh)]);
        if (!owned) return false;
        piScratch = owned.get();
    }
    IP_CopyRegionWithBorder(piImage, iWidth, iHeight, r, 1, piScratch);

    const int stride = rw + 2;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < rh; ++y) {
        const int32_t* up = piScratch + static_cast<size_t>(y) * stride;
        const int32_t* mid = up + stride;
        const int32_t* down = mid + stride;
        int32_t* out = piImage + static_cast<size_t>(r.sYT + y) * iWidth + r.sXL;
        if (stLoop.bVector) {
            median5RowVector(up, mid, down, out, rw);
        } else {
            median5RowScalar(up, mid, down, out, 0, rw);
        }
    }
    return true;
}

IF_Median5RowStream::IF_Median5RowStream(int32_t* piImage, int iWidth, int iHeight, int iRowBegin, int iRowEnd,
                                         int32_t* piScratch)
    : m_piImage(iWidth >= 3 && iHeight >= 3 && piScratch != nullptr ? piImage : nullptr),
      m_iWidth(iWidth),
      m_iHeight(iHeight),
      m_iRowBegin(std::max(iRowBegin, 0)),
      m_iRowEnd(std::min(iRowEnd, iHeight)),
      m_piScratch(piScratch) {}

// Slots of (width + 2) ints: 0 the row above the block, 1 the row below it, 2 + r % 3 row r
// of the block.
int32_t* IF_Median5RowStream::slotOf(int r) const {
    const size_t uiStride = static_cast<size_t>(m_iWidth) + 2;
    if (r < m_iRowBegin) return m_piScratch;
    if (r >= m_iRowEnd) return m_piScratch + uiStride;
    return m_piScratch + (2 + r % 3) * uiStride;
}

// Row r of the image with its end pixels repeated on both sides.
void IF_Median5RowStream::keepRow(int r, int32_t* piCopy) const {
    const int32_t* piRow = m_piImage + static_cast<size_t>(r) * m_iWidth;
    piCopy[0] = piRow[0];
    std::copy(piRow, piRow + m_iWidth, piCopy + 1);
    piCopy[m_iWidth + 1] = piRow[m_iWidth - 1];
}

// The kept original of row r, the rows beyond the image repeating its edge rows.
const int32_t* IF_Median5RowStream::originalRow(int r) const { return slotOf(std::clamp(r, 0, m_iHeight - 1)); }

void IF_Median5RowStream::keepNeighbours() {
    if (m_piImage == nullptr || m_iRowBegin >= m_iRowEnd) return;
    if (m_iRowBegin > 0) keepRow(m_iRowBegin - 1, slotOf(m_iRowBegin - 1));
    if (m_iRowEnd < m_iHeight) keepRow(m_iRowEnd, slotOf(m_iRowEnd));
}

void IF_Median5RowStream::filterRow(int y, bool bVector) {
    if (m_piImage == nullptr || y < m_iRowBegin || y >= m_iRowEnd) return;
    // Row y was kept by the step before (or here, at the block's first row); row y + 1 is
    // kept now, before anything overwrites it.
    if (y == m_iRowBegin) keepRow(y, slotOf(y));
    if (y + 1 < m_iRowEnd) keepRow(y + 1, slotOf(y + 1));
    int32_t* piOut = m_piImage + static_cast<size_t>(y) * m_iWidth;
    if (bVector) {
        median5RowVector(originalRow(y - 1), originalRow(y), originalRow(y + 1), piOut, m_iWidth);
    } else {
        median5RowScalar(originalRow(y - 1), originalRow(y), originalRow(y + 1), piOut, 0, m_iWidth);
    }
}

