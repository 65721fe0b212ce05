// State and buffers of the mask correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

typedef struct CorrectMASK_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasMaskCreated = 0;
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    uint16_t usMaskWidth = 0;  // size the mask was built for
    uint16_t usMaskHeight = 0;
} MASK_GLB_VARS;

typedef struct CorrectMASK_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<MASK_GLB_VARS> pstGlbVars;
    std::unique_ptr<MASK_CALI_PARAS> pstCaliParas;
    std::vector<uint8_t> pucMaskImg;  // per output pixel: MASK_VALUE_VALID or MASK_VALUE_MASKED
} MASK_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
