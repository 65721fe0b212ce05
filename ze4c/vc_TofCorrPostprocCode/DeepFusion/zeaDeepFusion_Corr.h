// Multi-frequency fusion (module MFF): the per-frequency depths of one frame unwrapped
// against each other into one depth image.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

typedef struct MultiFreqFusionInOutParas {
    // Per frequency slot 0 .. M-1, output size, calibration orientation.
    const int32_t* piDepths[4] = {};  // depth units of the slot's own frequency
    const uint16_t* pusAmps[4] = {};
    const FLAG_PIXEL* pstFlags[4] = {};
    uint8_t ucModFreqsNum = 0;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    int32_t* piOutDepth = nullptr;      // fused depth
    uint16_t* pusOutAmp = nullptr;
    FLAG_PIXEL* pstOutFlag = nullptr;
    float fOutUnitOfDepth = 0;          // written: millimetres per unit of piOutDepth
} MFF_INOUTPARAS;

// Fuses the frequencies of the frame (their order, base frequency and units are in the
// handle's settings). Returns the run's failure bits: CORR_ARITH_FAIL_MULTI_FREQ_FUSION when
// the set-up or the fusion fails.
uint32_t MFF_RunMultiFreqFusion(GLB_BUFFERS& stGlb, MFF_INOUTPARAS& stParas, uint32_t* puiAbnormalFlag,
                                uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
