#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstring>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

bool tooLarge(int iWidth, int iHeight) {
    return static_cast<int64_t>(iWidth) * iHeight > static_cast<int64_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT;
}

template <class T>
void flip(T* pImg, int iWidth, int iHeight, CORR_PIXEL_MIRROR_MODE eMode) {
    if (pImg == nullptr || iWidth <= 0 || iHeight <= 0 || tooLarge(iWidth, iHeight)) return;
    switch (eMode) {
        case CORR_PIXEL_MIRROR_UD:
            for (int y = 0; y < iHeight / 2; ++y) {
                std::swap_ranges(pImg + static_cast<size_t>(y) * iWidth, pImg + static_cast<size_t>(y + 1) * iWidth,
                                 pImg + static_cast<size_t>(iHeight - 1 - y) * iWidth);
            }
            break;
        case CORR_PIXEL_MIRROR_LR:
            for (int y = 0; y < iHeight; ++y) std::reverse(pImg + static_cast<size_t>(y) * iWidth, pImg + static_cast<size_t>(y + 1) * iWidth);
            break;
        case CORR_PIXEL_MIRROR_UDLR: std::reverse(pImg, pImg + static_cast<size_t>(iWidth) * iHeight); break;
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

void PRE_ProcessInToOut(const uint16_t* pusIn, int iInWidth, uint16_t* pusOut, int iWidth, int iHeight,
                        CORR_PIXEL_BINNING_MODE eBinning, CORR_PIXEL_MIRROR_MODE eMirror) {
    if (pusIn == nullptr || pusOut == nullptr || tooLarge(iInWidth, iHeight)) return;
    const bool bDigitalBinning =
        (eBinning == CORR_PIXEL_BINNING_1x2 || eBinning == CORR_PIXEL_BINNING_2x2) && iInWidth == 2 * iWidth;
    if (bDigitalBinning) {
        for (int y = 0; y < iHeight; ++y) {
            const uint16_t* pusRow = pusIn + static_cast<size_t>(y) * iInWidth;
            uint16_t* pusOutRow = pusOut + static_cast<size_t>(y) * iWidth;
            for (int x = 0; x < iWidth; ++x) pusOutRow[x] = pusRow[2 * x];
        }
    } else {
        std::memcpy(pusOut, pusIn, static_cast<size_t>(iWidth) * iHeight * sizeof(uint16_t));
    }
    flip(pusOut, iWidth, iHeight, eMirror);
}

void PRE_InvertAboutZero(uint16_t* pusImg, int iPixels, uint16_t usZero) {
    for (int i = 0; i < iPixels; ++i) pusImg[i] = static_cast<uint16_t>(std::max(usZero - pusImg[i], 0));
}

void PRE_SubtractZero(uint16_t* pusImg, int iPixels, uint16_t usZero) {
    for (int i = 0; i < iPixels; ++i) pusImg[i] = static_cast<uint16_t>(std::max(pusImg[i] - usZero, 0));
}

void PRE_SwapBytesShift(uint16_t* pusImg, int iPixels, uint8_t ucShift) {
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int i = 0; i < iPixels; ++i) pusImg[i] = static_cast<uint16_t>(__builtin_bswap16(pusImg[i]) >> ucShift);
}

void PRE_SubtractBgPhase(uint16_t* pusPhase, const uint16_t* pusBgPhase, int iPixels) {
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int i = 0; i < iPixels; ++i) {
        pusPhase[i] = static_cast<uint16_t>(std::clamp(2055 + pusPhase[i] - pusBgPhase[i], 0, 65535));
    }
}

void PRE_SaturateToU16(const int32_t* piIn, uint16_t* pusOut, int iPixels) {
    int i = 0;
#if CV_SIMD128
    for (; i + 8 <= iPixels; i += 8) cv::v_store(pusOut + i, cv::v_pack_u(cv::v_load(piIn + i), cv::v_load(piIn + i + 4)));
#endif
    for (; i < iPixels; ++i) pusOut[i] = static_cast<uint16_t>(std::clamp(piIn[i], 0, 65535));
}

bool PRE_IsImageAllZero(const uint16_t* pusImg, int iPixels) {
    for (int i = 0; i < iPixels; ++i) {
        if (pusImg[i] != 0) return false;
    }
    return true;
}

}  // namespace NAMESPACE_CORR
