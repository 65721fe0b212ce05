#include "depth_scaling.h"

#include <cmath>
#include <opencv2/core/hal/intrin.hpp>

#include "parallel_copy.h"

namespace ZeSdk {

namespace {

uint16_t scaleOne(uint16_t value, float unitMM) {
    const float mm = static_cast<float>(value) * unitMM;
    if (!(mm > 0.0f)) return 0;  // zero, negative or not a number
    if (mm >= 65535.0f) return 65535;
    return static_cast<uint16_t>(mm);
}

void scaleRow(uint16_t* row, size_t n, float unitMM) {
    size_t i = 0;
#if CV_SIMD128
    // Only for a finite positive unit: every product is then finite or +inf and at least 0,
    // so clamping to 65535 and truncating matches the scalar rule exactly.
    if (std::isfinite(unitMM) && unitMM > 0.0f) {
        const cv::v_float32x4 vUnit = cv::v_setall_f32(unitMM);
        const cv::v_float32x4 vMax = cv::v_setall_f32(65535.0f);
        for (; i + 8 <= n; i += 8) {
            cv::v_uint32x4 lo, hi;
            cv::v_expand(cv::v_load(row + i), lo, hi);
            const cv::v_float32x4 fLo = cv::v_min(cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo)) * vUnit, vMax);
            const cv::v_float32x4 fHi = cv::v_min(cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi)) * vUnit, vMax);
            cv::v_store(row + i, cv::v_pack_u(cv::v_trunc(fLo), cv::v_trunc(fHi)));
        }
    }
#endif
    ScaleDepthToMMScalar(row + i, n - i, unitMM);
}

}  // namespace

void ScaleDepthToMMScalar(uint16_t* depth, size_t n, float unitMM) {
    for (size_t i = 0; i < n; ++i) depth[i] = scaleOne(depth[i], unitMM);
}

void ScaleDepthToMM(uint16_t* depth, uint32_t width, uint32_t height, float unitMM, int threads) {
    const int rows = static_cast<int>(height);
    threads = OpenMPTeamSize(threads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int y = 0; y < rows; ++y) scaleRow(depth + static_cast<size_t>(y) * width, width, unitMM);
}

}  // namespace ZeSdk
