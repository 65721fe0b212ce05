// State and buffers of the calibrated offset: a global plus per-column-block offset per
// calibration slot, turned into one depth-LSB value per output column.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// The inputs a column table was built from; a table is rebuilt only when they change.
struct OFS_TableInputs {
    float fUnitOfDepth = 0;
    uint16_t usWidth = 0;
    int32_t eCaliCorrPixelMode = CALI_CORR_DISMATCH;
};

typedef struct CorrectOffset_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce[CORR_FREQ_SLOTS] = {1, 1, 1, 1};
    BBOOL bEnableCombineCorrectOfsFppn = 1;  // fold the table into the fixed-pattern image
    BBOOL bHasOffsetErrCreated[CORR_FREQ_SLOTS] = {};
    CaliLoadState stCaliLoad[CORR_FREQ_SLOTS];
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    OFS_TableInputs stTableInputs_PreFrm[CORR_FREQ_SLOTS];
    uint32_t uiTableBuildCnt[CORR_FREQ_SLOTS] = {};  // builds of each slot's table so far
} OFS_GLB_VARS;

typedef struct CorrectOffset_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<OFS_GLB_VARS> pstGlbVars;
    std::vector<int32_t> piOffsetErrLSB[CORR_FREQ_SLOTS];  // per calibration slot, one value per output column
    std::unique_ptr<OFS_CALI_PARAS> pstCaliParas[CORR_FREQ_SLOTS];
} OFS_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
