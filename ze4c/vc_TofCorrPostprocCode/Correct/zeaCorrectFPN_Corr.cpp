/*
 * Resamples the calibrated fixed pattern, either one value per column or one per pixel, through
 * the output-to-calibration map into a pattern image with one value per output pixel, and
 * subtracts that image from each gray frame. FPN_CorrectFixedPatternNoise is the per-call path: it
 * checks the input, runs the one-time initialisation, calls FPN_PreCalculate when no pattern
 * exists, the work status changed or the output size differs from the built pattern, then calls
 * FPN_Correct. State shared between calls lives in the FPN_GLB_VARS behind the buffer block.
 * FPN_Correct picks one of four templated sign variants and runs it over the rows in parallel,
 * with a vector body and a scalar tail.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// 640 x 480 = 307200 pixels, the upper bound on the output size accepted by the entry.
constexpr int kMaxPixels = CORR_MAX_WIDTH * CORR_MAX_HEIGHT;

// One gray value: c + g or c - g, then + E or - E, clipped to 0 ... 65535.
template <bool NegG, bool NegE>
inline uint16_t correctPixel(uint16_t g, int16_t e, int32_t c) {
    // Computed in int32 so negative results survive until the clamp, e.g. c = 2048, g = 3000, e =
    // 50 with both signs negative gives -1002, stored as 0.
    int32_t r = NegG ? c - g : c + g;
    r = NegE ? r - e : r + e;
    return static_cast<uint16_t>(std::clamp(r, 0, 65535));
}

template <bool NegG, bool NegE>
void correctRow(uint16_t* pusGray, const int16_t* psPattern, int iWidth, int32_t c, bool bVector) {
    int x = 0;
    if (bVector) {
        const cv::v_int32x4 vC = cv::v_setall_s32(c);
        // Eight pixels per pass, widened into two 4-lane int32 halves; for a width of 13 the
        // vector loop covers x = 0 ... 7 and the scalar loop at the end does 8 ... 12.
        for (; x + 8 <= iWidth; x += 8) {
            cv::v_uint32x4 g0, g1;
            cv::v_expand(cv::v_load(pusGray + x), g0, g1);
            cv::v_int32x4 e0, e1;
            cv::v_expand(cv::v_load(psPattern + x), e0, e1);
            // The reinterpret keeps the values, since a widened uint16 never exceeds 65535.
            cv::v_int32x4 r0 = NegG ? vC - cv::v_reinterpret_as_s32(g0) : vC + cv::v_reinterpret_as_s32(g0);
            cv::v_int32x4 r1 = NegG ? vC - cv::v_reinterpret_as_s32(g1) : vC + cv::v_reinterpret_as_s32(g1);
            r0 = NegE ? r0 - e0 : r0 + e0;
            r1 = NegE ? r1 - e1 : r1 + e1;
            cv::v_store(pusGray + x, cv::v_pack_u(r0, r1));  // saturates to 0 ... 65535
        }
    }
    for (; x < iWidth; ++x) pusGray[x] = correctPixel<NegG, NegE>(pusGray[x], psPattern[x], c);
}

template <bool NegG, bool NegE>
void correctImage(uint16_t* pusGray, const int16_t* psPattern, int iWidth, int iHeight, int32_t c,
                  const IP_LOOP_CFG& loop) {
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1)) schedule(static)
    for (int y = 0; y < iHeight; ++y) {
        const size_t row = static_cast<size_t>(y) * iWidth;
        correctRow<NegG, NegE>(pusGray + row, psPattern + row, iWidth, c, loop.bVector);
    }
}

}  // namespace

bool FPN_AllocateDynBuffers(FPN_GLB_BUFFERS& b, int iWidth, int iHeight) {
    try {
        // A negative size gives an empty buffer; 640 x 480 gives 614400 bytes.
        const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        b.psFPNErrImg.assign(uiPixels, 0);
        b.uiDynBufferBytes = static_cast<uint32_t>(uiPixels * sizeof(int16_t));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t FPN_PreCalculate(FPN_GLB_BUFFERS& b, int iWidth, int iHeight) {
    FPN_GLB_VARS& v = *b.pstGlbVars;
    // Cleared first so any early return leaves the pattern marked unbuilt and the next call tries
    // again.
    v.bHasFPNColsErrCreated = 0;
    const FPN_CALI_PARAS* cali = b.pstCaliParas.get();
    if (cali == nullptr || cali->pstCaliSensorStatus == nullptr) return FPN_FAIL_INVALID_CALIPARA_POINTER;
    if (b.psFPNErrImg.size() < static_cast<size_t>(iWidth) * iHeight) return FPN_FAIL_INVALID_COLS_ERR_POINTER;
    const int iCaliW = cali->pstCaliSensorStatus->usCaliWidth;
    const int iCaliH = cali->pstCaliSensorStatus->usCaliHeight;
    const bool bCols = cali->ucCaliFileType == FPN_CALI_ERR_TYPE_COLS;
    const bool bImage = cali->ucCaliFileType == FPN_CALI_ERR_TYPE_IMG;
    if (!bCols && !bImage) return FPN_FAIL_INVALID_CALI_FILETYPE;
    // A column record needs iCaliW values, an image record iCaliW x iCaliH.
    const size_t uiNeeded = bCols ? static_cast<size_t>(iCaliW) : static_cast<size_t>(iCaliW) * iCaliH;
    if (iCaliW < 1 || cali->psCaliFPNErr.size() < uiNeeded) return FPN_FAIL_INVALID_CALI_ERR;
    // A column record passes CORR_MAX_HEIGHT as height so every row map entry passes the bounds
    // check; its rows are never read (ty is 1).
    const COOR_MAP_OUT2CALI* map = CRR_CaliPixelMap(v.eCaliCorrPixelMode, v.pstCoorMap, iWidth, iHeight, iCaliW,
                                                    bCols ? CORR_MAX_HEIGHT : iCaliH);
    if (map == nullptr) return FPN_FAIL_INVALID_CORR_MAP_POINTER;

    const int16_t* src = cali->psCaliFPNErr.data();
    int16_t* E = b.psFPNErrImg.data();
    const int tx = map->iRoiXMapTimes;
    const int ty = bCols ? 1 : map->iRoiYMapTimes;
    // Binned outputs take the integer mean of the calibration pixels they combine.
    for (int y = 0; y < iHeight; ++y) {
        for (int x = 0; x < iWidth; ++x) {
            int32_t sum = 0;
            for (int s = 0; s < ty; ++s) {
                // A column record starts every output row at offset 0, so every row gets the same
                // column values.
                const size_t rowStart = bCols ? 0 : static_cast<size_t>(map->iRoiYMapLUT[y + s * map->iRoiYMapUnitLen]) * iCaliW;
                for (int t = 0; t < tx; ++t) sum += src[rowStart + map->iRoiXMapLUT[x + t * map->iRoiXMapUnitLen]];
            }
            // Integer division truncates toward zero: a 2 x 2 bin summing to 7 gives 1, to -7
            // gives -1.
            E[static_cast<size_t>(y) * iWidth + x] = static_cast<int16_t>(sum / (tx * ty));
        }
    }
    int64_t total = 0;
    for (int c = 0; c < iCaliW; ++c) total += src[c];
    // The integer mean of the first iCaliW values decides how FPN_Correct treats the pattern; a
    // mean below the threshold means deviations only.
    v.bFPNColsErrMeanNearZero = total / iCaliW < FPN_ZERO_LEVEL_MEAN_THRESHOLD ? 1 : 0;
    v.bHasFPNColsErrCreated = 1;
    v.usPatternWidth = static_cast<uint16_t>(iWidth);
    v.usPatternHeight = static_cast<uint16_t>(iHeight);
    ++v.uiTableBuildCnt;
    return FPN_SUCCESS;
}

void FPN_Correct(uint16_t* pusGray, const int16_t* psPattern, int iWidth, int iHeight, bool bPatternHoldsZero,
                 CORR_PIXEL_GRAYBG_MODE eMode, uint16_t usZero, const IP_LOOP_CFG& loop) {
    const bool bDown = eMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN;
    if (bPatternHoldsZero) {
        if (bDown) {
            correctImage<true, false>(pusGray, psPattern, iWidth, iHeight, 0, loop);  // E - g
        } else {
            correctImage<false, true>(pusGray, psPattern, iWidth, iHeight, 0, loop);  // g - E
        }
    } else if (bDown) {
        // E.g. z = 2048, g = 2000, E = 5 gives 43.
        correctImage<true, true>(pusGray, psPattern, iWidth, iHeight, usZero, loop);  // (z - g) - E
    } else {
        // With the 2048UP coding c = -z, e.g. z = 2048, g = 2100, E = 10 gives 42; the normal
        // coding uses c = 0, so g - E.
        const int32_t c = eMode == CORR_PIXEL_GRAYBG_MODE_2048UP ? -static_cast<int32_t>(usZero) : 0;
        correctImage<false, true>(pusGray, psPattern, iWidth, iHeight, c, loop);  // (g - z) - E
    }
}

uint32_t FPN_CorrectFixedPatternNoise(uint16_t* pusImage, const FPN_INPARAS* in, CORR_PIXEL_GRAYBG_MODE* peMode) {
    uint32_t uiFlag = 0;
    if (pusImage == nullptr) uiFlag |= FPN_FAIL_INVALID_INIMG;
    // Without in or peMode nothing else can be checked, so this returns at once; the other input
    // checks collect all their bits before returning.
    if (in == nullptr || peMode == nullptr) return uiFlag | FPN_FAIL_INVALID_INPARA;
    FPN_GLB_BUFFERS* b = in->pThisGlbBuffer;
    if (b == nullptr) uiFlag |= FPN_FAIL_INVALID_GLB_BUFFER;
    const int iPixels = in->usWidth * in->usHeight;
    if (iPixels < 1 || iPixels > kMaxPixels) uiFlag |= FPN_FAIL_INVALID_INSIZE;
    if (b != nullptr && !b->pstGlbVars) uiFlag |= FPN_FAIL_INVALID_GLB_VARS_POINTER;
    if (uiFlag != 0) return uiFlag;
    FPN_GLB_VARS& v = *b->pstGlbVars;
    // The mode is checked only once the record loaded; otherwise the load flags below report the
    // failure.
    if (v.stCaliLoad.bCaliParaLoadSucc == 1 &&
        (v.eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v.eCaliCorrPixelMode > CALI_FULL_OFF_ONLY)) {
        uiFlag |= FPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    }
    if (!b->pstCaliParas) uiFlag |= FPN_FAIL_INVALID_CALIPARA_POINTER;
    if (uiFlag != 0) return uiFlag;
    // A disabled module returns success with the image and the mode unchanged.
    if (v.bEnableCorrect != 1) return FPN_SUCCESS;

    // The first call clears the pattern and reports the load flags; later calls report them only
    // while the record has not loaded.
    if (v.bEnableInitOnce == 1) {
        v.bHasFPNColsErrCreated = 0;
        std::fill(b->psFPNErrImg.begin(), b->psFPNErrImg.end(), 0);
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
        v.bEnableInitOnce = 0;
    } else if (v.stCaliLoad.bCaliParaLoadSucc != 1) {
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
    }
    if (uiFlag != 0) return uiFlag;

    // A size change since the last build forces a rebuild even without a work-status change.
    const bool bStale = v.usPatternWidth != in->usWidth || v.usPatternHeight != in->usHeight;
    if (v.bHasFPNColsErrCreated != 1 || in->bThisWorkStatusChanged == 1 || bStale) {
        uiFlag = FPN_PreCalculate(*b, in->usWidth, in->usHeight);
        if (uiFlag != 0) return uiFlag;
    }
    // A mean not near zero means the pattern holds the zero level, so FPN_Correct gives
    // normal-coded values.
    FPN_Correct(pusImage, b->psFPNErrImg.data(), in->usWidth, in->usHeight, v.bFPNColsErrMeanNearZero != 1,
                in->ePixelGrayBgMode, in->usPixelGrayBgZeroValue, IP_LOOP_CFG{THR_GetThreadCount(), true});
    *peMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    return FPN_SUCCESS;
}

}  // namespace NAMESPACE_CORR
