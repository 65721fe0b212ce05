// The one-time pre-calculation of every module, run at init when the frame parameters are
// fixed there, else on the first frame, and again when the working read-out or the maximum
// frequency changes. Each module's own pre-calculation is called from here.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// False when a module's pre-calculation failed. Correction tables that could not be built
// (their corrections stay off) add their abnormal bits: the init mask's with bAtInit, else
// the run's.
bool MAINC_RunModulesPreCalc(GLB_BUFFERS& stGlb, BBOOL bThisWorkStatusChanged, bool bAtInit, uint32_t* puiAbnormalFlag,
                             uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
