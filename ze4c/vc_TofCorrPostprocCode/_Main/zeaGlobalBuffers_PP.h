// The post-processing library's handle and everything it owns: the parameters in force,
// the image size given at initialisation and the shared scratch images. The modules'
// own buffers join the handle as the modules are built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP_Glb.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP_Glb.h"
#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_Glb.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_PP_Glb.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_Glb.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseMF_Glb.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseNLM_Glb.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP_Glb.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace NAMESPACE_PP {

typedef struct Global_Variables_Fixed {
    BBOOL bInitSuccFlag = 0;
    PP_DYNPARA stDynParas{};         // the validated parameters in force (all zero before configuration)
    PP_DYNPARA stDynParasLastFrm{};  // the parameters of the previous run
    uint16_t usWidth = 0;            // image size given at initialisation
    uint16_t usHeight = 0;
    BBOOL bIsROIChanged = 0;
    uint32_t uiArithFrmCnt = 0;  // frames run
    DEN_CTRLPARA stDenoiseCtrlParas{};  // set at initialisation (DEN_SetDefalutCtrlParas)
    RDO_CTRLPARA stRDOCtrlParas{};      // set at initialisation (RDO_SetDefaultCtrlParas)
} GLB_FIX_VARS;

// Shared scratch images, each for the size given at initialisation.
typedef struct Global_Dynamic_Buffer_Pointer {
    std::vector<uint16_t> pusDepth;          // depth of a DEPTH16 input (low 13 bits)
    std::vector<uint8_t> pucFlag;            // flag image used when the frame has none
    std::vector<uint8_t> pucConfidenceTemp;  // confidence image used when the frame has none
    std::vector<uint16_t> pusTemp;           // 16-bit scratch (gray mapping's saturated columns)
    std::vector<uint16_t> pusExpandImgTemp;  // working copy of a region with a border of up to 10 pixels
} GLB_DYN_BUFFERS;

typedef struct Global_Buffer_Pointer {
    void* pGlbBufferAddress = nullptr;  // the handle's own address, compared on every call
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<GLB_FIX_VARS> pstGlbFixVars;
    std::unique_ptr<GLB_DYN_BUFFERS> pstGlbDynBuffers;
    // Denoising and outlier removal: state and tables from initialisation, images while in use.
    std::unique_ptr<FIR_GLB_BUFFER> pGlbBuffer_FIR;
    std::unique_ptr<BF_GLB_BUFFER> pGlbBuffer_BF;
    std::unique_ptr<MF_GLB_BUFFER> pGlbBuffer_MF;
    std::unique_ptr<NLM_GLB_BUFFER> pGlbBuffer_NLM;
    std::unique_ptr<RDO_GLB_BUFFER> pGlbBuffer_RDO;
    std::unique_ptr<CC_GLB_BUFFERS> pGlbBuffer_CC;    // confidence
    std::unique_ptr<CPC_GLB_BUFFERS> pGlbBuffer_CPC;  // point cloud (ray table while it is enabled)
    std::unique_ptr<GM_GLB_BUFFERS> pGlbBuffer_GM;    // gray mapping
    std::unique_ptr<DBG_GLB_BUFFER> pGlbBuffer_DBG;   // timing records
} GLB_BUFFERS;

}  // namespace NAMESPACE_PP
