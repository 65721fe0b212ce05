// The frame run's calls of auto exposure: the handle's frame values handed to the
// proposals, and the proposals written into the frame's output record.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Corr.h"

namespace NAMESPACE_CORR {

// Takes the auto-exposure settings of a dynamic configuration.
void AE_SetDynParas(AE_GLB_BUFFERS& stBlock, const CORR_DYNPARA& stDyn);

// After a depth mode, with auto exposure on, a depth output and an amplitude: the proposal
// from the phase images of the highest frequency (the first slot among equals) and that
// frequency's own integration time becomes the phase time of every frequency.
void MAINC_RunAEOfDepthAmp(GLB_BUFFERS& stGlb, const uint16_t* pusDepth, const uint16_t* pusAmp,
                           const FLAG_PIXEL* pstFlag, CORR_OUTDATAS& stOut);

// After a gray mode, with auto exposure on, a gray output, a gray sub-frame and an
// amplitude: the proposal from the gray image becomes the gray time and, with
// backgrounds, the first background's.
void MAINC_RunAEOfGray(GLB_BUFFERS& stGlb, const uint16_t* pusGray, const uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                       CORR_OUTDATAS& stOut);

}  // namespace NAMESPACE_CORR
