// Depth and amplitude of a phase-difference pair: the arctangent table and the
// octant-reduced arctangent in depth units (30000 per turn) and the amplitude. These scalar
// routines are the reference of the vector forms (zeaCalcDepth_Simd.h) and their row tail.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_State.h"

namespace NAMESPACE_CORR {

// Fills the arctangent table once: entry i = trunc(atan2(i, 4095) * 15000 / pi + 0.5).
void CD_InitOnce(CD_GLB_BUFFERS& stCD);

// The smallest and largest entry of an arctangent table (CD_InitOnce builds 0 .. 3750; the
// eight-lane vector form computes depths in 16 bits only with such a table).
void CD_TableRange(const int32_t* piLut, int32_t* piMin, int32_t* piMax);

// atan2(D42, D31) mapped to [0, 2 pi) in depth units, 0 <= result < 30000. Exact for every
// pair of int16 values.
inline int32_t CD_DepthOfPhaseDiff(int32_t iD31, int32_t iD42, const int32_t* piLut) {
    if (iD42 == 0) return iD31 < 0 ? 15000 : 0;
    int32_t iDepth = 0;
    if (iD42 < 0) {
        iD31 = -iD31;
        iD42 = -iD42;
        iDepth = 15000;
    }
    int32_t c;
    int32_t d;
    if (iD31 > 0) {
        c = iD42;
        d = iD31;
    } else {
        c = -iD31;
        d = iD42;
        iDepth += 7500;
    }
    if (c < d) return iDepth + piLut[(4095 * c) / d];
    return iDepth + 3750 + piLut[(4095 * (c - d)) / (c + d)];
}

// floor((floor(sqrt(D31^2 + D42^2) + 1.5)) / 2), computed exactly in double precision.
inline uint16_t CD_AmplitudeOfPhaseDiff(int32_t iD31, int32_t iD42) {
    const double dSq = static_cast<double>(iD31) * iD31 + static_cast<double>(iD42) * iD42;
    const int32_t iRounded = static_cast<int32_t>(__builtin_sqrt(dSq) + 0.5);
    return static_cast<uint16_t>((iRounded + 1) >> 1);
}


}  // namespace NAMESPACE_CORR
