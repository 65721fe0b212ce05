// The frame run's calls into this folder: the median and fusion of the multi-frequency
// mode, and the de-aliasing of the single-frequency mode, on the handle's working images.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// The frame's frequencies as the per-frame set-up snapped and sorted them.
typedef struct MultiFreqsFusion_FrameFreqs {
    uint8_t ucFreqsNum;              // M
    int32_t iMaxFreqMHz;             // the sensor's maximum frequency
    float fFreqsMHZ[4];              // snapped, per slot
    float fSortedFreqsMHZ[4];        // ascending
    int32_t iSortedFreqsID[4];       // slot of each ascending entry
    uint8_t ucFusionBaseFreqID;      // slot of the highest frequency
    float fUnitOfDepthMM[4];         // per slot
} MFF_FRAME_FREQS;

// Multi-frequency mode, steps 3 to 5: the 5-point median of the lowest frequency's depth
// (whole image), then the fusion of the M working images into piDepthFusion, pusAmp and
// pucFlag. On success *pfUnitOfOutDepth is the fusion unit and the result is true. On
// failure CORR_ARITH_FAIL_MULTI_FREQ_FUSION is set, the reason logged, and the result is
// false: the frame must not be taken for a depth frame.
bool MFF_RunFrameFusion(GLB_BUFFERS& stGlb, const MFF_FRAME_FREQS& stFreqs, uint16_t* pusAmp, FLAG_PIXEL* pucFlag,
                        float* pfUnitOfOutDepth, uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);

// Single-frequency mode, step 6: de-aliasing of the output depth (depth units of frequency
// 0, one period = 30000) when the module exists, its switch is on and the frame has not
// failed so far. Invalid inputs set CORR_ARITH_FAIL_CORR_SINGLE_DEPTH.
void SDA_RunFrameDeAliasing(GLB_BUFFERS& stGlb, uint16_t* pusDepth, const uint16_t* pusAmp, float fUnitOfDepthMM,
                            uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_CORR
