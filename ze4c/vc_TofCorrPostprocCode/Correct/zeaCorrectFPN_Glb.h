// State and buffers of the gray fixed-pattern-noise correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// A pattern whose mean is below this holds only the deviations from the zero level, not
// the zero level itself.
inline constexpr int FPN_ZERO_LEVEL_MEAN_THRESHOLD = 1024;

typedef struct CorrectFPN_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce = 1;
    BBOOL bFPNColsErrMeanNearZero = 0;
    BBOOL bHasFPNColsErrCreated = 0;
    CaliLoadState stCaliLoad;
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    uint16_t usPatternWidth = 0;  // size the pattern image was built for
    uint16_t usPatternHeight = 0;
    uint32_t uiTableBuildCnt = 0;  // builds of the pattern image so far
} FPN_GLB_VARS;

typedef struct CorrectFPN_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<FPN_GLB_VARS> pstGlbVars;
    std::unique_ptr<FPN_CALI_PARAS> pstCaliParas;
    std::vector<int16_t> psFPNErrImg;  // the pattern E per output pixel
} FPN_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
