// The float images the C interface returns: depth and amplitude from the pipeline's 16-bit
// images, confidence from its 8-bit image. Integers convert to float exactly, so the vector
// loop and the scalar routine (the reference, the remainder and the fallback) give the same
// bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeSdk {

// out[i] = in[i] for i < count.
void WidenToFloat(const uint16_t* in, float* out, size_t count);
void WidenToFloat(const uint8_t* in, float* out, size_t count);

// The scalar routines on their own (the reference of the tests).
void WidenToFloatScalar(const uint16_t* in, float* out, size_t count);
void WidenToFloatScalar(const uint8_t* in, float* out, size_t count);

}  // namespace ZeSdk
