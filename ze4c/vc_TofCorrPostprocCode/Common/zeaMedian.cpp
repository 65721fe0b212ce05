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

void median5RowVector(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    using cv::v_int32x4;
    for (; x + 4 <= iCount; x += 4) {
        const v_int32x4 a = cv::v_load(mid + x);
        const v_int32x4 b = cv::v_load(mid + x + 2);
        const v_int32x4 c = cv::v_load(up + x + 1);
        const v_int32x4 d = cv::v_load(down + x + 1);
        const v_int32x4 e = cv::v_load(mid + x + 1);
        // Of four values, the larger pair minimum and the smaller pair maximum are the
        // second and third smallest; the median of five is then the median of those two and
        // the fifth value.
        const v_int32x4 f = cv::v_max(cv::v_min(a, b), cv::v_min(c, d));
        const v_int32x4 g = cv::v_min(cv::v_max(a, b), cv::v_max(c, d));
        const v_int32x4 lo = cv::v_min(f, g);
        const v_int32x4 hi = cv::v_max(f, g);
        cv::v_store(out + x, cv::v_max(cv::v_min(e, hi), lo));
    }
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
