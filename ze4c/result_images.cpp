/*
 * Widens 16-bit and 8-bit pixel arrays to float. A 128-bit loop built on the OpenCV universal
 * intrinsics converts whole vectors, and the scalar routine converts what is left, or the whole
 * array when CV_SIMD128 is off.
 */
#include "result_images.h"

#include <opencv2/core/hal/intrin.hpp>

namespace ZeSdk {

void WidenToFloatScalar(const uint16_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

void WidenToFloatScalar(const uint8_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

void WidenToFloat(const uint16_t* in, float* out, size_t count) {
    size_t i = 0;
#if CV_SIMD128
    // Each load takes eight 16-bit lanes and expands them into two halves of four 32-bit lanes;
    // values below 65536 read as signed are unchanged, so the conversion is exact.
    constexpr size_t kStep = cv::v_uint16x8::nlanes;
    for (; i + kStep <= count; i += kStep) {
        cv::v_uint32x4 low;
        cv::v_uint32x4 high;
        cv::v_expand(cv::v_load(in + i), low, high);
        cv::v_store(out + i, cv::v_cvt_f32(cv::v_reinterpret_as_s32(low)));
        cv::v_store(out + i + 4, cv::v_cvt_f32(cv::v_reinterpret_as_s32(high)));
    }
#endif
    // This handles the remainder: for count 10, the vector loop covers 8 values and this call the
    // last 2.
    WidenToFloatScalar(in + i, out + i, count - i);
}

void WidenToFloat(const uint8_t* in, float* out, size_t count) {
    size_t i = 0;
#if CV_SIMD128
    // Each step loads four bytes and widens each one fourfold into a 32-bit lane.
    constexpr size_t kStep = cv::v_uint32x4::nlanes;
    for (; i + kStep <= count; i += kStep) {
        cv::v_store(out + i, cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_load_expand_q(in + i))));
    }
#endif
    WidenToFloatScalar(in + i, out + i, count - i);
}

}  // namespace ZeSdk
