// State and buffers of single-frequency de-aliasing, kept behind the correction library's
// handle for single-frequency use cases while the module is switched on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

// Depth units per histogram bin (a shift of 7) and the most bins any period needs.
inline constexpr int SDA_BIN_SHIFT = 7;
inline constexpr int SDA_MAX_BINS = (65535 >> SDA_BIN_SHIFT) + 1;

typedef struct SFreqDeAliasing_Global_Variables {
    BBOOL bEnableCorrSingleDepth = 0;  // the module switch
    BBOOL bEnableInitOnce = 1;
    int8_t cDepthAliasingFrmCnt = 0;       // 0..10: recent frames judged aliased
    int32_t iDepthUnaliasContiFrmCnt = 0;  // consecutive frames judged not aliased
    uint16_t usThAliasDepthMax_PreFrm = 0;    // threshold of the last frame, depth units
    float fThAliasDepthMaxMM_PreFrm = 0.0f;   // the same in mm
    int32_t iDepthAliasCorrFrmCnt = 0;        // frames processed
} SDA_GLBVAR;

typedef struct SFreqDeAliasing_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<SDA_GLBVAR> pstGlbVars;
    std::vector<uint16_t> pusDepthAmpCurve;          // per bin: highest amplitude seen
    std::vector<int32_t> piDepthAmpCurveFilterSum;   // per bin: 8-bin window sums of the curve
    std::vector<uint16_t> pusDepthAmpCurveFilter;    // per bin: window sum / 8
    std::vector<int32_t> piDepthHist;                // per bin: pixel count
    std::vector<int32_t> piDepthHistFilterSum;       // per bin: 8-bin window sums of the counts
    std::vector<uint16_t> pusSecCorretXSort;         // column order of the second pass
} SDA_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
