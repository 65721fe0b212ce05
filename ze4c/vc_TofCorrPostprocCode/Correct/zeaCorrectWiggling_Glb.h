// State and buffers of the wiggling correction: per calibration slot a table of the
// distance-dependent error with one entry per millimetre from -20000 mm to +20000 mm, in
// depth LSB of the frequency, and the two per-pixel images the second correction after
// fusion reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

inline constexpr int32_t WIG_LUT_START_MM = -20000;
inline constexpr int32_t WIG_LUT_LEN = 40001;

typedef struct CorrectWIG_Global_Variables {
    BBOOL bEnableCorrect = 1;
    BBOOL bEnableInitOnce[CORR_FREQ_SLOTS] = {1, 1, 1, 1};
    BBOOL bHasLUTCreated[CORR_FREQ_SLOTS] = {};
    CaliLoadState stCaliLoad[CORR_FREQ_SLOTS];
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    const COOR_MAP_OUT2CALI* pstCoorMap = nullptr;
    float fUnitOfDepth_PreFrm[CORR_FREQ_SLOTS] = {};  // unit the table was built with
    uint32_t uiTableBuildCnt[CORR_FREQ_SLOTS] = {};   // builds of each slot's table so far
} WIG_GLB_VARS;

typedef struct CorrectWIG_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<WIG_GLB_VARS> pstGlbVars;
    std::unique_ptr<WIG_CALI_PARAS> pstCaliParas[CORR_FREQ_SLOTS];
    std::vector<int32_t> piLUTErrLSB[CORR_FREQ_SLOTS];  // per calibration slot, iStep1mmLUTLen entries
    int32_t iStep1mmLUTXStartMM[CORR_FREQ_SLOTS] = {};  // distance of entry 0, mm
    int32_t iStep1mmLUTLen[CORR_FREQ_SLOTS] = {};       // entries of the table (0: none)
    // With two or more frequencies: per pixel, the wiggling error the pipeline subtracted
    // (per calibration slot) and the fusion base frequency's raw depth before it.
    std::vector<int32_t> piWigCorrErrImageLSB[CORR_FREQ_SLOTS];
    std::vector<int32_t> piBaseFreqDepthLSBBeforeWigCorr;
} WIG_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
