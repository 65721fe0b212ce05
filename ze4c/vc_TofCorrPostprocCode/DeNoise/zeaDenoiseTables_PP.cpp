/*
 * Builds the shared denoising tables and working copies: the default control values, the Gaussian
 * weight table in 4096-based fixed point, the exclusion image of flagged pixels, and a
 * uint16-to-float conversion. The exclusion image covers a region padded by the filter radius. It
 * is built row by row: each row clamps its image row and repeats the outermost image columns, so
 * the filters can index a padded window without bounds checks. The float conversion splits its
 * range into blocks through IP_ForEachBlock and converts each block with the row routine.
 */
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>

namespace NAMESPACE_PP {

void DEN_SetDefalutCtrlParas(DEN_CTRLPARA* pstCtrlParas) {
    if (pstCtrlParas == nullptr) return;
    pstCtrlParas->ucMedianFilterRadius = 1;
    pstCtrlParas->bEnableDeStripe = 0;
}

void DEN_BuildGaussTable(std::vector<uint32_t>& table, int iSigma, int iLen) {
    table.assign(static_cast<size_t>(iLen) + 1, 0);
    // The 1e-6 keeps the divisor nonzero for iSigma 0: then entry 0 is 4096 and every other entry
    // rounds to 0.
    const double twoSigma2 = 2.0 * iSigma * iSigma + 1e-6;
    for (int d = 0; d < iLen; ++d) {
        // Rounded to nearest: for sigma 10 and d 10, 4096 x exp(-0.5) = 2484.35, plus 0.5,
        // truncates to 2484.
        table[d] = static_cast<uint32_t>(DEN_WEIGHT_ONE * std::exp(-static_cast<double>(d) * d / twoSigma2) + 0.5);
    }
}

void DEN_CopyExclusionsRow(const uint8_t* pucFlag, int iWidth, int iHeight, const RECT16S& rs, int iRadius, int iRow,
                           uint16_t* pusOut, uint16_t usExcluded, uint16_t usKept) {
    const int w = rs.sXR - rs.sXL + 1 + 2 * iRadius;
    const auto excluded = [&](uint8_t f) { return (f & DEN_FLAG_EXCLUDED) != 0 ? usExcluded : usKept; };
    // Columns [inBegin, inEnd) of the copy read image columns without clamping.
    const int inBegin = std::clamp(iRadius - rs.sXL, 0, w);
    // Example: sXL 0, radius 2, width 100 and sXR 99 give w 104, inBegin 2 and inEnd 102; columns
    // 0-1 repeat image column 0, and columns 102-103 repeat column 99.
    const int inEnd = std::clamp(iWidth + iRadius - rs.sXL, inBegin, w);
    const uint8_t* src = pucFlag + static_cast<size_t>(std::clamp(iRow, 0, iHeight - 1)) * iWidth;
    for (int x = 0; x < inBegin; ++x) pusOut[x] = excluded(src[0]);
    const uint8_t* in = src + rs.sXL - iRadius;
    int x = inBegin;
#if CV_SIMD128
    const cv::v_uint16x8 vBits = cv::v_setall_u16(DEN_FLAG_EXCLUDED);
    const cv::v_uint16x8 vExcluded = cv::v_setall_u16(usExcluded), vKept = cv::v_setall_u16(usKept);
    // Expanding eight flags to 16 bits lets one mask test and one select write eight output values
    // per step; the scalar loop finishes the rest.
    for (; x + 8 <= inEnd; x += 8) {
        cv::v_store(pusOut + x,
                    cv::v_select((cv::v_load_expand(in + x) & vBits) != cv::v_setzero_u16(), vExcluded, vKept));
    }
#endif
    for (; x < inEnd; ++x) pusOut[x] = excluded(in[x]);
    for (x = inEnd; x < w; ++x) pusOut[x] = excluded(src[iWidth - 1]);
}

void DEN_CopyExclusions(const uint8_t* pucFlag, int iWidth, int iHeight, const RECT16S& rs, int iRadius,
                        uint16_t* pusOut, uint16_t usExcluded, uint16_t usKept) {
    const int w = rs.sXR - rs.sXL + 1 + 2 * iRadius;
    const int h = rs.sYB - rs.sYT + 1 + 2 * iRadius;
    for (int y = 0; y < h; ++y) {
        DEN_CopyExclusionsRow(pucFlag, iWidth, iHeight, rs, iRadius, rs.sYT - iRadius + y,
                              pusOut + static_cast<size_t>(y) * w, usExcluded, usKept);
    }
}

void DEN_ConvertRowToFloat(const uint16_t* pusIn, size_t n, float* pfOut) {
    size_t i = 0;
#if CV_SIMD128
    for (; i + 8 <= n; i += 8) {
        cv::v_uint32x4 lo, hi;
        cv::v_expand(cv::v_load(pusIn + i), lo, hi);
        cv::v_store(pfOut + i, cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo)));
        cv::v_store(pfOut + i + 4, cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi)));
    }
#endif
    for (; i < n; ++i) pfOut[i] = static_cast<float>(pusIn[i]);
}

void DEN_ConvertToFloat(const uint16_t* pusIn, size_t n, float* pfOut, const IP_LOOP_CFG& stLoop) {
    // Blocks write disjoint parts of pfOut, so the loop's threads share no output.
    IP_ForEachBlock(static_cast<int>(n), stLoop, [&](int begin, int end) {
        DEN_ConvertRowToFloat(pusIn + begin, static_cast<size_t>(end - begin), pfOut + begin);
    });
}

}  // namespace NAMESPACE_PP
