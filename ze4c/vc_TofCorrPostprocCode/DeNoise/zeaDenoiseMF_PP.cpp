/*
 * Runs the temporal median and the spatial medians over 16-bit images. MF_ImageMedianFilter
 * appends each frame to its slot's ring in the MF_GLB_BUFFER that MF_InitGlbVars and
 * MF_AllocateDynBuffers prepare. It then takes the per-pixel median of the stored frames, measures
 * motion as the 3 x 3 mean difference to that median, and replaces only still pixels. The spatial
 * filters copy the region with a border into the caller's scratch, take each pixel's median over
 * an elliptic window and write it back under a threshold. Each row routine has a scalar form and
 * an 8-lane OpenCV intrinsic form whose leftover pixels go to the scalar form, and rows are split
 * among OpenMP threads.
 */
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseMF_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaMedianNetwork_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaTemporalDiff_PP.h"

namespace NAMESPACE_PP {
namespace {

// Level tables (slot 0 depth in millimetres, slot 1 the depth values, slot 2 gray), by level.
constexpr uint8_t kFrames[DEN_LEVELS] = {3, 5, 7, 9, 10};
// One row per slot, one column per level 1 ... 5: the upper bound on the 3 x 3 mean difference D
// for which a pixel counts as still. kFrames above gives the ring length per level, which is
// clamped later to MF_MAX_CACHE_FRAMES.
constexpr uint16_t kThreshold[DEN_SLOTS][DEN_LEVELS] = {
    {20, 50, 100, 200, 10000}, {20, 50, 100, 200, 10000}, {24, 24, 24, 48, 64}};

// ---- temporal median ----------------------------------------------------------------

// stores[k] at the row's first pixel, k < n; the median of the n values per pixel.
void temporalMedianRowScalar(const uint16_t* const* stores, int n, uint16_t* out, int xBegin, int xEnd) {
    // Sized for the longest ring; callers pass n = stored, which never exceeds the clamped ring
    // length of 10.
    uint16_t v[MF_MAX_CACHE_FRAMES];
    for (int x = xBegin; x < xEnd; ++x) {
        for (int k = 0; k < n; ++k) v[k] = stores[k][x];
        out[x] = IP_BubbleSort_FindMin_Half(v, n);
    }
}

// Works on eight pixels per step, after which x marks the first leftover pixel. Example: iCount 21
// leaves x = 16, so pixels 16 ... 20 go to the scalar loop. Without 128-bit SIMD, x stays 0 and
// the whole row is scalar.
void temporalMedianRowVector(const uint16_t* const* stores, int n, uint16_t* out, int iCount) {
    int x = 0;
#if CV_SIMD128
    cv::v_uint16x8 v[MF_MAX_CACHE_FRAMES];
    for (; x + 8 <= iCount; x += 8) {
        for (int k = 0; k < n; ++k) v[k] = cv::v_load(stores[k] + x);
        cv::v_store(out + x, DEN_MedianOfVectors(v, n));
    }
#endif
    temporalMedianRowScalar(stores, n, out, x, iCount);
}

// Pixels without motion (0 < D <= threshold) take the median.
void replaceRowScalar(uint16_t* img, const uint16_t* median, const uint16_t* mean, uint16_t th, int xBegin, int xEnd) {
    for (int x = xBegin; x < xEnd; ++x) {
        // D = 0 keeps the pixel as it is, and D above the threshold counts as motion.
        if (mean[x] > 0 && mean[x] <= th) img[x] = median[x];
    }
}

void replaceRowVector(uint16_t* img, const uint16_t* median, const uint16_t* mean, uint16_t th, int iCount) {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 vTh = cv::v_setall_u16(th);
    const cv::v_uint16x8 vZero = cv::v_setzero_u16();
    for (; x + 8 <= iCount; x += 8) {
        const cv::v_uint16x8 d = cv::v_load(mean + x);
        // A lane is all ones where 0 < D <= th, the same test as the scalar loop, so both paths
        // pick the same pixels.
        const cv::v_uint16x8 still = (d > vZero) & (d <= vTh);
        cv::v_store(img + x, cv::v_select(still, cv::v_load(median + x), cv::v_load(img + x)));
    }
#endif
    replaceRowScalar(img, median, mean, th, x, iCount);
}

// ---- spatial median -----------------------------------------------------------------

struct SpatialRow {
    // Points into the scratch copy, not the image, so pixels already written in this pass never
    // enter another pixel's window.
    const uint16_t* copy;  // working copy at the row's first region pixel
    // Window offsets relative to a copy pixel, built with the copy's stride.
    const int32_t* shift;
    int positions;
    uint16_t threshold;
    uint16_t* out;         // image row at the region's first pixel
};

void spatialRowScalar(const SpatialRow& r, int xBegin, int xEnd) {
    uint16_t v[IF_MAX_FILTER_WIN_POSITIONS];
    for (int x = xBegin; x < xEnd; ++x) {
        const uint16_t* p = r.copy + x;
        for (int j = 0; j < r.positions; ++j) v[j] = p[r.shift[j]];
        const uint16_t m = IP_BubbleSort_FindMin_Half(v, r.positions);
        // m and *p promote to int, so the difference cannot wrap; a threshold of 65535 therefore
        // accepts every median.
        if (std::abs(m - *p) <= r.threshold) r.out[x] = m;
    }
}

// The window of the spatial median holds at most 11 positions (4 x 4 elliptic).
constexpr int kMaxSpatialPositions = 11;

// Used only for windows of at most kMaxSpatialPositions entries, the size of v; the call site
// sends larger windows to the scalar routine.
void spatialRowVector(const SpatialRow& r, int iCount) {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 vTh = cv::v_setall_u16(r.threshold);
    cv::v_uint16x8 v[kMaxSpatialPositions];
    for (; x + 8 <= iCount; x += 8) {
        const uint16_t* p = r.copy + x;
        for (int j = 0; j < r.positions; ++j) v[j] = cv::v_load(p + r.shift[j]);
        const cv::v_uint16x8 c = cv::v_load(p);
        const cv::v_uint16x8 m = DEN_MedianOfVectors(v, r.positions);
        // The unsigned absolute difference gives the same test as the scalar std::abs, lane by
        // lane.
        cv::v_store(r.out + x, cv::v_select(cv::v_absdiff(m, c) <= vTh, m, c));
    }
#endif
    spatialRowScalar(r, x, iCount);
}

}  // namespace

void MF_InitGlbVars(MF_GLB_VARS& v) {
    // Resetting the whole struct zeroes bHasInitOnce and the ring counters, so each slot starts
    // its history on its next frame.
    v = MF_GLB_VARS{};
    for (int s = 0; s < DEN_SLOTS; ++s) {
        for (int l = 1; l <= DEN_LEVELS; ++l) {
            // Levels are 1-based here, and the tables are indexed with l - 1.
            const int k = DEN_TableRow(s, l);
            v.ucSetCacheImgFrms[k] = kFrames[l - 1];
            v.usMFThMotionMin[k] = kThreshold[s][l - 1];
        }
    }
}

bool MF_AllocateDynBuffers(MF_GLB_BUFFER& b, int iWidth, int iHeight) {
    const size_t n = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    try {
        // Holds one block of MF_MAX_CACHE_FRAMES images per slot whatever the level's ring length,
        // so a level change never needs a reallocation.
        b.pusCacheImage.assign(n * DEN_SLOTS * MF_MAX_CACHE_FRAMES, 0);
        b.pusMedianImage.assign(n, 0);
        b.pusDiffImgSub.assign(DEN_BorderedElements(iWidth, iHeight), 0);
        b.pusMeanDiff.assign(n, 0);
    } catch (const std::bad_alloc&) {
        // A failure after the first assign would leave pusCacheImage filled. Releasing everything
        // makes MF_HasDynBuffers report false instead of a half-built set.
        MF_ReleaseDynBuffers(b);
        return false;
    }
    b.iWidth = iWidth;
    b.iHeight = iHeight;
    b.uiDynBufferBytes = static_cast<uint32_t>(sizeof(uint16_t) * (b.pusCacheImage.size() + b.pusMedianImage.size() +
                                                                   b.pusDiffImgSub.size() + b.pusMeanDiff.size()));
    // Zeroed stores hold no frames: every history starts again.
    std::fill(std::begin(b.stGlbVars.bHasInitOnce), std::end(b.stGlbVars.bHasInitOnce), BBOOL{0});
    return true;
}

void MF_ReleaseDynBuffers(MF_GLB_BUFFER& b) {
    // Emptying pusCacheImage makes MF_HasDynBuffers false, so MF_ImageMedianFilter returns at once
    // until the buffers are allocated again.
    b.pusCacheImage = {};
    b.pusMedianImage = {};
    b.pusDiffImgSub = {};
    b.pusMeanDiff = {};
    b.iWidth = b.iHeight = 0;
    b.uiDynBufferBytes = 0;
    std::fill(std::begin(b.stGlbVars.bHasInitOnce), std::end(b.stGlbVars.bHasInitOnce), BBOOL{0});
}

void MF_ImageMedianFilter(MF_GLB_BUFFER& b, uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& r, int iSlot,
                          int iLevel, int iThreshold, const IP_LOOP_CFG& stLoop) {
    const int k = DEN_TableRow(iSlot, iLevel);
    // DEN_TableRow gives a negative row for a slot or level out of range, which covers those
    // checks.
    if (pusImage == nullptr || iWidth < 1 || iHeight < 1 || k < 0 || !MF_HasDynBuffers(b)) return;
    // The image may be smaller than the allocation but never larger, because all offsets below use
    // the current n.
    if (iWidth > b.iWidth || iHeight > b.iHeight) return;
    if (r.sXR - r.sXL < 2 || r.sYB - r.sYT < 2) return;
    MF_GLB_VARS& v = b.stGlbVars;
    // The clamp to 1 ... 10 keeps the modulo below away from zero and keeps the ring inside its
    // block.
    const int frames = std::clamp<int>(v.ucSetCacheImgFrms[k], 1, MF_MAX_CACHE_FRAMES);
    const size_t n = static_cast<size_t>(iWidth) * iHeight;
    uint16_t* slotStores = b.pusCacheImage.data() + n * MF_MAX_CACHE_FRAMES * static_cast<size_t>(iSlot);
    // Starting a history clears the slot's stores and records the ring length they are filled
    // with.
    if (v.bHasInitOnce[iSlot] != 1) {
        std::fill(slotStores, slotStores + n * MF_MAX_CACHE_FRAMES, uint16_t{0});
        v.ucCurrCacheFrmIndex[iSlot] = 0;
        v.iHasCachedFrms[iSlot] = 0;
        v.ucRingFrms[iSlot] = static_cast<uint8_t>(frames);
        v.bHasInitOnce[iSlot] = 1;
    }
    if (v.ucRingFrms[iSlot] != frames) {
        // A gray history survives a change of level. Only stores that hold frames may be
        // read: a longer ring continues after the filled stores, a shorter one keeps its
        // first stores (all filled once the old ring was) and wraps its index into them.
        const int filled = std::min<int>(v.iHasCachedFrms[iSlot], v.ucRingFrms[iSlot]);
        // The count runs up to 10 whatever the ring length, hence the min above. Example: a ring
        // of 7 with 4 filled and index 4, moved to 5, gives count 4 and index 4. With 6 filled and
        // index 6, it gives count 5 and index 1.
        v.iHasCachedFrms[iSlot] = std::min(filled, frames);
        v.ucCurrCacheFrmIndex[iSlot] =
            static_cast<uint8_t>(filled < frames ? filled : v.ucCurrCacheFrmIndex[iSlot] % frames);
        v.ucRingFrms[iSlot] = static_cast<uint8_t>(frames);
    }
    const int at = v.ucCurrCacheFrmIndex[iSlot];
    // The frame is stored before the median is taken, so the current frame is one of the median's
    // values.
    std::memcpy(slotStores + n * static_cast<size_t>(at), pusImage, n * sizeof(uint16_t));
    v.ucCurrCacheFrmIndex[iSlot] = static_cast<uint8_t>((at + 1) % frames);
    // Stores fill from 0 upward, so stores 0 ... stored - 1 always hold frames.
    if (v.iHasCachedFrms[iSlot] < MF_MAX_CACHE_FRAMES) ++v.iHasCachedFrms[iSlot];
    const int stored = std::min(v.iHasCachedFrms[iSlot], frames);
    // The history's first frame only starts it, and the image is left unchanged.
    if (stored <= 1) return;

    // The median over the region enlarged by 1 (inside the image), the current image
    // elsewhere, so the 3 x 3 motion measure at the region's edge sees real differences.
    uint16_t* median = b.pusMedianImage.data();
    // Outside the enlarged region the median equals the current value, so the difference there is
    // 0.
    std::memcpy(median, pusImage, n * sizeof(uint16_t));
    // Example: a region with x 10 ... 20 in a 32-wide image gives 9 ... 21, while a region
    // touching x = 0 stays at 0.
    const RECT16S m{static_cast<int16_t>(std::max(r.sXL - 1, 0)), static_cast<int16_t>(std::max(r.sYT - 1, 0)),
                    static_cast<int16_t>(std::min(r.sXR + 1, iWidth - 1)),
                    static_cast<int16_t>(std::min(r.sYB + 1, iHeight - 1))};
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = m.sYT; y <= m.sYB; ++y) {
        const size_t i = static_cast<size_t>(y) * iWidth + m.sXL;
        const uint16_t* stores[MF_MAX_CACHE_FRAMES];
        // Uses only the stores known to hold frames, each pointer set at this row's first
        // enlarged-region pixel.
        for (int s = 0; s < stored; ++s) stores[s] = slotStores + n * static_cast<size_t>(s) + i;
        if (stLoop.bVector) {
            temporalMedianRowVector(stores, stored, median + i, m.sXR - m.sXL + 1);
        } else {
            temporalMedianRowScalar(stores, stored, median + i, 0, m.sXR - m.sXL + 1);
        }
    }
    // The difference is taken over the whole image into the bordered buffer and averaged over the
    // region only, so pixels outside the region are never replaced.
    DEN_AbsDiffWithBorder(pusImage, median, iWidth, iHeight, b.pusDiffImgSub.data(), stLoop);
    DEN_Mean3x3OverRegion(b.pusDiffImgSub.data(), iWidth, iHeight, r, b.pusMeanDiff.data(), stLoop);
    // A negative threshold becomes 0, and then no pixel passes 0 < D <= 0.
    const uint16_t th = static_cast<uint16_t>(std::clamp(iThreshold, 0, 65535));
    const int rw = r.sXR - r.sXL + 1;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = r.sYT; y <= r.sYB; ++y) {
        const size_t i = static_cast<size_t>(y) * iWidth + r.sXL;
        if (stLoop.bVector) {
            replaceRowVector(pusImage + i, median + i, b.pusMeanDiff.data() + i, th, rw);
        } else {
            replaceRowScalar(pusImage + i, median + i, b.pusMeanDiff.data() + i, th, 0, rw);
        }
    }
}

// Example: level 1 with radius 1 gives 3, and level 3 with radius 1 gives 5, which is capped at 4.
int DEN_SpatialMedianSide(int iLevel, int iMedianFilterRadius) { return std::min(iLevel + 2 * iMedianFilterRadius, 4); }

void IF_ImageMedianFilter_SelectedNear(uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& rs, int iWinSide,
                                       int iThreshold, uint16_t* pusScratch, const IP_LOOP_CFG& stLoop) {
    if (pusImage == nullptr || pusScratch == nullptr || iWidth < 1 || iHeight < 1) return;
    if (iWinSide < 1 || iWinSide > 4) return;
    const int rw = rs.sXR - rs.sXL + 1;
    const int rh = rs.sYB - rs.sYT + 1;
    if (rw < iWinSide || rh < iWinSide) return;
    // Example: side 3 gives radius 1 and a copy stride of region width + 2, and side 4 gives
    // radius 2 and width + 4.
    const int radius = iWinSide / 2;
    const int stride = rw + 2 * radius;
    // The filter reads only this copy, so the result does not depend on the row order or on how
    // rows are split among threads.
    IP_CopyRegionWithBorder(pusImage, iWidth, iHeight, rs, radius, pusScratch);
    int32_t shift[IF_MAX_FILTER_WIN_POSITIONS];
    const int positions = IF_CalcCoorShiftInFilterWin_Ellipse(shift, iWinSide, iWinSide, stride);
    const uint16_t th = static_cast<uint16_t>(std::clamp(iThreshold, 0, 65535));
    const int threads = std::max(1, stLoop.iThreads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = rs.sYT; y <= rs.sYB; ++y) {
        // The copy pixel for image pixel (rs.sXL, y) lies radius rows and columns into the copy.
        const SpatialRow row{pusScratch + static_cast<size_t>(y - rs.sYT + radius) * stride + radius, shift, positions,
                             th, pusImage + static_cast<size_t>(y) * iWidth + rs.sXL};
        // Windows above 11 positions would overrun the vector routine's array, so they take the
        // scalar path.
        if (stLoop.bVector && positions <= kMaxSpatialPositions) {
            spatialRowVector(row, rw);
        } else {
            spatialRowScalar(row, 0, rw);
        }
    }
}

void IF_ImageMedianFilter_PP(uint16_t* pusImage, int iWidth, int iHeight, const RECT16S& rs, int iWinSide,
                             uint16_t* pusScratch, const IP_LOOP_CFG& stLoop) {
    // With 65535, the test |m - value| <= threshold holds for every 16-bit value.
    IF_ImageMedianFilter_SelectedNear(pusImage, iWidth, iHeight, rs, iWinSide, 65535, pusScratch, stLoop);
}

}  // namespace NAMESPACE_PP
