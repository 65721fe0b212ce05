// State of the depth calculation (module CD): the arctangent table, built once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

inline constexpr int CD_ATAN2_LUT_LEN = 4096;

typedef struct CalcDepth_Global_Variables {
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasAtan2LutCreated = 0;
    // Carried for the motion-blur marking; the depth pass itself does not apply it.
    uint8_t ucThPhSubLow31 = 10;
} CD_GLBVAR;

typedef struct CalcDepth_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<CD_GLBVAR> pstGlbVars;
    // Entry i: the angle of slope i / 4095 in depth units; entry 4095 is one eighth turn.
    std::array<int32_t, CD_ATAN2_LUT_LEN> piAtan2LUT_DistLSB = {};
} CD_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
