// Fixed-pattern phase noise: the calibrated per-pixel phase pattern (a sampled error
// image, a fitted polynomial surface, or a surface plus residual image) converted once per
// work status into an integer error image in depth LSB of the frequency and output
// resolution, with the calibrated offset table folded in per column. The single-frequency
// pipeline subtracts the image pixel by pixel.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Glb.h"

namespace NAMESPACE_CORR {

// Sizes the error images of iFreqs slots (1..4) for a usWidth x usHeight output,
// zero-filled. False when memory runs out.
bool FPPN_AllocateDynBuffers(FPPN_GLB_BUFFERS& stBlock, int iFreqs, int iWidth, int iHeight);

// First call per slot: clears the slot's image and reports the record's load flags; later
// calls report them only when the record did not load.
void FPPN_InitOnce(const FPPN_INPARAS& stIn, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag);

// Rebuilds the slot's image when it was never built, the work status changed or any input
// it was built from changed (size, unit, pixel mode, the offset table, either enable
// switch). Every build writes every pixel afresh: the calibrated pattern while the module
// is enabled and its record loaded, plus the offset table while the offset module is
// enabled; so the offset is never folded in twice, whatever an earlier build left.
void FPPN_PreCalculate(const FPPN_INPARAS& stIn, uint32_t* puiSuccFlag);

// Rebuilds every slot built before whose enable switches (this module's or the offset
// module's) changed since, from the inputs of its last build.
void FPPN_RefreshAfterSwitchChange(FPPN_GLB_BUFFERS& stBlock);

// True when the slot's image holds the pattern or the offset, so the pipeline must
// subtract it.
bool FPPN_IsImageInUse(const FPPN_GLB_BUFFERS& stBlock, int iCaliSlot);

}  // namespace NAMESPACE_CORR
