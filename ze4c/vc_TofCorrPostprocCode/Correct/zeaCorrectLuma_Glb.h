// State and buffers of the lens-shading (luma) correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectLuma_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasLumaErrImgCreated = 0;  // a gain image exists for the current work status
    BBOOL bHasLumaTableBuilt = 0;     // the gain image was built, or found not to apply, for it
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    uint16_t usGainWidth = 0;  // size the gain image was built for
    uint16_t usGainHeight = 0;
    uint32_t uiTableBuildCnt = 0;
} LUMA_GLB_VARS;

typedef struct CorrectLuma_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<LUMA_GLB_VARS> pstGlbVars;
    std::unique_ptr<LUMA_CALI_PARAS> pstCaliParas;
    std::vector<float> pfLumaGainImg;   // the gain G per output pixel
} LUMA_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
