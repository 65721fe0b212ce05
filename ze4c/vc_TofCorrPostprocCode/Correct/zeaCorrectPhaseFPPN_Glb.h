// State and buffers of the phase reference of two-phase depth: the reference phase image
// the phase differences subtract.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

struct CorrectPHASE_FPPN_Global_Buffer_Pointer;

typedef struct PhaseFPPNCorrectInputParas {
    CorrectPHASE_FPPN_Global_Buffer_Pointer* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    BBOOL bThisWorkStatusChanged;
    uint8_t ucFreaPhaseNum;  // phase images per frequency
    BBOOL bEnableCalcCostTime;
} PHASE_FPPN_INPARAS;

typedef struct CorrectPhaseFPPN_Global_Variables {
    BBOOL bEnableInitOnce = 1;
    PHASE_FPPN_INPARAS stInParasLastFrame = {};
    BBOOL bHasPhaseFPPNCreated = 0;
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    uint32_t uiTableBuildCnt = 0;  // builds of the reference so far
} PHASE_FPPN_GLB_VARS;

typedef struct CorrectPHASE_FPPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<PHASE_FPPN_GLB_VARS> pstGlbVars;
    std::unique_ptr<PHASE_FPPN_CALI_PARAS> pstCaliParas;
    std::vector<uint16_t> usPhaseFPPN;  // reference phase per output pixel
} PHASE_FPPN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
