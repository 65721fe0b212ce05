#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstring>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr float kNinth = 0.11111111f;  // slightly above 1/9 in single precision
constexpr int kCalibrationGroupColumns = 40;

int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// out := saturate16(a - b) over n samples; eight per vector step.
void diffRow(const uint16_t* pusA, const uint16_t* pusB, int16_t* psOut, int iCount) {
    int i = 0;
#if CV_SIMD128
    for (; i + 8 <= iCount; i += 8) {
        cv::v_uint32x4 a0, a1, b0, b1;
        cv::v_expand(cv::v_load(pusA + i), a0, a1);
        cv::v_expand(cv::v_load(pusB + i), b0, b1);
        const cv::v_int32x4 d0 = cv::v_reinterpret_as_s32(a0) - cv::v_reinterpret_as_s32(b0);
        const cv::v_int32x4 d1 = cv::v_reinterpret_as_s32(a1) - cv::v_reinterpret_as_s32(b1);
        cv::v_store(psOut + i, cv::v_pack(d0, d1));
    }
#endif
    for (; i < iCount; ++i) psOut[i] = saturate16(static_cast<int32_t>(pusA[i]) - pusB[i]);
}

// Each row of the image is one parallel task.
void diffImage(const uint16_t* pusA, const uint16_t* pusB, int16_t* psOut, int iWidth, int iHeight) {
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iHeight; ++y) {
        const size_t o = static_cast<size_t>(y) * iWidth;
        diffRow(pusA + o, pusB + o, psOut + o, iWidth);
    }
}

// One filtered output pixel: the weighted column sums times 1/9, truncated.
int16_t filteredPixel(int32_t iSum) { return saturate16(static_cast<int32_t>(static_cast<float>(iSum) * kNinth)); }

void filterRow(const int32_t* piColSum, const int32_t* piWl, const int32_t* piWc, const int32_t* piWr, int16_t* psOut,
               int iWidth) {
    int x = 0;
#if CV_SIMD128
    // In single precision: column sums of three 16-bit samples with weights 0 to 3 that add
    // up to 3 give products and sums below 2^24, which a float holds exactly, so the sum
    // equals the integer one (and 32-bit integer products cost several instructions on SSE2).
    const cv::v_float32x4 vNinth = cv::v_setall_f32(kNinth);
    const auto sum4 = [&](int i) {
        const auto f = [](const int32_t* p) { return cv::v_cvt_f32(cv::v_load(p)); };
        const cv::v_float32x4 s = f(piWl + i) * f(piColSum + i) + f(piWc + i) * f(piColSum + i + 1) +
                                  f(piWr + i) * f(piColSum + i + 2);
        return cv::v_trunc(s * vNinth);
    };
    for (; x + 8 <= iWidth; x += 8) cv::v_store(psOut + x, cv::v_pack(sum4(x), sum4(x + 4)));
#endif
    for (; x < iWidth; ++x) {
        psOut[x] = filteredPixel(piWl[x] * piColSum[x] + piWc[x] * piColSum[x + 1] + piWr[x] * piColSum[x + 2]);
    }
}

// The column sums moved one row down: piColSum[x] += psAdd[x] - psSub[x].
void slideColumnSums(int32_t* piColSum, const int16_t* psAdd, const int16_t* psSub, int iCount) {
    int x = 0;
#if CV_SIMD128
    for (; x + 8 <= iCount; x += 8) {
        cv::v_int32x4 a0, a1, s0, s1;
        cv::v_expand(cv::v_load(psAdd + x), a0, a1);
        cv::v_expand(cv::v_load(psSub + x), s0, s1);
        cv::v_store(piColSum + x, cv::v_load(piColSum + x) + (a0 - s0));
        cv::v_store(piColSum + x + 4, cv::v_load(piColSum + x + 4) + (a1 - s1));
    }
#endif
    for (; x < iCount; ++x) piColSum[x] += psAdd[x] - psSub[x];
}

// A calibrated bad pixel's samples (a stuck or dead pixel, a bad row or column) would
// spoil the mean of each neighbour before the bad-pixel correction, which runs on the
// finished depth, replaces the pixel itself. So a pixel whose window holds bad samples
// takes the weighted mean of the window's good samples: their sum divided by their
// weights' count, truncated toward zero as the full mean is. The bad pixel itself thereby
// gets the mean of its good neighbours (and is still replaced later); a window without
// any good sample keeps the full mean, and every pixel without a bad sample in its window
// keeps its result bit for bit.
void leaveOutBadPixels(const PDP_GLB_BUFFERS& b, int s, int16_t* psOut, int iWidth) {
    const int iEW = iWidth + 2;
    const int16_t* psE = b.psExpandImg[s].data();
    const uint8_t* pucBad = b.pucBadExpanded.data();
    for (const int32_t i : b.piBadNeighbourhood) {
        const int y = i / iWidth;
        const int x = i - y * iWidth;
        int32_t iSum = 0;
        int32_t iCount = 0;
        for (int r = 0; r < 3; ++r) {
            const size_t uiRow = static_cast<size_t>(y + r) * iEW + x;
            for (int c = 0; c < 3; ++c) {
                if (pucBad[uiRow + c] != 0) continue;
                const int32_t w = b.piEdgeWeights[c][x];
                iSum += w * psE[uiRow + c];
                iCount += w;
            }
        }
        // All nine weights good: the only bad samples lie across a group edge (weight 0).
        if (iCount == 0 || iCount == 9) continue;
        psOut[i] = saturate16(iSum / iCount);
    }
}

// The 3 x 3 mean of the phase difference a - b into psOut, with working set s: the
// differences go straight into the edge-replicated working image, which the filter reads.
void filteredDifference(PDP_GLB_BUFFERS& b, int s, const uint16_t* pusA, const uint16_t* pusB, int16_t* psOut,
                        int iWidth, int iHeight, bool bBadPixels) {
    const int iEW = iWidth + 2;
    int16_t* psE = b.psExpandImg[s].data();
    int32_t* piC = b.piEachColSum[s].data();
    for (int y = 0; y < iHeight; ++y) {
        int16_t* psRow = psE + static_cast<size_t>(y + 1) * iEW;
        const size_t o = static_cast<size_t>(y) * iWidth;
        diffRow(pusA + o, pusB + o, psRow + 1, iWidth);
        psRow[0] = psRow[1];
        psRow[iWidth + 1] = psRow[iWidth];
    }
    std::memcpy(psE, psE + iEW, static_cast<size_t>(iEW) * sizeof(int16_t));
    std::memcpy(psE + static_cast<size_t>(iHeight + 1) * iEW, psE + static_cast<size_t>(iHeight) * iEW,
                static_cast<size_t>(iEW) * sizeof(int16_t));

    for (int x = 0; x < iEW; ++x) piC[x] = psE[x] + psE[iEW + x] + psE[2 * iEW + x];
    for (int y = 0; y < iHeight; ++y) {
        if (y > 0) {
            const int16_t* psAdd = psE + static_cast<size_t>(y + 2) * iEW;
            const int16_t* psSub = psE + static_cast<size_t>(y - 1) * iEW;
            slideColumnSums(piC, psAdd, psSub, iEW);
        }
        filterRow(piC, b.piEdgeWeights[0].data(), b.piEdgeWeights[1].data(), b.piEdgeWeights[2].data(),
                  psOut + static_cast<size_t>(y) * iWidth, iWidth);
    }
    if (bBadPixels) leaveOutBadPixels(b, s, psOut, iWidth);
}

// Keeps the bad-pixel mask in step with the bad-pixel flag image it was built from.
bool refreshBadPixelMask(PDP_GLB_BUFFERS& b, const PDP_INOUTPARAS& p, bool bEdgesRebuilt) {
    PDP_GLBVAR& vars = *b.pstGlbVars;
    if (p.pucBadPixelFlag == nullptr) {
        vars.bHasBadPixelMask = 0;
        return false;
    }
    const size_t uiExpanded = static_cast<size_t>(p.usWidth + 2) * (p.usHeight + 2);
    if (vars.bHasBadPixelMask != 1 || vars.uiBadPixelFlagVersion_PreFrm != p.uiBadPixelFlagVersion || bEdgesRebuilt ||
        b.pucBadExpanded.size() != uiExpanded) {
        PDP_BuildBadPixelMask(b, p);
        vars.bHasBadPixelMask = 1;
        vars.uiBadPixelFlagVersion_PreFrm = p.uiBadPixelFlagVersion;
    }
    return !b.piBadNeighbourhood.empty();
}

bool buffersFor(const PDP_GLB_BUFFERS& b, int iSet, int iWidth, int iHeight) {
    const size_t uiExpanded = static_cast<size_t>(iWidth + 2) * (iHeight + 2);
    return iSet >= 0 && iSet + 1 < PDP_MAX_SETS && b.psExpandImg[iSet].size() >= uiExpanded &&
           b.psExpandImg[iSet + 1].size() >= uiExpanded && b.piEachColSum[iSet].size() >= static_cast<size_t>(iWidth + 2) &&
           b.piEachColSum[iSet + 1].size() >= static_cast<size_t>(iWidth + 2) &&
           b.piEdgeWeights[0].size() >= static_cast<size_t>(iWidth);
}

constexpr uint8_t kFlagDepthAbnormal = 0x80;  // ucIsDepthAbnormal

bool clippedSample(uint16_t v) { return v == PDP_SAMPLE_FLOOR || v >= PDP_SAMPLE_CEILING; }

// The scalar routine of the clipped-sample marks: output pixels [x0, x1) of row y, whose
// input index `index(x)` the caller has checked.
template <class Index>
void markClippedScalar(const uint16_t* const pusPhases[4], int iPhases, FLAG_PIXEL* pstRow, int x0, int x1,
                       const Index& index) {
    for (int x = x0; x < x1; ++x) {
        const size_t q = index(x);
        bool bClipped = false;
        for (int k = 0; k < iPhases; ++k) bClipped = bClipped || clippedSample(pusPhases[k][q]);
        if (bClipped) pstRow[x].ucFlagValue |= kFlagDepthAbnormal;
    }
}

// Output row y reading input row y directly: eight pixels per vector step, the remainder
// by the scalar routine.
void markClippedDirectRow(const uint16_t* const pusPhases[4], int iPhases, FLAG_PIXEL* pstRow, size_t uiIn,
                          int iWidth) {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 vFloor = cv::v_setall_u16(PDP_SAMPLE_FLOOR);
    const cv::v_uint16x8 vCeiling = cv::v_setall_u16(PDP_SAMPLE_CEILING);
    const cv::v_uint8x16 vMark = cv::v_setall_u8(kFlagDepthAbnormal);
    uint8_t* pucRow = &pstRow[0].ucFlagValue;
    for (; x + 8 <= iWidth; x += 8) {
        cv::v_uint16x8 vClipped = cv::v_setzero_u16();
        for (int k = 0; k < iPhases; ++k) {
            const cv::v_uint16x8 v = cv::v_load(pusPhases[k] + uiIn + x);
            vClipped = vClipped | (v == vFloor) | (v >= vCeiling);
        }
        if (!cv::v_check_any(vClipped)) continue;
        // Lanes of all ones pack to 0xFF, zero lanes to 0.
        const cv::v_uint8x16 vBytes = cv::v_pack(vClipped, vClipped) & vMark;
        cv::v_store_low(pucRow + x, cv::v_load_low(pucRow + x) | vBytes);
    }
#endif
    markClippedScalar(pusPhases, iPhases, pstRow, x, iWidth, [&](int i) { return uiIn + static_cast<size_t>(i); });
}

}  // namespace

void PDP_MarkClippedSamples(const PDP_INOUTPARAS& p) {
    const uint16_t* const* pusPhases = p.pusPhases;
    const int iPhases = p.ucDepthPhaseNum == 4 ? 4 : 2;
    const int iW = p.usWidth;
    const int iH = p.usHeight;
    const int iOutW = p.usOutWidth;
    const int iOutH = p.usOutHeight;
    const int iColStep = p.bBinnedColumns == 1 ? 2 : 1;
    if (p.pstFlag == nullptr || iW < 1 || iH < 1 || iOutW < 1 || iOutH < 1) return;
    for (int k = 0; k < iPhases; ++k) {
        if (pusPhases[k] == nullptr) return;
    }
    const int64_t iInPixels = static_cast<int64_t>(iW) * iH;
    if (p.piOut2PhaseMap != nullptr) {
        const int32_t* piMap = p.piOut2PhaseMap;
#pragma omp parallel for num_threads(THR_GetThreadCount())
        for (int y = 0; y < iOutH; ++y) {
            const size_t uiRow = static_cast<size_t>(y) * iOutW;
            for (int x = 0; x < iOutW; ++x) {
                const int64_t q = piMap[uiRow + x];
                if (q < 0 || q >= iInPixels) continue;
                markClippedScalar(pusPhases, iPhases, p.pstFlag + uiRow, x, x + 1,
                                  [&](int) { return static_cast<size_t>(q); });
            }
        }
        return;
    }
    // Without a map an output pixel reads its own row and column (or column 2x).
    if (iOutW * iColStep > iW || iOutH > iH) return;
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iOutH; ++y) {
        FLAG_PIXEL* pstRow = p.pstFlag + static_cast<size_t>(y) * iOutW;
        const size_t uiIn = static_cast<size_t>(y) * iW;
        if (iColStep == 1) {
            markClippedDirectRow(pusPhases, iPhases, pstRow, uiIn, iOutW);
        } else {
            markClippedScalar(pusPhases, iPhases, pstRow, 0, iOutW,
                              [&](int x) { return uiIn + static_cast<size_t>(2 * x); });
        }
    }
}

uint32_t PDP_AllocateDynGlbBuffers(PDP_GLB_BUFFERS& b, int iWidth, int iHeight, int iFreqs) {
    PDP_ReleaseDynBuffers(b);
    const size_t uiExpanded = static_cast<size_t>(iWidth + 2) * (iHeight + 2);
    b.uiExpandImgBufferBytes = static_cast<uint32_t>(uiExpanded);
    b.uiEachColSumBufferBytes = static_cast<uint32_t>(iWidth + 2);
    size_t uiBytes = 0;
    for (int s = 0; s < std::min(2 * iFreqs, PDP_MAX_SETS); ++s) {
        b.psExpandImg[s].assign(uiExpanded, 0);
        b.piEachColSum[s].assign(static_cast<size_t>(iWidth + 2), 0);
        uiBytes += uiExpanded * sizeof(int16_t) + static_cast<size_t>(iWidth + 2) * sizeof(int32_t);
    }
    b.piPhaseEdgeFlag.assign(static_cast<size_t>(iWidth), PDP_EDGE_NONE);
    for (auto& w : b.piEdgeWeights) w.assign(static_cast<size_t>(iWidth), 1);
    uiBytes += static_cast<size_t>(iWidth) * (sizeof(int16_t) + 3 * sizeof(int32_t));
    b.uiDynBufferBytes = static_cast<uint32_t>(uiBytes);
    if (b.pstGlbVars) {
        b.pstGlbVars->bHasPhaseEdgeCreated = 0;
        b.pstGlbVars->bHasBadPixelMask = 0;
    }
    return b.uiDynBufferBytes;
}

void PDP_ReleaseDynBuffers(PDP_GLB_BUFFERS& b) {
    for (auto& v : b.psExpandImg) std::vector<int16_t>().swap(v);
    for (auto& v : b.piEachColSum) std::vector<int32_t>().swap(v);
    for (auto& v : b.piEdgeWeights) std::vector<int32_t>().swap(v);
    std::vector<int16_t>().swap(b.piPhaseEdgeFlag);
    std::vector<uint8_t>().swap(b.pucBadExpanded);
    std::vector<int32_t>().swap(b.piBadNeighbourhood);
    b.uiDynBufferBytes = 0;
    if (b.pstGlbVars) {
        b.pstGlbVars->bHasPhaseEdgeCreated = 0;
        b.pstGlbVars->bHasBadPixelMask = 0;
    }
}

bool PDP_BuildPhaseEdgeFlags(PDP_GLB_BUFFERS& b, int iInWidth, int iOutWidth, CORR_PIXEL_MIRROR_MODE eMirror,
                             int32_t eCaliBinningMode) {
    if (!b.pstGlbVars) return false;
    PDP_GLBVAR& vars = *b.pstGlbVars;
    const COOR_MAP_OUT2CALI* pMap = vars.pstCoorMap;
    if (pMap == nullptr || b.piPhaseEdgeFlag.size() < static_cast<size_t>(iInWidth) || iOutWidth < 1 ||
        pMap->iRoiXMapUnitLen < iOutWidth) {
        return false;
    }
    const bool bDigital = iInWidth == 2 * iOutWidth;
    const bool bMirrorLR = eMirror == CORR_PIXEL_MIRROR_LR || eMirror == CORR_PIXEL_MIRROR_UDLR;
    const int iScale = eCaliBinningMode == CORR_PIXEL_BINNING_2x2 ? 2 : 1;
    const auto group = [&](int i) {
        int x = bDigital ? i / 2 : std::min(i, iOutWidth - 1);
        if (bMirrorLR) x = iOutWidth - 1 - x;
        return pMap->iRoiXMapLUT[x] * iScale / kCalibrationGroupColumns;
    };
    // Weights of the left, centre and right column sums per flag.
    static const int32_t kWeights[4][3] = {{1, 1, 1}, {1, 2, 0}, {0, 2, 1}, {0, 3, 0}};
    for (int i = 0; i < iInWidth; ++i) {
        int16_t sFlag = PDP_EDGE_NONE;
        if (i > 0 && i < iInWidth - 1) {
            const bool bLeftSame = group(i) == group(i - 1);
            const bool bRightSame = group(i) == group(i + 1);
            sFlag = bLeftSame ? (bRightSame ? PDP_EDGE_NONE : PDP_EDGE_RIGHT) : (bRightSame ? PDP_EDGE_LEFT : PDP_EDGE_BOTH);
        }
        b.piPhaseEdgeFlag[i] = sFlag;
        for (int k = 0; k < 3; ++k) b.piEdgeWeights[k][i] = kWeights[sFlag][k];
    }
    vars.bHasPhaseEdgeCreated = 1;
    vars.bEnableInitOnce = 0;
    return true;
}

void PDP_BuildBadPixelMask(PDP_GLB_BUFFERS& b, const PDP_INOUTPARAS& p) {
    const int iW = p.usWidth;
    const int iH = p.usHeight;
    const int iEW = iW + 2;
    b.pucBadExpanded.assign(static_cast<size_t>(iEW) * (iH + 2), 0);
    b.piBadNeighbourhood.clear();
    const int iOutW = p.usOutWidth;
    const int iOutH = p.usOutHeight;
    const int iColStep = p.bBinnedColumns == 1 ? 2 : 1;
    // Without a map an output pixel reads its own row and column (or column 2x): the output
    // must fit in the input.
    if (p.pucBadPixelFlag == nullptr || iW < 1 || iH < 1 ||
        (p.piOut2PhaseMap == nullptr && (iOutW * iColStep > iW || iOutH > iH))) {
        return;
    }
    const int64_t iInPixels = static_cast<int64_t>(iW) * iH;
    uint8_t* pucBad = b.pucBadExpanded.data();
    bool bAny = false;
    for (int y = 0; y < iOutH; ++y) {
        for (int x = 0; x < iOutW; ++x) {
            const size_t o = static_cast<size_t>(y) * iOutW + x;
            if ((p.pucBadPixelFlag[o] & BP_KIND_DEPTH_AMP) == 0) continue;
            const int64_t q = p.piOut2PhaseMap != nullptr ? p.piOut2PhaseMap[o] : static_cast<int64_t>(y) * iW + iColStep * x;
            if (q < 0 || q >= iInPixels) continue;
            pucBad[static_cast<size_t>(q / iW + 1) * iEW + static_cast<size_t>(q % iW) + 1] = 1;
            bAny = true;
        }
    }
    if (!bAny) return;
    // The border ring repeats the edge pixels, as the expanded images do.
    for (int y = 1; y <= iH; ++y) {
        uint8_t* pucRow = pucBad + static_cast<size_t>(y) * iEW;
        pucRow[0] = pucRow[1];
        pucRow[iW + 1] = pucRow[iW];
    }
    std::memcpy(pucBad, pucBad + iEW, static_cast<size_t>(iEW));
    std::memcpy(pucBad + static_cast<size_t>(iH + 1) * iEW, pucBad + static_cast<size_t>(iH) * iEW,
                static_cast<size_t>(iEW));
    for (int y = 0; y < iH; ++y) {
        for (int x = 0; x < iW; ++x) {
            bool bNear = false;
            for (int r = 0; r < 3 && !bNear; ++r) {
                const uint8_t* pucWin = pucBad + static_cast<size_t>(y + r) * iEW + x;
                bNear = (pucWin[0] | pucWin[1] | pucWin[2]) != 0;
            }
            if (bNear) b.piBadNeighbourhood.push_back(y * iW + x);
        }
    }
}

uint32_t PDP_PhaseDiffProcess(PDP_INOUTPARAS& p, uint8_t /*ucEnableLogFile*/) {
    p.uiAbnormalFlag = 0;
    if (p.pThisGlbBuffer == nullptr) return PDP_FAIL_INVALID_THIS_GLB_BUFFER;
    PDP_GLB_BUFFERS& b = *p.pThisGlbBuffer;
    if (!b.pstGlbVars) return PDP_FAIL_INVALID_GLB_VARS_POINTER | PDP_FAIL_INVALID_INIT_ONCE;
    PDP_GLBVAR& vars = *b.pstGlbVars;
    const int iW = p.usWidth;
    const int iH = p.usHeight;

    bool bEdgesRebuilt = false;
    if (vars.bHasPhaseEdgeCreated != 1) {
        bEdgesRebuilt = PDP_BuildPhaseEdgeFlags(b, iW, p.usOutWidth, p.ePixelMirrorMode, p.eCaliBinningMode);
        if (!bEdgesRebuilt) p.uiAbnormalFlag |= PDP_ABNORMALS_INVALID_PHASE_EDGE_FLAG;  // retried next frame
    }

    // Phase differences.
    const uint16_t* pusA31 = p.pusPhases[0];
    const uint16_t* pusB31 = p.pusPhases[2];
    const uint16_t* pusA42 = p.pusPhases[3];
    const uint16_t* pusB42 = p.pusPhases[1];
    if (p.ucDepthPhaseNum != 4) {
        // Two-phase frames: the calibrated phase reference stands in for phases 3 and 4.
        const PHASE_FPPN_GLB_BUFFERS* pRef = p.pGlbBuffer_PhaseFPPN;
        const bool bRefFits = pRef != nullptr && pRef->pstGlbVars && pRef->pstGlbVars->bHasPhaseFPPNCreated == 1 &&
                              pRef->usPhaseFPPN.size() >= static_cast<size_t>(iW) * iH;
        const uint16_t* pusRef = bRefFits ? pRef->usPhaseFPPN.data() : nullptr;
        pusA31 = p.pusPhases[0];
        pusB31 = pusRef;
        pusA42 = pusRef;
        pusB42 = p.pusPhases[1];
    }
    uint32_t uiFail = 0;
    if (pusA31 == nullptr || pusB31 == nullptr || pusA42 == nullptr || pusB42 == nullptr) uiFail |= PDP_FAIL_INVALID_IN_PHASE_IMG;
    if (iW <= 0 || iH <= 0) uiFail |= PDP_FAIL_INVALID_INSIZE;
    if (p.psPhaseDiff[0] == nullptr || p.psPhaseDiff[1] == nullptr) uiFail |= PDP_FAIL_INVALID_PHASE_DIFF_BUFFER;
    if (uiFail != 0) return uiFail | PDP_FAIL_INVALID_CALC_PHASE_DIFF;
    PDP_MarkClippedSamples(p);
    const int iSet = 2 * p.ucFreqID;
    const bool bFilter = vars.bEnablePhaseProcess == 1 && vars.bHasPhaseEdgeCreated == 1;
    if (!bFilter || !buffersFor(b, iSet, iW, iH)) {
        diffImage(pusA31, pusB31, p.psPhaseDiff[0], iW, iH);
        diffImage(pusA42, pusB42, p.psPhaseDiff[1], iW, iH);
        return bFilter ? PDP_FAIL_INVALID_ALLOCAT_BUFFER | PDP_FAIL_INVALID_PHASE_DIFF_FILTER : PDP_SUCCESS;
    }
    const bool bBadPixels = refreshBadPixelMask(b, p, bEdgesRebuilt);
    const uint16_t* pusA[2] = {pusA31, pusA42};
    const uint16_t* pusB[2] = {pusB31, pusB42};
#pragma omp parallel for num_threads(std::min(2, THR_GetThreadCount()))
    for (int k = 0; k < 2; ++k) {
        filteredDifference(b, iSet + k, pusA[k], pusB[k], p.psPhaseDiff[k], iW, iH, bBadPixels);
    }
    return PDP_SUCCESS;
}

}  // namespace NAMESPACE_CORR
