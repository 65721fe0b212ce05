// The relation between calibration and working read-out, and the two coordinate maps: the
// output-to-calibration map (which calibration pixel each output pixel is) and the
// output-to-phase map (which pixel of the mirrored phase images each output pixel reads).
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// The pixel mode of the calibration against the working status; DISMATCH without a
// loaded calibration.
CALI_CORR_PIXEL_MODE PRE_CalcCaliCorrPixelMode(const GLB_FIX_VARS& stFix);

// Builds the output-to-calibration map for the working status. Window starts and steps
// (they come from embedded data) that leave fewer calibration columns or rows than the
// output needs, or name pixels outside the calibration, are refused: false, and the map is
// not to be used.
bool PRE_CalcOut2CaliMap(const GLB_FIX_VARS& stFix, COOR_MAP_OUT2CALI& stMap);

// Builds the output-to-phase map for mirror modes 1..3 (false for other modes, which read
// the phase images directly).
bool PRE_CalcOut2PhaseMap(const GLB_FIX_VARS& stFix, int32_t* piMap);

// Recomputes the pixel mode and both maps into the handle; a refused output-to-calibration
// map sets CORR_ARITH_ABNORMAL_INVALID_COOR_MAP (uiCoorMapAbnormalBit) and switches the
// map-based corrections off for as long as it stays refused.
void PRE_UpdateCoorMaps(GLB_BUFFERS& stGlb, uint32_t* puiAbnormalFlag, uint32_t uiCoorMapAbnormalBit);

}  // namespace NAMESPACE_CORR
