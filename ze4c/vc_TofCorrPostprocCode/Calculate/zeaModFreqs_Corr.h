// The modulation-frequency model: the sensor's real frequencies (its PLL frequency divided
// by 2 * 3 .. 2 * 32), snapping of the frame's frequencies to them, their order, the fusion
// base frequency and the length of one depth unit.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// One full phase turn of a frequency, in depth units.
inline constexpr int32_t CD_DEPTH_UNITS_PER_TURN = 30000;

// Millimetres per depth unit of frequency fFreqMHz: half the wavelength (computed in double,
// narrowed to float) over 30000 in float; 0 for |f| <= 1e-6.
float CD_UnitOfDepthMM(float fFreqMHz);

// Rebuilds the real-frequency table from the PLL frequency iMaxFreqMHz.
void CD_BuildRealFreqTable(GLB_FIX_VARS& stFix, int32_t iMaxFreqMHz);

// The real frequency nearest to fFreqMHz (the first of equally near ones in divider order);
// 0 for |f| < 1e-6.
float CD_SnapFreq(const GLB_FIX_VARS& stFix, float fFreqMHz);

// Snaps the frame's frequencies (fModFreqsMHZ of the use case's slots), sorts them, chooses
// the base frequency and computes the units of every slot.
void CD_SetFrameFreqs(GLB_FIX_VARS& stFix);

}  // namespace NAMESPACE_CORR
