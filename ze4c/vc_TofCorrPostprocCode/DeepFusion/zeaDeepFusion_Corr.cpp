#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeepFusion_Corr.h"

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_CORR {

// The fusion itself is not in this build: every multi-frequency frame is reported as a
// failed fusion, so no unfused depth is ever taken for a result.
uint32_t MFF_RunMultiFreqFusion(GLB_BUFFERS& /*stGlb*/, MFF_INOUTPARAS& /*stParas*/, uint32_t* /*puiAbnormalFlag*/,
                                uint8_t ucEnableLogFile) {
    DBG_WriteLog(ucEnableLogFile, DBG_RUN_LOG_FILE, "\n    CORR_ARITH_FAIL_MULTI_FREQ_FUSION: fusion is not available\n");
    return CORR_ARITH_FAIL_MULTI_FREQ_FUSION;
}

}  // namespace NAMESPACE_CORR
