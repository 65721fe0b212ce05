// Single-frequency de-aliasing: detects from the depth histogram and amplitude curve of the
// image, and their history over frames, that far objects have wrapped around to small depths
// and moves them back by one period.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasingState_Corr.h"

namespace NAMESPACE_CORR {

enum SDA_SUCCESS_FLAG : uint32_t {
    SDA_SUCCESS = 0,
    SDA_FAIL_INVALID_INPUT = 0x1,  // missing depth or amplitude, empty image, unit or period out of range
};

typedef struct SFreqDeAliasing_InputParas {
    SDA_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t* pusDepth;  // depth units of the single frequency, corrected; modified in place
    const uint16_t* pusAmp;
    int iWidth;
    int iHeight;
    float fUnitOfDepthMM;
    int iMaxDistLSB;  // one period in depth units (30000)
    BBOOL bEnableCalcCostTime;
} SDA_INPARAS;

typedef struct SFreqDeAliasing_OutputParas {
    float fCostTimeMS_Init;
    float fCostTimeMS_JudgeAliasing;
    float fCostTimeMS_AliasingCorr;
    float fCostTimeMS_AliasingCorrSecond;
} SDA_OUTPARAS;

// The module's working buffers for images up to iWidth columns wide, with initial values
// and the switch on; null when memory runs out.
std::unique_ptr<SDA_GLB_BUFFERS> SDA_AllocateDynBuffer(int iWidth);

// Initial values: no history, switch as given.
void SDA_InitValues(SDA_GLB_BUFFERS& stBuf, BBOOL bEnable);

// Judges one frame and, while aliasing persists, moves the wrapped pixels one period
// further. Returns SDA_SUCCESS_FLAG bits; without working buffers it does nothing.
uint32_t SDA_RunSFreqDeAliasing(const SDA_INPARAS& stIn, SDA_OUTPARAS& stOut);

}  // namespace NAMESPACE_CORR
