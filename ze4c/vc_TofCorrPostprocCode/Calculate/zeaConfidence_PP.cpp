#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaHistogram.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_PP {

using NAMESPACE_CORR::DBG_WriteLog;

namespace {

constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";

// x rounded to the nearest integer, halves away from zero, for 0 <= x <= 128. The fraction
// x - trunc(x) is exact in single precision (unlike x + 0.5, which can round up to the next
// integer just below a half).
uint8_t nearestCoef(float x) {
    const int i = static_cast<int>(x);
    return static_cast<uint8_t>(x - static_cast<float>(i) >= 0.5f ? i + 1 : i);
}

// Histogram parameters of one frame: A from the amplitude histogram (walking down from
// the top bin), D from the depth histogram (walking up from bin 0), over the pixels
// 0, 4, 8, ... (n = N / 4 samples). A parameter whose running count never passes its share
// (only when n = 0) is 500 p or 65536 p.
void calcHistParas(const CC_INPARAS& in, CC_GLB_BUFFERS& b, const CC_HIST_SHARES& sh, float* pfAmpPara,
                   float* pfDepthPara) {
    const size_t n = static_cast<size_t>(in.iWidth) * static_cast<size_t>(in.iHeight) / 4;
    int32_t* piDepthHist = b.piDepthHist.data();
    std::fill(piDepthHist, piDepthHist + CC_DEPTH_BINS, 0);
    const uint16_t* const depth = in.pusDepth;
    for (size_t k = 0; k < n; ++k) ++piDepthHist[depth[4 * k]];
    // A running count (an integer) exceeds x exactly when it exceeds the integer part of x.
    const float fDepthShare = (sh.fPercent + sh.fSkip) * static_cast<float>(n);
    *pfDepthPara = n == 0 ? static_cast<float>(CC_DEPTH_BINS) * sh.fPercent
                          : static_cast<float>(IP_GetLowBeginPosOfHist(piDepthHist, CC_DEPTH_BINS,
                                                                       static_cast<int>(fDepthShare)));
    if (in.pusAmp == nullptr) return;
    int32_t* piAmpHist = b.piAmpHist.data();
    std::fill(piAmpHist, piAmpHist + CC_AMP_BINS, 0);
    const uint16_t* const amp = in.pusAmp;
    for (size_t k = 0; k < n; ++k) ++piAmpHist[std::min<int>(amp[4 * k], CC_AMP_BINS - 1)];
    const float fAmpShare = sh.fPercent * static_cast<float>(n);
    *pfAmpPara = n == 0 ? static_cast<float>(CC_AMP_BINS) * sh.fPercent
                        : static_cast<float>(IP_GetHighEndPosOfHist(piAmpHist, CC_AMP_BINS,
                                                                    static_cast<int>(fAmpShare)));
}

// Stores this frame's parameters in the ring and replaces them by the mean of the stored
// entries (at most the last ten).
void averageOverHistory(CC_GLBVAR& v, float* pfAmpPara, float* pfDepthPara) {
    const int num = std::clamp(v.iCoefFilterNum, 1, CC_COEF_FILTER_NUM);
    v.iCoefBufferEndId = (v.iCoefBufferEndId + 1) % num;
    if (v.iCoefBufferEndId < 0) v.iCoefBufferEndId = 0;
    v.fAmpHistParasBuffer[v.iCoefBufferEndId] = *pfAmpPara;
    v.fDepthHistParasBuffer[v.iCoefBufferEndId] = *pfDepthPara;
    v.iCoefBufferCnt = std::min(v.iCoefBufferCnt + 1, num);
    float fAmpSum = 0.0f;
    float fDepthSum = 0.0f;
    for (int i = 0; i < v.iCoefBufferCnt; ++i) {
        fAmpSum += v.fAmpHistParasBuffer[i];
        fDepthSum += v.fDepthHistParasBuffer[i];
    }
    *pfAmpPara = fAmpSum / static_cast<float>(v.iCoefBufferCnt);
    *pfDepthPara = fDepthSum / static_cast<float>(v.iCoefBufferCnt);
}

// Per-pixel confidence of rows [y0, y1) through the tables of the coefficients' product,
// then the flag zeroing. The pointers are copied to locals first: the byte stores could
// otherwise alias them, and every pixel would reload them.
void confidenceRows(const CC_INPARAS& in, const CC_GLB_BUFFERS& b, uint8_t ucZeroFlags, uint8_t* pucConf, int y0,
                    int y1, bool bVector) {
    const size_t begin = static_cast<size_t>(y0) * in.iWidth;
    const size_t end = static_cast<size_t>(y1) * in.iWidth;
    const uint8_t* const cd = b.pucDepthCoefLUT.data();
    const uint8_t* const ca = b.pucAmpCoefLUT.data();
    const uint16_t* const depth = in.pusDepth;
    const uint16_t* const amp = in.pusAmp;
    uint8_t* const conf = pucConf;
    if (amp != nullptr) {
        const uint8_t* const ofProduct = b.pucConfOfCoefProduct.data();
        for (size_t i = begin; i < end; ++i) {
            conf[i] = ofProduct[cd[depth[i]] * ca[std::min<uint16_t>(amp[i], CC_AMP_BINS - 1)]];
        }
    } else {
        const uint8_t* const ofDepthCoef = b.pucConfOfDepthCoef.data();
        for (size_t i = begin; i < end; ++i) conf[i] = ofDepthCoef[cd[depth[i]]];
    }
    if (bVector) {
        CC_ZeroFlaggedConfidenceVector(in.pucFlag + begin, conf + begin, end - begin, ucZeroFlags);
    } else {
        CC_ZeroFlaggedConfidenceScalar(in.pucFlag + begin, conf + begin, end - begin, ucZeroFlags);
    }
}

// Hole repair of rows [y0, y1): a hole takes the largest depth of its 8 neighbours (borders
// replicated) that are neither holes nor flying pixels, and confidence T, when that depth
// is above 0. Only holes are written and no hole is read, so rows are independent.
void repairHoleRows(const CC_INPARAS& in, uint8_t ucThreshold, uint8_t ucZeroFlags, uint8_t* pucConf, int y0,
                    int y1) {
    const int w = in.iWidth;
    const int h = in.iHeight;
    uint16_t* const depth = in.pusDepth;
    const uint8_t* const flag = in.pucFlag;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if ((flag[i] & CC_HOLE_FLAG) == 0) continue;
            uint16_t usMax = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const size_t row = static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w;
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    const size_t j = row + std::clamp(x + dx, 0, w - 1);
                    if ((flag[j] & CC_HOLE_UNUSABLE_FLAGS) == 0) usMax = std::max(usMax, depth[j]);
                }
            }
            if (usMax == 0) continue;
            depth[i] = usMax;
            pucConf[i] = (flag[i] & ucZeroFlags) != 0 ? 0 : ucThreshold;
        }
    }
}

}  // namespace

std::unique_ptr<CC_GLB_BUFFERS> CC_AllocateGlbBuffers() {
    std::unique_ptr<CC_GLB_BUFFERS> b;
    try {
        b = std::make_unique<CC_GLB_BUFFERS>();
        b->pstGlbVars = std::make_unique<CC_GLBVAR>();
        b->pucAmpCoefLUT.assign(CC_AMP_BINS, 0);
        b->pucDepthCoefLUT.assign(CC_DEPTH_BINS, 0);
        b->piAmpHist.assign(CC_AMP_BINS, 0);
        b->piDepthHist.assign(CC_DEPTH_BINS, 0);
        b->pucConfOfCoefProduct.resize(CC_COEF_MAX * CC_COEF_MAX + 1);
        b->pucConfOfDepthCoef.resize(CC_COEF_MAX + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (uint32_t p = 0; p < b->pucConfOfCoefProduct.size(); ++p) {
        b->pucConfOfCoefProduct[p] = CC_ConfidenceOfCoefs(p, 1);
    }
    for (uint32_t cd = 0; cd < b->pucConfOfDepthCoef.size(); ++cd) b->pucConfOfDepthCoef[cd] = CC_ConfidenceOfDepthCoef(cd);
    b->uiFixBufferBytes = static_cast<uint32_t>(sizeof(CC_GLB_BUFFERS) + sizeof(CC_GLBVAR) +
                                                (CC_AMP_BINS + CC_DEPTH_BINS) * (sizeof(uint8_t) + sizeof(int32_t)) +
                                                CC_COEF_MAX * CC_COEF_MAX + CC_COEF_MAX + 2);
    CC_InitGlbVars(*b);
    return b;
}

void CC_InitGlbVars(CC_GLB_BUFFERS& stBuf) { *stBuf.pstGlbVars = CC_GLBVAR{}; }

void CC_SetRepairParas(CC_GLB_BUFFERS& stBuf, BBOOL bEnableRepair, uint8_t ucThreshold) {
    stBuf.pstGlbVars->bEnableRepairLowConfidence = bEnableRepair;
    stBuf.pstGlbVars->ucThRepairLowConfidence = ucThreshold;
}

CC_HIST_SHARES CC_CalcHistShares(uint8_t ucThreshold) {
    const float t = static_cast<float>(ucThreshold) / 255.0f;
    return CC_HIST_SHARES{0.175f * t + 0.012f, 0.5f - 0.125f * t};
}

void CC_BuildAmpCoefLUT(float fAmpPara, uint8_t* pucLUT) {
    if (!(fAmpPara > 0.0f)) {
        // The logistic step at A -> 0: e^(10 - 10 i / A) is e^10 at i = 0 and vanishes above.
        pucLUT[0] = nearestCoef(128.0f / (1.0f + 0.020408154f * std::exp(10.0f)));
        std::fill(pucLUT + 1, pucLUT + CC_AMP_BINS, uint8_t{128});
        return;
    }
    for (int i = 0; i < CC_AMP_BINS; ++i) {
        const float e = std::exp(10.0f - 10.0f * static_cast<float>(i) / fAmpPara);
        pucLUT[i] = nearestCoef(128.0f / (1.0f + 0.020408154f * e));
    }
}

void CC_BuildDepthCoefLUTScalar(float fDepthPara, uint8_t* pucLUT, int iBegin) {
    constexpr uint8_t kFloor = 20;
    // D = 0 divides by zero in the parabola; every coefficient is the floor instead.
    if (!(fDepthPara > 0.0f)) {
        std::fill(pucLUT + iBegin, pucLUT + CC_DEPTH_BINS, kFloor);
        return;
    }
    const float fD2 = fDepthPara * fDepthPara;
    int i = iBegin;
    for (; i < CC_DEPTH_BINS; ++i) {
        const float fi = static_cast<float>(i);
        const float c = 128.0f - 25.599998f * (fi * fi) / fD2;
        // Below 19.5 the coefficient is the floor, and the parabola only falls further;
        // from 19.5 on it rounds to 20 or more.
        if (!(c >= 19.5f)) break;
        pucLUT[i] = nearestCoef(c);
    }
    std::fill(pucLUT + i, pucLUT + CC_DEPTH_BINS, kFloor);
}

void CC_BuildDepthCoefLUT(float fDepthPara, uint8_t* pucLUT) {
    int i = 0;
#if CV_SIMD128
    if (fDepthPara > 0.0f) {
        const cv::v_float32x4 vD2 = cv::v_setall_f32(fDepthPara * fDepthPara);
        const cv::v_float32x4 vK = cv::v_setall_f32(25.599998f);
        const cv::v_float32x4 v128 = cv::v_setall_f32(128.0f);
        const cv::v_float32x4 vFloorEdge = cv::v_setall_f32(19.5f);
        const cv::v_float32x4 vHalf = cv::v_setall_f32(0.5f);
        const cv::v_int32x4 vOne = cv::v_setall_s32(1);
        cv::v_int32x4 vIndex(0, 1, 2, 3);
        const cv::v_int32x4 vFour = cv::v_setall_s32(4);
        // Four entries per step while all four lie above the floor; the scalar routine
        // finishes from the first step that reaches it.
        for (; i + 4 <= CC_DEPTH_BINS; i += 4, vIndex += vFour) {
            const cv::v_float32x4 vi = cv::v_cvt_f32(vIndex);
            const cv::v_float32x4 c = v128 - vK * (vi * vi) / vD2;
            if (!cv::v_check_all(c >= vFloorEdge)) break;
            const cv::v_int32x4 t = cv::v_trunc(c);
            const cv::v_int32x4 r = t + (cv::v_reinterpret_as_s32(c - cv::v_cvt_f32(t) >= vHalf) & vOne);
            int32_t lanes[4];
            cv::v_store(lanes, r);
            for (int k = 0; k < 4; ++k) pucLUT[i + k] = static_cast<uint8_t>(lanes[k]);
        }
    }
#endif
    CC_BuildDepthCoefLUTScalar(fDepthPara, pucLUT, i);
}

void CC_ZeroFlaggedConfidenceScalar(const uint8_t* pucFlag, uint8_t* pucConf, size_t n, uint8_t ucZeroFlags) {
    for (size_t i = 0; i < n; ++i) {
        if ((pucFlag[i] & ucZeroFlags) != 0) pucConf[i] = 0;
    }
}

void CC_ZeroFlaggedConfidenceVector(const uint8_t* pucFlag, uint8_t* pucConf, size_t n, uint8_t ucZeroFlags) {
    size_t i = 0;
#if CV_SIMD128
    const cv::v_uint8x16 vMask = cv::v_setall_u8(ucZeroFlags);
    const cv::v_uint8x16 vZero = cv::v_setzero_u8();
    for (; i + 16 <= n; i += 16) {
        const cv::v_uint8x16 vKeep = (cv::v_load(pucFlag + i) & vMask) == vZero;
        cv::v_store(pucConf + i, cv::v_load(pucConf + i) & vKeep);
    }
#endif
    CC_ZeroFlaggedConfidenceScalar(pucFlag + i, pucConf + i, n - i, ucZeroFlags);
}

uint32_t CC_CalculateConfidence(const CC_INPARAS& stIn, CC_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                                const IP_LOOP_CFG& stLoop) {
    if (stOut.pucConfidence == nullptr) {
        DBG_WriteLog(ucEnableLogFile, kRunLog, "\n------ CC_FAIL_INVALID_OUTCONFIDENCE_POINTER: %s\n",
                     NAMESPACE_CORR::DBG_GBK_INVALID_OUT_CONFIDENCE);
        return CC_FAIL_INVALID_OUTCONFIDENCE_POINTER;
    }
    CC_GLB_BUFFERS* b = stIn.pThisGlbBuffer;
    if (b == nullptr || !b->pstGlbVars || b->pucAmpCoefLUT.size() != CC_AMP_BINS ||
        b->pucDepthCoefLUT.size() != CC_DEPTH_BINS || b->piAmpHist.size() != CC_AMP_BINS ||
        b->piDepthHist.size() != CC_DEPTH_BINS) {
        DBG_WriteLog(ucEnableLogFile, kRunLog, "\n------ CC_FAIL_INVALID_GLB_VARS_POINTER: %s\n",
                     NAMESPACE_CORR::DBG_GBK_INVALID_GLB_VARS);
        DBG_WriteLog(ucEnableLogFile, kRunLog, "       Error: 'CC_GLBVAR* pstGlbVars' = NULL\n");
        return CC_FAIL_INVALID_GLB_VARS_POINTER;
    }
    if (stIn.pusDepth == nullptr || stIn.pucFlag == nullptr || stIn.iWidth < 1 || stIn.iHeight < 1) return CC_SUCCESS;

    CC_GLBVAR& v = *b->pstGlbVars;
    if (v.bEnableInitOnce == 1) {
        v.iCoefBufferCnt = 0;
        v.iCoefBufferEndId = -1;
        v.bEnableInitOnce = 0;
    }
    float fAmpPara = 0.0f;
    float fDepthPara = 0.0f;
    calcHistParas(stIn, *b, CC_CalcHistShares(v.ucThRepairLowConfidence), &fAmpPara, &fDepthPara);
    // A frame without amplitude has no amplitude parameter of its own; the history keeps
    // one entry per frame all the same, so it repeats the parameter in force (0 before any).
    if (stIn.pusAmp == nullptr) fAmpPara = v.fAmpHistPara_LastFrame < 0.0f ? 0.0f : v.fAmpHistPara_LastFrame;
    averageOverHistory(v, &fAmpPara, &fDepthPara);
    if (stIn.pusAmp != nullptr && fAmpPara != v.fAmpHistPara_LastFrame) {
        CC_BuildAmpCoefLUT(fAmpPara, b->pucAmpCoefLUT.data());
        v.fAmpHistPara_LastFrame = fAmpPara;
        ++v.uiTableBuildCnt;
    }
    if (fDepthPara != v.fDepthHistPara_LastFrame) {
        CC_BuildDepthCoefLUT(fDepthPara, b->pucDepthCoefLUT.data());
        v.fDepthHistPara_LastFrame = fDepthPara;
        ++v.uiTableBuildCnt;
    }

    const uint8_t ucZeroFlags = stIn.bEnableDeFlyPixelStyle == 1 ? CC_ZERO_FLAGS_STYLE1 : CC_ZERO_FLAGS_STYLE0;
    uint8_t* pucConf = stOut.pucConfidence;
    IP_ForRowBlocks(stIn.iHeight, stLoop,
                 [&](int y0, int y1) { confidenceRows(stIn, *b, ucZeroFlags, pucConf, y0, y1, stLoop.bVector); });
    if (v.bEnableRepairLowConfidence == 1) {
        const uint8_t ucT = v.ucThRepairLowConfidence;
        IP_ForRowBlocks(stIn.iHeight, stLoop,
                     [&](int y0, int y1) { repairHoleRows(stIn, ucT, ucZeroFlags, pucConf, y0, y1); });
    }
    return CC_SUCCESS;
}

PP_MODULE_RESULT CC_CalcConfidence(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame, uint8_t ucEnableLogFile) {
    CC_INPARAS in;
    in.pThisGlbBuffer = stGlb.pGlbBuffer_CC.get();
    in.pusDepth = stFrame.pusDepth;
    in.pusAmp = stFrame.pusAmp;
    in.pucFlag = stFrame.pucFlag;
    in.iWidth = stFrame.usWidth;
    in.iHeight = stFrame.usHeight;
    in.bEnableDeFlyPixelStyle = stGlb.pstGlbFixVars->stDynParas.ucEnableDeFlyPixelStyle;
    CC_OUTPARAS out;
    out.pucConfidence = stFrame.pucConfidence;
    return CC_CalculateConfidence(in, out, ucEnableLogFile) == CC_SUCCESS ? PP_MODULE_DONE : PP_MODULE_FAILED;
}

}  // namespace NAMESPACE_PP
