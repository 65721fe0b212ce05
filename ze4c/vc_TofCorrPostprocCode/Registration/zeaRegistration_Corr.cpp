#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {
namespace {

// ---------------------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------------------

// The products of the first colour matrix with every byte value: kYuv.t[c][k][b] is element
// k of row c times (b for Y, b - 128 for Cb and Cr). A channel is ((Y term + U term) + V
// term), the sum the matrix product gives, so the tables change no bit of it.
struct Yuv2RgbTables {
    float t[3][3][256];
};

const Yuv2RgbTables& yuvTables() {
    static const Yuv2RgbTables kTables = [] {
        const REG_GLB_VARS defaults;
        Yuv2RgbTables tables{};
        for (int c = 0; c < 3; ++c) {
            for (int b = 0; b < 256; ++b) {
                tables.t[c][0][b] = defaults.fYuv2rgbTransMatrix[3 * c] * static_cast<float>(b);
                tables.t[c][1][b] = defaults.fYuv2rgbTransMatrix[3 * c + 1] * static_cast<float>(b - 128);
                tables.t[c][2][b] = defaults.fYuv2rgbTransMatrix[3 * c + 2] * static_cast<float>(b - 128);
            }
        }
        return tables;
    }();
    return kTables;
}

// Truncated toward zero, clamped to a byte. The channel sums lie within -300 ... 500.
inline uint8_t channelByte(float f) { return static_cast<uint8_t>(std::clamp(static_cast<int>(f), 0, 255)); }

inline void yuvToRgb(const Yuv2RgbTables& tab, uint8_t y, uint8_t cb, uint8_t cr, uint8_t* pucRgb) {
    for (int c = 0; c < 3; ++c) pucRgb[c] = channelByte(tab.t[c][0][y] + tab.t[c][1][cb] + tab.t[c][2][cr]);
}

// RGB of colour pixel (u, v) of a iWidth x iHeight NV12 image.
inline void nv12PixelToRgb(const Yuv2RgbTables& tab, const uint8_t* pucYuv, int iWidth, int iHeight, int u, int v,
                           uint8_t* pucRgb) {
    const uint8_t* pucPair =
        pucYuv + static_cast<size_t>(iWidth) * iHeight + static_cast<size_t>(v / 2) * iWidth + (u & ~1);
    yuvToRgb(tab, pucYuv[static_cast<size_t>(v) * iWidth + u], pucPair[0], pucPair[1], pucRgb);
}

// RGB of colour pixel k = v * 640 + u of the module's 640 x 480 NV12 image (constant sizes:
// no division per pixel).
inline void nv12IndexToRgb(const Yuv2RgbTables& tab, const uint8_t* pucYuv, int32_t k, uint8_t* pucRgb) {
    const int32_t v = k / REG_RGB_WIDTH;
    const int32_t u = k - v * REG_RGB_WIDTH;
    const uint8_t* pucPair = pucYuv + REG_RGB_PIXELS + (v / 2) * REG_RGB_WIDTH + (u & ~1);
    yuvToRgb(tab, pucYuv[k], pucPair[0], pucPair[1], pucRgb);
}

// ---------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------

// Mirrored read-out of both cameras is the reflection x -> -x (y -> -y) of both camera
// frames: the centre moves to the mirrored pixel, skews and the rotation elements that
// mix the reflected axis with another change sign, and so does the translation along it.
// Principal points are 0-based (pixel j's centre at j), so a w-pixel-wide image mirrors
// the centre cx to (w - 1) - cx.
void mirrorMatrices(REG_GLB_VARS& v, int32_t eMirror, int iTofW, int iTofH, int iRgbW, int iRgbH) {
    // Reflection of one axis: centre element iCentre of both intrinsics, the rotation
    // elements pairing that axis with another, translation element iAxis.
    const auto reflect = [&v](int iCentre, int iTofLast, int iRgbLast, std::array<int, 4> rotation, int iAxis) {
        float* pK[2] = {v.fTofIntrinsicMatrix, v.fRgbIntrinsicMatrix};
        const int iLast[2] = {iTofLast, iRgbLast};
        for (int k = 0; k < 2; ++k) {
            pK[k][iCentre] = static_cast<float>(iLast[k]) - pK[k][iCentre];
            pK[k][1] = -pK[k][1];
        }
        for (int e : rotation) v.fRotationMatrix[e] = -v.fRotationMatrix[e];
        v.fTranslationMatrix[iAxis] = -v.fTranslationMatrix[iAxis];
    };
    if (eMirror == CORR_PIXEL_MIRROR_LR || eMirror == CORR_PIXEL_MIRROR_UDLR) reflect(2, iTofW - 1, iRgbW - 1, {1, 2, 3, 6}, 0);
    if (eMirror == CORR_PIXEL_MIRROR_UD || eMirror == CORR_PIXEL_MIRROR_UDLR) reflect(5, iTofH - 1, iRgbH - 1, {1, 3, 5, 7}, 1);
}

using Mat3 = std::array<double, 9>;

Mat3 toDouble(const float* pf) {
    Mat3 m{};
    for (int i = 0; i < 9; ++i) m[i] = pf[i];
    return m;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    }
    return m;
}

// Inverse by cofactors; false when the determinant's magnitude is below 1e-6 or not finite.
bool invert(const Mat3& m, Mat3* pInv) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!(std::fabs(det) >= 1e-6) || !std::isfinite(det)) return false;
    const Mat3 adj = {c00,
                      m[2] * m[7] - m[1] * m[8],
                      m[1] * m[5] - m[2] * m[4],
                      c01,
                      m[0] * m[8] - m[2] * m[6],
                      m[2] * m[3] - m[0] * m[5],
                      c02,
                      m[1] * m[6] - m[0] * m[7],
                      m[0] * m[4] - m[1] * m[3]};
    for (int i = 0; i < 9; ++i) (*pInv)[i] = adj[i] / det;
    return true;
}

// The matrices of the record (or the placeholders), mirrored for the working read-out,
// the ToF inverse, the rotation's transpose and the combined projection.
uint32_t prepareMatrices(const REG_INPARAS& in) {
    REG_GLB_BUFFERS& block = *in.pThisGlbBuffer;
    REG_GLB_VARS& v = *block.pstGlbVars;
    const REG_GLB_VARS placeholders;
    const bool bLoaded = v.stCaliLoad.bCaliParaLoadSucc == 1 && block.pstCaliParas;
    const REG_CALI_PARAS* pRec = bLoaded ? block.pstCaliParas.get() : nullptr;
    std::memcpy(v.fTofIntrinsicMatrix, pRec ? pRec->fTofIntrinsicMatrix : placeholders.fTofIntrinsicMatrix,
                sizeof v.fTofIntrinsicMatrix);
    std::memcpy(v.fRgbIntrinsicMatrix, pRec ? pRec->fRgbIntrinsicMatrix : placeholders.fRgbIntrinsicMatrix,
                sizeof v.fRgbIntrinsicMatrix);
    std::memcpy(v.fRotationMatrix, pRec ? pRec->fRotationMatrix : placeholders.fRotationMatrix,
                sizeof v.fRotationMatrix);
    std::memcpy(v.fTranslationMatrix, pRec ? pRec->fTranslationMatrix : placeholders.fTranslationMatrix,
                sizeof v.fTranslationMatrix);
    v.bIsRgbCameraLeft = pRec ? (pRec->bIsRgbCameraLeft != 0 ? 1 : 0) : placeholders.bIsRgbCameraLeft;

    const int32_t eMirror = in.stSensorStatus.ePixelMirrorMode;
    mirrorMatrices(v, eMirror, in.usTofCaliWidth, in.usTofCaliHeight, in.usRgbWidth, in.usRgbHeight);

    Mat3 kInv{};
    if (!invert(toDouble(v.fTofIntrinsicMatrix), &kInv)) return REG_FAIL_INVALID_TOF_INTRINSIC_PARAS;
    const Mat3 r = toDouble(v.fRotationMatrix);
    Mat3 rT{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rT[3 * i + j] = r[3 * j + i];
    }
    for (int i = 0; i < 9; ++i) {
        v.fTofIntrinsicMatrixInv[i] = static_cast<float>(kInv[i]);
        v.fRotationMatrixTranspose[i] = static_cast<float>(rT[i]);
    }
    const Mat3 kRgbM = multiply(toDouble(v.fRgbIntrinsicMatrix), v.bIsRgbCameraLeft == 1 ? r : rT);
    const Mat3 proj = multiply(kRgbM, kInv);
    for (int i = 0; i < 9; ++i) v.fProjectionMatrix[i] = static_cast<float>(proj[i]);
    for (int c = 0; c < 3; ++c) {
        v.fProjectionOffset[c] = static_cast<float>(kRgbM[3 * c] * v.fTranslationMatrix[0] +
                                                    kRgbM[3 * c + 1] * v.fTranslationMatrix[1] +
                                                    kRgbM[3 * c + 2] * v.fTranslationMatrix[2]);
    }
    v.ePixelMirrorMode_PreFrm = eMirror;
    return REG_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Per-frame steps
// ---------------------------------------------------------------------------------------

size_t outPixels(const REG_INPARAS& in) { return static_cast<size_t>(in.usWidth) * in.usHeight; }

bool calibrationLoaded(const REG_GLB_BUFFERS& block) {
    return block.pstGlbVars->stCaliLoad.bCaliParaLoadSucc == 1 && block.pstCaliParas != nullptr;
}

// Checks the frame's inputs and clears the map entries the previous frame filled.
uint32_t initEachFrame(const REG_INPARAS& in, const REG_OUTPARAS* pstOut) {
    REG_GLB_BUFFERS* pBlock = in.pThisGlbBuffer;
    if (pBlock == nullptr) return REG_FAIL_INVALID_GLB_BUFFER;
    if (in.pucYuvImg == nullptr) return REG_FAIL_INVALID_IN_YUV_IMG;
    const size_t uiPixels = outPixels(in);
    // The module's buffers are sized for the colour camera's 640 x 480 image.
    if (uiPixels < 1 || uiPixels > static_cast<size_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT ||
        in.usRgbWidth != REG_RGB_WIDTH || in.usRgbHeight != REG_RGB_HEIGHT) {
        return REG_FAIL_INVALID_INSIZE;
    }
    if (pstOut == nullptr) return REG_FAIL_INVALID_OUTPARA;
    if (pstOut->pucRgbImg == nullptr) return REG_FAIL_INVALID_OUT_RGB_IMG;
    if (!pBlock->pstGlbVars) return REG_FAIL_INVALID_GLB_VARS_POINTER;
    const REG_GLB_VARS& v = *pBlock->pstGlbVars;
    if (calibrationLoaded(*pBlock) &&
        (v.eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v.eCaliCorrPixelMode > CALI_FULL_OFF_ONLY)) {
        return REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    }
    // The map exists only while the module is switched on; switched off, the frame gets
    // the resampled copy, which needs none.
    if (v.bEnableRegistration == 1) {
        if (pBlock->pstDepthToRgbMap.size() != static_cast<size_t>(REG_RGB_PIXELS) ||
            pBlock->piFilledRgbIndex.size() < uiPixels || pBlock->piProjectedRgbIndex.size() < uiPixels) {
            return REG_FAIL_INVALID_DEPTH_TO_RGB_MAP;
        }
        for (uint32_t i = 0; i < pBlock->uiFilledRgbCnt; ++i) {
            pBlock->pstDepthToRgbMap[pBlock->piFilledRgbIndex[i]].ucMapCnt = 0;
        }
        pBlock->uiFilledRgbCnt = 0;
    }
    return REG_SUCCESS;
}

// Prepares the matrices once after switching on, and again when the mirror mode changed
// (the mirrored matrices belong to one read-out). A failure is retried next frame.
uint32_t initOnce(const REG_INPARAS& in) {
    REG_GLB_VARS& v = *in.pThisGlbBuffer->pstGlbVars;
    if (v.bEnableInitOnce != 1 && v.ePixelMirrorMode_PreFrm == in.stSensorStatus.ePixelMirrorMode) {
        return REG_SUCCESS;
    }
    const uint32_t uiResult = prepareMatrices(in);
    if (uiResult == REG_SUCCESS) v.bEnableInitOnce = 0;
    return uiResult;
}

// Per-column and per-row halves of the projection of calibration coordinates (cx, cy):
// A (cx, cy, 1) = cx A[:, 0] + (cy A[:, 1] + A[:, 2]), and the same for K_tof^-1.
struct ProjectionTables {
    float fColA[3][CORR_MAX_WIDTH];
    float fRowA[3][CORR_MAX_HEIGHT];
    float fColRay[3][CORR_MAX_WIDTH];
    float fRowRay[3][CORR_MAX_HEIGHT];
};

REG_PROJECTION buildProjection(const REG_INPARAS& in, const REG_GLB_VARS& v, const COOR_MAP_OUT2CALI& map,
                               ProjectionTables& t) {
    const float* pA = v.fProjectionMatrix;
    const float* pK = v.fTofIntrinsicMatrixInv;
    for (int x = 0; x < in.usWidth; ++x) {
        const float cx = static_cast<float>(map.iRoiXMapLUT[x]);
        for (int c = 0; c < 3; ++c) {
            t.fColA[c][x] = cx * pA[3 * c];
            t.fColRay[c][x] = cx * pK[3 * c];
        }
    }
    for (int y = 0; y < in.usHeight; ++y) {
        const float cy = static_cast<float>(map.iRoiYMapLUT[y]);
        for (int c = 0; c < 3; ++c) {
            t.fRowA[c][y] = cy * pA[3 * c + 1] + pA[3 * c + 2];
            t.fRowRay[c][y] = cy * pK[3 * c + 1] + pK[3 * c + 2];
        }
    }
    REG_PROJECTION p{};
    for (int c = 0; c < 3; ++c) {
        p.pfColA[c] = t.fColA[c];
        p.pfRowA[c] = t.fRowA[c];
        p.pfColRay[c] = t.fColRay[c];
        p.pfRowRay[c] = t.fRowRay[c];
        p.fOffset[c] = v.fProjectionOffset[c];
    }
    p.bDepthIsRadial = in.bDepthIsRadial;
    p.iWidth = in.usWidth;
    p.iHeight = in.usHeight;
    p.iRgbWidth = in.usRgbWidth;
    p.iRgbHeight = in.usRgbHeight;
    return p;
}

// Occlusion, in row order: of depth pixels landing on one colour pixel, one more than
// REG_OCCLUSION_GAP_MM farther than a recorded one is hidden and stays black (it is not
// recorded); a recorded one that much farther than the new pixel is hidden and leaves the
// entry. A visible pixel is recorded while the entry has room. Hidden pixels get index -1.
void resolveOcclusion(REG_GLB_BUFFERS& block, const uint16_t* pusDepth, int32_t* piIndex, size_t uiPixels) {
    REG_DEPTH_TO_RGB_MAP* pstMap = block.pstDepthToRgbMap.data();
    int32_t* piFilled = block.piFilledRgbIndex.data();
    uint32_t uiFilled = block.uiFilledRgbCnt;
    for (size_t p = 0; p < uiPixels; ++p) {
        const int32_t k = piIndex[p];
        if (k < 0) continue;
        REG_DEPTH_TO_RGB_MAP& e = pstMap[k];
        if (e.ucMapCnt == 0) {
            e.iHistoryDepthIndex[0] = static_cast<int32_t>(p);
            e.ucMapCnt = 1;
            piFilled[uiFilled++] = k;  // once per depth pixel at most: the list cannot overflow
            continue;
        }
        const int32_t iDepth = pusDepth[p];
        bool bHidden = false;
        int j = 0;
        while (j < e.ucMapCnt) {
            const int32_t h = e.iHistoryDepthIndex[j];
            const int32_t iDiff = iDepth - pusDepth[h];
            if (iDiff > REG_OCCLUSION_GAP_MM) {
                bHidden = true;
                break;
            }
            if (iDiff < -REG_OCCLUSION_GAP_MM) {
                piIndex[h] = -1;
                std::copy(e.iHistoryDepthIndex + j + 1, e.iHistoryDepthIndex + e.ucMapCnt, e.iHistoryDepthIndex + j);
                --e.ucMapCnt;
                continue;
            }
            ++j;
        }
        if (bHidden) {
            piIndex[p] = -1;
            continue;
        }
        if (e.ucMapCnt < REG_MAP_ENTRIES) e.iHistoryDepthIndex[e.ucMapCnt++] = static_cast<int32_t>(p);
    }
    block.uiFilledRgbCnt = uiFilled;
}

// Every output pixel: the colour of its colour pixel (of the 640 x 480 image the per-frame
// checks insist on), or black.
void writeColours(const REG_INPARAS& in, const int32_t* piIndex, uint8_t* pucOut) {
    const Yuv2RgbTables& tab = yuvTables();
    const int iWidth = in.usWidth;
    IP_ForRowBlocks(in.usHeight, IP_DefaultLoopCfg(), [&](int y0, int y1) {
        for (size_t p = static_cast<size_t>(y0) * iWidth; p < static_cast<size_t>(y1) * iWidth; ++p) {
            const int32_t k = piIndex[p];
            if (k < 0) {
                std::memset(pucOut + 3 * p, 0, 3);
            } else {
                nv12IndexToRgb(tab, in.pucYuvImg, k, pucOut + 3 * p);
            }
        }
    });
}

uint32_t calcRegistrationRGB(const REG_INPARAS& in, REG_OUTPARAS* pstOut) {
    if (pstOut == nullptr) return REG_FAIL_INVALID_OUTPARA;
    REG_GLB_BUFFERS& block = *in.pThisGlbBuffer;
    if (!block.pstGlbVars) return REG_FAIL_INVALID_GLB_VARS_POINTER;
    const REG_GLB_VARS& v = *block.pstGlbVars;
    const auto fallback = [&](uint32_t uiReason) {
        REG_OutputOrgRgbImg(in.pucYuvImg, in.usRgbWidth, in.usRgbHeight, pstOut->pucRgbImg, in.usWidth, in.usHeight,
                            in.stSensorStatus);
        return uiReason;
    };
    if (v.bEnableRegistration != 1) return fallback(REG_FAIL_DISABLE_REG_FLAG);
    if (in.pusDepth == nullptr) return fallback(REG_FAIL_INVALID_IN_DEPTH_IMG);
    if (!calibrationLoaded(block)) return fallback(REG_FAIL_CALIPARA_LOAD_FAIL);
    // Coordinates come from the calibration-driven map: only a map that stays inside the
    // calibration grid is used.
    const COOR_MAP_OUT2CALI* pMap = CRR_CaliPixelMap(v.eCaliCorrPixelMode, v.pstCoorMap, in.usWidth, in.usHeight,
                                                     in.usTofCaliWidth, in.usTofCaliHeight);
    if (pMap == nullptr) return REG_FAIL_INVALID_CORR_MAP_POINTER;

    ProjectionTables tables;
    const REG_PROJECTION proj = buildProjection(in, v, *pMap, tables);
    int32_t* piIndex = block.piProjectedRgbIndex.data();
    REG_ProjectDepth(proj, in.pusDepth, piIndex, IP_DefaultLoopCfg());
    resolveOcclusion(block, in.pusDepth, piIndex, outPixels(in));
    writeColours(in, piIndex, pstOut->pucRgbImg);
    return REG_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Projection
// ---------------------------------------------------------------------------------------

inline int32_t projectPixel(const REG_PROJECTION& p, int x, int y, uint16_t usDepth) {
    if (usDepth == 0) return -1;
    float fD = static_cast<float>(usDepth);
    if (p.bDepthIsRadial == 1) {
        const float r0 = p.pfColRay[0][x] + p.pfRowRay[0][y];
        const float r1 = p.pfColRay[1][x] + p.pfRowRay[1][y];
        const float r2 = p.pfColRay[2][x] + p.pfRowRay[2][y];
        const float fLen = std::sqrt(r0 * r0 + r1 * r1 + r2 * r2);
        if (!(fLen > 0.0f)) return -1;
        fD = fD / fLen;
    }
    const float a = fD * (p.pfColA[0][x] + p.pfRowA[0][y]) - p.fOffset[0];
    const float b = fD * (p.pfColA[1][x] + p.pfRowA[1][y]) - p.fOffset[1];
    const float c = fD * (p.pfColA[2][x] + p.pfRowA[2][y]) - p.fOffset[2];
    // At or behind the colour camera the point has no image there (and the division would
    // be by zero or flip the image).
    if (!(c > 0.0f)) return -1;
    const float fU = a / c + 0.5f;
    const float fV = b / c + 0.5f;
    // Truncation keeps (-1, 0) at pixel 0; anything else outside, and NaN, has no pixel.
    if (!(fU > -1.0f && fU < static_cast<float>(p.iRgbWidth) && fV > -1.0f && fV < static_cast<float>(p.iRgbHeight))) {
        return -1;
    }
    return static_cast<int32_t>(fV) * p.iRgbWidth + static_cast<int32_t>(fU);
}

// Row y from column x0 on, four pixels per step; returns the first column left for the
// scalar routine. Lanes without a pixel may compute infinities or NaN, which are masked.
int projectRowVector(const REG_PROJECTION& p, int y, const uint16_t* pusDepth, int32_t* piIndex) {
    using namespace cv;
    const int iWidth = p.iWidth;
    const v_float32x4 vZero = v_setzero_f32();
    const v_float32x4 vHalf = v_setall_f32(0.5f);
    const v_float32x4 vMinusOne = v_setall_f32(-1.0f);
    const v_float32x4 vRgbW = v_setall_f32(static_cast<float>(p.iRgbWidth));
    const v_float32x4 vRgbH = v_setall_f32(static_cast<float>(p.iRgbHeight));
    const v_int32x4 vRgbWInt = v_setall_s32(p.iRgbWidth);
    const v_int32x4 vNone = v_setall_s32(-1);
    v_float32x4 vRowA[3], vRowRay[3], vOffset[3];
    for (int c = 0; c < 3; ++c) {
        vRowA[c] = v_setall_f32(p.pfRowA[c][y]);
        vRowRay[c] = v_setall_f32(p.pfRowRay[c][y]);
        vOffset[c] = v_setall_f32(p.fOffset[c]);
    }
    int x = 0;
    for (; x + 4 <= iWidth; x += 4) {
        v_float32x4 vD = v_cvt_f32(v_reinterpret_as_s32(v_load_expand(pusDepth + x)));
        v_float32x4 vValid = vD > vZero;
        if (p.bDepthIsRadial == 1) {
            const v_float32x4 r0 = v_load(p.pfColRay[0] + x) + vRowRay[0];
            const v_float32x4 r1 = v_load(p.pfColRay[1] + x) + vRowRay[1];
            const v_float32x4 r2 = v_load(p.pfColRay[2] + x) + vRowRay[2];
            const v_float32x4 vLen = v_sqrt(r0 * r0 + r1 * r1 + r2 * r2);
            vValid = vValid & (vLen > vZero);
            vD = vD / vLen;
        }
        const v_float32x4 a = vD * (v_load(p.pfColA[0] + x) + vRowA[0]) - vOffset[0];
        const v_float32x4 b = vD * (v_load(p.pfColA[1] + x) + vRowA[1]) - vOffset[1];
        const v_float32x4 c = vD * (v_load(p.pfColA[2] + x) + vRowA[2]) - vOffset[2];
        vValid = vValid & (c > vZero);
        const v_float32x4 fU = a / c + vHalf;
        const v_float32x4 fV = b / c + vHalf;
        vValid = vValid & (fU > vMinusOne) & (fU < vRgbW) & (fV > vMinusOne) & (fV < vRgbH);
        const v_int32x4 vIndex = v_trunc(fV) * vRgbWInt + v_trunc(fU);
        v_store(piIndex + x, v_select(v_reinterpret_as_s32(vValid), vIndex, vNone));
    }
    return x;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Buffers and switch
// ---------------------------------------------------------------------------------------

uint32_t REG_AllocateDynGlbBuffers(REG_GLB_BUFFERS& stBlock, int iWidth, int iHeight) {
    const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
    try {
        stBlock.pstDepthToRgbMap.assign(REG_RGB_PIXELS, REG_DEPTH_TO_RGB_MAP{});
        stBlock.piFilledRgbIndex.assign(uiPixels, 0);
        stBlock.piProjectedRgbIndex.assign(uiPixels, -1);
        stBlock.pusDepthMM.assign(uiPixels, 0);
    } catch (const std::bad_alloc&) {
        REG_ReleaseDynBuffers(stBlock);
        return 0;
    }
    stBlock.uiFilledRgbCnt = 0;
    stBlock.uiDynBufferBytes = static_cast<uint32_t>(
        stBlock.pstDepthToRgbMap.size() * sizeof(REG_DEPTH_TO_RGB_MAP) +
        uiPixels * (sizeof(int32_t) + sizeof(int32_t) + sizeof(uint16_t)));
    return stBlock.uiDynBufferBytes;
}

void REG_ReleaseDynBuffers(REG_GLB_BUFFERS& stBlock) {
    // Swapped with empty vectors so the memory is returned, not only the sizes cleared.
    std::vector<REG_DEPTH_TO_RGB_MAP>().swap(stBlock.pstDepthToRgbMap);
    std::vector<int32_t>().swap(stBlock.piFilledRgbIndex);
    std::vector<int32_t>().swap(stBlock.piProjectedRgbIndex);
    std::vector<uint16_t>().swap(stBlock.pusDepthMM);
    stBlock.uiFilledRgbCnt = 0;
    stBlock.uiDynBufferBytes = 0;
}

void REG_SetEnable(REG_GLB_BUFFERS& stBlock, BBOOL bEnable, int iWidth, int iHeight, uint32_t* puiDynBytes) {
    REG_GLB_VARS& v = *stBlock.pstGlbVars;
    if (bEnable != 1) {
        *puiDynBytes -= stBlock.uiDynBufferBytes;
        REG_ReleaseDynBuffers(stBlock);
        v.bEnableRegistration = 0;
        return;
    }
    if (stBlock.uiDynBufferBytes == 0) {
        const uint32_t uiBytes = REG_AllocateDynGlbBuffers(stBlock, iWidth, iHeight);
        if (uiBytes == 0) {
            v.bEnableRegistration = 0;
            return;
        }
        *puiDynBytes += uiBytes;
    }
    if (v.bEnableRegistration != 1) v.bEnableInitOnce = 1;
    v.bEnableRegistration = 1;
}

// ---------------------------------------------------------------------------------------
// Per-pixel pieces
// ---------------------------------------------------------------------------------------

void REG_ConvertNV12ToRGB(const uint8_t* pucYuv, uint8_t* pucRgb, int iWidth, int iHeight, const IP_LOOP_CFG& stLoop) {
    const Yuv2RgbTables& tab = yuvTables();
    IP_ForRowBlocks(iHeight, stLoop, [&](int y0, int y1) {
        for (int v = y0; v < y1; ++v) {
            for (int u = 0; u < iWidth; ++u) {
                nv12PixelToRgb(tab, pucYuv, iWidth, iHeight, u, v, pucRgb + 3 * (static_cast<size_t>(v) * iWidth + u));
            }
        }
    });
}

void REG_OutputOrgRgbImg(const uint8_t* pucYuv, int iRgbWidth, int iRgbHeight, uint8_t* pucOut, int iWidth,
                         int iHeight, const REG_SENSOR_STATUS& s) {
    int iStepX = s.ucPixelLowResoStepX;
    int iStepY = s.ucPixelLowResoStepY;
    switch (s.ePixelBinningMode) {
        case CORR_PIXEL_BINNING_1x2: iStepX *= 2; break;
        case CORR_PIXEL_BINNING_2x1: iStepY *= 2; break;
        case CORR_PIXEL_BINNING_2x2:
            iStepX *= 2;
            iStepY *= 2;
            break;
        case CORR_PIXEL_BINNING_4x4:
            iStepX *= 4;
            iStepY *= 4;
            break;
        default: break;
    }
    // A window start at or past the last column (row) starts there, and the step shrinks
    // until the last sample is inside: the step never goes negative and nothing is read
    // outside the image. A one-pixel dimension samples its start only (no step to divide).
    const int iStartX = std::min<int>(s.usPixelRoiStartX, iRgbWidth - 1);
    const int iStartY = std::min<int>(s.usPixelRoiStartY, iRgbHeight - 1);
    const auto bound = [](int iStart, int iStep, int iCount, int iSize) {
        if (iCount <= 1) return 0;
        if (iStart + static_cast<int64_t>(iStep) * (iCount - 1) >= iSize) return (iSize - 1 - iStart) / (iCount - 1);
        return iStep;
    };
    iStepX = bound(iStartX, iStepX, iWidth, iRgbWidth);
    iStepY = bound(iStartY, iStepY, iHeight, iRgbHeight);
    const Yuv2RgbTables& tab = yuvTables();
    for (int y = 0; y < iHeight; ++y) {
        const int v = iStartY + y * iStepY;
        for (int x = 0; x < iWidth; ++x) {
            nv12PixelToRgb(tab, pucYuv, iRgbWidth, iRgbHeight, iStartX + x * iStepX, v,
                           pucOut + 3 * (static_cast<size_t>(y) * iWidth + x));
        }
    }
}

void REG_ProjectDepth(const REG_PROJECTION& stProj, const uint16_t* pusDepth, int32_t* piRgbIndex,
                      const IP_LOOP_CFG& stLoop) {
    const int iWidth = stProj.iWidth;
    IP_ForRowBlocks(stProj.iHeight, stLoop, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const size_t uiRow = static_cast<size_t>(y) * iWidth;
            int x = stLoop.bVector ? projectRowVector(stProj, y, pusDepth + uiRow, piRgbIndex + uiRow) : 0;
            for (; x < iWidth; ++x) piRgbIndex[uiRow + x] = projectPixel(stProj, x, y, pusDepth[uiRow + x]);
        }
    });
}

uint32_t REG_RunRegistration(const REG_INPARAS* pstIn, REG_OUTPARAS* pstOut) {
    if (pstIn == nullptr) return REG_FAIL_INVALID_INPARA;
    uint32_t uiResult = initEachFrame(*pstIn, pstOut);
    if (uiResult == REG_SUCCESS) uiResult = initOnce(*pstIn);
    // (The module has no per-frame pre-calculation: its tables are a few rows built below.)
    if (uiResult == REG_SUCCESS) uiResult = calcRegistrationRGB(*pstIn, pstOut);
    return uiResult;
}

}  // namespace NAMESPACE_CORR
