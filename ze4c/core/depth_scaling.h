// Depth in depth units to whole millimetres, in place: each value times the unit
// (millimetres per depth unit), truncated, limited to 0 ... 65535 (a 16-bit image cannot
// hold more; a unit that is negative or not a number gives 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeSdk {

// Scalar reference, also the tail of every vector row.
void ScaleDepthToMMScalar(uint16_t* depth, size_t n, float unitMM);

// The image of width x height values, rows spread over `threads` OpenMP threads, 8 values
// per vector step; the same results as the scalar reference.
void ScaleDepthToMM(uint16_t* depth, uint32_t width, uint32_t height, float unitMM, int threads);

}  // namespace ZeSdk
