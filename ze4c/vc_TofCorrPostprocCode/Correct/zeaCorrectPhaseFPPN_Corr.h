// Phase reference of two-phase depth: with two phases per frequency the phase differences
// are taken against a reference phase image, the calibrated one or 2048 everywhere.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Glb.h"

namespace NAMESPACE_CORR {

inline constexpr uint16_t PHASE_FPPN_DEFAULT_REFERENCE = 2048;

// Sizes the reference for a iWidth x iHeight output, zero-filled. False when memory runs out.
bool PHASE_FPPN_AllocateDynBuffers(PHASE_FPPN_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// First call: remembers the input record and reports the record's load flags; later calls
// report them only when the record did not load.
void PHASE_FPPN_InitOnce(const PHASE_FPPN_INPARAS& stIn, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag);

// Builds the reference when it was never built or the work status changed: the calibrated
// phases when the calibration provides them for this output, else 2048 everywhere. With a
// full-resolution calibration of a windowed or binned output the reference stays zero.
void PHASE_FPPN_PreCalculate(const PHASE_FPPN_INPARAS& stIn, uint32_t* puiSuccFlag);

}  // namespace NAMESPACE_CORR
