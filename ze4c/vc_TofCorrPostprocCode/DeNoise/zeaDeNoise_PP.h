// Denoising of the post-processing library: temporal and spatial filtering of depth, and of
// gray. The run calls DEN_DeNoise_Depth twice per frame (temporal level only, then, after
// outlier removal, spatial level only) and DEN_DeNoise_Gray once; each compares the levels
// and methods in force with the previous run's to restart the temporal histories.
#pragma once

#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

// What each filter module is handed: its own buffers and, where it works on them, the
// library's shared scratch images. A null module buffer leaves the image unchanged.
typedef struct MFInputParas {
    MF_GLB_BUFFER* pThisGlbBuffer;
    GLB_DYN_BUFFERS* pGlbDynBuffers;  // the spatial median's working copy
    float fUnitOfDepthMM;             // converts the temporal median's millimetre threshold
} MF_INPARAS;
typedef struct FIRInputParas {
    FIR_GLB_BUFFER* pThisGlbBuffer;
} FIR_INPARAS;
typedef struct BFInputParas {
    BF_GLB_BUFFER* pThisGlbBuffer;
} BF_INPARAS;
typedef struct NLMInputParas {
    NLM_GLB_BUFFER* pThisGlbBuffer;
} NLM_INPARAS;

MF_INPARAS DEN_SetDenoiseInParasMF(GLB_BUFFERS& stGlb, float fUnitOfDepthMM);
FIR_INPARAS DEN_SetDenoiseInParasFIR(GLB_BUFFERS& stGlb);
BF_INPARAS DEN_SetDenoiseInParasBF(GLB_BUFFERS& stGlb);
NLM_INPARAS DEN_SetDenoiseInParasNLM(GLB_BUFFERS& stGlb);

// Creates the filter modules' state (level tables, no images) at initialisation; false
// when memory is short.
bool DEN_CreateModules(GLB_BUFFERS& stGlb);

// Allocates the images of the filters the parameters in force use and releases those of
// the filters they no longer use (for the image size given at initialisation); false when
// an allocation failed (that filter then does nothing).
bool DEN_UpdateDynBuffers(GLB_BUFFERS& stGlb);

// Denoises depth in place within the region (normalised, inside the image): the temporal
// filter when eTDenoiseLvl > 0, then the spatial one when eSDenoiseLvl > 0. The temporal
// history restarts unless last frame used the same method at the same level above 0. The
// amplitude is not used. PP_MODULE_FAILED when a filter in use has no buffers.
PP_MODULE_RESULT DEN_DeNoise_Depth(GLB_BUFFERS& stGlb, uint16_t* pusDepth, const uint16_t* pusAmp,
                                   const uint8_t* pucFlag, int iWidth, int iHeight, float fUnitOfDepthMM,
                                   const RECT16S& rsROIRect, PP_DENOISE_LEVEL eTDenoiseLvl,
                                   PP_DENOISE_LEVEL eSDenoiseLvl, PP_TDENOISE_METHOD eTDenoiseMethod,
                                   PP_SDENOISE_METHOD eSDenoiseMethod, PP_DENOISE_LEVEL eTDenoiseLvlLastFrm,
                                   PP_DENOISE_LEVEL eSDenoiseLvlLastFrm, PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                                   PP_SDENOISE_METHOD eSDenoiseMethodLastFrm, const DEN_CTRLPARA& stDenoiseCtrlParas);

// Denoises gray in place over the whole image. pusDepth only selects the bilateral variant
// (present: the unilateral filter guided by the gray itself); its values are not read. The
// temporal history restarts unless last frame used the same method at a level above 0.
PP_MODULE_RESULT DEN_DeNoise_Gray(GLB_BUFFERS& stGlb, uint16_t* pusGray, const uint16_t* pusDepth, int iWidth,
                                  int iHeight, PP_DENOISE_LEVEL eTDenoiseLvl, PP_DENOISE_LEVEL eSDenoiseLvl,
                                  PP_TDENOISE_METHOD eTDenoiseMethod, PP_SDENOISE_METHOD eSDenoiseMethod,
                                  PP_DENOISE_LEVEL eTDenoiseLvlLastFrm, PP_DENOISE_LEVEL eSDenoiseLvlLastFrm,
                                  PP_TDENOISE_METHOD eTDenoiseMethodLastFrm,
                                  PP_SDENOISE_METHOD eSDenoiseMethodLastFrm, const DEN_CTRLPARA& stDenoiseCtrlParas);

// The run's three denoising steps, each with the parameters in force and last run's: depth
// with its temporal level alone, depth with its spatial level alone, gray.
PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame);
PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& stGlb, PP_GRAY_FRAME& stFrame);

}  // namespace NAMESPACE_PP
