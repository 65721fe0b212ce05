// The correction inputs of one frequency slot for the single-frequency pipeline. Each
// correction module that is enabled and calibrated for the slot's calibration frequency
// supplies its table here; otherwise the neutral one is used (the handle's zero table and
// zero image, no temperature offset).
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// Fills stTables for frequency slot iSlot. Returns the run's failure bits
// (CORR_ARITH_FAIL_ALLOCATE when a neutral table is missing).
uint32_t SP_SetCorrTables(GLB_BUFFERS& stGlb, int iSlot, SP_CORR_TABLES& stTables);

}  // namespace NAMESPACE_CORR
