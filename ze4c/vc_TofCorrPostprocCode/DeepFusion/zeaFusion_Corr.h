// Multi-frequency fusion: unwraps each pixel's depths of two to four modulation
// frequencies against each other into one depth over the combined frequencies' range, with
// the fused amplitude and flags.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionState_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

// Largest fused depth, in fusion units.
inline constexpr int32_t MFF_FUSION_DEPTH_MAX = 65535;

enum MFF_SUCCESS_FLAG : uint32_t {
    MFF_SUCCESS = 0,
    MFF_FAIL_INVALID_INPUT = 0x1,         // missing image, output or state, or a count outside 2..4
    MFF_FAIL_INVALID_SORTED_FREQS = 0x2,  // no ascending order, or a slot index outside the frequencies
    MFF_FAIL_INVALID_BASE_FREQ_ID = 0x4,  // base frequency slot above 3
    MFF_FAIL_ZERO_SCALE = 0x8,            // a frequency, range or unit of zero
    MFF_FAIL_NO_LUT = 0x10,               // the normalisation table was never built
};

typedef struct MultiFreqsFusion_InputParas {
    MFF_GLB_BUFFERS* pThisGlbBuffer;
    const int32_t* piDepth[4];       // per frequency slot, depth units (30000 per period)
    const uint16_t* pusAmp[4];
    const FLAG_PIXEL* pucFlag[4];    // may be missing: the fused flags are then invalid
    int iWidth;
    int iHeight;
    uint8_t ucWorkFreqsNum;          // M, 2..4
    int iMaxFreqMHz;                 // the sensor's maximum frequency
    float fFreqsMHZ[4];              // snapped frequencies per slot
    float fUnitOfDepthMM[4];         // carried; the fusion works in fractions of a period
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode;  // carried; the fusion is per pixel
    const float* pfSortedModFreqsRealMHz;     // ascending
    const int32_t* piSortedModFreqsIDArray;   // slot of each ascending entry
    uint8_t ucFusionBaseFreqID;
    float fFusionErrorExpandMinTsh;
    BBOOL bEnableCalcCostTime;
    // Optional: the lowest frequency's depth (the image piDepth gives for it) replaced by its
    // 5-point median in the same pass, each row just before it is fused, as
    // IF_ImageMedianFilter_INT3X3 of the whole image would before the fusion. The scratch
    // holds uiMedianScratchInts ints, IF_Median5StreamInts(iWidth) per thread (the pass uses
    // no more threads than fit). Null: no median.
    int32_t* piMedianDepth;
    int32_t* piMedianScratch;
    size_t uiMedianScratchInts;
} MFF_INPARAS;

typedef struct MultiFreqsFusion_OutputParas {
    int32_t* piDepth;  // fused depth, fusion units 0..65535
    BBOOL bIsDepthValid;
    float fFusionDepthUnitMM;  // mm per fusion unit
    BBOOL bIsMultiDepthFusionSucc;
    uint16_t* pusAmp;  // per-pixel maximum of the amplitudes
    BBOOL bIsAmpValid;
    FLAG_PIXEL* pucFlag;  // per-pixel OR of the flags, ucIsFusionFail set by the fusion
    BBOOL bIsFlagValid;
    float fCostTimeMS_FusionAmp;
    float fCostTimeMS_FusionFlag;
    float fCostTimeMS_FusionDepth;
} MFF_OUTPARAS;

// The module's buffers for a width x height image, with initial values; null when memory
// runs out.
std::unique_ptr<MFF_GLB_BUFFERS> MFF_AllocateFixBuffer(int iWidth, int iHeight);

// Initial values: rebuild pending, no table, preset maximum distance 4000 mm, threshold 0.
void MFF_InitValues(MFF_GLB_BUFFERS& stBuf);

// The dynamic settings: preset maximum distance (mm) and residual threshold.
void MFF_SetDynParas(MFF_GLB_BUFFERS& stBuf, uint16_t usPresetMaxDist, float fFusionErrorExpandMinTsh);

// Frequency whose period is the combined unambiguous period of the ascending frequencies
// (MHz), from their integer dividers of the maximum frequency; 0 when a frequency or the
// maximum frequency is 0 or a divider rounds to 0.
float MFF_CombinedFreqMHz(const float* pfSortedFreqsMHz, int iFreqsNum, int iMaxFreqMHz);

// Rebuilds the combined frequency's range and the normalisation table when the ascending
// frequencies differ from those of the last set-up by more than 1e-6 or a rebuild is
// pending. Returns true when it rebuilt.
bool MFF_PrepareCombinedFreqs(MFF_GLB_BUFFERS& stBuf, const float* pfSortedFreqsMHz, int iFreqsNum, int iMaxFreqMHz);

// Fuses one frame: the set-up (rebuilt only on a frequency change), the fused amplitude and
// flags, then the per-pixel unwrapping. Returns the MFF_SUCCESS_FLAG bits; any bit leaves
// bIsMultiDepthFusionSucc 0.
uint32_t MFF_RunMultiFreqsFusion(const MFF_INPARAS& stIn, MFF_OUTPARAS& stOut,
                                 const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_CORR
