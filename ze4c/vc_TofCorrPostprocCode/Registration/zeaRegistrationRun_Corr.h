// The frame run's side of the registration: the module's switch from the dynamic
// configuration, and the frame-level step that registers the caller's colour image to the
// finished depth.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// The registration input of this frame: the colour image, the millimetre depth (null for
// none), the output and colour sizes, the working read-out; the module's relation to the
// calibration grid and its map are refreshed from the handle.
void CRR_SetRegistrationInParasREG(GLB_BUFFERS& stGlb, const uint8_t* pucYuvImg, const uint16_t* pusDepthMM,
                                   BBOOL bDepthIsRadial, REG_INPARAS* pstIn);

// With a colour image and a registered-RGB descriptor: sets up the descriptor, registers the
// colour image to the depth (the depth only when the frame has one, the use case has
// frequencies, the calibration loaded and uiSuccFlag is 0) and sets ucRegRgbSuccFlag to 1
// when the registration succeeded. Its failures stay in ucRegRgbSuccFlag; the descriptor's
// set-up reports through the abnormal mask like every output image. With the run log, a
// failure writes its result bits by name and what the registered image holds instead.
void MAINC_RunRegistration(GLB_BUFFERS& stGlb, const CORR_INDATAS& stIn, CORR_OUTDATAS& stOut, uint32_t uiSuccFlag,
                           uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
