// Loads shared by the vector loops. Only for sources that use OpenCV's universal intrinsics.
#pragma once

#include <opencv2/core/hal/intrin.hpp>

#include <cstdint>
#include <cstring>

// Four bytes at any address widened to 32-bit lanes. The bytes go through an aligned word:
// OpenCV's widening load reads them as one int, which needs 4-byte alignment (UBSan reports
// the misaligned read for byte images and flag records at arbitrary pixel offsets).
inline cv::v_uint32x4 IP_LoadExpandFourBytes(const void* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return cv::v_load_expand_q(reinterpret_cast<const uint8_t*>(&word));
}
