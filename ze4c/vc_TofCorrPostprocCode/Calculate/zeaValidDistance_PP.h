// The valid-distance limit of the post-processing library: every pixel whose depth lies
// outside [min, max] depth units gets confidence 0; depth values stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NAMESPACE_PP {

// The limit in depth units for a distance in millimetres: the integer part of
// usDistMM / fUnitOfDepthMM, limited to 0 ... 65535 (a quotient that is not a number,
// from a unit of 0, counts as 0).
uint16_t VD_DistanceToDepthUnits(uint16_t usDistMM, float fUnitOfDepthMM);

// Scalar reference, also the tail of the vector loop.
void VD_LimitValidDistanceScalar(const uint16_t* pusDepth, uint8_t* pucConfidence, size_t n, uint16_t usMin,
                                 uint16_t usMax);

// The same, 16 pixels per vector step.
void VD_LimitValidDistance(const uint16_t* pusDepth, uint8_t* pucConfidence, size_t n, uint16_t usMin,
                           uint16_t usMax);

}  // namespace NAMESPACE_PP
