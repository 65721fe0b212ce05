// The frame run of the correction library, behind zetcorrRunCorrection's checks: the
// per-frame initialisation, the dispatch on the arithmetic work mode, the work modes, and
// the frame-level steps after them.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// Runs one frame on a checked handle with present input and output records.
void MAINC_RunFrame(GLB_BUFFERS& stGlb, CORR_INDATAS& stInDatas, CORR_OUTDATAS& stOutDatas, uint32_t* puiSuccFlag,
                    uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// De-motion-blur, phase differences and the single-frequency pipeline of frequency slot
// iSlot into the given depth, amplitude and flag images (output size). Returns the run's
// failure bits; corrections skipped for the frame add their abnormal bits.
uint32_t MAINC_RunSFPipeline(GLB_BUFFERS& stGlb, int iSlot, int32_t* piDepth, uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                             uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
