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
    if (b == nullptr || b->puiLENPairsImg.size() < pixels + LEN_COPY_PADDING) f |= LEN_FAIL_INVALID_GLB_BUFFER;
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
    LEN_PlanInPlace(b.pstInterpMap.data(), iW, iH, v.stRingPlan);
    ++v.uiMapBuildCnt;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Resampling
// ---------------------------------------------------------------------------------------

// The four neighbours of the entry whose top-left neighbour is element uiIndex of a pair
// copy: top-left, bottom-left, top-right, bottom-right, as 16-bit fields of one 64-bit word
// (in that order from the low end).
uint64_t loadQuad(const uint32_t* puiPairs, uint32_t uiIndex) {
    uint64_t q;
    std::memcpy(&q, puiPairs + uiIndex, sizeof q);
    return q;
}

// Which of the four fields the nearest pixel is: bit 0 below, bit 1 right.
inline unsigned nearestField(uint32_t uiCode) { return (uiCode >> LEN_CODE_NEAR_SHIFT) & 3u; }

// The blend of the four neighbours, or the nearest value across a depth edge. The nearest
// pixel is always one of the four (the bottom pair is the top one on the last row, the
// right neighbour the left one on the last column, where the nearest bits are clear).
inline uint16_t resamplePixel(const uint32_t* puiPairs, LEN_PACKED_IMAP e) {
    const uint64_t q = loadQuad(puiPairs, e.uiCode & LEN_CODE_INDEX_MASK);
    const int32_t iBlend = (static_cast<int32_t>(e.uiCoefs & 0xFF) * static_cast<int32_t>(q & 0xFFFF) +
                            static_cast<int32_t>((e.uiCoefs >> 8) & 0xFF) * static_cast<int32_t>((q >> 16) & 0xFFFF) +
                            static_cast<int32_t>((e.uiCoefs >> 16) & 0xFF) * static_cast<int32_t>((q >> 32) & 0xFFFF) +
                            static_cast<int32_t>(e.uiCoefs >> 24) * static_cast<int32_t>(q >> 48)) >>
                           LEN_BILINEAR_SHIFT;
    const int32_t iNearest = static_cast<int32_t>((q >> (16 * nearestField(e.uiCode))) & 0xFFFF);
    return static_cast<uint16_t>(std::abs(iNearest - iBlend) > LEN_EDGE_LIMIT ? iNearest : iBlend);
}

// The index of an entry's nearest source pixel in a width-wide image.
inline uint32_t nearestIndex(uint32_t uiCode, uint32_t uiWidth) {
    const unsigned f = nearestField(uiCode);
    return (uiCode & LEN_CODE_INDEX_MASK) + (f >> 1) + ((f & 1u) != 0 ? uiWidth : 0u);
}

#if CV_SIMD128
// Four map entries decoded for every image of a pass: the offsets of their neighbour
// quads, and as signed 16-bit pairs per lane the weights of the left pair (top-left,
// bottom-left) and the right pair, and a weight 1 on the nearest pixel (the nearest value
// is the same weighted sum with these); the offsets and the nearest pixel's position for the
// flags.
struct Decoded4 {
    uint32_t uiIndex[4];
    cv::v_uint32x4 vIndex, vDown, vRight;
    cv::v_uint32x4 vLeftW, vRightW, vLeftNear, vRightNear;
};

inline void decode4(const LEN_PACKED_IMAP* pstMap, Decoded4& d) {
    using namespace cv;
    v_uint32x4 vCode, vCoefs;
    v_load_deinterleave(&pstMap[0].uiCode, vCode, vCoefs);
    d.vIndex = vCode & v_setall_u32(LEN_CODE_INDEX_MASK);
    v_store(d.uiIndex, d.vIndex);
    const v_uint32x4 vByte = v_setall_u32(0xFFu);
    d.vLeftW = (vCoefs & vByte) | ((v_shr<8>(vCoefs) & vByte) << 16);
    d.vRightW = (v_shr<16>(vCoefs) & vByte) | (v_shr<24>(vCoefs) << 16);
    const v_uint32x4 vZero = v_setzero_u32();
    d.vDown = (vCode & v_setall_u32(LEN_CODE_NEAR_DOWN)) != vZero;
    d.vRight = (vCode & v_setall_u32(LEN_CODE_NEAR_RIGHT)) != vZero;
    // 1 in the low field, or 0x10000 (1 in the high field) for the bottom pixel.
    const v_uint32x4 vOne = v_setall_u32(1u) + (d.vDown & v_setall_u32(0xFFFFu));
    d.vRightNear = vOne & d.vRight;
    d.vLeftNear = vOne - d.vRightNear;
}

// The flags of four decoded entries from a flag copy or ring: the nearest pixel's, the zero
// byte at uiZero for outside sources (whose offset is uiOutside).
inline void remapFlags4(const uint8_t* pucCopy, const Decoded4& d, uint32_t uiWidth, uint32_t uiOutside,
                        uint32_t uiZero, uint8_t* pucOut) {
    using namespace cv;
    const v_uint32x4 vNearest = d.vIndex + (d.vRight & v_setall_u32(1u)) + (d.vDown & v_setall_u32(uiWidth));
    uint32_t uiAt[4];
    v_store(uiAt, v_select(d.vIndex == v_setall_u32(uiOutside), v_setall_u32(uiZero), vNearest));
    for (int k = 0; k < 4; ++k) pucOut[k] = pucCopy[uiAt[k]];
}

// The blends and nearest values of four decoded entries from one pair copy, offset by
// -32768 (signed 32-bit lanes). The quads are loaded two to a register and split into the
// left and right pairs of the four entries; the values are offset by -32768 to fit signed
// 16-bit lanes, so the blend comes out offset likewise:
// sum(w * (v - 32768)) >> 7 = (sum(w * v) >> 7) - 32768, as the weights sum to 128.
inline void blendAndNearest4(const uint32_t* puiPairs, const Decoded4& d, cv::v_int32x4& vBlend,
                             cv::v_int32x4& vNearest) {
    using namespace cv;
    const v_uint32x4 vSign = v_setall_u32(0x80008000u);
    const v_uint64x2 vQ01(loadQuad(puiPairs, d.uiIndex[0]), loadQuad(puiPairs, d.uiIndex[1]));
    const v_uint64x2 vQ23(loadQuad(puiPairs, d.uiIndex[2]), loadQuad(puiPairs, d.uiIndex[3]));
    v_uint32x4 vA, vB, vLeft, vRight;
    v_zip(v_reinterpret_as_u32(vQ01) ^ vSign, v_reinterpret_as_u32(vQ23) ^ vSign, vA, vB);
    v_zip(vA, vB, vLeft, vRight);
    const v_int16x8 vL = v_reinterpret_as_s16(vLeft);
    const v_int16x8 vR = v_reinterpret_as_s16(vRight);
    vBlend = v_shr<LEN_BILINEAR_SHIFT>(v_dotprod(vL, v_reinterpret_as_s16(d.vLeftW)) +
                                       v_dotprod(vR, v_reinterpret_as_s16(d.vRightW)));
    vNearest = v_dotprod(vL, v_reinterpret_as_s16(d.vLeftNear)) + v_dotprod(vR, v_reinterpret_as_s16(d.vRightNear));
}

// The resampled values of eight decoded entries (two groups of four) from one pair copy into
// pusOut. Offset blends and nearest values fit signed 16-bit lanes, where the edge test runs
// on eight at once: the saturated difference exceeds the limit exactly when the true one does.
inline void resample8(const uint32_t* puiPairs, const Decoded4& d0, const Decoded4& d1, uint16_t* pusOut) {
    using namespace cv;
    v_int32x4 vBlend0, vNearest0, vBlend1, vNearest1;
    blendAndNearest4(puiPairs, d0, vBlend0, vNearest0);
    blendAndNearest4(puiPairs, d1, vBlend1, vNearest1);
    const v_int16x8 vBlend = v_pack(vBlend0, vBlend1);
    const v_int16x8 vNearest = v_pack(vNearest0, vNearest1);
    const v_int16x8 vDiff = vNearest - vBlend;  // saturating
    const v_int16x8 vEdge = (vDiff > v_setall_s16(LEN_EDGE_LIMIT)) | (vDiff < v_setall_s16(-LEN_EDGE_LIMIT));
    v_store(pusOut, v_reinterpret_as_u16(v_select(vEdge, vNearest, vBlend)) ^ v_setall_u16(0x8000));
}
#endif

// The nearest source flag of one entry from a flag copy or ring whose zero element for
// outside sources sits at uiOutside (where a ring keeps a copy of its first row).
inline uint8_t remapFlag(const uint8_t* pucCopy, uint32_t uiCode, uint32_t uiWidth, uint32_t uiOutside) {
    const uint8_t ucFlag = pucCopy[nearestIndex(uiCode, uiWidth)];
    return (uiCode & LEN_CODE_INDEX_MASK) == uiOutside ? uint8_t{0} : ucFlag;
}

// The pair row of a top and a bottom row.
void buildPairRow(const uint16_t* pusTop, const uint16_t* pusBottom, uint32_t* puiRow, int iW, bool bVector) {
    int x = 0;
#if CV_SIMD128
    for (; bVector && x + 8 <= iW; x += 8) {
        cv::v_uint16x8 vLo, vHi;
        cv::v_zip(cv::v_load(pusTop + x), cv::v_load(pusBottom + x), vLo, vHi);
        cv::v_store(puiRow + x, cv::v_reinterpret_as_u32(vLo));
        cv::v_store(puiRow + x + 4, cv::v_reinterpret_as_u32(vHi));
    }
#else
    (void)bVector;
#endif
    for (; x < iW; ++x) puiRow[x] = pusTop[x] | static_cast<uint32_t>(pusBottom[x]) << 16;
}

// The images of one output row: kImages 16-bit images from their pair copies (or rings),
// the flags from theirs with kFlags (which holds a zero at uiFlagZero). The output pointers
// are those of the row's first pixel.
struct RowImages {
    const uint32_t* puiPairs[3];
    uint16_t* pusOut[3];
    const uint8_t* pucFlagCopy;
    uint8_t* pucFlagOut;
    uint32_t uiFlagZero;
};

template <int kImages, bool kFlags>
void resampleRow(const RowImages& im, const LEN_PACKED_IMAP* pstMapRow, int iW, uint32_t uiOutside, bool bVector) {
    const uint32_t uiWidth = static_cast<uint32_t>(iW);
    int x = 0;
#if CV_SIMD128
    Decoded4 d0, d1;
    for (; bVector && x + 8 <= iW; x += 8) {
        decode4(pstMapRow + x, d0);
        decode4(pstMapRow + x + 4, d1);
        for (int k = 0; k < kImages; ++k) resample8(im.puiPairs[k], d0, d1, im.pusOut[k] + x);
        if constexpr (kFlags) {
            remapFlags4(im.pucFlagCopy, d0, uiWidth, uiOutside, im.uiFlagZero, im.pucFlagOut + x);
            remapFlags4(im.pucFlagCopy, d1, uiWidth, uiOutside, im.uiFlagZero, im.pucFlagOut + x + 4);
        }
    }
#else
    (void)bVector;
#endif
    for (; x < iW; ++x) {
        for (int k = 0; k < kImages; ++k) im.pusOut[k][x] = resamplePixel(im.puiPairs[k], pstMapRow[x]);
        if constexpr (kFlags) im.pucFlagOut[x] = remapFlag(im.pucFlagCopy, pstMapRow[x].uiCode, uiWidth, uiOutside);
    }
}

// The in-place pass of kImages images and the flags with kFlags. All threads walk the
// bands together: the band's missing ring rows are copied (rows shared by the threads),
// then its output rows resampled; the barriers between keep every thread's reads off rows
// that are being overwritten. Each row's result is the same whatever the thread count.
template <int kImages, bool kFlags>
void resampleInPlace(const LEN_INPLACE_IMAGES& im, const LEN_PACKED_IMAP* pstMap, const LEN_RING_PLAN& plan, int iW,
                     int iH, const IP_LOOP_CFG& loop) {
    const int iRing = plan.usRingRows;
    const bool bWrap = iRing < iH;
    const size_t uiW = static_cast<size_t>(iW);
    const uint32_t uiOutside = static_cast<uint32_t>(iRing) * static_cast<uint32_t>(iW);
    // The byte after the whole image, never a ring row: the zero flag of outside sources.
    const uint32_t uiFlagZero = static_cast<uint32_t>(iH) * static_cast<uint32_t>(iW);
    if constexpr (kFlags) im.pucFlagRing[uiFlagZero] = 0;
#pragma omp parallel num_threads(std::max(loop.iThreads, 1))
    {
        int iPairRows = 0;  // pair rows copied so far
        int iFlagRows = 0;
        for (int j = 0; j < plan.usBands; ++j) {
            const int y0 = j * plan.usBandRows;
            const int y1 = std::min(iH, y0 + plan.usBandRows);
            const int iPairEnd = kImages > 0 ? plan.usPairRowsBefore[j] : 0;
            const int iFlagEnd = kFlags ? std::min<int>(iH, plan.usPairRowsBefore[j] + 1) : 0;
            // Rows more than a ring below the end are read by no band from here on (the plan
            // sized the ring so): they are skipped, so the rows a band copies have distinct
            // slots and no two threads write the same one.
            const int iPairFrom = std::max(iPairRows, iPairEnd - iRing);
            const int iFlagFrom = std::max(iFlagRows, iFlagEnd - iRing);
            const int iFrom = kFlags && kImages > 0 ? std::min(iPairFrom, iFlagFrom) : kFlags ? iFlagFrom : iPairFrom;
            const int iTo = std::max(iPairEnd, iFlagEnd);
#pragma omp for schedule(static)
            for (int r = iFrom; r < iTo; ++r) {
                const size_t uiSlot = static_cast<size_t>(r % iRing) * uiW;
                if (r >= iPairFrom && r < iPairEnd) {
                    // The last row pairs with itself: its bottom neighbours are its own pixels.
                    const size_t uiTop = static_cast<size_t>(r) * uiW;
                    const size_t uiBottom = r + 1 < iH ? uiTop + uiW : uiTop;
                    for (int k = 0; k < kImages; ++k) {
                        buildPairRow(im.pusImages[k] + uiTop, im.pusImages[k] + uiBottom, im.puiRings[k] + uiSlot, iW,
                                     loop.bVector);
                    }
                }
                if (kFlags && r >= iFlagFrom && r < iFlagEnd) {
                    const uint8_t* pucRow = im.pucFlag + static_cast<size_t>(r) * uiW;
                    std::memcpy(im.pucFlagRing + uiSlot, pucRow, uiW);
                    // The row after the ring's last is its first again: a nearest pixel below
                    // the last ring row is read there.
                    if (bWrap && uiSlot == 0) std::memcpy(im.pucFlagRing + uiOutside, pucRow, uiW);
                }
            }
            iPairRows = std::max(iPairRows, iPairEnd);
            iFlagRows = std::max(iFlagRows, iFlagEnd);
#pragma omp for schedule(static)
            for (int y = y0; y < y1; ++y) {
                const size_t uiRow = static_cast<size_t>(y) * uiW;
                RowImages row{};
                for (int k = 0; k < kImages; ++k) {
                    row.puiPairs[k] = im.puiRings[k];
                    row.pusOut[k] = im.pusImages[k] + uiRow;
                }
                if constexpr (kFlags) {
                    row.pucFlagCopy = im.pucFlagRing;
                    row.pucFlagOut = im.pucFlag + uiRow;
                    row.uiFlagZero = uiFlagZero;
                }
                resampleRow<kImages, kFlags>(row, pstMap + uiRow, iW, uiOutside, loop.bVector);
            }
        }
    }
}

// The plan fits a iW x iH image and the rings it needs fit their buffers.
bool planFits(const LEN_RING_PLAN& plan, int iW, int iH) {
    return plan.usRingRows >= 1 && plan.usRingRows <= iH && plan.usBandRows >= 1 && plan.usBands <= LEN_MAX_BANDS &&
           static_cast<int>(plan.usBands) * plan.usBandRows >= iH && iW >= 1;
}

// Every scratch the in-place pass of the given images uses holds a whole image.
bool scratchFits(const LEN_GLB_BUFFERS& b, size_t uiPixels, bool bAmp, bool bGray, bool bFlags) {
    const size_t n = uiPixels + LEN_COPY_PADDING;
    return b.puiLENPairsImg.size() >= n && (!bAmp || b.puiLENPairsAmp.size() >= n) &&
           (!bGray || b.puiLENPairsGray.size() >= n) && (!bFlags || b.pucLENTempFlag.size() >= n) &&
           b.pstInterpMap.size() >= uiPixels;
}

uint32_t undistort(uint16_t* pusImage, const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS& b = *in.pThisGlbBuffer;
    const int iW = in.usWidth;
    const int iH = in.usHeight;
    const size_t pixels = static_cast<size_t>(iW) * iH;
    if (b.pstGlbVars->bHasThisMapCreated != 1 || !scratchFits(b, pixels, false, false, false) ||
        !planFits(b.pstGlbVars->stRingPlan, iW, iH)) {
        return LEN_FAIL_INVALID_INTERPMAP;
    }
    const LEN_INPLACE_IMAGES im{{pusImage}, {b.puiLENPairsImg.data()}, 1, nullptr, nullptr};
    LEN_ResampleInPlace(im, b.pstInterpMap.data(), b.pstGlbVars->stRingPlan, iW, iH,
                        IP_LOOP_CFG{THR_GetThreadCount(), true});
    return 0;
}

}  // namespace

bool LEN_AllocateDynBuffers(LEN_GLB_BUFFERS& b, int iWidth, int iHeight) {
    const size_t pixels = static_cast<size_t>(std::max(iWidth, 0)) * static_cast<size_t>(std::max(iHeight, 0));
    try {
        b.pstCoor2sUndistortMap.assign(pixels, COOR2D32F{0.0f, 0.0f});
        b.pstInterpMap.assign(pixels, LEN_PACKED_IMAP{0, 0});
        b.puiLENPairsImg.assign(pixels + LEN_COPY_PADDING, 0);
        b.puiLENPairsAmp.assign(pixels + LEN_COPY_PADDING, 0);
        b.puiLENPairsGray.assign(pixels + LEN_COPY_PADDING, 0);
        b.pucLENTempFlag.assign(pixels + LEN_COPY_PADDING, 0);
        b.pdLENTempArrayOfCaliWidth.assign(CORR_MAX_WIDTH, 0.0);
        b.pdLENTempArrayOfCaliHeight.assign(CORR_MAX_HEIGHT, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.uiDynBufferBytes = static_cast<uint32_t>(pixels * (sizeof(COOR2D32F) + sizeof(LEN_PACKED_IMAP)) +
                                               (pixels + LEN_COPY_PADDING) * (3 * sizeof(uint32_t) + 1) +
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
        // The zero pairs after the image, top-left weighted 128: blend and nearest value are 0.
        return {static_cast<uint32_t>(iW * iH), static_cast<uint32_t>(LEN_BILINEAR_ONE)};
    }
    const int x0 = e.iMapNearId11 % iW;
    const int y0 = e.iMapNearId11 / iW;
    uint32_t uiCode = static_cast<uint32_t>(e.iMapNearId11);
    if (e.iMapNearestId % iW > x0) uiCode |= LEN_CODE_NEAR_RIGHT;
    if (e.iMapNearestId / iW > y0) uiCode |= LEN_CODE_NEAR_DOWN;
    uint32_t c11 = e.ucCoef11, c12 = e.ucCoef12, c21 = e.ucCoef21, c22 = e.ucCoef22;
    if (e.iMapNearId12 == e.iMapNearId11) {
        // Last column: the right neighbours are the left ones.
        c11 += c12;
        c21 += c22;
        c12 = 0;
        c22 = 0;
    }
    return {uiCode, c11 | (c21 << 8) | (c12 << 16) | (c22 << 24)};
}

void LEN_BuildPairCopy(const uint16_t* pusImage, int iW, int iH, uint32_t* puiPairs, const IP_LOOP_CFG& loop) {
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < iH; ++y) {
        const uint16_t* pusTop = pusImage + static_cast<size_t>(y) * iW;
        // The last row pairs with itself: its bottom neighbours are its own pixels.
        const uint16_t* pusBottom = y + 1 < iH ? pusTop + iW : pusTop;
        buildPairRow(pusTop, pusBottom, puiPairs + static_cast<size_t>(y) * iW, iW, loop.bVector);
    }
    std::fill_n(puiPairs + static_cast<size_t>(iW) * iH, LEN_COPY_PADDING, 0u);
}

void LEN_ResampleImage(const uint32_t* puiPairs, const LEN_PACKED_IMAP* pstMap, uint16_t* pusOut, int iW, int iH,
                       const IP_LOOP_CFG& loop) {
    const uint32_t uiOutside = static_cast<uint32_t>(iW) * static_cast<uint32_t>(iH);
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < iH; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        const RowImages row{{puiPairs}, {pusOut + uiRow}, nullptr, nullptr, 0};
        resampleRow<1, false>(row, pstMap + uiRow, iW, uiOutside, loop.bVector);
    }
}

void LEN_PlanInPlace(LEN_PACKED_IMAP* pstMap, int iW, int iH, LEN_RING_PLAN& plan) {
    plan = LEN_RING_PLAN{};
    if (iW < 1 || iH < 1) return;
    const uint32_t uiW = static_cast<uint32_t>(iW);
    const uint32_t uiOutside = uiW * static_cast<uint32_t>(iH);
    const int iBandRows = std::max(LEN_BAND_ROWS, (iH + LEN_MAX_BANDS - 1) / LEN_MAX_BANDS);
    const int iBands = (iH + iBandRows - 1) / iBandRows;
    // Before a band: every pair row up to the band's last output row (a later copy would
    // find its rows overwritten) and up to the lowest one it reads. The ring holds the rows
    // from the band's highest read one to the last copied, and the flag row after them.
    int iPairRows = 0;
    int iRing = 1;
    for (int j = 0; j < iBands; ++j) {
        const int y0 = j * iBandRows;
        const int y1 = std::min(iH, y0 + iBandRows);
        int iLo = iH;
        int iHi = -1;
        for (size_t i = static_cast<size_t>(y0) * uiW; i < static_cast<size_t>(y1) * uiW; ++i) {
            const uint32_t uiIndex = pstMap[i].uiCode & LEN_CODE_INDEX_MASK;
            if (uiIndex >= uiOutside) continue;
            const int r = static_cast<int>(uiIndex / uiW);
            iLo = std::min(iLo, r);
            iHi = std::max(iHi, r);
        }
        iPairRows = std::min(iH, std::max({iPairRows, y1, iHi + 1}));
        plan.usPairRowsBefore[j] = static_cast<uint16_t>(iPairRows);
        if (iHi >= 0) iRing = std::max(iRing, iPairRows + 1 - iLo);
    }
    iRing = std::min(iRing, iH);
    plan.usRingRows = static_cast<uint16_t>(iRing);
    plan.usBandRows = static_cast<uint16_t>(iBandRows);
    plan.usBands = static_cast<uint16_t>(iBands);
    const uint32_t uiRing = static_cast<uint32_t>(iRing);
    for (size_t i = 0; i < static_cast<size_t>(uiOutside); ++i) {
        const uint32_t uiCode = pstMap[i].uiCode;
        const uint32_t uiIndex = uiCode & LEN_CODE_INDEX_MASK;
        const uint32_t uiRingIndex = uiIndex >= uiOutside ? uiRing * uiW : (uiIndex / uiW) % uiRing * uiW + uiIndex % uiW;
        pstMap[i].uiCode = (uiCode & ~LEN_CODE_INDEX_MASK) | uiRingIndex;
    }
}

void LEN_ResampleInPlace(const LEN_INPLACE_IMAGES& im, const LEN_PACKED_IMAP* pstMap, const LEN_RING_PLAN& plan, int iW,
                         int iH, const IP_LOOP_CFG& loop) {
    const int iImages = std::clamp(im.iImages, 0, 3);
    const bool bFlags = im.pucFlag != nullptr && im.pucFlagRing != nullptr;
    // The zero elements outside sources read.
    const size_t uiOutside = static_cast<size_t>(plan.usRingRows) * static_cast<size_t>(iW);
    for (int k = 0; k < iImages; ++k) std::fill_n(im.puiRings[k] + uiOutside, LEN_COPY_PADDING, 0u);
    switch (iImages * 2 + (bFlags ? 1 : 0)) {
        case 1: resampleInPlace<0, true>(im, pstMap, plan, iW, iH, loop); break;
        case 2: resampleInPlace<1, false>(im, pstMap, plan, iW, iH, loop); break;
        case 3: resampleInPlace<1, true>(im, pstMap, plan, iW, iH, loop); break;
        case 4: resampleInPlace<2, false>(im, pstMap, plan, iW, iH, loop); break;
        case 5: resampleInPlace<2, true>(im, pstMap, plan, iW, iH, loop); break;
        case 6: resampleInPlace<3, false>(im, pstMap, plan, iW, iH, loop); break;
        case 7: resampleInPlace<3, true>(im, pstMap, plan, iW, iH, loop); break;
        default: break;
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
    if (f == 0 && (in.pThisGlbBuffer->puiLENPairsAmp.size() < pixels + LEN_COPY_PADDING ||
                   in.pThisGlbBuffer->pucLENTempFlag.size() < pixels + LEN_COPY_PADDING ||
                   (pusGray != nullptr && in.pThisGlbBuffer->puiLENPairsGray.size() < pixels + LEN_COPY_PADDING))) {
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
    if (f == 0 && (v->bHasThisMapCreated != 1 || !scratchFits(b, pixels, true, pusGray != nullptr, true) ||
                   !planFits(v->stRingPlan, in.usWidth, in.usHeight))) {
        f |= LEN_FAIL_INVALID_INTERPMAP;
    }
    if (f == 0) {
        const bool bGray = pusGray != nullptr;
        const LEN_INPLACE_IMAGES im{{pusDepth, pusAmp, pusGray},
                                    {b.puiLENPairsImg.data(), b.puiLENPairsAmp.data(),
                                     bGray ? b.puiLENPairsGray.data() : nullptr},
                                    bGray ? 3 : 2,
                                    pucFlag,
                                    b.pucLENTempFlag.data()};
        LEN_ResampleInPlace(im, b.pstInterpMap.data(), v->stRingPlan, in.usWidth, in.usHeight,
                            IP_LOOP_CFG{THR_GetThreadCount(), true});
    }
    updateResultParas(*v);
    return f;
}

uint32_t LEN_CorrectLenDistort_Flag(uint8_t* pucFlag, const LEN_INPARAS& in) {
    LEN_GLB_BUFFERS* b = in.pThisGlbBuffer;
    const size_t pixels = static_cast<size_t>(in.usWidth) * in.usHeight;
    if (pucFlag == nullptr) return LEN_FAIL_INVALID_INIMG;
    if (b == nullptr || !b->pstGlbVars || b->pstGlbVars->bHasThisMapCreated != 1 ||
        !scratchFits(*b, pixels, false, false, true) || !planFits(b->pstGlbVars->stRingPlan, in.usWidth, in.usHeight)) {
        return LEN_FAIL_INVALID_INTERPMAP;
    }
    const LEN_INPLACE_IMAGES im{{}, {}, 0, pucFlag, b->pucLENTempFlag.data()};
    LEN_ResampleInPlace(im, b->pstInterpMap.data(), b->pstGlbVars->stRingPlan, in.usWidth, in.usHeight,
                        IP_LOOP_CFG{THR_GetThreadCount(), true});
    return 0;
}

}  // namespace NAMESPACE_CORR
