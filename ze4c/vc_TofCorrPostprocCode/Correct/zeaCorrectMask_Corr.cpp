/*
 * Builds a mask byte for each output pixel from the calibration and copies it into the ucIsMask
 * bit of the flag image. MASK_AllocateDynBuffers sizes pucMaskImg. MASK_CorrectMaskInvalidPixels
 * calls MASK_CreateMaskImg when there is no mask, the work status changed or the output size
 * differs from usMaskWidth and usMaskHeight, then writes the flags. The calibration position
 * behind each output pixel comes from the row and column lookup tables returned by
 * CRR_CaliPixelMap.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Corr.h"

#include <algorithm>
#include <new>

namespace NAMESPACE_CORR {

bool MASK_AllocateDynBuffers(MASK_GLB_BUFFERS& b, int iWidth, int iHeight) {
    try {
        const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        // Every pixel starts valid until a mask is built.
        b.pucMaskImg.assign(uiPixels, MASK_VALUE_VALID);
        b.uiDynBufferBytes = static_cast<uint32_t>(uiPixels);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool MASK_CreateMaskImg(MASK_GLB_BUFFERS& b, int iWidth, int iHeight) {
    MASK_GLB_VARS& v = *b.pstGlbVars;
    // Cleared first, so every false return leaves no mask marked, and the caller then leaves the
    // flags alone.
    v.bHasMaskCreated = 0;
    const MASK_CALI_PARAS* cali = b.pstCaliParas.get();
    const int iPixels = iWidth * iHeight;
    if (v.stCaliLoad.bCaliParaLoadSucc != 1 || cali == nullptr || cali->pstCaliSensorStatus == nullptr) return false;
    if (iPixels < 1 || iPixels > CORR_MAX_WIDTH * CORR_MAX_HEIGHT || b.pucMaskImg.size() < static_cast<size_t>(iPixels)) {
        return false;
    }
    const int iCaliW = cali->pstCaliSensorStatus->usCaliWidth;
    const int iCaliH = cali->pstCaliSensorStatus->usCaliHeight;
    const COOR_MAP_OUT2CALI* map = CRR_CaliPixelMap(v.eCaliCorrPixelMode, v.pstCoorMap, iWidth, iHeight, iCaliW, iCaliH);
    if (map == nullptr) return false;
    uint8_t* mask = b.pucMaskImg.data();
    // Each calibration row keeps an inclusive valid column range. With min 10 and max 630, column
    // 9 is masked while columns 10 and 630 are valid.
    if (cali->eMaskCaliFileType == MASK_CALI_FILE_TYPE_ROWS) {
        // The lists are indexed by the mapped calibration row, so they must cover every
        // calibration row.
        if (cali->pusMaskValidCoorXMinList.size() < static_cast<size_t>(iCaliH) ||
            cali->pusMaskValidCoorXMaxList.size() < static_cast<size_t>(iCaliH)) {
            return false;
        }
        for (int y = 0; y < iHeight; ++y) {
            const int r = map->iRoiYMapLUT[y];
            const int iMin = cali->pusMaskValidCoorXMinList[r];
            const int iMax = cali->pusMaskValidCoorXMaxList[r];
            for (int x = 0; x < iWidth; ++x) {
                const int c = map->iRoiXMapLUT[x];
                mask[y * iWidth + x] = c < iMin || c > iMax ? MASK_VALUE_MASKED : MASK_VALUE_VALID;
            }
        }
    } else if (cali->eMaskCaliFileType == MASK_CALI_FILE_TYPE_IMG) {
        // The whole calibration image must be present; each mask byte is copied as stored.
        if (cali->pucCaliMaskImg.size() < static_cast<size_t>(iCaliW) * iCaliH) return false;
        for (int y = 0; y < iHeight; ++y) {
            const uint8_t* src = cali->pucCaliMaskImg.data() + static_cast<size_t>(map->iRoiYMapLUT[y]) * iCaliW;
            for (int x = 0; x < iWidth; ++x) mask[y * iWidth + x] = src[map->iRoiXMapLUT[x]];
        }
    } else {
        return false;
    }
    // The size is recorded only for a mask that was built, so a failed build is retried on the
    // next call.
    v.bHasMaskCreated = 1;
    v.usMaskWidth = static_cast<uint16_t>(iWidth);
    v.usMaskHeight = static_cast<uint16_t>(iHeight);
    return true;
}

void MASK_CorrectMaskInvalidPixels(FLAG_PIXEL* pstFlag, const MASK_INPARAS* in) {
    if (pstFlag == nullptr || in == nullptr || in->pThisGlbBuffer == nullptr || !in->pThisGlbBuffer->pstGlbVars) return;
    MASK_GLB_BUFFERS& b = *in->pThisGlbBuffer;
    MASK_GLB_VARS& v = *b.pstGlbVars;
    if (v.bEnableCorrect != 1) return;
    v.bEnableInitOnce = 0;
    const bool bStale = v.usMaskWidth != in->iWidth || v.usMaskHeight != in->iHeight;
    if (v.bHasMaskCreated != 1 || in->bThisWorkStatusChanged == 1 || bStale) {
        // The result is read from bHasMaskCreated rather than from the return value.
        MASK_CreateMaskImg(b, in->iWidth, in->iHeight);
    }
    if (v.bHasMaskCreated != 1) return;
    const int iPixels = in->iWidth * in->iHeight;
    const uint8_t* mask = b.pucMaskImg.data();
    // Every pixel's bit is overwritten, set or cleared, from the mask.
    for (int i = 0; i < iPixels; ++i) pstFlag[i].stBits.ucIsMask = mask[i] == MASK_VALUE_MASKED ? 1 : 0;
}

}  // namespace NAMESPACE_CORR
