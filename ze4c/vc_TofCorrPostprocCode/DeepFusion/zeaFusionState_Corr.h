// State and buffers of the multi-frequency fusion module, kept behind the correction
// library's handle for use cases with two to four modulation frequencies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

// Entries of the normalisation table: depths of up to two periods of a frequency.
inline constexpr int MFF_DEPTH_NORM_LUT_LEN = 60000;

typedef struct MultiFreqsFusion_Global_Variables {
    BBOOL bEnableInitOnce = 1;        // the combined-frequency set-up must be rebuilt
    uint16_t usPresetMaxDist = 4000;  // mm, limit of the unwrapping reach
    BBOOL bHasLutCreated = 0;
    float freqsMHZ_PreFrm[4] = {};    // ascending frequencies of the last set-up, MHz
    float fFusionMaxDistMM = 0.0f;    // unambiguous range of the combined frequency, mm
    float fFusionErrorExpandMinTsh = 0.0f;  // residual above which a pixel's fusion fails
} MFF_GLBVAR;

typedef struct MultiFreqsFusion_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<MFF_GLBVAR> pstGlbVars;
    std::vector<float> pfDepthNormLUT;  // entry i = i / 30000: a depth as a fraction of a period
    // Per pixel: the period count of the base (highest) frequency, read by the second
    // wiggling correction.
    std::vector<int32_t> piBaseFreqExpandTimesImg;
} MFF_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
