// Confidence of the correction library: one byte per output pixel, 0 none to 255 full, the
// product of a depth factor and an amplitude factor (fixed point, 256 = 1.0 each), lowered
// by the pixel's flags (motion, fusion failure, abnormal depth) and cleared on mask and
// flying pixels. The amplitude factor comes from a table built per frame from the frame's
// amplitude statistics, which are summed in integers so no result depends on the thread
// count.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_State.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace NAMESPACE_CORR {

enum CC_SUCCESS_FLAG : uint32_t {
    CC_SUCCESS = 0,
    CC_FAIL_INVALID_OUTCONFIDENCE_POINTER = 1,
    CC_FAIL_INVALID_GLB_VARS_POINTER = 2,
};

typedef struct CalcConfidenceInputParas {
    CC_GLB_BUFFERS* pThisGlbBuffer;
    const uint16_t* pusDepth;  // output depth (converted, flipped back)
    const uint16_t* pusAmp;    // may be null
    const FLAG_PIXEL* pucFlag;
    int32_t iWidth;
    int32_t iHeight;
    uint8_t ucModFreqsNum;       // 1..4
    uint8_t ucHasDeAliasing;     // 1: the depth is de-aliased (fused)
    uint8_t ucHasRepairOutliers; // 1: abnormal depth is penalised by 2 instead of 8 bits
    float fUnitOfDepthMM;
    BBOOL bEnableCalcCostTime;  // 1: time the steps below
} CC_INPARAS;

// The steps' milliseconds are written only with timing on. The flag penalty is part of the
// per-pixel pass, so its time is inside fCostTimeMS_CalcConfid; the temporal, spatial and
// low-confidence steps do not run in this library.
typedef struct CalcConfidenceOutputParas {
    uint8_t* pucConfidence;
    float fCostTimeMS_CalcParas = 0;   // the frame's factors and the amplitude table
    float fCostTimeMS_CalcConfid = 0;  // the per-pixel pass
} CC_OUTPARAS;

// The frame's fixed-point factors: depth factor KD * d + BD, and the amplitude line
// (KA, BA in 4096ths) of the linear path.
typedef struct CalcConfidenceCoefs {
    int32_t iKD;
    int32_t iBD;
    int32_t iKA;
    int32_t iBA;
} CC_COEFS;

// Computes the confidence image. Returns CC_SUCCESS_FLAG bits; with a bit set nothing is
// written. Missing depth or flags, or no pixels: nothing is written either.
uint32_t CC_CalculateConfidence(const CC_INPARAS& stIn, CC_OUTPARAS& stOut);
// The same for a caller that does not keep the step times.
inline uint32_t CC_CalculateConfidence(const CC_INPARAS& stIn, CC_OUTPARAS&& stOut) {
    return CC_CalculateConfidence(stIn, stOut);
}

// The per-pixel pass (base confidence, flag penalty, mask and flying pixels) with the
// given factors; piAmpLUT null selects the linear amplitude factor, pusAmp null the
// depth-only confidence. The scalar routine is the reference; the vector loop gives the
// same bits.
void CC_ConfidencePass(const CC_INPARAS& stIn, const CC_COEFS& stCoefs, const int32_t* piAmpLUT,
                       uint8_t* pucConfidence, const IP_LOOP_CFG& stLoop);

}  // namespace NAMESPACE_CORR
