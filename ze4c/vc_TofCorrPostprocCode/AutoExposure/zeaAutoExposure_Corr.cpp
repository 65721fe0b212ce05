/*
 * Computes the auto-exposure proposals from a grid of blocks laid over the ROI of the output
 * image. Both proposals follow the same order. They check their inputs and rebuild the block
 * layout in the module's variables when the ROI, size or effective read-out steps have changed.
 * They then gather per-block statistics into the module's block arrays, test one block for
 * over-exposure and derive a raw time, which propose() limits, smooths and compares. The phase
 * proposal first averages the frequency's phase images into the module's mean image and repairs
 * its bad pixels. The gray proposal first rewrites the saturation marks that its block means then
 * skip.
 */
#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Corr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int kBlockSensorPixels = 40;       // block side in sensor pixels
constexpr uint16_t kPhaseZero = 2048;        // phase values centre on mid-scale
constexpr uint16_t kGrayTargetLevel = 400;   // gray level the gray proposal aims at
constexpr int kUpdateMarginUS = 20;          // smaller changes are not proposed
constexpr double kOverExposedShrink = 0.6;   // an over-exposed frame's next time
constexpr float kShortTimeFactor = 0.39999998f;

bool sameRect(const RECT16S& a, const RECT16S& b) {
    return a.sXL == b.sXL && a.sYT == b.sYT && a.sXR == b.sXR && a.sYB == b.sYB;
}

void effectiveSteps(const GLB_WORK_SENSOR_STATUS& s, int* piSx, int* piSy) {
    // Binning multiplies the step of its axis: 1x2 doubles the x step and 2x1 the y step, so step
    // 1 with 2x2 binning gives 2 on both axes.
    int sx = s.ucPixelLowResoStepX;
    int sy = s.ucPixelLowResoStepY;
    switch (s.ePixelBinningMode) {
        case CORR_PIXEL_BINNING_1x2: sx *= 2; break;
        case CORR_PIXEL_BINNING_2x1: sy *= 2; break;
        case CORR_PIXEL_BINNING_2x2: sx *= 2, sy *= 2; break;
        case CORR_PIXEL_BINNING_4x4: sx *= 4, sy *= 4; break;
        default: break;
    }
    *piSx = sx;
    *piSy = sy;
}

// The layout is kept while the ROI, the output size and the read-out steps stay.
bool layoutCurrent(const AE_GLBVAR& v, int iWidth, int iHeight, const GLB_WORK_SENSOR_STATUS& s) {
    int sx = 0, sy = 0;
    // The steps are compared after binning, so a change of binning alone also rebuilds the layout;
    // bEnableInitOnce forces a rebuild.
    effectiveSteps(s, &sx, &sy);
    return v.bEnableInitOnce != 1 && v.bHasSetBlock == 1 && sameRect(v.rsAERoiRect, v.rsAERoiRect_Pre) &&
           v.usLayoutWidth == iWidth && v.usLayoutHeight == iHeight && v.iLayoutStepX == sx && v.iLayoutStepY == sy;
}

// Block b of the layout.
struct Block {
    int x0, y0, w, h;
};
Block blockOf(const AE_GLBVAR& v, int b) {
    // Blocks are numbered row by row: with 4 blocks across, block 6 is column 2 of row 1.
    return Block{v.iBlockStartX + (b % v.iBlockNumX) * v.iBlockWidth, v.iBlockStartY + (b / v.iBlockNumX) * v.iBlockHeight,
                 v.iBlockWidth, v.iBlockHeight};
}

// Without a flag image every pixel counts.
bool usable(const FLAG_PIXEL* pstFlag, size_t i) { return pstFlag == nullptr || pstFlag[i].stBits.ucIsSaturation == 0; }

// Mean (truncated) over the block's pixels not marked saturated; at least one counts.
uint16_t blockMean(const uint16_t* pusImg, const FLAG_PIXEL* pstFlag, int iWidth, const Block& k) {
    uint64_t sum = 0;
    uint32_t count = 0;
    for (int y = k.y0; y < k.y0 + k.h; ++y) {
        for (int x = k.x0; x < k.x0 + k.w; ++x) {
            const size_t i = static_cast<size_t>(y) * iWidth + x;
            if (!usable(pstFlag, i)) continue;
            sum += pusImg[i];
            ++count;
        }
    }
    // A block with every pixel saturated gives 0 instead of dividing by zero.
    return static_cast<uint16_t>(sum / std::max<uint32_t>(count, 1));
}

// Population standard deviation over the same pixels, the mean in single precision.
float blockStd(const uint16_t* pusImg, const FLAG_PIXEL* pstFlag, int iWidth, const Block& k) {
    uint64_t sum = 0;
    uint64_t sumSq = 0;
    uint32_t count = 0;
    for (int y = k.y0; y < k.y0 + k.h; ++y) {
        for (int x = k.x0; x < k.x0 + k.w; ++x) {
            const size_t i = static_cast<size_t>(y) * iWidth + x;
            if (!usable(pstFlag, i)) continue;
            sum += pusImg[i];
            sumSq += static_cast<uint64_t>(pusImg[i]) * pusImg[i];
            ++count;
        }
    }
    // A block with every pixel saturated gives 0. The variance is clamped at 0 because
    // single-precision rounding of two large, nearly equal means can leave it slightly negative.
    const float n = static_cast<float>(std::max<uint32_t>(count, 1));
    const float mean = static_cast<float>(sum) / n;
    const float meanSq = static_cast<float>(sumSq) / n;
    return std::sqrt(std::max(meanSq - mean * mean, 0.0f));
}

// More than 1 % of the block's pixels (flags ignored) lie further than t from z.
bool overExposed(const uint16_t* pusImg, int iWidth, const Block& k, int z, int t) {
    int count = 0;
#pragma omp parallel for num_threads(THR_GetThreadCount()) reduction(+ : count) schedule(static)
    for (int y = k.y0; y < k.y0 + k.h; ++y) {
        const uint16_t* row = pusImg + static_cast<size_t>(y) * iWidth;
        for (int x = k.x0; x < k.x0 + k.w; ++x) count += std::abs(row[x] - z) > t ? 1 : 0;
    }
    // For a 20 x 20 block the limit is 4 pixels, so 5 pixels outside the band mark the block as
    // over-exposed.
    return count > static_cast<double>(k.w) * k.h * 0.01;
}

// Steps 5 to 7 of either proposal: the raw proposal limited, smoothed and compared.
void propose(int64_t iProposal, uint16_t usCurrent, AE_INTFILTER& filter, BBOOL* pbUpdate, uint16_t* pusNext) {
    // Current times of 125 us or less take the short form and are not rounded to 50, because 125 x
    // 0.39999998 stays below 50 while 126 x 0.39999998 does not.
    const bool bShort = static_cast<float>(usCurrent) * kShortTimeFactor < static_cast<float>(AE_MIN_INT_TIME_US);
    // The proposal is clamped to the 16-bit range before narrowing, so a huge quotient cannot wrap
    // around.
    const int32_t iClamped = static_cast<int32_t>(std::clamp<int64_t>(iProposal, 0, 65535));
    const uint16_t usNext = AE_FilterIntTime(filter, AE_LimitIntTime(iClamped, bShort));
    // The filter takes every proposal, including those that differ by too little to be applied.
    if (std::abs(static_cast<int>(usNext) - static_cast<int>(usCurrent)) > kUpdateMarginUS) {
        *pbUpdate = 1;
        *pusNext = usNext;
    }
}

bool sizeValid(int iWidth, int iHeight) {
    return iWidth >= 1 && iWidth <= CORR_MAX_WIDTH && iHeight >= 1 && iHeight <= CORR_MAX_HEIGHT;
}

}  // namespace

std::unique_ptr<AE_GLB_BUFFERS> AE_AllocateFixBuffers(int iWidth, int iHeight) {
    try {
        // An allocation failure gives null. A negative size gives an empty mean image, which the
        // phase proposal later rejects because it is smaller than the frame.
        auto b = std::make_unique<AE_GLB_BUFFERS>();
        b->pstGlbVars = std::make_unique<AE_GLBVAR>();
        const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        b->pusPhaseMeanImg.assign(uiPixels, 0);
        // The byte count covers the block, the variables and 2 bytes per pixel of the mean image.
        b->uiFixBufferBytes = static_cast<uint32_t>(sizeof(AE_GLB_BUFFERS) + sizeof(AE_GLBVAR) + uiPixels * 2);
        return b;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t AE_SetBlock(AE_GLBVAR& v, int W, int H, const GLB_WORK_SENSOR_STATUS& s, uint32_t* puiAbnormal) {
    int sx = 0, sy = 0;
    effectiveSteps(s, &sx, &sy);
    // The flag is cleared first, so any failure below makes the next frame rebuild the layout.
    v.bHasSetBlock = 0;
    // A read-out step of 0 (outside input) gives no block size.
    if (sx < 1 || sy < 1) return AE_FAIL_INVALID_BLOCK_NUM;
    // For example, step 2 gives 20-pixel blocks, and a step above 40 still gives 1.
    int bw = std::max(kBlockSensorPixels / sx, 1);
    int bh = std::max(kBlockSensorPixels / sy, 1);

    const RECT16S& r = v.rsAERoiRect;
    // The ROI corners may come in either order; they are ordered and then clamped into the image.
    int x0 = std::clamp<int>(std::min(r.sXL, r.sXR), 0, W - 1);
    int x1 = std::clamp<int>(std::max(r.sXL, r.sXR), 0, W - 1);
    int y0 = std::clamp<int>(std::min(r.sYT, r.sYB), 0, H - 1);
    int y1 = std::clamp<int>(std::max(r.sYT, r.sYB), 0, H - 1);
    // A ROI whose clamped edges coincide, a single row or column, also falls back to the whole
    // image.
    if (x0 >= x1 || y0 >= y1) {
        x0 = 0, x1 = W - 1, y0 = 0, y1 = H - 1;
        *puiAbnormal |= AE_ABNORMAL_INVALID_ROI_INSIZE;
    }
    const int roiW = x1 - x0 + 1;
    const int roiH = y1 - y0 + 1;
    bw = std::min(bw, roiW);
    bh = std::min(bh, roiH);
    // For example, a 320-wide ROI with 20-pixel blocks has 16 blocks across, and growing the
    // blocks to 21 leaves 15.
    int nx = roiW / bw;
    int ny = roiH / bh;
    if (nx == 0 || ny == 0) return AE_FAIL_INVALID_BLOCK_NUM;
    // The block statistics hold AE_MAX_BLOCKS blocks: larger read-out steps shrink the
    // blocks below the layout's capacity, so they are grown until the grid fits.
    while (nx * ny > AE_MAX_BLOCKS) {
        bw = std::min(bw + 1, roiW);
        bh = std::min(bh + 1, roiH);
        nx = roiW / bw;
        ny = roiH / bh;
    }
    // The leftover pixels are split between both sides, with the odd one on the right: a 100-wide
    // ROI with 30-pixel blocks has 3 blocks starting 5 pixels in.
    const int startX = x0 + ((roiW - nx * bw) >> 1);
    const int startY = y0 + ((roiH - ny * bh) >> 1);
    if (startX < 0 || startY < 0) return AE_FAIL_INVALID_BLOCK_START;
    v.iBlockStartX = startX;
    v.iBlockStartY = startY;
    v.iBlockWidth = bw;
    v.iBlockHeight = bh;
    v.iBlockNumX = nx;
    v.iBlockNumY = ny;
    v.bHasSetBlock = 1;
    // The ROI, size and effective steps are stored for layoutCurrent to compare on the next frame,
    // and the one-time rebuild request is consumed.
    v.rsAERoiRect_Pre = v.rsAERoiRect;
    v.bEnableInitOnce = 0;
    v.usLayoutWidth = static_cast<uint16_t>(W);
    v.usLayoutHeight = static_cast<uint16_t>(H);
    v.iLayoutStepX = sx;
    v.iLayoutStepY = sy;
    return AE_SUCCESS;
}

uint16_t AE_LimitIntTime(int32_t t, bool bShortTime) {
    // The time is rounded half up to a multiple of 50: 1024 gives 1000 and 1025 gives 1050.
    if (!bShortTime) t = static_cast<int32_t>(t / 50.0 + 0.5) * 50;
    return static_cast<uint16_t>(std::clamp<int32_t>(t, AE_MIN_INT_TIME_US, AE_MAX_INT_TIME_US));
}

uint16_t AE_FilterIntTime(AE_INTFILTER& f, uint16_t usIntTimeUS) {
    // A proposal at the minimum clears the history, and the next proposal is then returned
    // unchanged.
    if (usIntTimeUS <= AE_MIN_INT_TIME_US) {
        f = AE_INTFILTER{};
        return AE_MIN_INT_TIME_US;
    }
    f.iFilterIndex = (f.iFilterIndex + 1) % AE_FILTER_LEN;
    f.usIntTimeList[f.iFilterIndex] = usIntTimeUS;
    f.iFilterTotalFrms = std::min(f.iFilterTotalFrms + 1, AE_FILTER_LEN);
    if (f.iFilterTotalFrms == 1) return usIntTimeUS;
    uint32_t sum = 0;
    for (int i = 0; i < f.iFilterTotalFrms; ++i) sum += f.usIntTimeList[i];
    // The mean truncates.
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(f.iFilterTotalFrms));
}

uint32_t AE_AutoExposureTimeOfPhase(const AE_INPARAS_PHASE* in, BBOOL* pbUpdate, uint16_t* pusNext) {
    // The output pointers are checked first; every later failure leaves *pbUpdate cleared.
    if (pbUpdate == nullptr || pusNext == nullptr) return AE_FAIL_INVALID_INPARA;
    *pbUpdate = 0;
    if (in == nullptr) return AE_FAIL_INVALID_INPARA;
    if (in->pThisGlbBuffer == nullptr) return AE_FAIL_INVALID_THIS_GLB_BUFFER;
    // A missing bad-pixel block is not a failure: it only skips the repair and is recorded as
    // abnormal.
    uint32_t uiAbnormal = in->pGlbBuffer_BP == nullptr ? AE_ABNORMAL_INVALID_GLB_BUFFER_BP : AE_NORMAL;
    const int iPhases = in->ucPhaseNum;
    if (iPhases != 2 && iPhases != 4) return AE_FAIL_INVALID_IN_PHASE_IMG;
    for (int k = 0; k < iPhases; ++k) {
        if (in->pusPhases[k] == nullptr) return AE_FAIL_INVALID_IN_PHASE_IMG;
    }
    if (in->pusAmp == nullptr) return AE_FAIL_INVALID_IN_AMP_IMG;
    const int W = in->usWidth;
    const int H = in->usHeight;
    if (!sizeValid(W, H)) return AE_FAIL_INVALID_INSIZE;
    *pusNext = in->usCurrExposureTimeUS_Phase;
    AE_GLB_BUFFERS& b = *in->pThisGlbBuffer;
    if (!b.pstGlbVars) return AE_FAIL_INVALID_GLB_VARS_POINTER;
    AE_GLBVAR& v = *b.pstGlbVars;
    if (v.bEnableCorrect != 1) return AE_SUCCESS;
    if (b.pusPhaseMeanImg.size() < static_cast<size_t>(W) * H) return AE_FAIL_INVALID_ALLOCAT_BUFFER;
    if (!layoutCurrent(v, W, H, in->stSensorStatus)) {
        const uint32_t uiFlag = AE_SetBlock(v, W, H, in->stSensorStatus, &uiAbnormal);
        if (uiFlag != 0) return uiFlag;
    }

    // The mean of the frequency's phase images, its bad pixels repaired.
    uint16_t* mean = b.pusPhaseMeanImg.data();
    // Two or four phases are averaged by a shift: four values of 2048 sum to 8192, which shifted
    // by 2 is 2048 again.
    const int iShift = iPhases == 4 ? 2 : 1;
#pragma omp parallel for num_threads(THR_GetThreadCount()) schedule(static)
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            uint32_t sum = 0;
            for (int k = 0; k < iPhases; ++k) sum += in->pusPhases[k][i];
            mean[i] = static_cast<uint16_t>(sum >> iShift);
        }
    }
    if (in->pGlbBuffer_BP != nullptr) {
        BP_INPARAS bp{};
        bp.pThisGlbBuffer = in->pGlbBuffer_BP;
        bp.usWidth = in->usWidth;
        bp.usHeight = in->usHeight;
        bp.iImageType = BP_KIND_DEPTH_AMP;
        bp.stSensorStatus = in->stSensorStatus;
        bp.bThisWorkStatusChanged = in->bThisWorkStatusChanged;
        BP_CorrectBadPoints(mean, &bp, nullptr);  // a failure leaves the mean as it is
    }

    const int iBlocks = v.iBlockNumX * v.iBlockNumY;
    int iMaxStd = 0;
    uint16_t usMaxAmp = 0;
    for (int k = 0; k < iBlocks; ++k) {
        const Block blk = blockOf(v, k);
        b.pfBlksStd[k] = blockStd(mean, in->pstFlag, W, blk);
        b.pusBlksMean[k] = blockMean(in->pusAmp, in->pstFlag, W, blk);
        // The block with the largest deviation is chosen, the last one among equals, and it alone
        // is tested for over-exposure.
        if (b.pfBlksStd[k] >= b.pfBlksStd[iMaxStd]) iMaxStd = k;
        usMaxAmp = std::max(usMaxAmp, b.pusBlksMean[k]);
    }
    const int iThres = in->stSensorStatus.ePixelPhaseMode == CORR_PIXEL_PHASE_MODE_16 ? v.usOverExposurePhaseThres / 2
                                                                                         : v.usOverExposurePhaseThres;
    // The test ignores the flags: it counts pixels whose phase mean is further than the threshold
    // from mid-scale. In phase mode 16 the threshold is halved.
    const bool bOver = overExposed(mean, W, blockOf(v, iMaxStd), kPhaseZero, iThres);
    const int64_t C = in->usCurrExposureTimeUS_Phase;
    // A zero amplitude counts as 1, so the division is always defined.
    const int64_t A = std::max<int64_t>(usMaxAmp, 1);
    // For example, a current time of 500 us, an optimal amplitude of 300 and a brightest block
    // mean of 600 give 250 us; an over-exposed block gives 300 us instead.
    const int64_t T = bOver ? static_cast<int64_t>(kOverExposedShrink * static_cast<double>(C))
                            : std::max<int64_t>(C, AE_MIN_INT_TIME_US) * v.usOptimalAmpl / A;
    propose(T, in->usCurrExposureTimeUS_Phase, v.stIntTimeFilter_Phase, pbUpdate, pusNext);
    return AE_SUCCESS;
}

uint32_t AE_AutoExposureTimeOfGray(const AE_INPARAS_GRAY* in, BBOOL* pbUpdate, uint16_t* pusNext) {
    if (pbUpdate == nullptr || pusNext == nullptr) return AE_FAIL_INVALID_INPARA;
    *pbUpdate = 0;
    if (in == nullptr) return AE_FAIL_INVALID_INPARA;
    if (in->pThisGlbBuffer == nullptr) return AE_FAIL_INVALID_THIS_GLB_BUFFER;
    if (in->pusGray == nullptr) return AE_FAIL_INVALID_IN_GRAY_IMG;
    const int W = in->usWidth;
    const int H = in->usHeight;
    if (!sizeValid(W, H)) return AE_FAIL_INVALID_INSIZE;
    // The flag marking compares gray with amplitude: without an amplitude no proposal.
    if (in->pusAmp == nullptr) return AE_FAIL_INVALID_IN_AMP_IMG;
    *pusNext = in->usCurrExposureTimeUS_Gray;
    AE_GLB_BUFFERS& b = *in->pThisGlbBuffer;
    if (!b.pstGlbVars) return AE_FAIL_INVALID_GLB_VARS_POINTER;
    AE_GLBVAR& v = *b.pstGlbVars;
    if (v.bEnableCorrect != 1) return AE_SUCCESS;
    uint32_t uiAbnormal = 0;
    if (!layoutCurrent(v, W, H, in->stSensorStatus)) {
        const uint32_t uiFlag = AE_SetBlock(v, W, H, in->stSensorStatus, &uiAbnormal);
        if (uiFlag != 0) return uiFlag;
    }

    // Outside the normal gray mode, the zero level is mid-scale.
    const int z = in->eGrayValueMode != CORR_PIXEL_GRAYBG_MODE_NORMAL ? 2048 : 0;
    if (in->pstFlag != nullptr) {
        const int64_t contrast = v.usContrastThres;
#pragma omp parallel for num_threads(THR_GetThreadCount()) schedule(static)
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                // Every mark is rewritten. A pixel whose distance from the zero level exceeds
                // contrast times amplitude is marked and left out of the block means: with
                // contrast 3, amplitude 100 and gray 2400 at zero 2048, 352 exceeds 300.
                in->pstFlag[i].stBits.ucIsSaturation = contrast * in->pusAmp[i] < std::abs(in->pusGray[i] - z) ? 1 : 0;
            }
        }
    }
    const int iBlocks = v.iBlockNumX * v.iBlockNumY;
    int iMaxMean = 0;
    for (int k = 0; k < iBlocks; ++k) {
        b.pusBlksMean[k] = blockMean(in->pusGray, in->pstFlag, W, blockOf(v, k));
        // The brightest block is chosen, the last one among equals.
        if (b.pusBlksMean[k] >= b.pusBlksMean[iMaxMean]) iMaxMean = k;
    }
    const bool bOver = overExposed(in->pusGray, W, blockOf(v, iMaxMean), z, v.usOverExposureGrayThres);
    const int64_t C = in->usCurrExposureTimeUS_Gray;
    // For example, with a current time of 1000 us and the brightest block 800 above zero, the raw
    // proposal is 1000 x 400 / 800 = 500 us.
    const int64_t G = std::max<int64_t>(std::abs(b.pusBlksMean[iMaxMean] - z), 1);
    const int64_t T = bOver ? static_cast<int64_t>(kOverExposedShrink * static_cast<double>(C))
                            : std::max<int64_t>(C, AE_MIN_INT_TIME_US) * kGrayTargetLevel / G;
    propose(T, in->usCurrExposureTimeUS_Gray, v.stIntTimeFilter_Gray, pbUpdate, pusNext);
    return AE_SUCCESS;
}

}  // namespace NAMESPACE_CORR
