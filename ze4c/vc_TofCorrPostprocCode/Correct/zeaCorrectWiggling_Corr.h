// Wiggling correction: the distance error of a non-sinusoidal modulation, calibrated per
// frequency as a sampled curve or a fitted harmonic curve, turned once into a dense 1 mm
// table in depth LSB (periodic with the unambiguous range outside the calibrated span).
// The single-frequency pipeline looks each pixel's raw distance up and subtracts the
// entry; after multi-frequency fusion the base frequency is corrected again at its
// unwrapped distance.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Glb.h"

namespace NAMESPACE_CORR {

typedef struct WigglingCorrectInputParas {
    WIG_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth LSB of this frequency
    uint8_t ucFreqID;
    uint8_t ucEBD2CaliFreqID;  // calibration slot the table is built for; above 3 counts as 0
    uint16_t usModFreqMHZ;
    uint8_t ucFusionBaseFreqID;
    BBOOL bEnableCalcCostTime;
    BBOOL bEnableMonitorPnt;
    int32_t iMonitorPnt;
} WIG_INPARAS;

// Allocates the tables of iFreqs slots (1..4) and, with two or more frequencies, the two
// per-pixel images of a iWidth x iHeight output, all zero. False when memory runs out.
bool WIG_AllocateBuffers(WIG_GLB_BUFFERS& stBlock, int iFreqs, int iWidth, int iHeight);

// First call per slot: clears the slot's table and reports the record's load flags; later
// calls report them only when the record did not load.
void WIG_InitOnce(const WIG_INPARAS& stIn, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag);

// Builds the slot's table unless it was built before with the same depth unit (the table
// does not depend on resolution or work status). A failed build leaves the table zero. The
// fitted curve is evaluated on stLoop's threads (the table never depends on their number).
void WIG_PreCalculate(const WIG_INPARAS& stIn, uint32_t* puiSuccFlag, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Second correction of the fused depth piDepth (output LSB of fThisDepthUnit mm) for the
// fusion base frequency iFreqID with calibration slot ucEBD2CaliFreqID: for every pixel
// whose wrap count n (piBaseFreqExpandTimesImg) is above 0 the wiggling error taken at the
// wrapped distance is replaced by the one at the unwrapped distance; the result is kept
// within 0..65535. Does nothing when any input is missing. The pixels are shared by
// stLoop's threads (the result never depends on their number).
void WIG_SecondCorrect(int32_t* piDepth, const int32_t* piBaseFreqExpandTimesImg, int iWidth, int iHeight,
                       int iFreqID, int ucEBD2CaliFreqID, float fThisDepthUnit, float fFreqDepthUnit,
                       WIG_GLB_BUFFERS* pThisGlbBuffer, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Table index of a distance in whole millimetres: minus the start, clamped to 0..iLen-1.
inline int32_t WIG_LutIndex(int64_t iDistMM, int32_t iStartMM, int32_t iLen) {
    const int64_t k = iDistMM - iStartMM;
    return static_cast<int32_t>(k < 0 ? 0 : (k > iLen - 1 ? iLen - 1 : k));
}

}  // namespace NAMESPACE_CORR
