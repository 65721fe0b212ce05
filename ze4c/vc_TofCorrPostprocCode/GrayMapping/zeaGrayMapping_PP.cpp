/*
 * Turns a 16-bit gray image into 8 bits in the same memory, then fills short gaps between
 * saturated pixels of each row. The gamma table is built once and rebuilt only when the gamma
 * changes. The state must be allocated and the scratch images borrowed before GM_GrayMapping runs.
 * The 8-bit scratch image holds the mapped values until they are copied over the input. It then
 * holds the labels that the per-row gap fill reads. Both passes split the image into row blocks
 * with IP_ForRowBlocks, and each block touches only its own rows.
 */
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_PP {

using NAMESPACE_CORR::DBG_WriteLog;

namespace {

constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";

// Builds the gamma table at the first call, or when the gamma changed since it was built.
bool initOnce(GM_GLB_BUFFERS& b) {
    GM_GLBVAR& v = *b.pstGlbVars;
    // The table counts as current when it was built and the gamma is within 1e-6 of the gamma it
    // was built for.
    const bool bCurrent = v.bHasCreateGammaLUT == 1 && std::fabs(v.fGamma - v.fGamma_PreFrm) <= 1e-6f;
    // A pending rebuild (bEnableInitOnce == 1) forces a rebuild even when the table is current.
    if (v.bEnableInitOnce != 1 && bCurrent) return true;
    // A table of the wrong size, or a gamma that is not positive (the negated comparison also
    // catches NaN), keeps the old table. The call then succeeds only if a table was built before.
    if (b.puiGammaLUT.size() != GM_GAMMA_LUT_SIZE || !(v.fGamma > 0.0f)) return v.bHasCreateGammaLUT == 1;
    IP_CalcGammaLUT16US(b.puiGammaLUT.data(), GM_GAMMA_LUT_SIZE, v.fGamma);
    v.fGamma_PreFrm = v.fGamma;
    v.bHasCreateGammaLUT = 1;
    v.bEnableInitOnce = 0;
    ++v.uiTableBuildCnt;
    return true;
}

}  // namespace

std::unique_ptr<GM_GLB_BUFFERS> GM_AllocateGlbBuffers() {
    std::unique_ptr<GM_GLB_BUFFERS> b;
    try {
        b = std::make_unique<GM_GLB_BUFFERS>();
        b->pstGlbVars = std::make_unique<GM_GLBVAR>();
        b->puiGammaLUT.assign(GM_GAMMA_LUT_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Counts the struct, the variables and the table, but not the borrowed scratch images.
    b->uiFixBufferBytes =
        static_cast<uint32_t>(sizeof(GM_GLB_BUFFERS) + sizeof(GM_GLBVAR) + GM_GAMMA_LUT_SIZE * sizeof(uint32_t));
    return b;
}

void GM_InitGlbVars(GM_GLB_BUFFERS& stBuf) { *stBuf.pstGlbVars = GM_GLBVAR{}; }

void GM_BorrowScratch(GM_GLB_BUFFERS& stBuf, uint8_t* pucGray8, uint16_t* pusIndex16, size_t uiPixels) {
    stBuf.pucTempGrayImg = pucGray8;
    stBuf.pusRowOverExposureIndex = pusIndex16;
    stBuf.uiScratchPixels = uiPixels;
    // The allocation flags are cleared because both images come from the caller.
    stBuf.bAllocate_TempGrayImg = 0;
    stBuf.bAllocate_RowOverExposureIndex = 0;
}

void IP_CalcGammaLUT16US(uint32_t* puiLUT, int iSize, float fGamma) {
    const float fExponent = 1.0f / fGamma;
    for (int i = 0; i < iSize; ++i) {
        const float x = static_cast<float>(i) / 1024.0f;
        // Example with gamma 2.2 and i = 512: x = 0.5 and 0.5^(1/2.2) ≈ 0.7298, so 4096 × 0.7298 +
        // 0.5 ≈ 2989.8, which gives 2989; i = 1024 gives 4096.
        puiLUT[i] = static_cast<uint32_t>(4096.0f * std::pow(x, fExponent) + 0.5f);
    }
}

// Requires max > min, which GM_GrayMapping checks before calling this. A window of 20..800 gives
// 1024 / 780 ≈ 1.3128.
float GM_GrayScale(const GM_GLBVAR& v) { return 1024.0f / static_cast<float>(v.usMaxRange - v.usMinRange); }

uint8_t GM_MapGrayValue(uint16_t usGray, uint16_t usMinRange, float fScale, const uint32_t* puiLUT) {
    const int iAbove = std::max(static_cast<int>(usGray) - static_cast<int>(usMinRange), 0);
    const float fV = static_cast<float>(iAbove) * fScale;
    const int k = std::min(static_cast<int>(fV + 0.5f), GM_GAMMA_LUT_SIZE - 1);
    // Example with gray 410, min 20 and scale 1.3128: 390 × 1.3128 ≈ 512, so k = 512, LUT 2989,
    // and (2989 × 256) >> 12 = 186. LUT 4096 would give 256, which is limited to 255.
    return static_cast<uint8_t>(std::min<uint32_t>((puiLUT[k] * 256) >> 12, 255));
}

void GM_OverExposureAreaMarkingScalar(const uint8_t* pucGray, uint8_t* pucLabel, size_t n, uint8_t ucDark,
                                      uint8_t ucSaturated) {
    for (size_t i = 0; i < n; ++i) {
        pucLabel[i] = pucGray[i] < ucDark ? GM_LABEL_DARK : (pucGray[i] > ucSaturated ? GM_LABEL_SATURATED : 0);
    }
}

void GM_OverExposureAreaMarkingVector(const uint8_t* pucGray, uint8_t* pucLabel, size_t n, uint8_t ucDark,
                                      uint8_t ucSaturated) {
    size_t i = 0;
#if CV_SIMD128
    const cv::v_uint8x16 vDark = cv::v_setall_u8(ucDark);
    const cv::v_uint8x16 vSaturated = cv::v_setall_u8(ucSaturated);
    const cv::v_uint8x16 vOne = cv::v_setall_u8(GM_LABEL_DARK);
    const cv::v_uint8x16 vTwo = cv::v_setall_u8(GM_LABEL_SATURATED);
    for (; i + 16 <= n; i += 16) {
        const cv::v_uint8x16 vG = cv::v_load(pucGray + i);
        // A value cannot be both below the dark and above the saturated threshold unless the
        // thresholds cross; the scalar routine then calls it dark, and so does the select.
        const cv::v_uint8x16 vLabel = cv::v_select(vG < vDark, vOne, (vG > vSaturated) & vTwo);
        cv::v_store(pucLabel + i, vLabel);
    }
#endif
    // Labels the last n mod 16 values here, or all n values when 128-bit SIMD is unavailable, so
    // the result matches the scalar routine.
    GM_OverExposureAreaMarkingScalar(pucGray + i, pucLabel + i, n - i, ucDark, ucSaturated);
}

void GM_OverExposureAreaFill(uint8_t* pucRow, const uint8_t* pucLabelRow, int iWidth, uint16_t* pusColumns) {
    int count = 0;
    for (int x = 0; x < iWidth; ++x) {
        if (pucLabelRow[x] == GM_LABEL_SATURATED) pusColumns[count++] = static_cast<uint16_t>(x);
    }
    // Example: saturated columns 10 and 13 (span 3) always fill columns 11 and 12. Columns 10 and
    // 25 fill only if a pixel in 11..24 is dark. A span of 22 or more is skipped, and adjacent
    // columns have no gap.
    for (int k = 0; k + 1 < count; ++k) {
        const int a = pusColumns[k];
        const int b = pusColumns[k + 1];
        if (b - a > GM_MAX_GAP_SPAN || b - a < 2) continue;
        bool bFill = b - a <= GM_ALWAYS_FILL_SPAN;
        for (int x = a + 1; x < b && !bFill; ++x) bFill = pucLabelRow[x] == GM_LABEL_DARK;
        if (bFill) std::memset(pucRow + a + 1, 255, static_cast<size_t>(b - a - 1));
    }
}

uint32_t GM_GrayMapping(const GM_INPARAS& stIn, GM_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                        const IP_LOOP_CFG& stLoop) {
    GM_GLB_BUFFERS* b = stIn.pThisGlbBuffer;
    if (b == nullptr || !b->pstGlbVars) {
        DBG_WriteLog(ucEnableLogFile, kRunLog,
                     "\n------ GM_FAIL_INVALID_INOUT_POINTER: \xce\xde\xd0\xa7\xb5\xc4\xc8\xab\xbe\xd6\xb1\xe4\xc1\xbf"
                     "\xbd\xe1\xb9\xb9\xcc\xe5\xd6\xb8\xd5\xeb\n");
        return GM_FAIL_INVALID_INOUT_POINTER;
    }
    if (!initOnce(*b)) {
        DBG_WriteLog(ucEnableLogFile, kRunLog,
                     "\n    GM_FAIL_NO_CREATE_GAMMA_LUT: \xce\xb4\xc9\xfa\xb3\xc9\xb2\xe9\xd1\xaf\xb1\xed\n");
        return GM_FAIL_NO_CREATE_GAMMA_LUT;
    }
    const GM_GLBVAR& v = *b->pstGlbVars;
    const int w = stIn.usWidth;
    const int h = stIn.usHeight;
    const size_t n = static_cast<size_t>(w) * h;
    uint8_t* const pucTemp = b->pucTempGrayImg;
    // The output is set before any check, so with mapping disabled it still views the input's
    // bytes.
    stOut.pucOutGray = reinterpret_cast<uint8_t*>(stIn.pusInGray);
    if (v.bEnableGrayMapping == 1) {
        // Missing images, scratch too small for the frame, or a window that maps nothing.
        if (stIn.pusInGray == nullptr || n == 0 || pucTemp == nullptr || b->uiScratchPixels < n ||
            v.usMaxRange <= v.usMinRange) {
            DBG_WriteLog(ucEnableLogFile, kRunLog,
                         "\n    GM_FAIL_GRAY_GAMMA_TRANSFER: Gamma\xd3\xb3\xc9\xe4\xca\xa7\xb0\xdc\n");
            return GM_FAIL_GRAY_GAMMA_TRANSFER | GM_FAIL_INVALID_INOUT_POINTER;
        }
        const uint32_t* lut = b->puiGammaLUT.data();
        const float fScale = GM_GrayScale(v);
        const uint16_t usMin = v.usMinRange;
        const uint16_t* const gray = stIn.pusInGray;
        // The lambda captures by value, and each block writes only its own rows of the scratch
        // image.
        IP_ForRowBlocks(h, stLoop, [=](int y0, int y1) {
            for (size_t i = static_cast<size_t>(y0) * w; i < static_cast<size_t>(y1) * w; ++i) {
                pucTemp[i] = GM_MapGrayValue(gray[i], usMin, fScale, lut);
            }
        });
        // The bytes go to the front of the gray image's own memory, which the 16-bit values
        // no longer need: every one was read above.
        std::memcpy(stOut.pucOutGray, pucTemp, n);
    }
    // The fill also runs when mapping is disabled, and then works on whatever bytes the input
    // memory holds. It needs both scratch images to cover the frame.
    if (v.bEnableGlassHoleFill == 1 && pucTemp != nullptr && b->pusRowOverExposureIndex != nullptr &&
        b->uiScratchPixels >= n && stOut.pucOutGray != nullptr) {
        const uint8_t ucDark = static_cast<uint8_t>(std::min<uint16_t>(v.usMinLabelThresh, 255));
        const uint8_t ucSaturated = static_cast<uint8_t>(std::min<uint16_t>(v.usMaxLabelThresh, 255));
        uint8_t* pucOut = stOut.pucOutGray;
        IP_ForRowBlocks(h, stLoop, [&](int y0, int y1) {
            const size_t begin = static_cast<size_t>(y0) * w;
            const size_t end = static_cast<size_t>(y1) * w;
            if (stLoop.bVector) {
                // The 8-bit scratch image, no longer needed after the copy, now receives the
                // labels. The vector and scalar routines give the same labels.
                GM_OverExposureAreaMarkingVector(pucOut + begin, pucTemp + begin, end - begin, ucDark, ucSaturated);
            } else {
                GM_OverExposureAreaMarkingScalar(pucOut + begin, pucTemp + begin, end - begin, ucDark, ucSaturated);
            }
            for (int y = y0; y < y1; ++y) {
                const size_t row = static_cast<size_t>(y) * w;
                // Each row gets its own slice of the 16-bit scratch as its column list, so
                // parallel blocks never share one.
                GM_OverExposureAreaFill(pucOut + row, pucTemp + row, w, b->pusRowOverExposureIndex + row);
            }
        });
    }
    return GM_SUCCESS;
}

PP_MODULE_RESULT GM_MapGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame, uint8_t ucEnableLogFile) {
    GM_INPARAS in;
    in.pThisGlbBuffer = stGlb.pGlbBuffer_GM.get();
    in.pusInGray = stFrame.pusGray;
    in.usWidth = stFrame.usWidth;
    in.usHeight = stFrame.usHeight;
    GM_OUTPARAS out;
    // Uses the default loop configuration. The output struct is dropped, and every failure bit
    // becomes PP_MODULE_FAILED.
    return GM_GrayMapping(in, out, ucEnableLogFile) == GM_SUCCESS ? PP_MODULE_DONE : PP_MODULE_FAILED;
}

}  // namespace NAMESPACE_PP
