#include "vc_TofCorrPostprocCode/_Main/zeaModulePreCalc_Corr.h"

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"

namespace NAMESPACE_CORR {

bool MAINC_RunModulesPreCalc(GLB_BUFFERS& g, uint8_t /*ucEnableLogFile*/) {
    if (!g.pGlbBuffer_CD) return false;
    CD_InitOnce(*g.pGlbBuffer_CD);
    return true;
}

}  // namespace NAMESPACE_CORR
