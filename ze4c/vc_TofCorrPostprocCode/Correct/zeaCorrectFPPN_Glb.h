// State and buffers of the fixed-pattern phase noise correction: per calibration slot an
// integer error image in depth LSB of the output resolution, with the calibrated offset
// folded in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

struct CorrectOffset_Global_Buffer_Pointer;
struct CorrectFPPN_Global_Buffer_Pointer;

// The inputs an error image was built from; it is rebuilt only when they change.
struct FPPN_TableInputs {
    BBOOL bValid = 0;
    float fUnitOfDepth = 0;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    int32_t eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    BBOOL bWithPattern = 0;         // the calibrated pattern is part of the image
    BBOOL bWithOffset = 0;          // the offset table is folded in
    uint32_t uiOffsetBuildCnt = 0;  // build count of the offset table that was folded
};

typedef struct FPPNCorrectInputParas {
    CorrectFPPN_Global_Buffer_Pointer* pThisGlbBuffer;
    CorrectOffset_Global_Buffer_Pointer* pGlbBuffer_OFS;
    uint16_t usWidth;
    uint16_t usHeight;
    BBOOL bEnableDeAli;
    uint8_t ucFreqID;
    float fUnitOfDepth;         // mm per depth LSB of this frequency
    uint16_t ucEBD2CaliFreqID;  // calibration slot the image is built for; above 3 counts as 0
    uint16_t usModFreqMHZ;
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime;
    BBOOL bEnableMonitorPnt;
    int32_t iMonitorPntX;
    int32_t iMonitorPntY;
} FPPN_INPARAS;

typedef struct CorrectFPPN_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce[CORR_FREQ_SLOTS] = {1, 1, 1, 1};
    BBOOL bHasErrImgCreated[CORR_FREQ_SLOTS] = {};  // the calibrated pattern was built
    CaliLoadState stCaliLoad[CORR_FREQ_SLOTS];
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    FPPN_TableInputs stTableInputs_PreFrm[CORR_FREQ_SLOTS];
    FPPN_INPARAS stInParasLastFrame[CORR_FREQ_SLOTS] = {};  // for rebuilds after a switch change
    uint32_t uiTableBuildCnt[CORR_FREQ_SLOTS] = {};         // builds of each slot's image so far
} FPPN_GLB_VARS;

typedef struct CorrectFPPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<FPPN_GLB_VARS> pstGlbVars;
    std::unique_ptr<FPPN_CALI_PARAS> pstCaliParas[CORR_FREQ_SLOTS];
    std::vector<int32_t> piErrImageLSB32I[CORR_FREQ_SLOTS];  // per calibration slot, output width x height
    // The error image shared by every slot, as stored in the blob, and its second copy.
    std::vector<uint8_t> pCaliErrImageMM;
    std::vector<uint8_t> pCaliErrImageMMFilter;
    BBOOL bHasLoadCaliErrImageMM = 0;
} FPPN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
