/*
 * Corrects lens shading in a 16-bit gray image by multiplying each pixel by its own gain.
 * LUMA_CorrectLensShadingNoise checks its inputs and handles the one-time initialisation. It
 * rebuilds the gain image through LUMA_CalcLUMAImgByBlockErr when there is no table, the work
 * status changed or the output size differs from the one the gains were built for, then runs
 * LUMA_Correct over the rows. The gains live in pfLumaGainImg, which LUMA_AllocateDynBuffers must
 * size first. The bHasLumaTableBuilt and bHasLumaErrImgCreated flags in the shared vars decide
 * whether a build or a correction runs.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int kMaxPixels = CORR_MAX_WIDTH * CORR_MAX_HEIGHT;
constexpr float kMaxValue = 65535.0f;

// The product is clamped before the cast, so the float-to-int conversion stays in range; the cast
// truncates. For example, 1000 x 1.2345 = 1234.5 gives 1234, and 60000 x 1.2 = 72000 gives 65535.
inline uint16_t shadePixel(uint16_t v, float g) {
    const float p = std::min(std::max(static_cast<float>(v) * g, 0.0f), kMaxValue);
    return static_cast<uint16_t>(static_cast<int32_t>(p));
}

// Each vector pass takes 8 pixels: they are widened to two 4-lane 32-bit halves, multiplied by
// gains, clamped and truncated. The scalar loop finishes the rest, so a width of 21 gives 16
// vector pixels and 5 scalar ones.
void shadeRow(uint16_t* pusGray, const float* pfGain, int iWidth, bool bVector) {
    int x = 0;
    if (bVector) {
        const cv::v_float32x4 vZero = cv::v_setzero_f32();
        const cv::v_float32x4 vMax = cv::v_setall_f32(kMaxValue);
        for (; x + 8 <= iWidth; x += 8) {
            cv::v_uint32x4 v0, v1;
            cv::v_expand(cv::v_load(pusGray + x), v0, v1);
            cv::v_float32x4 p0 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(v0)) * cv::v_load(pfGain + x);
            cv::v_float32x4 p1 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(v1)) * cv::v_load(pfGain + x + 4);
            p0 = cv::v_min(cv::v_max(p0, vZero), vMax);
            p1 = cv::v_min(cv::v_max(p1, vZero), vMax);
            // The values are already clamped to 0..65535, so the saturating pack returns the same
            // values as the scalar path.
            cv::v_store(pusGray + x, cv::v_pack_u(cv::v_trunc(p0), cv::v_trunc(p1)));
        }
    }
    for (; x < iWidth; ++x) pusGray[x] = shadePixel(pusGray[x], pfGain[x]);
}

}  // namespace

bool LUMA_AllocateDynBuffers(LUMA_GLB_BUFFERS& b, int iWidth, int iHeight) {
    try {
        // Negative sizes count as zero. Every gain starts at 1.0, so a gain image that was never
        // built leaves pixels unchanged.
        const size_t uiPixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        b.pfLumaGainImg.assign(uiPixels, 1.0f);
        b.uiDynBufferBytes = static_cast<uint32_t>(uiPixels * sizeof(float));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t LUMA_CalcLUMAImgByBlockErr(LUMA_GLB_BUFFERS& b, int W, int H) {
    LUMA_GLB_VARS& v = *b.pstGlbVars;
    // Both flags are cleared first, so every failure return below leaves no gain image marked for
    // use.
    v.bHasLumaErrImgCreated = 0;
    v.bHasLumaTableBuilt = 0;
    // The size is recorded even on failure; the caller's stale check compares against it.
    v.usGainWidth = static_cast<uint16_t>(W);
    v.usGainHeight = static_cast<uint16_t>(H);
    const LUMA_CALI_PARAS* cali = b.pstCaliParas.get();
    if (cali == nullptr || cali->pstCaliSensorStatus == nullptr) return LUMA_FAIL_INVALID_CALIPARA_POINTER;
    if (b.pfLumaGainImg.size() < static_cast<size_t>(W) * H) return LUMA_FAIL_INVALID_CALI_BUFFER;
    // A full-sensor calibration read through a window gets no gain image: nothing to do.
    if (cali->ucCaliFileType != LUMA_CALI_ERR_TYPE_BLOCK || v.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        v.bHasLumaTableBuilt = 1;
        return LUMA_SUCCESS;
    }
    const int bx = cali->ucBlockXpixel;
    const int by = cali->ucBlockYpixel;
    if (bx < 1) return LUMA_FAIL_INVALID_CALI_BLOCK_X;
    if (by < 1) return LUMA_FAIL_INVALID_CALI_BLOCK_Y;
    // The table's own grid: it is strided by the calibration's block columns.
    const int iTableX = cali->pstCaliSensorStatus->usCaliWidth / bx;
    const int iTableY = cali->pstCaliSensorStatus->usCaliHeight / by;
    // The output's grid; the border extrapolation needs two block centres each way.
    const int Lx = W / bx;
    const int Ly = H / by;
    if (Lx < 2 || iTableX < 1) return LUMA_FAIL_INVALID_CALI_BLOCK_X;
    if (Ly < 2 || iTableY < 1) return LUMA_FAIL_INVALID_CALI_BLOCK_Y;
    const std::vector<float>& params = cali->fLumaFitParas;
    if (params.size() < static_cast<size_t>(iTableX) * iTableY) return LUMA_FAIL_INVALID_CALI_LUMA_PARAS;
    for (float p : params) {
        if (!std::isfinite(p)) return LUMA_FAIL_INVALID_CALI_LUMA_PARAS;
    }
    // Row and column are clamped into the table, so the m + 1 and k + 1 neighbours of the last
    // block read that block again.
    const auto P = [&](int m, int k) {
        return params[static_cast<size_t>(std::clamp(m, 0, iTableY - 1)) * iTableX + std::clamp(k, 0, iTableX - 1)];
    };
    // Centre of block k, so with b = 8, block 0 is at 3.5 and block 1 at 11.5.
    const auto centre = [](int k, int b) { return static_cast<float>(k * b + (b >> 1)) - 0.5f; };
    // Gives the block whose centre lies left of x. With b = 8, x = 4..11 give block 0 and x = 12
    // gives block 1.
    const auto blockOf = [](int x, int b) {
        return static_cast<int>(std::ceil(static_cast<float>(x + 1) / static_cast<float>(b) - 0.5f)) - 1;
    };
    float* G = b.pfLumaGainImg.data();
    const int hx = bx >> 1;
    const int hy = by >> 1;
    // Only pixels at least half a block from every border are interpolated. The border strips are
    // extrapolated afterwards from these values.
    for (int y = hy; y <= H - hy - 1; ++y) {
        const int m = blockOf(y, by);
        // Weight of block row m. For example, y = 4 with by = 8 gives 1 - 0.5 / 8 = 0.9375.
        const float fb = 1.0f - (static_cast<float>(y) - centre(m, by)) / static_cast<float>(by);
        float* row = G + static_cast<size_t>(y) * W;
        for (int x = hx; x <= W - hx - 1; ++x) {
            const int k = blockOf(x, bx);
            const float a = 1.0f - (static_cast<float>(x) - centre(k, bx)) / static_cast<float>(bx);
            row[x] = a * fb * P(m, k) + (1 - a) * fb * P(m, k + 1) + a * (1 - fb) * P(m + 1, k) +
                     (1 - a) * (1 - fb) * P(m + 1, k + 1);
        }
        // Continues the slope between columns hx and bx outward. With hx = 4 and bx = 8, column 0
        // is 2 x G[4] - G[8]. Because Lx is at least 2, both source columns are interior.
        for (int x = 0; x < hx; ++x) row[x] = 2 * row[x + hx] - row[x + bx];
        for (int x = W - hx; x < W; ++x) row[x] = 2 * row[x - hx] - row[x - bx];
    }
    // This runs after every row is complete, so the top and bottom strips also extrapolate the
    // border columns filled above.
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < hy; ++y) G[y * W + x] = 2 * G[(y + hy) * W + x] - G[(y + by) * W + x];
        for (int y = H - hy; y < H; ++y) G[y * W + x] = 2 * G[(y - hy) * W + x] - G[(y - by) * W + x];
    }
    v.bHasLumaErrImgCreated = 1;
    v.bHasLumaTableBuilt = 1;
    ++v.uiTableBuildCnt;
    return LUMA_SUCCESS;
}

// Rows are independent, so the static schedule splits them over at least one thread. The gain
// image must have the same width and layout as the gray image.
void LUMA_Correct(uint16_t* pusGray, const float* pfGain, int iWidth, int iHeight, const IP_LOOP_CFG& loop) {
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1)) schedule(static)
    for (int y = 0; y < iHeight; ++y) {
        const size_t row = static_cast<size_t>(y) * iWidth;
        shadeRow(pusGray + row, pfGain + row, iWidth, loop.bVector);
    }
}

uint32_t LUMA_CorrectLensShadingNoise(uint16_t* pusImage, const LUMA_INPARAS* in, CORR_PIXEL_GRAYBG_MODE* peMode) {
    uint32_t uiFlag = 0;
    // Input faults are gathered as bits and returned together, before any state is touched.
    if (pusImage == nullptr) uiFlag |= LUMA_FAIL_INVALID_INIMG;
    if (in == nullptr || peMode == nullptr) return uiFlag | LUMA_FAIL_INVALID_INPARA;
    LUMA_GLB_BUFFERS* b = in->pThisGlbBuffer;
    if (b == nullptr) uiFlag |= LUMA_FAIL_INVALID_GLB_BUFFER;
    const int iPixels = in->usWidth * in->usHeight;
    if (iPixels < 1 || iPixels > kMaxPixels) uiFlag |= LUMA_FAIL_INVALID_INSIZE;
    if (b != nullptr && !b->pstGlbVars) uiFlag |= LUMA_FAIL_INVALID_GLB_VARS_POINTER;
    if (uiFlag != 0) return uiFlag;
    LUMA_GLB_VARS& v = *b->pstGlbVars;
    // The pixel mode is range-checked only once the calibration has loaded.
    if (v.stCaliLoad.bCaliParaLoadSucc == 1 &&
        (v.eCaliCorrPixelMode < CALI_CORR_RR_ONLY || v.eCaliCorrPixelMode > CALI_FULL_OFF_ONLY)) {
        uiFlag |= LUMA_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
    }
    if (!b->pstCaliParas) uiFlag |= LUMA_FAIL_INVALID_CALIPARA_POINTER;
    if (uiFlag != 0) return uiFlag;
    if (v.bEnableCorrect != 1) return LUMA_SUCCESS;

    // The first enabled call drops any built table and reports the load flags. Later calls report
    // them only while the load failed.
    if (v.bEnableInitOnce == 1) {
        v.bHasLumaTableBuilt = 0;
        v.bHasLumaErrImgCreated = 0;
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
        v.bEnableInitOnce = 0;
    } else if (v.stCaliLoad.bCaliParaLoadSucc != 1) {
        uiFlag |= v.stCaliLoad.uiCaliParaLoadSuccFlag;
    }
    if (uiFlag != 0) return uiFlag;

    const bool bStale = v.usGainWidth != in->usWidth || v.usGainHeight != in->usHeight;
    if (v.bHasLumaTableBuilt != 1 || in->bThisWorkStatusChanged == 1 || bStale) {
        // A failed build returns its flags and leaves the image unchanged.
        uiFlag = LUMA_CalcLUMAImgByBlockErr(*b, in->usWidth, in->usHeight);
        if (uiFlag != 0) return uiFlag;
    }
    // When the build found no gain image applies, the image passes through unchanged.
    // bHasLumaTableBuilt stops that case from being rebuilt on every call.
    if (v.bHasLumaErrImgCreated == 1) {
        LUMA_Correct(pusImage, b->pfLumaGainImg.data(), in->usWidth, in->usHeight,
                     IP_LOOP_CFG{THR_GetThreadCount(), true});
    }
    return LUMA_SUCCESS;
}

}  // namespace NAMESPACE_CORR
