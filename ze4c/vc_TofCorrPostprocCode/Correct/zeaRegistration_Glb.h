// State and buffers of the colour-to-depth registration.
#pragma once

#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliRecords_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"

namespace NAMESPACE_CORR {

// Starts with registration off (0); stCaliLoad's default comes from CaliLoadState itself.
typedef struct Registration_Global_Variables {
    BBOOL bEnableRegistration = 0;
    CaliLoadState stCaliLoad;
} REG_GLB_VARS;

// The unique_ptr members make this struct movable but not copyable. Both pointers start null and
// both byte counts start at 0.
typedef struct Registration_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<REG_GLB_VARS> pstGlbVars;
    std::unique_ptr<REG_CALI_PARAS> pstCaliParas;
} REG_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
