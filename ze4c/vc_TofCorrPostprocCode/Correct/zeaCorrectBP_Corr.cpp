#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>

#include <opencv2/core/hal/intrin.hpp>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int kMaxPixels = CORR_MAX_WIDTH * CORR_MAX_HEIGHT;
constexpr int kMaxRadius = 3;  // the first ring's half-size is kept small enough for the gather buffer
constexpr int kClassDivisor = 1000;

using Clock = std::chrono::steady_clock;

float msSince(Clock::time_point t0) {
    return std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
}

// The class a list value carries in its thousands, and its coordinate.
uint8_t classOf(int16_t sValue) { return static_cast<uint8_t>(sValue / kClassDivisor); }
int coordinateOf(int16_t sValue) { return sValue % kClassDivisor; }

// Moves one calibration coordinate into the working window (full-sensor calibration):
// sensor position S + t * c, relative to the working start s, kept only on the working
// step u. False when the window skips it.
bool toWorkColumn(int c, const GLB_CALI_SENSOR_STATUS& cali, const GLB_WORK_SENSOR_STATUS& work, int* piX) {
    const int tx = std::max<int>(cali.ucCaliPixelLowResoStepX, 1);
    const int ux = std::max<int>(work.ucPixelLowResoStepX, 1);
    int x = cali.usCaliPixelRoiStartX + tx * c - work.usPixelRoiStartX;
    if (x % ux != 0) return false;
    x /= ux;
    if (work.ePixelBinningMode == CORR_PIXEL_BINNING_1x2 || work.ePixelBinningMode == CORR_PIXEL_BINNING_2x2) x /= 2;
    *piX = x;
    return true;
}

bool toWorkRow(int r, const GLB_CALI_SENSOR_STATUS& cali, const GLB_WORK_SENSOR_STATUS& work, int* piY) {
    const int ty = std::max<int>(cali.ucCaliPixelLowResoStepY, 1);
    const int uy = std::max<int>(work.ucPixelLowResoStepY, 1);
    int y = cali.usCaliPixelRoiStartY + ty * r - work.usPixelRoiStartY;
    if (y % uy != 0) return false;
    y /= uy;
    const bool bBinnedY =
        work.ePixelBinningMode == CORR_PIXEL_BINNING_2x1 || work.ePixelBinningMode == CORR_PIXEL_BINNING_2x2;
    // Binned rows whose step was not doubled pair up sensor rows from the window start.
    if (bBinnedY && uy < 2) y = ((work.usPixelRoiStartY % 2) + y) >> 1;
    *piY = y;
    return true;
}

// Gathers the pixels of ring n around (x, y) that are not bad in iKind: ring 1 the whole
// square of half-size g, later rings its outline, the square clipped to the image (the
// clipped square's own outline, each pixel once).
int gatherRing(const uint16_t* pusImage, const uint8_t* pucFlag, int iWidth, int iHeight, int x, int y, int g,
               bool bWhole, int iKind, uint16_t* pusOut) {
    const int x0 = std::max(x - g, 0);
    const int x1 = std::min(x + g, iWidth - 1);
    const int y0 = std::max(y - g, 0);
    const int y1 = std::min(y + g, iHeight - 1);
    int n = 0;
    const auto take = [&](int xx, int yy) {
        const size_t i = static_cast<size_t>(yy) * iWidth + xx;
        if ((pucFlag[i] & iKind) == 0) pusOut[n++] = pusImage[i];
    };
    for (int yy = y0; yy <= y1; ++yy) {
        if (bWhole || yy == y0 || yy == y1) {
            for (int xx = x0; xx <= x1; ++xx) take(xx, yy);
        } else {
            take(x0, yy);
            if (x1 != x0) take(x1, yy);
        }
    }
    return n;
}

// The value at position n / 2 of the n values in ascending order. A ring holds a handful
// of values: sorted by insertion they are found faster than by a general selection.
uint16_t medianOf(uint16_t* pusValues, int n) {
    constexpr int kSmall = 16;
    if (n > kSmall) {
        std::nth_element(pusValues, pusValues + n / 2, pusValues + n);
        return pusValues[n / 2];
    }
    for (int i = 1; i < n; ++i) {
        const uint16_t v = pusValues[i];
        int j = i;
        for (; j > 0 && pusValues[j - 1] > v; --j) pusValues[j] = pusValues[j - 1];
        pusValues[j] = v;
    }
    return pusValues[n / 2];
}

void repairPixel(uint16_t* pusImage, const uint8_t* pucFlag, int iWidth, int iHeight, int x, int y, int iRadius,
                 int iKind) {
    // The widest gather: the whole first square, or the outline of the third ring.
    std::array<uint16_t, (2 * (kMaxRadius + 2) + 1) * (2 * (kMaxRadius + 2) + 1)> values;
    for (int ring = 1; ring <= 3; ++ring) {
        const int g = iRadius + ring - 1;
        const int n = gatherRing(pusImage, pucFlag, iWidth, iHeight, x, y, g, ring == 1, iKind, values.data());
        if (n == 0) continue;
        pusImage[static_cast<size_t>(y) * iWidth + x] = medianOf(values.data(), n);
        return;
    }
}

// Whether pixels x .. x+7 of row y have as first ring (radius 1) exactly the six pixels
// above and below them: their row bad in iKind from x - 1 to x + 8, the rows above and
// below good there.
bool sixNeighbourBlock(const uint8_t* pucFlag, int iWidth, int iHeight, int x, int y, int iKind) {
    if (y < 1 || y > iHeight - 2 || x < 1 || x + 8 > iWidth - 1) return false;
    const uint8_t* pucRow = pucFlag + static_cast<size_t>(y) * iWidth;
    for (int c = x - 1; c <= x + 8; ++c) {
        if ((pucRow[c] & iKind) == 0 || (pucRow[c - iWidth] & iKind) != 0 || (pucRow[c + iWidth] & iKind) != 0) {
            return false;
        }
    }
    return true;
}

#if CV_SIMD128
// Eight pixels of a bad row whose rings are the six pixels above and below each: the value
// at position 3 of the six in ascending order (a sorting network of six, its fourth
// output), as repairPixel gives it.
void repairRowBlock8(uint16_t* pusImage, int iWidth, int x, int y) {
    uint16_t* pusRow = pusImage + static_cast<size_t>(y) * iWidth + x;
    cv::v_uint16x8 v[6] = {cv::v_load(pusRow - iWidth - 1), cv::v_load(pusRow - iWidth), cv::v_load(pusRow - iWidth + 1),
                           cv::v_load(pusRow + iWidth - 1), cv::v_load(pusRow + iWidth), cv::v_load(pusRow + iWidth + 1)};
    static constexpr int kNetwork[12][2] = {{0, 5}, {1, 3}, {2, 4}, {1, 2}, {3, 4}, {0, 3},
                                            {2, 5}, {0, 1}, {2, 3}, {4, 5}, {1, 2}, {3, 4}};
    for (const auto& c : kNetwork) {
        const cv::v_uint16x8 vLow = cv::v_min(v[c[0]], v[c[1]]);
        v[c[1]] = cv::v_max(v[c[0]], v[c[1]]);
        v[c[0]] = vLow;
    }
    cv::v_store(pusRow, v[3]);
}
#endif

// Pixels x .. x+7 (those inside the image) of the bad row y.
void repairRowBlock(uint16_t* pusImage, const uint8_t* pucFlag, int iWidth, int iHeight, int x, int y, int iRadius,
                    int iKind, bool bVector) {
#if CV_SIMD128
    if (bVector && iRadius == 1 && sixNeighbourBlock(pucFlag, iWidth, iHeight, x, y, iKind)) {
        repairRowBlock8(pusImage, iWidth, x, y);
        return;
    }
#else
    (void)bVector;
#endif
    for (int c = x; c < std::min(x + 8, iWidth); ++c) repairPixel(pusImage, pucFlag, iWidth, iHeight, c, y, iRadius, iKind);
}

}  // namespace

bool BP_AllocateDynBuffers(BP_GLB_BUFFERS& b, int iWidth, int iHeight) {
    try {
        const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        b.pucBPFlagImg.assign(uiPixels, 0);
        b.uiDynBufferBytes = static_cast<uint32_t>(uiPixels);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void BP_InitEachFrame(BP_GLB_BUFFERS& b) {
    if (b.pstGlbVars) b.pstGlbVars->bHasThisFrmInitOnce = 0;
}

bool BP_IsSensorStatusValid(const GLB_WORK_SENSOR_STATUS& s) {
    return s.usPixelRoiStartX < CORR_MAX_WIDTH && s.usPixelRoiStartY < CORR_MAX_HEIGHT &&
           s.ucPixelLowResoStepX >= 1 && s.ucPixelLowResoStepX < CORR_MAX_WIDTH && s.ucPixelLowResoStepY >= 1 &&
           s.ucPixelLowResoStepY < CORR_MAX_HEIGHT && s.ePixelBinningMode >= CORR_PIXEL_BINNING_OFF &&
           s.ePixelBinningMode <= CORR_PIXEL_BINNING_4x4 && s.ePixelMirrorMode >= CORR_PIXEL_MIRROR_OFF &&
           s.ePixelMirrorMode <= CORR_PIXEL_MIRROR_UDLR;
}

uint32_t BP_CreateBPFlagImg_V3(BP_GLB_BUFFERS& b, int iWidth, int iHeight, const GLB_WORK_SENSOR_STATUS& work) {
    BP_GLB_VARS& v = *b.pstGlbVars;
    v.bHasThisFlagCreated = 0;
    b.stWorkPoints.clear();
    b.sWorkRows.clear();
    b.sWorkCols.clear();
    const BP_CALI_PARAS* cali = b.pstCaliParas.get();
    if (cali == nullptr) return BP_FAIL_INVALID_CALIPARA_POINTER;
    const size_t uiPixels = static_cast<size_t>(iWidth) * iHeight;
    if (b.pucBPFlagImg.size() < uiPixels) return BP_FAIL_INVALID_BPFLAG;
    if (cali->pcoor2sBPList.empty() && cali->psBPRowsList.empty() && cali->psBPColsList.empty()) return BP_SUCCESS;
    if (cali->pstCaliSensorStatus == nullptr) return BP_FAIL_INVALID_CALIPARA_POINTER;

    uint8_t* flag = b.pucBPFlagImg.data();
    std::fill(flag, flag + uiPixels, 0);
    const bool bMove = v.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    const GLB_CALI_SENSOR_STATUS& cs = *cali->pstCaliSensorStatus;
    const auto column = [&](int c, int* x) {
        if (bMove && !toWorkColumn(c, cs, work, x)) return false;
        if (!bMove) *x = c;
        return *x >= 0 && *x < iWidth;
    };
    const auto row = [&](int r, int* y) {
        if (bMove && !toWorkRow(r, cs, work, y)) return false;
        if (!bMove) *y = r;
        return *y >= 0 && *y < iHeight;
    };
    b.stWorkPoints.reserve(cali->pcoor2sBPList.size());
    for (const COOR2D16S& p : cali->pcoor2sBPList) {
        int x = 0;
        int y = 0;
        if (!column(p.sX, &x) || !row(coordinateOf(p.sY), &y)) continue;
        flag[static_cast<size_t>(y) * iWidth + x] |= classOf(p.sY);
        b.stWorkPoints.push_back(COOR2D16S{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    for (int16_t sRow : cali->psBPRowsList) {
        int y = 0;
        if (!row(coordinateOf(sRow), &y)) continue;
        const uint8_t cls = classOf(sRow);
        for (int x = 0; x < iWidth; ++x) flag[static_cast<size_t>(y) * iWidth + x] |= cls;
        b.sWorkRows.push_back(static_cast<int16_t>(y));
    }
    for (int16_t sCol : cali->psBPColsList) {
        int x = 0;
        if (!column(coordinateOf(sCol), &x)) continue;
        const uint8_t cls = classOf(sCol);
        for (int y = 0; y < iHeight; ++y) flag[static_cast<size_t>(y) * iWidth + x] |= cls;
        b.sWorkCols.push_back(static_cast<int16_t>(x));
    }
    v.bHasThisFlagCreated = 1;
    ++v.uiFlagImgVersion;
    v.usFlagWidth = static_cast<uint16_t>(iWidth);
    v.usFlagHeight = static_cast<uint16_t>(iHeight);
    return BP_SUCCESS;
}

void BP_CorrectByNormal(uint16_t* pusImage, const BP_GLB_BUFFERS& b, int iWidth, int iHeight, int iKind,
                        const IP_LOOP_CFG& loop) {
    const uint8_t* flag = b.pucBPFlagImg.data();
    const int iRadius = std::clamp<int>(b.pstGlbVars->ucCorrectNearRadius, 1, kMaxRadius);
    const auto bad = [&](int x, int y) { return (flag[static_cast<size_t>(y) * iWidth + x] & iKind) != 0; };
    for (const COOR2D16S& p : b.stWorkPoints) {
        if (bad(p.sX, p.sY)) repairPixel(pusImage, flag, iWidth, iHeight, p.sX, p.sY, iRadius, iKind);
    }
    // A repair reads only pixels that are not bad in iKind and writes only bad ones, so the
    // pixels of a row or column may be repaired in any order: the threads share them.
    // A row goes in blocks of eight pixels; a block between good rows takes the vector
    // median of its six neighbours.
    const int iThreads = std::max(loop.iThreads, 1);
    const int iBlocks = (iWidth + 7) / 8;
    for (int16_t y : b.sWorkRows) {
        if (!bad(0, y)) continue;
#pragma omp parallel for num_threads(iThreads) schedule(static)
        for (int k = 0; k < iBlocks; ++k) {
            repairRowBlock(pusImage, flag, iWidth, iHeight, 8 * k, y, iRadius, iKind, loop.bVector);
        }
    }
    for (int16_t x : b.sWorkCols) {
        if (!bad(x, 0)) continue;
#pragma omp parallel for num_threads(iThreads) schedule(static)
        for (int y = 0; y < iHeight; ++y) repairPixel(pusImage, flag, iWidth, iHeight, x, y, iRadius, iKind);
    }
}

namespace {

// The per-call checks, the one-time initialisation and the flag image's (re)build, shared
// by the correction and by the callers that only need the flag image. BP_FAIL_* bits.
uint32_t checkAndBuild(bool bHasImage, const BP_INPARAS* in, BP_DEBUG_INFO* pstDebugInfo) {
    uint32_t uiFlag = 0;
    if (!bHasImage) uiFlag |= BP_FAIL_INVALID_INIMG;
    if (in == nullptr) return uiFlag | BP_FAIL_INVALID_INPARA;
    BP_GLB_BUFFERS* b = in->pThisGlbBuffer;
    if (b == nullptr) uiFlag |= BP_FAIL_INVALID_GLB_BUFFER;
    const int iPixels = in->usWidth * in->usHeight;
    if (iPixels < 1 || iPixels > kMaxPixels) uiFlag |= BP_FAIL_INVALID_INSIZE;
    if (b != nullptr && !b->pstGlbVars) uiFlag |= BP_FAIL_INVALID_GLB_VARS_POINTER;
    if (uiFlag != 0) return uiFlag;
    BP_GLB_VARS& v = *b->pstGlbVars;
    if (v.stCaliLoad.bCaliParaLoadSucc == 1 &&
        (v.eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v.eCaliCorrPixelMode > CALI_FULL_OFF_ONLY)) {
        uiFlag |= BP_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    }
    if (in->iImageType < 1 || in->iImageType > 3) uiFlag |= BP_FAIL_INVALID_INPARA_IMAGETYPE;
    if (!BP_IsSensorStatusValid(in->stSensorStatus)) uiFlag |= BP_FAIL_INVALID_INPARA_SENSOR_STATUS;
    if (uiFlag != 0) return uiFlag;
    if (v.bEnableCorrect != 1) return BP_SUCCESS;

    if (v.bEnableInitOnce == 1) {
        v.bHasThisFlagCreated = 0;
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
        v.bEnableInitOnce = 0;
    } else if (v.stCaliLoad.bCaliParaLoadSucc != 1) {
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
    }
    if (uiFlag != 0) return uiFlag;

    // Rebuilt once per frame of a work-status change (several images share a frame), and
    // whenever the output size differs from the one it was built for.
    const bool bStale = v.usFlagWidth != in->usWidth || v.usFlagHeight != in->usHeight;
    const bool bChanged = in->bThisWorkStatusChanged == 1 && v.bHasThisFrmInitOnce != 1;
    if (v.bHasThisFlagCreated != 1 || bChanged || bStale) {
        const Clock::time_point tBuild = Clock::now();
        uiFlag = BP_CreateBPFlagImg_V3(*b, in->usWidth, in->usHeight, in->stSensorStatus);
        v.bHasThisFrmInitOnce = 1;
        if (pstDebugInfo != nullptr && in->bEnableCalcCostTime == 1) pstDebugInfo->fCostTimeMS_CreateFlag = msSince(tBuild);
    }
    return uiFlag;
}

}  // namespace

uint32_t BP_CorrectBadPoints(uint16_t* pusImage, const BP_INPARAS* in, BP_DEBUG_INFO* pstDebugInfo) {
    const Clock::time_point t0 = Clock::now();
    if (pstDebugInfo != nullptr) *pstDebugInfo = BP_DEBUG_INFO{};
    const uint32_t uiFlag = checkAndBuild(pusImage != nullptr, in, pstDebugInfo);
    if (uiFlag != 0) return uiFlag;
    const BP_GLB_BUFFERS& b = *in->pThisGlbBuffer;
    if (b.pstGlbVars->bEnableCorrect == 1 && b.pstGlbVars->bHasThisFlagCreated == 1) {
        const Clock::time_point tCorrect = Clock::now();
        BP_CorrectByNormal(pusImage, b, in->usWidth, in->usHeight, in->iImageType);
        if (pstDebugInfo != nullptr && in->bEnableCalcCostTime == 1) pstDebugInfo->fCostTimeMS_Correct = msSince(tCorrect);
    }
    if (pstDebugInfo != nullptr && in->bEnableCalcCostTime == 1) pstDebugInfo->fCostTimeMS_Total = msSince(t0);
    return BP_SUCCESS;
}

const uint8_t* BP_PrepareFlagImg(const BP_INPARAS* in, uint32_t* puiVersion) {
    if (checkAndBuild(true, in, nullptr) != 0) return nullptr;
    const BP_GLB_BUFFERS& b = *in->pThisGlbBuffer;
    const BP_GLB_VARS& v = *b.pstGlbVars;
    const size_t uiPixels = static_cast<size_t>(in->usWidth) * in->usHeight;
    if (v.bEnableCorrect != 1 || v.bHasThisFlagCreated != 1 || b.pucBPFlagImg.size() < uiPixels) return nullptr;
    if (puiVersion != nullptr) *puiVersion = v.uiFlagImgVersion;
    return b.pucBPFlagImg.data();
}

}  // namespace NAMESPACE_CORR
