/*
 * Pixel operations on 16-bit sensor images before correction. They copy an input frame into the
 * output layout with digital binning and mirroring, flip images in place, invert about or subtract
 * a zero level, swap bytes, subtract a background phase, and saturate 32-bit values to 16 bits.
 * Each per-sample operation has a scalar routine and a 128-bit vector routine that give the same
 * results. vectorThenScalar splits the pixels into blocks through IP_ForEachBlock, runs the vector
 * routine over whole groups of eight, and passes the rest to the scalar routine. Without
 * CV_SIMD128, or with stLoop.bVector off, only the scalar routines run.
 */
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstring>


namespace NAMESPACE_CORR {
namespace {

bool tooLarge(int iWidth, int iHeight) {
    // The product is taken in 64 bits so large dimensions cannot overflow int before the
    // comparison.
    return static_cast<int64_t>(iWidth) * iHeight > static_cast<int64_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT;
}

template <class T>
void flip(T* pImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode) {
    // Null, empty or oversized images are left as they are.
    if (pImg == nullptr || iWidth <= 0 || iHeight <= 0 || tooLarge(iWidth, iHeight)) return;
    switch (eMode) {
        case CORR_PIXEL_MIRROR_UD:
            // Over the top half, row y swaps with row H - 1 - y; the middle row of an odd height
            // stays put.
            for (int y = 0; y < iHeight / 2; ++y) {
                std::swap_ranges(pImg + static_cast<size_t>(y) * iWidth, pImg + static_cast<size_t>(y + 1) * iWidth,
                                 pImg + static_cast<size_t>(iHeight - 1 - y) * iWidth);
            }
            break;
        case CORR_PIXEL_MIRROR_LR:
            for (int y = 0; y < iHeight; ++y) std::reverse(pImg + static_cast<size_t>(y) * iWidth, pImg + static_cast<size_t>(y + 1) * iWidth);
            break;
        // Reversing the whole buffer reverses both the row order and each row, which gives both
        // mirrors at once.
        case CORR_PIXEL_MIRROR_UDLR: std::reverse(pImg, pImg + static_cast<size_t>(iWidth) * iHeight); break;
        // Any other mode, no mirroring included, leaves the image unchanged.
        default: break;
    }
}

}  // namespace

void PRE_FlipImage(uint16_t* pusImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode) {
    flip(pusImg, iWidth, iHeight, eMode);
}
void PRE_FlipImage(uint8_t* pucImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode) {
    flip(pucImg, iWidth, iHeight, eMode);
}
void PRE_FlipImage(int32_t* piImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode) {
    flip(piImg, iWidth, iHeight, eMode);
}

namespace {

// Background phases are subtracted around this level.
constexpr int32_t kBgPhaseLevel = 2055;

// Output column x of a binned row is input column 2x.
void evenColumnsScalar(const uint16_t* pusRow, uint16_t* pusOut, int iBegin, int iEnd) {
    for (int x = iBegin; x < iEnd; ++x) pusOut[x] = pusRow[2 * x];
}

void evenColumns(const uint16_t* pusRow, uint16_t* pusOut, int iWidth, bool bVector) {
    int x = 0;
#if CV_SIMD128
    if (bVector) {
        for (; x + 8 <= iWidth; x += 8) {
            cv::v_uint16x8 even, odd;
            // Deinterleaving 16 input samples yields the 8 even and the 8 odd ones. E.g. x = 0
            // reads inputs 0 .. 15 and writes outputs 0 .. 7 from inputs 0, 2, ..., 14.
            cv::v_load_deinterleave(pusRow + 2 * x, even, odd);
            cv::v_store(pusOut + x, even);
        }
    }
#endif
    // The scalar loop finishes the columns after the last full group of eight, or all of them when
    // vectors are off.
    evenColumnsScalar(pusRow, pusOut, x, iWidth);
}

// The per-sample routines: the scalar one over [iBegin, iEnd) is the reference and the
// tail of the vector one, which returns where it stopped.
void invertScalar(uint16_t* pusImg, int iBegin, int iEnd, uint16_t usZero) {
    // The difference is taken in int, so samples above usZero clamp to 0 instead of wrapping.
    for (int i = iBegin; i < iEnd; ++i) pusImg[i] = static_cast<uint16_t>(std::max(usZero - pusImg[i], 0));
}
void subtractZeroScalar(uint16_t* pusImg, int iBegin, int iEnd, uint16_t usZero) {
    for (int i = iBegin; i < iEnd; ++i) pusImg[i] = static_cast<uint16_t>(std::max(pusImg[i] - usZero, 0));
}
void swapShiftScalar(uint16_t* pusImg, int iBegin, int iEnd, uint8_t ucShift) {
    for (int i = iBegin; i < iEnd; ++i) pusImg[i] = static_cast<uint16_t>(__builtin_bswap16(pusImg[i]) >> ucShift);
}
void subtractBgPhaseScalar(uint16_t* pusPhase, const uint16_t* pusBgPhase, int iBegin, int iEnd) {
    for (int i = iBegin; i < iEnd; ++i) {
        // Example: phase 100 against background 3000 gives 2055 + 100 - 3000 = -845, which clamps
        // to 0.
        pusPhase[i] = static_cast<uint16_t>(std::clamp(kBgPhaseLevel + pusPhase[i] - pusBgPhase[i], 0, 65535));
    }
}
void saturateScalar(const int32_t* piIn, uint16_t* pusOut, int iBegin, int iEnd) {
    for (int i = iBegin; i < iEnd; ++i) pusOut[i] = static_cast<uint16_t>(std::clamp(piIn[i], 0, 65535));
}

// Unsigned 16-bit subtraction saturates at 0: max(a - b, 0) in one step.
int invertVector(uint16_t* pusImg, int iBegin, int iEnd, uint16_t usZero) {
    int i = iBegin;
#if CV_SIMD128
    const cv::v_uint16x8 z = cv::v_setall_u16(usZero);
    for (; i + 8 <= iEnd; i += 8) cv::v_store(pusImg + i, z - cv::v_load(pusImg + i));
#endif
    return i;
}
int subtractZeroVector(uint16_t* pusImg, int iBegin, int iEnd, uint16_t usZero) {
    int i = iBegin;
#if CV_SIMD128
    const cv::v_uint16x8 z = cv::v_setall_u16(usZero);
    for (; i + 8 <= iEnd; i += 8) cv::v_store(pusImg + i, cv::v_load(pusImg + i) - z);
#endif
    return i;
}
int swapShiftVector(uint16_t* pusImg, int iBegin, int iEnd, uint8_t ucShift) {
    int i = iBegin;
#if CV_SIMD128
    for (; i + 8 <= iEnd; i += 8) {
        const cv::v_uint16x8 v = cv::v_load(pusImg + i);
        // Combining the lane shifted left by 8 with the lane shifted right by 8 swaps its two
        // bytes, matching __builtin_bswap16 in the scalar routine.
        cv::v_store(pusImg + i, ((v << 8) | (v >> 8)) >> ucShift);
    }
#endif
    return i;
}
int subtractBgPhaseVector(uint16_t* pusPhase, const uint16_t* pusBgPhase, int iBegin, int iEnd) {
    int i = iBegin;
#if CV_SIMD128
    const cv::v_int32x4 level = cv::v_setall_s32(kBgPhaseLevel);
    for (; i + 8 <= iEnd; i += 8) {
        cv::v_uint32x4 p0, p1, b0, b1;
        // Widening to 32 bits keeps the signed difference from wrapping, and v_pack_u then
        // saturates to 0 .. 65535 as the scalar clamp does.
        cv::v_expand(cv::v_load(pusPhase + i), p0, p1);
        cv::v_expand(cv::v_load(pusBgPhase + i), b0, b1);
        const cv::v_int32x4 d0 = level + cv::v_reinterpret_as_s32(p0) - cv::v_reinterpret_as_s32(b0);
        const cv::v_int32x4 d1 = level + cv::v_reinterpret_as_s32(p1) - cv::v_reinterpret_as_s32(b1);
        cv::v_store(pusPhase + i, cv::v_pack_u(d0, d1));
    }
#endif
    return i;
}
int saturateVector(const int32_t* piIn, uint16_t* pusOut, int iBegin, int iEnd) {
    int i = iBegin;
#if CV_SIMD128
    // Each step handles eight 32-bit values in two loads of four, packed with unsigned saturation.
    for (; i + 8 <= iEnd; i += 8) cv::v_store(pusOut + i, cv::v_pack_u(cv::v_load(piIn + i), cv::v_load(piIn + i + 4)));
#endif
    return i;
}

// One pass: blocks over the threads, in each the vector routine (when asked) over the bulk
// and the scalar routine over the rest.
template <class Vector, class Scalar>
void vectorThenScalar(int iPixels, const IP_LOOP_CFG& stLoop, Vector&& vectorRoutine, Scalar&& scalarRoutine) {
    IP_ForEachBlock(iPixels, stLoop, [&](int iBegin, int iEnd) {
        // The vector routine returns where it stopped in the block, so the scalar routine covers
        // only the remainder.
        if (stLoop.bVector) iBegin = vectorRoutine(iBegin, iEnd);
        scalarRoutine(iBegin, iEnd);
    });
}

}  // namespace

void PRE_ProcessInToOut(const uint16_t* pusIn, int iInWidth, uint16_t* pusOut, int iWidth, int iHeight,
                        CORR_PIXEL_BINNING_MODE eBinning, CORR_PIXEL_MIRROR_MODE eMirror, const IP_LOOP_CFG& stLoop) {
    // Nothing is done on a null buffer or an oversized input.
    if (pusIn == nullptr || pusOut == nullptr || tooLarge(iInWidth, iHeight)) return;
    // Digital binning needs binning in x and an input exactly twice the output width; otherwise
    // width times height samples are copied as they are.
    const bool bDigitalBinning =
        (eBinning == CORR_PIXEL_BINNING_1x2 || eBinning == CORR_PIXEL_BINNING_2x2) && iInWidth == 2 * iWidth;
    if (bDigitalBinning) {
#pragma omp parallel for num_threads(std::max(1, stLoop.iThreads)) schedule(static)
        for (int y = 0; y < iHeight; ++y) {
            evenColumns(pusIn + static_cast<size_t>(y) * iInWidth, pusOut + static_cast<size_t>(y) * iWidth, iWidth,
                        stLoop.bVector);
        }
    } else {
        std::memcpy(pusOut, pusIn, static_cast<size_t>(iWidth) * iHeight * sizeof(uint16_t));
    }
    // Mirroring comes after the copy, so binning takes the even columns of the unmirrored input.
    flip(pusOut, iWidth, iHeight, eMirror);
}

void PRE_InvertAboutZero(uint16_t* pusImg, int iPixels, uint16_t usZero, const IP_LOOP_CFG& stLoop) {
    vectorThenScalar(
        iPixels, stLoop, [&](int b, int e) { return invertVector(pusImg, b, e, usZero); },
        [&](int b, int e) { invertScalar(pusImg, b, e, usZero); });
}

void PRE_SubtractZero(uint16_t* pusImg, int iPixels, uint16_t usZero, const IP_LOOP_CFG& stLoop) {
    vectorThenScalar(
        iPixels, stLoop, [&](int b, int e) { return subtractZeroVector(pusImg, b, e, usZero); },
        [&](int b, int e) { subtractZeroScalar(pusImg, b, e, usZero); });
}

void PRE_SwapBytesShift(uint16_t* pusImg, int iPixels, uint8_t ucShift, const IP_LOOP_CFG& stLoop) {
    vectorThenScalar(
        iPixels, stLoop, [&](int b, int e) { return swapShiftVector(pusImg, b, e, ucShift); },
        [&](int b, int e) { swapShiftScalar(pusImg, b, e, ucShift); });
}

void PRE_SubtractBgPhase(uint16_t* pusPhase, const uint16_t* pusBgPhase, int iPixels, const IP_LOOP_CFG& stLoop) {
    vectorThenScalar(
        iPixels, stLoop, [&](int b, int e) { return subtractBgPhaseVector(pusPhase, pusBgPhase, b, e); },
        [&](int b, int e) { subtractBgPhaseScalar(pusPhase, pusBgPhase, b, e); });
}

void PRE_SaturateToU16(const int32_t* piIn, uint16_t* pusOut, int iPixels, const IP_LOOP_CFG& stLoop) {
    vectorThenScalar(
        iPixels, stLoop, [&](int b, int e) { return saturateVector(piIn, pusOut, b, e); },
        [&](int b, int e) { saturateScalar(piIn, pusOut, b, e); });
}

bool PRE_IsImageAllZero(const uint16_t* pusImg, int iPixels) {
    for (int i = 0; i < iPixels; ++i) {
        // Stops at the first nonzero sample; zero or negative iPixels returns true.
        if (pusImg[i] != 0) return false;
    }
    return true;
}

}  // namespace NAMESPACE_CORR
