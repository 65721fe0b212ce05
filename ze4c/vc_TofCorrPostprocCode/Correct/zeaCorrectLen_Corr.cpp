#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {
namespace {

bool binnedInX(int32_t eBinning) { return eBinning == CORR_PIXEL_BINNING_1x2 || eBinning == CORR_PIXEL_BINNING_2x2; }
bool binnedInY(int32_t eBinning) { return eBinning == CORR_PIXEL_BINNING_2x1 || eBinning == CORR_PIXEL_BINNING_2x2; }
bool mirroredLR(int32_t eMirror) { return eMirror == CORR_PIXEL_MIRROR_LR || eMirror == CORR_PIXEL_MIRROR_UDLR; }
bool mirroredUD(int32_t eMirror) { return eMirror == CORR_PIXEL_MIRROR_UD || eMirror == CORR_PIXEL_MIRROR_UDLR; }

// A read-out step of 0 would make the map undefined; it counts as 1.
int stepOf(uint8_t ucStep) { return ucStep == 0 ? 1 : ucStep; }

uint32_t checkInParas(const uint16_t* pusImage, const LEN_INPARAS& in) {
    if (pusImage == nullptr) return LEN_FAIL_INVALID_INIMG;
    const LEN_GLB_BUFFERS* b = in.pThisGlbBuffer;
    const size_t pixels = static_cast<size_t>(in.usWidth) * in.usHeight;
    uint32_t f = 0;
    if (b == nullptr || b->pusLENTempImg.size() < pixels + LEN_COPY_PADDING) f |= LEN_FAIL_INVALID_GLB_BUFFER;
    if (pixels < 1 || pixels > static_cast<size_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT) f |= LEN_FAIL_INVALID_INSIZE;
    const LEN_SENSOR_STATUS& s = in.stSensorStatus;
    const bool bStatusOk = s.usPixelRawResoWidth >= 1 && s.usPixelRawResoWidth <= CORR_MAX_WIDTH &&
                           s.usPixelRawResoHeight >= 1 && s.usPixelRawResoHeight <= CORR_MAX_WIDTH &&
                           s.usPixelRoiStartX < s.usPixelRawResoWidth && s.usPixelRoiStartY < s.usPixelRawResoHeight &&
                           s.ucPixelLowResoStepX < s.usPixelRawResoWidth &&
                           s.ucPixelLowResoStepY < s.usPixelRawResoHeight && s.ePixelBinningMode >= 0 &&
                           s.ePixelBinningMode <= CORR_PIXEL_BINNING_4x4 && s.ePixelMirrorMode >= 0 &&
                           s.ePixelMirrorMode <= CORR_PIXEL_MIRROR_UDLR;
    if (!bStatusOk) f |= LEN_FAIL_INVALID_INPARA_SENSOR_STATUS;
    if (b != nullptr && !b->pstGlbVars) f |= LEN_FAIL_INVALID_GLB_VARS_POINTER;
    if (f == 0) {
        const LEN_GLB_VARS& v = *b->pstGlbVars;
        if (v.stCaliLoad.bCaliParaLoadSucc == 1 &&
            (v.eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v.eCaliCorrPixelMode > CALI_FULL_OFF_ONLY)) {
            f |= LEN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
        }
    }
    return f;
}

}  // namespace

uint32_t LEN_InitOnce(LEN_GLB_VARS& v) {
    if (v.bEnableInitOnce == 1) {
        v.bEnableFillUnvalidPixels_LastFrame = v.bEnableFillUnvalidPixels;
        v.bEnableCutUnvalidPixels_LastFrame = v.bEnableCutUnvalidPixels;
        v.bHasThisMapCreated = 0;
        v.bHasUpdatedCaliParasOut = 0;
        v.bEnableInitOnce = 0;
        v.bHasThisFrmInitOnce = 1;
        return v.stCaliLoad.uiCaliParaLoadSuccFlag;
    }
    return v.stCaliLoad.bCaliParaLoadSucc == 1 ? 0 : v.stCaliLoad.uiCaliParaLoadSuccFlag;
}

namespace {

void updateResultParas(LEN_GLB_VARS& v) {
    v.bEnableFillUnvalidPixels_LastFrame = v.bEnableFillUnvalidPixels;
    v.bEnableCutUnvalidPixels_LastFrame = v.bEnableCutUnvalidPixels;
}

// The record's zoom when cutting is on and the zoom is usable, else 1.
float zoomOf(const LEN_GLB_VARS& v, const LEN_CALI_PARAS& rec) {
    const float z = rec.fZoomCoef;
    return v.bEnableCutUnvalidPixels == 1 && std::isfinite(z) && z > 0.0f ? z : 1.0f;
}

// Normalised coordinate (c - centre) * zoom / focal of every calibration column or row.
void normalisedCoordinates(std::vector<double>& out, int iCaliLen, double dCentre, double dZoom, double dFocal) {
    for (int c = 0; c < iCaliLen; ++c) out[static_cast<size_t>(c)] = (c - dCentre) * dZoom / dFocal;
}

// A source coordinate in single precision: a broken record's huge values are bounded (far
// outside the image either way), undefined ones become no number, which the
// interpolation map treats as outside the image.
float sourceCoordinate(double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, -1e9, 1e9)) : NAN; }

// The undistortion map: per output pixel the mean source position in the working image.
uint32_t createUndistortMap(const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS& b = *in.pThisGlbBuffer;
    LEN_GLB_VARS& v = *b.pstGlbVars;
    const int iW = in.usWidth;
    const int iH = in.usHeight;
    const size_t pixels = static_cast<size_t>(iW) * iH;
    if (!b.pstCaliParas || v.stCaliLoad.bCaliParaLoadSucc != 1 || b.pstCaliParas->pstCaliSensorStatus == nullptr) {
        return LEN_FAIL_INVALID_CALIPARA_POINTER;
    }
    const LEN_CALI_PARAS& rec = *b.pstCaliParas;
    const GLB_CALI_SENSOR_STATUS& cali = *rec.pstCaliSensorStatus;
    if (v.pstCoorMap == nullptr ||
        !CRR_IsCoorMapUsable(v.pstCoorMap, iW, iH, cali.usCaliWidth, cali.usCaliHeight)) {
        return LEN_FAIL_INVALID_CORR_MAP_POINTER;
    }
    if (b.pstCoor2sUndistortMap.size() < pixels) return LEN_FAIL_INVALID_UNDISTORTMAP;
    if (b.pstInterpMap.size() < pixels) return LEN_FAIL_INVALID_INTERPMAP;

    const float* p = rec.fLenParas;
    const double fx = p[0], fy = p[1], cx = p[2], cy = p[3];
    const double k1 = p[4], k2 = p[5], p1 = p[6], p2 = p[7], k3 = p[8];
    const double skew = std::isfinite(rec.fSkew) ? rec.fSkew : 0.0;
    const bool bTangential = !(std::fabs(p1) < 1e-6 && std::fabs(p2) < 1e-6);
    const float z = zoomOf(v, rec);
    v.fFOVZoomCoef = z;
    normalisedCoordinates(b.pdLENTempArrayOfCaliWidth, cali.usCaliWidth, cx, z, fx);
    normalisedCoordinates(b.pdLENTempArrayOfCaliHeight, cali.usCaliHeight, cy, z, fy);

    // Calibration pixels to working pixels: only a full-resolution calibration of a
    // windowed, stepped or binned read-out differs; otherwise they are the same pixels.
    const bool bWindowed = v.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    const LEN_SENSOR_STATUS& s = in.stSensorStatus;
    const double tx = stepOf(cali.ucCaliPixelLowResoStepX), ty = stepOf(cali.ucCaliPixelLowResoStepY);
    const double ux = stepOf(s.ucPixelLowResoStepX), uy = stepOf(s.ucPixelLowResoStepY);
    const double dOffX = static_cast<double>(cali.usCaliPixelRoiStartX) - s.usPixelRoiStartX;
    const double dOffY = static_cast<double>(cali.usCaliPixelRoiStartY) - s.usPixelRoiStartY;
    const double dHalfX = bWindowed && binnedInX(s.ePixelBinningMode) ? 0.5 : 1.0;
    const double dHalfY = bWindowed && binnedInY(s.ePixelBinningMode) ? 0.5 : 1.0;

    const COOR_MAP_OUT2CALI& map = *v.pstCoorMap;
    const int nX = map.iRoiXMapTimes;
    const int nY = map.iRoiYMapTimes;
    const double* pXN = b.pdLENTempArrayOfCaliWidth.data();
    const double* pYN = b.pdLENTempArrayOfCaliHeight.data();
    const bool bFill = v.bEnableFillUnvalidPixels == 1;
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iH; ++y) {
        for (int x = 0; x < iW; ++x) {
            double dSumX = 0.0;
            double dSumY = 0.0;
            for (int a = 0; a < nX; ++a) {
                for (int c = 0; c < nY; ++c) {
                    const double xn = pXN[map.iRoiXMapLUT[x + a * map.iRoiXMapUnitLen]];
                    const double yn = pYN[map.iRoiYMapLUT[y + c * map.iRoiYMapUnitLen]];
                    const double r2 = xn * xn + yn * yn;
                    const double K = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
                    double xd = xn * K;
                    double yd = yn * K;
                    if (bTangential) {
                        xd += p2 * (2.0 * xn * xn + r2) + 2.0 * p1 * xn * yn;
                        yd += p1 * (2.0 * yn * yn + r2) + 2.0 * p2 * xn * yn;
                    }
                    const double Xc = fx * xd + skew * yd + cx;
                    const double Yc = fy * yd + cy;
                    dSumX += bWindowed ? (Xc * tx + dOffX) / ux * dHalfX : Xc;
                    dSumY += bWindowed ? (Yc * ty + dOffY) / uy * dHalfY : Yc;
                }
            }
            const size_t i = static_cast<size_t>(y) * iW + x;
            const COOR2D32F pos{sourceCoordinate(dSumX / (nX * nY)), sourceCoordinate(dSumY / (nX * nY))};
            b.pstCoor2sUndistortMap[i] = pos;
            b.pstInterpMap[i] = LEN_PackEntry(LEN_InterpEntry(pos.fX, pos.fY, iW, iH, bFill), iW, iH);
        }
    }
    ++v.uiMapBuildCnt;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Resampling
// ---------------------------------------------------------------------------------------

uint32_t loadPair(const uint16_t* pusSrc) {
    uint32_t u;
    std::memcpy(&u, pusSrc, sizeof u);
    return u;
}

// The source indices of one packed entry.
struct PackedSource {
    uint32_t uiTop, uiBottom, uiNearest;
};

inline PackedSource sourceOf(uint32_t uiCode, uint32_t uiWidth) {
    const uint32_t uiTop = uiCode & LEN_CODE_INDEX_MASK;
    const uint32_t uiBottom = (uiCode & LEN_CODE_SAME_ROW) != 0 ? uiTop : uiTop + uiWidth;
    const uint32_t uiNearest = uiTop + ((uiCode & LEN_CODE_NEAR_RIGHT) != 0 ? 1 : 0) +
                               ((uiCode & LEN_CODE_NEAR_DOWN) != 0 ? uiWidth : 0);
    return {uiTop, uiBottom, uiNearest};
}

// The blend of the four neighbours, or the nearest value across a depth edge. The nearest
// pixel is always one of the four (the bottom pair is the top one on the last row, the
// right neighbour the left one on the last column, where the nearest bits are clear).
inline uint16_t resamplePixel(const uint16_t* pusCopy, LEN_PACKED_IMAP e, uint32_t uiWidth) {
    const PackedSource s = sourceOf(e.uiCode, uiWidth);
    const int32_t a = pusCopy[s.uiTop], b = pusCopy[s.uiTop + 1];
    const int32_t c = pusCopy[s.uiBottom], d = pusCopy[s.uiBottom + 1];
    const int32_t iBlend = (static_cast<int32_t>(e.uiCoefs & 0xFF) * a +
                            static_cast<int32_t>((e.uiCoefs >> 8) & 0xFF) * b +
                            static_cast<int32_t>((e.uiCoefs >> 16) & 0xFF) * c +
                            static_cast<int32_t>(e.uiCoefs >> 24) * d) >>
                           LEN_BILINEAR_SHIFT;
    const bool bRight = (e.uiCode & LEN_CODE_NEAR_RIGHT) != 0;
    const int32_t iNearest = (e.uiCode & LEN_CODE_NEAR_DOWN) != 0 ? (bRight ? d : c) : (bRight ? b : a);
    return static_cast<uint16_t>(std::abs(iNearest - iBlend) > LEN_EDGE_LIMIT ? iNearest : iBlend);
}

#if CV_SIMD128
// Four map entries decoded: the indices of their source pairs and their weights as signed
// 16-bit pairs (top-left, top-right) and (bottom-left, bottom-right).
struct Decoded4 {
    cv::v_uint32x4 vCode, vTopW, vBottomW;
    alignas(16) uint32_t uiTop[4];
    alignas(16) uint32_t uiBottom[4];
};

inline void decode4(const LEN_PACKED_IMAP* pstMap, uint32_t uiWidth, Decoded4& d) {
    using namespace cv;
    v_uint32x4 vCoefs;
    v_load_deinterleave(&pstMap[0].uiCode, d.vCode, vCoefs);
    const v_uint32x4 vZero = v_setzero_u32();
    const v_uint32x4 vTop = d.vCode & v_setall_u32(LEN_CODE_INDEX_MASK);
    const v_uint32x4 vBottom =
        vTop + (v_setall_u32(uiWidth) & ((d.vCode & v_setall_u32(LEN_CODE_SAME_ROW)) == vZero));
    v_store_aligned(d.uiTop, vTop);
    v_store_aligned(d.uiBottom, vBottom);
    const v_uint32x4 vByte = v_setall_u32(0xFFu);
    d.vTopW = (vCoefs & vByte) | ((v_shr<8>(vCoefs) & vByte) << 16);
    d.vBottomW = (v_shr<16>(vCoefs) & vByte) | (v_shr<24>(vCoefs) << 16);
}

// The nearest source pixels of four decoded entries (where the flags are taken from), as
// sourceOf gives them.
inline void nearest4(const Decoded4& d, uint32_t uiWidth, uint32_t* puiNearest) {
    using namespace cv;
    const v_uint32x4 vZero = v_setzero_u32();
    const v_uint32x4 vRight = v_setall_u32(1u) & ((d.vCode & v_setall_u32(LEN_CODE_NEAR_RIGHT)) != vZero);
    const v_uint32x4 vDown = v_setall_u32(uiWidth) & ((d.vCode & v_setall_u32(LEN_CODE_NEAR_DOWN)) != vZero);
    v_store_aligned(puiNearest, v_load_aligned(d.uiTop) + vRight + vDown);
}

// The resampled values of four decoded entries from one copy. The source pairs are
// gathered element by element (no gather instruction in 128 bits); the blend is two 16-bit
// multiply-add steps on values offset by -32768 so they fit signed lanes:
// sum(w * (v - 32768)) + 128 * 32768 = sum(w * v).
inline cv::v_int32x4 resample4(const uint16_t* pusCopy, const Decoded4& d) {
    using namespace cv;
    const v_uint32x4 vT(loadPair(pusCopy + d.uiTop[0]), loadPair(pusCopy + d.uiTop[1]),
                        loadPair(pusCopy + d.uiTop[2]), loadPair(pusCopy + d.uiTop[3]));
    const v_uint32x4 vB(loadPair(pusCopy + d.uiBottom[0]), loadPair(pusCopy + d.uiBottom[1]),
                        loadPair(pusCopy + d.uiBottom[2]), loadPair(pusCopy + d.uiBottom[3]));
    const v_uint32x4 vSign = v_setall_u32(0x80008000u);
    const v_int32x4 vSum = v_dotprod(v_reinterpret_as_s16(vT ^ vSign), v_reinterpret_as_s16(d.vTopW)) +
                           v_dotprod(v_reinterpret_as_s16(vB ^ vSign), v_reinterpret_as_s16(d.vBottomW));
    const v_int32x4 vBlend = v_shr<LEN_BILINEAR_SHIFT>(vSum + v_setall_s32(LEN_BILINEAR_ONE * 32768));
    // The nearest of the four: the right or left half of the bottom or top pair.
    const v_uint32x4 vZero = v_setzero_u32();
    const v_uint32x4 mRight = (d.vCode & v_setall_u32(LEN_CODE_NEAR_RIGHT)) != vZero;
    const v_uint32x4 mDown = (d.vCode & v_setall_u32(LEN_CODE_NEAR_DOWN)) != vZero;
    const v_uint32x4 vPair = v_select(mDown, vB, vT);
    const v_int32x4 vNearest =
        v_reinterpret_as_s32(v_select(mRight, v_shr<16>(vPair), vPair & v_setall_u32(0xFFFFu)));
    const v_int32x4 vEdge =
        v_reinterpret_as_s32(v_abs(vNearest - vBlend) > v_setall_u32(static_cast<uint32_t>(LEN_EDGE_LIMIT)));
    return v_select(vEdge, vNearest, vBlend);
}
#endif

// The nearest source flag of one entry.
inline uint8_t remapFlag(const uint8_t* pucCopy, LEN_PACKED_IMAP e, uint32_t uiWidth) {
    return pucCopy[sourceOf(e.uiCode, uiWidth).uiNearest];
}

// Copies an image into its resampling scratch and clears the padding after it.
template <class T>
void copyForResampling(const T* ptImage, T* ptCopy, size_t uiPixels) {
    std::memcpy(ptCopy, ptImage, uiPixels * sizeof(T));
    std::fill_n(ptCopy + uiPixels, LEN_COPY_PADDING, T{0});
}

uint32_t undistort(uint16_t* pusImage, const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS& b = *in.pThisGlbBuffer;
    const int iW = in.usWidth;
    const int iH = in.usHeight;
    const size_t pixels = static_cast<size_t>(iW) * iH;
    if (b.pstGlbVars->bHasThisMapCreated != 1 || b.pstInterpMap.size() < pixels) return LEN_FAIL_INVALID_INTERPMAP;
    copyForResampling(pusImage, b.pusLENTempImg.data(), pixels);
    LEN_ResampleImage(b.pusLENTempImg.data(), b.pstInterpMap.data(), pusImage, iW, iH,
                      IP_LOOP_CFG{THR_GetThreadCount(), true});
    return 0;
}

}  // namespace

bool LEN_AllocateDynBuffers(LEN_GLB_BUFFERS& b, int iWidth, int iHeight) {
    const size_t pixels = static_cast<size_t>(std::max(iWidth, 0)) * static_cast<size_t>(std::max(iHeight, 0));
    try {
        b.pstCoor2sUndistortMap.assign(pixels, COOR2D32F{0.0f, 0.0f});
        b.pstInterpMap.assign(pixels, LEN_PACKED_IMAP{0, 0});
        b.pusLENTempImg.assign(pixels + LEN_COPY_PADDING, 0);
        b.pusLENTempAmp.assign(pixels + LEN_COPY_PADDING, 0);
        b.pucLENTempFlag.assign(pixels + LEN_COPY_PADDING, 0);
        b.pusLENTempGray.assign(pixels + LEN_COPY_PADDING, 0);
        b.pdLENTempArrayOfCaliWidth.assign(CORR_MAX_WIDTH, 0.0);
        b.pdLENTempArrayOfCaliHeight.assign(CORR_MAX_HEIGHT, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.uiDynBufferBytes = static_cast<uint32_t>(pixels * (sizeof(COOR2D32F) + sizeof(LEN_PACKED_IMAP)) +
                                               (pixels + LEN_COPY_PADDING) * (3 * sizeof(uint16_t) + 1) +
                                               (CORR_MAX_WIDTH + CORR_MAX_HEIGHT) * sizeof(double));
    return true;
}

LEN_IMAP LEN_InterpEntry(float fX, float fY, int iW, int iH, bool bFill) {
    LEN_IMAP e{};
    // A source that is no number (a broken record) lies nowhere in the image.
    if (!std::isfinite(fX)) fX = -1.0f;
    if (!std::isfinite(fY)) fY = -1.0f;
    if (bFill) {
        fX = std::clamp(fX, 0.0f, static_cast<float>(iW - 1));
        fY = std::clamp(fY, 0.0f, static_cast<float>(iH - 1));
    } else if (fX < 0.0f || fY < 0.0f || fX > static_cast<float>(iW - 1) || fY > static_cast<float>(iH - 1)) {
        e.iMapNearestId = -1;
        return e;
    }
    const int x0 = static_cast<int>(fX);
    const int y0 = static_cast<int>(fY);
    const float dx = fX - static_cast<float>(x0);
    const float dy = fY - static_cast<float>(y0);
    const float one = static_cast<float>(LEN_BILINEAR_ONE);
    e.ucCoef11 = static_cast<uint8_t>((1.0f - dx) * (1.0f - dy) * one);
    e.ucCoef12 = static_cast<uint8_t>(dx * (1.0f - dy) * one);
    e.ucCoef21 = static_cast<uint8_t>((1.0f - dx) * dy * one);
    e.ucCoef22 = static_cast<uint8_t>(LEN_BILINEAR_ONE - e.ucCoef11 - e.ucCoef12 - e.ucCoef21);
    e.iMapNearId11 = x0 + iW * y0;
    e.iMapNearId12 = x0 == iW - 1 ? e.iMapNearId11 : e.iMapNearId11 + 1;
    e.iMapNearId21 = y0 == iH - 1 ? e.iMapNearId11 : e.iMapNearId11 + iW;
    e.iMapNearId22 = x0 == iW - 1 ? e.iMapNearId21 : e.iMapNearId21 + 1;
    e.iMapNearestId = std::min(static_cast<int>(fX + 0.5f), iW - 1) + iW * std::min(static_cast<int>(fY + 0.5f), iH - 1);
    return e;
}

LEN_PACKED_IMAP LEN_PackEntry(const LEN_IMAP& e, int iW, int iH) {
    if (e.iMapNearestId < 0) {
        // The zero pair after the image, weighted 128: blend and nearest value are 0.
        return {static_cast<uint32_t>(iW * iH) | LEN_CODE_SAME_ROW, static_cast<uint32_t>(LEN_BILINEAR_ONE)};
    }
    const int x0 = e.iMapNearId11 % iW;
    const int y0 = e.iMapNearId11 / iW;
    uint32_t uiCode = static_cast<uint32_t>(e.iMapNearId11);
    if (e.iMapNearestId % iW > x0) uiCode |= LEN_CODE_NEAR_RIGHT;
    if (e.iMapNearestId / iW > y0) uiCode |= LEN_CODE_NEAR_DOWN;
    if (e.iMapNearId21 == e.iMapNearId11) uiCode |= LEN_CODE_SAME_ROW;
    uint32_t c11 = e.ucCoef11, c12 = e.ucCoef12, c21 = e.ucCoef21, c22 = e.ucCoef22;
    if (e.iMapNearId12 == e.iMapNearId11) {
        // Last column: the right neighbours are the left ones.
        c11 += c12;
        c21 += c22;
        c12 = 0;
        c22 = 0;
    }
    return {uiCode, c11 | (c12 << 8) | (c21 << 16) | (c22 << 24)};
}

void LEN_ResampleImage(const uint16_t* pusCopy, const LEN_PACKED_IMAP* pstMap, uint16_t* pusOut, int iW, int iH,
                       const IP_LOOP_CFG& loop) {
    const uint32_t uiWidth = static_cast<uint32_t>(iW);
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < iH; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CV_SIMD128
        Decoded4 d;
        for (; loop.bVector && x + 4 <= iW; x += 4) {
            decode4(pstMap + uiRow + x, uiWidth, d);
            cv::v_pack_u_store(pusOut + uiRow + x, resample4(pusCopy, d));
        }
#endif
        for (; x < iW; ++x) pusOut[uiRow + x] = resamplePixel(pusCopy, pstMap[uiRow + x], uiWidth);
    }
}

namespace {

// One row of the joint pass; the gray only with kGray.
template <bool kGray>
void resampleRowTogether(const LEN_RESAMPLE_IMAGES& im, const LEN_PACKED_IMAP* pstMap, int iW, size_t uiRow,
                         bool bVector) {
    const uint32_t uiWidth = static_cast<uint32_t>(iW);
    int x = 0;
#if CV_SIMD128
    Decoded4 d;
    for (; bVector && x + 4 <= iW; x += 4) {
        const size_t i = uiRow + x;
        decode4(pstMap + i, uiWidth, d);
        cv::v_pack_u_store(im.pusDepth + i, resample4(im.pusCopyDepth, d));
        cv::v_pack_u_store(im.pusAmp + i, resample4(im.pusCopyAmp, d));
        if constexpr (kGray) cv::v_pack_u_store(im.pusGray + i, resample4(im.pusCopyGray, d));
        alignas(16) uint32_t uiNearest[4];
        nearest4(d, uiWidth, uiNearest);
        for (int k = 0; k < 4; ++k) im.pucFlag[i + k] = im.pucCopyFlag[uiNearest[k]];
    }
#else
    (void)bVector;
#endif
    for (; x < iW; ++x) {
        const size_t i = uiRow + x;
        im.pusDepth[i] = resamplePixel(im.pusCopyDepth, pstMap[i], uiWidth);
        im.pusAmp[i] = resamplePixel(im.pusCopyAmp, pstMap[i], uiWidth);
        if constexpr (kGray) im.pusGray[i] = resamplePixel(im.pusCopyGray, pstMap[i], uiWidth);
        im.pucFlag[i] = remapFlag(im.pucCopyFlag, pstMap[i], uiWidth);
    }
}

}  // namespace

void LEN_ResampleTogether(const LEN_RESAMPLE_IMAGES& stImages, const LEN_PACKED_IMAP* pstMap, int iW, int iH,
                          const IP_LOOP_CFG& loop) {
    const bool bGray = stImages.pusGray != nullptr && stImages.pusCopyGray != nullptr;
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < iH; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        if (bGray) {
            resampleRowTogether<true>(stImages, pstMap, iW, uiRow, loop.bVector);
        } else {
            resampleRowTogether<false>(stImages, pstMap, iW, uiRow, loop.bVector);
        }
    }
}

bool LEN_UpdateCaliParasOut(const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS* b = in.pThisGlbBuffer;
    if (b == nullptr || !b->pstGlbVars || !b->pstCaliParas || b->pstGlbVars->stCaliLoad.bCaliParaLoadSucc != 1 ||
        b->pstCaliParas->pstCaliSensorStatus == nullptr) {
        return false;
    }
    LEN_GLB_VARS& v = *b->pstGlbVars;
    const LEN_CALI_PARAS& rec = *b->pstCaliParas;
    const GLB_CALI_SENSOR_STATUS& cali = *rec.pstCaliSensorStatus;
    const LEN_SENSOR_STATUS& s = in.stSensorStatus;
    // From the 0-based principal point of the record: output pixel j's centre is at j.
    double fx = rec.fLenParas[0], fy = rec.fLenParas[1], cx = rec.fLenParas[2], cy = rec.fLenParas[3];
    if (v.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        cx = cali.usCaliPixelRoiStartX + cx * stepOf(cali.ucCaliPixelLowResoStepX) - s.usPixelRoiStartX;
        cy = cali.usCaliPixelRoiStartY + cy * stepOf(cali.ucCaliPixelLowResoStepY) - s.usPixelRoiStartY;
        if (s.ucPixelLowResoStepX != 0 && s.ucPixelLowResoStepY != 0) {
            cx /= s.ucPixelLowResoStepX;
            fx /= s.ucPixelLowResoStepX;
            cy /= s.ucPixelLowResoStepY;
            fy /= s.ucPixelLowResoStepY;
        }
        if (binnedInX(s.ePixelBinningMode)) {
            fx *= 0.5;
            cx *= 0.5;
        }
        if (binnedInY(s.ePixelBinningMode)) {
            fy *= 0.5;
            cy *= 0.5;
        }
    }
    // The delivered image is flipped back to the sensor's orientation: column j of it is
    // column W - 1 - j of the corrected one, so the principal point mirrors about
    // (W - 1) / 2, whatever the pixel mode.
    if (mirroredUD(s.ePixelMirrorMode)) cy = (in.usHeight - 1) - cy;
    if (mirroredLR(s.ePixelMirrorMode)) cx = (in.usWidth - 1) - cx;
    v.fLenParasWork[0] = static_cast<float>(fx);
    v.fLenParasWork[1] = static_cast<float>(fy);
    v.fLenParasWork[2] = static_cast<float>(cx);
    v.fLenParasWork[3] = static_cast<float>(cy);
    // The zoom the delivered image carries: that of the map the correction applied.
    v.fZoomCoefWork = v.bEnableCorrect == 1 && v.bHasThisMapCreated == 1 ? v.fFOVZoomCoef : 1.0f;
    v.bHasUpdatedCaliParasOut = 1;
    return true;
}

void LEN_PreCalculate(const LEN_INPARAS& in, uint32_t* puiSuccFlag) {
    LEN_GLB_VARS& v = *in.pThisGlbBuffer->pstGlbVars;
    const bool bSwitchChanged = v.bEnableFillUnvalidPixels != v.bEnableFillUnvalidPixels_LastFrame ||
                                v.bEnableCutUnvalidPixels != v.bEnableCutUnvalidPixels_LastFrame;
    const bool bChanged = (in.bThisWorkStatusChanged == 1 || bSwitchChanged) && v.bHasThisFrmInitOnce != 1;
    if (v.bHasThisMapCreated != 1 || bChanged) {
        v.bHasThisMapCreated = 0;
        const uint32_t uiFlag = createUndistortMap(in);
        *puiSuccFlag |= uiFlag;
        if (uiFlag == 0) v.bHasThisMapCreated = 1;
        // Built (or tried) once in this frame: the frame's other images use this map.
        v.bHasThisFrmInitOnce = 1;
    }
    if (v.bHasUpdatedCaliParasOut != 1 || bChanged) {
        if (!LEN_UpdateCaliParasOut(in)) *puiSuccFlag |= LEN_FAIL_INVALID_CALIPARA_POINTER;
    }
}

uint32_t LEN_CorrectLenDistort(uint16_t* pusImage, const LEN_INPARAS& in) {
    uint32_t f = checkInParas(pusImage, in);
    LEN_GLB_VARS* v = in.pThisGlbBuffer != nullptr ? in.pThisGlbBuffer->pstGlbVars.get() : nullptr;
    if (f != 0) {
        if (v != nullptr) updateResultParas(*v);
        return f;
    }
    if (v->bEnableCorrect != 1) return 0;
    f |= LEN_InitOnce(*v);
    if (f == 0) LEN_PreCalculate(in, &f);
    if (f == 0) f |= undistort(pusImage, in);
    updateResultParas(*v);
    return f;
}

uint32_t LEN_CorrectLenDistort_DepthAmpFlag(uint16_t* pusDepth, uint16_t* pusAmp, uint8_t* pucFlag, uint16_t* pusGray,
                                           const LEN_INPARAS& in) {
    uint32_t f = checkInParas(pusDepth, in) | (pusAmp == nullptr || pucFlag == nullptr ? static_cast<uint32_t>(LEN_FAIL_INVALID_INIMG) : 0u);
    LEN_GLB_VARS* v = in.pThisGlbBuffer != nullptr ? in.pThisGlbBuffer->pstGlbVars.get() : nullptr;
    const size_t pixels = static_cast<size_t>(in.usWidth) * in.usHeight;
    if (f == 0 && (in.pThisGlbBuffer->pusLENTempAmp.size() < pixels + LEN_COPY_PADDING ||
                   in.pThisGlbBuffer->pucLENTempFlag.size() < pixels + LEN_COPY_PADDING ||
                   (pusGray != nullptr && in.pThisGlbBuffer->pusLENTempGray.size() < pixels + LEN_COPY_PADDING))) {
        f |= LEN_FAIL_INVALID_GLB_BUFFER;
    }
    if (f != 0) {
        if (v != nullptr) updateResultParas(*v);
        return f;
    }
    if (v->bEnableCorrect != 1) return 0;
    f |= LEN_InitOnce(*v);
    if (f == 0) LEN_PreCalculate(in, &f);
    LEN_GLB_BUFFERS& b = *in.pThisGlbBuffer;
    if (f == 0 && (v->bHasThisMapCreated != 1 || b.pstInterpMap.size() < pixels)) f |= LEN_FAIL_INVALID_INTERPMAP;
    if (f == 0) {
        copyForResampling(pusDepth, b.pusLENTempImg.data(), pixels);
        copyForResampling(pusAmp, b.pusLENTempAmp.data(), pixels);
        copyForResampling(pucFlag, b.pucLENTempFlag.data(), pixels);
        if (pusGray != nullptr) copyForResampling(pusGray, b.pusLENTempGray.data(), pixels);
        const LEN_RESAMPLE_IMAGES im{b.pusLENTempImg.data(),  b.pusLENTempAmp.data(), b.pucLENTempFlag.data(),
                                     pusGray != nullptr ? b.pusLENTempGray.data() : nullptr,
                                     pusDepth, pusAmp, pucFlag, pusGray};
        LEN_ResampleTogether(im, b.pstInterpMap.data(), in.usWidth, in.usHeight, IP_LOOP_CFG{THR_GetThreadCount(), true});
    }
    updateResultParas(*v);
    return f;
}

uint32_t LEN_CorrectLenDistort_Flag(uint8_t* pucFlag, const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS* b = in.pThisGlbBuffer;
    const size_t pixels = static_cast<size_t>(in.usWidth) * in.usHeight;
    if (pucFlag == nullptr) return LEN_FAIL_INVALID_INIMG;
    if (b == nullptr || !b->pstGlbVars || b->pstGlbVars->bHasThisMapCreated != 1 || b->pstInterpMap.size() < pixels ||
        b->pucLENTempFlag.size() < pixels + LEN_COPY_PADDING) {
        return LEN_FAIL_INVALID_INTERPMAP;
    }
    uint8_t* pucCopy = b->pucLENTempFlag.data();
    copyForResampling(pucFlag, pucCopy, pixels);
    const LEN_PACKED_IMAP* pstMap = b->pstInterpMap.data();
    const uint32_t uiWidth = in.usWidth;
    // A pure gather (no arithmetic to share across lanes): one scalar pass.
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < in.usHeight; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * in.usWidth;
        for (size_t i = uiRow; i < uiRow + in.usWidth; ++i) pucFlag[i] = remapFlag(pucCopy, pstMap[i], uiWidth);
    }
    return 0;
}

}  // namespace NAMESPACE_CORR
