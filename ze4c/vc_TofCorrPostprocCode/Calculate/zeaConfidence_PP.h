// Confidence and point cloud of the post-processing library.
//
// Confidence (CC_) is self-calibrating: every frame, histograms of amplitude and depth
// over every fourth pixel give an amplitude parameter A (a high percentile) and a depth
// parameter D (about the median); both are averaged over the last ten frames and turn into
// per-value coefficient tables, a logistic step in amplitude that reaches 125 of 128 at A and
// a parabola in depth that falls from 128 at 0 to the floor 20 at about 2.05 D. A pixel's
// confidence is the product of its two coefficients scaled to 0 ... 255 (the depth
// coefficient alone without an amplitude image); low-signal holes can be repaired, and
// pixels whose flags say the depth is not to be trusted get 0.
//
// The point cloud (CPC_) lives in zeaCalculatePointCloud_PP.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP_Glb.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

enum CC_SUCCESS_FLAG : uint32_t {
    CC_SUCCESS = 0,
    CC_FAIL_INVALID_OUTCONFIDENCE_POINTER = 1,
    CC_FAIL_INVALID_GLB_VARS_POINTER = 2,
};

// Flags that clear the confidence: mask, fusion failure, flying pixel and depth judged
// abnormal by the correction library (a clipped sample; its own confidence is 0 there, and
// this one must not hand such depth out as valid) (style 0), and also the fusion-expanded
// class of flying pixels (style 1; with style 0 those were repaired by the outlier step
// before confidence).
inline constexpr uint8_t CC_ZERO_FLAGS_STYLE0 = 0xE4;
inline constexpr uint8_t CC_ZERO_FLAGS_STYLE1 = 0xF4;
// Flags that exclude a neighbour from hole repair: disturbed by motion, flying pixel.
inline constexpr uint8_t CC_HOLE_UNUSABLE_FLAGS = 0x41;
inline constexpr uint8_t CC_HOLE_FLAG = 0x01;  // ucIsPhSubLow31: the pixel is a hole

typedef struct CalcConfidenceInputParas {
    CC_GLB_BUFFERS* pThisGlbBuffer = nullptr;
    uint16_t* pusDepth = nullptr;       // depth units; hole repair writes repaired pixels
    const uint16_t* pusAmp = nullptr;   // may be null: confidence from depth alone
    const uint8_t* pucFlag = nullptr;   // FLAG_PIXEL bytes
    int iWidth = 0;
    int iHeight = 0;
    BBOOL bEnableDeFlyPixelStyle = 0;
} CC_INPARAS;

typedef struct CalcConfidenceOutputParas {
    uint8_t* pucConfidence = nullptr;  // 0 ... 255, one per pixel
} CC_OUTPARAS;

// Skip proportion s and percentile p of the histogram parameters for threshold T.
typedef struct CalcConfidence_HistShares {
    float fSkip;     // s = 0.175 t + 0.012, t = T / 255
    float fPercent;  // p = 0.5 - 0.125 t
} CC_HIST_SHARES;

// The module's buffers with their initial values; null when memory runs out.
std::unique_ptr<CC_GLB_BUFFERS> CC_AllocateGlbBuffers();

// Initial values: history empty and to be reset, repair off, T = 51, no tables built.
void CC_InitGlbVars(CC_GLB_BUFFERS& stBuf);

// The hole-repair switch and threshold T of the parameters in force.
void CC_SetRepairParas(CC_GLB_BUFFERS& stBuf, BBOOL bEnableRepair, uint8_t ucThreshold);

CC_HIST_SHARES CC_CalcHistShares(uint8_t ucThreshold);

// Amplitude coefficients ca(i) = nearest(128 / (1 + 0.020408154 e^(10 - 10 i / A))),
// i = 0 ... 499. A = 0 (every sampled amplitude 0) takes the limit of A -> 0: 0 for
// amplitude 0, 128 above.
void CC_BuildAmpCoefLUT(float fAmpPara, uint8_t* pucLUT);

// Depth coefficients cd(i) = max(nearest(128 - 25.599998 i^2 / D^2), 20), i = 0 ... 65535.
// D = 0 (most sampled depths 0) gives the floor 20 everywhere. The scalar routine fills
// entries iBegin ... 65535 and is the reference and the tail of the vector one, which works
// four entries per step until the parabola reaches the floor.
void CC_BuildDepthCoefLUTScalar(float fDepthPara, uint8_t* pucLUT, int iBegin = 0);
void CC_BuildDepthCoefLUT(float fDepthPara, uint8_t* pucLUT);

// Confidence 0 where a flag of ucZeroFlags is set. The scalar routine is the reference and
// the tail of the vector one, which works sixteen pixels per step.
void CC_ZeroFlaggedConfidenceScalar(const uint8_t* pucFlag, uint8_t* pucConf, size_t n, uint8_t ucZeroFlags);
void CC_ZeroFlaggedConfidenceVector(const uint8_t* pucFlag, uint8_t* pucConf, size_t n, uint8_t ucZeroFlags);

// Confidence from the two coefficients: P = cd * ca, raised to 16384 from 13107 on,
// nearest(P * 255 / 16384).
inline uint8_t CC_ConfidenceOfCoefs(uint32_t uiDepthCoef, uint32_t uiAmpCoef) {
    uint32_t p = uiDepthCoef * uiAmpCoef;
    if (p >= 13107) p = 16384;
    return static_cast<uint8_t>((p * 255 + 8192) >> 14);
}

// Confidence from the depth coefficient alone: raised to 128 from 102 on,
// nearest(cd * 255 / 128).
inline uint8_t CC_ConfidenceOfDepthCoef(uint32_t uiDepthCoef) {
    const uint32_t p = uiDepthCoef >= 102 ? 128 : uiDepthCoef;
    return static_cast<uint8_t>((p * 255 + 64) >> 7);
}

// One frame: histogram parameters and their history, tables (rebuilt when a parameter
// changes), per-pixel confidence, hole repair (when switched on) and flag zeroing. Returns
// CC_SUCCESS_FLAG bits; without depth or flags, or with an empty image, the confidence is
// left as it was. Results do not depend on stLoop.
uint32_t CC_CalculateConfidence(const CC_INPARAS& stIn, CC_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                                const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// The run's step: confidence of the frame into stFrame.pucConfidence. PP_MODULE_FAILED
// when it cannot be computed (the run then fills 255).
PP_MODULE_RESULT CC_CalcConfidence(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
