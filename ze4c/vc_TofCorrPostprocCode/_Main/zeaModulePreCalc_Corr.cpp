#include "vc_TofCorrPostprocCode/_Main/zeaModulePreCalc_Corr.h"

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_CORR {

bool MAINC_RunModulesPreCalc(GLB_BUFFERS& g, BBOOL bThisWorkStatusChanged, bool bAtInit, uint32_t* puiAbnormalFlag,
                             uint8_t ucEnableLogFile) {
    if (!g.pGlbBuffer_CD) return false;
    CD_InitOnce(*g.pGlbBuffer_CD);
    CRR_TABLE_PREP stPrep{};
    CRR_PrepareCorrectionTables(g, bThisWorkStatusChanged, &stPrep);
    // Without a calibration every correction is off, which init reports once; single
    // corrections that cannot be built are reported only when there is a calibration.
    if (g.pstGlbFixVars->bLoadCaliParasSuccFlag == 1) {
        *puiAbnormalFlag |= CRR_TablePrepAbnormalFlags(g, stPrep, bAtInit, ucEnableLogFile,
                                                       bAtInit ? DBG_INIT_LOG_FILE : DBG_RUN_LOG_FILE);
    }
    return true;
}

}  // namespace NAMESPACE_CORR
