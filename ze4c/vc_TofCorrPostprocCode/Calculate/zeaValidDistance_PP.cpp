/*
 * Clears the confidence of every pixel whose depth lies outside [usMin, usMax] and leaves the
 * depth itself unchanged. VD_DistanceToDepthUnits turns millimetre limits into depth units. The
 * vector version takes 16 pixels per step and leaves the remainder to the scalar loop, which also
 * does all the work when 128-bit SIMD is not available.
 */
#include "vc_TofCorrPostprocCode/Calculate/zeaValidDistance_PP.h"

#include <opencv2/core/hal/intrin.hpp>

namespace NAMESPACE_PP {

uint16_t VD_DistanceToDepthUnits(uint16_t usDistMM, float fUnitOfDepthMM) {
    const float fUnits = static_cast<float>(usDistMM) / fUnitOfDepthMM;
    // Written as !(x > 0) so that a NaN quotient also gives 0, because every comparison with NaN
    // is false. For example, 1000 mm at a unit of 0.25 mm gives 4000.
    if (!(fUnits > 0.0f)) return 0;  // negative, zero or not a number
    if (fUnits >= 65535.0f) return 65535;
    return static_cast<uint16_t>(fUnits);
}

void VD_LimitValidDistanceScalar(const uint16_t* pusDepth, uint8_t* pucConfidence, size_t n, uint16_t usMin,
                                 uint16_t usMax) {
    for (size_t i = 0; i < n; ++i) {
        if (pusDepth[i] < usMin || pusDepth[i] > usMax) pucConfidence[i] = 0;
    }
}

void VD_LimitValidDistance(const uint16_t* pusDepth, uint8_t* pucConfidence, size_t n, uint16_t usMin,
                           uint16_t usMax) {
    size_t i = 0;
#if CV_SIMD128
    const cv::v_uint16x8 vMin = cv::v_setall_u16(usMin);
    const cv::v_uint16x8 vMax = cv::v_setall_u16(usMax);
    // Two 8-lane depth loads feed one 16-byte confidence store. The mask is inverted before the
    // AND, so in-range pixels keep their confidence exactly.
    for (; i + 16 <= n; i += 16) {
        const cv::v_uint16x8 vD0 = cv::v_load(pusDepth + i);
        const cv::v_uint16x8 vD1 = cv::v_load(pusDepth + i + 8);
        const cv::v_uint16x8 vOut0 = (vD0 < vMin) | (vD0 > vMax);
        const cv::v_uint16x8 vOut1 = (vD1 < vMin) | (vD1 > vMax);
        // The all-ones lanes saturate to 0xFF, the clear lanes stay 0.
        const cv::v_uint8x16 vOut = cv::v_pack(vOut0, vOut1);
        cv::v_store(pucConfidence + i, cv::v_load(pucConfidence + i) & ~vOut);
    }
#endif
    // Handles the tail of fewer than 16 pixels. n - i is 0 when SIMD covered everything.
    VD_LimitValidDistanceScalar(pusDepth + i, pucConfidence + i, n - i, usMin, usMax);
}

}  // namespace NAMESPACE_PP
