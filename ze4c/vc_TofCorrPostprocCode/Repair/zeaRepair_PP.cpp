/*
 * Wires depth outlier removal into the frame pipeline. RDO_CreateModule builds the module record
 * once, and RDO_UpdateDynBuffers allocates or frees its working images as the level changes.
 * RDO_RemoveOutliers and RDO_RepairFlyPixels then run on each frame within the frame's normalised
 * region. RDO_RemoveOutliers fails while the working images are absent, so RDO_UpdateDynBuffers
 * must have run with a level of 1 or more first. Both per-frame calls take the level from the
 * dynamic parameters in pstGlbFixVars.
 */
#include "vc_TofCorrPostprocCode/Repair/zeaRepair_PP.h"

#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepairOutliers_PP.h"

namespace NAMESPACE_PP {
namespace {

// Built afresh for each call, so a changed thread count takes effect on the next step.
IP_LOOP_CFG loopCfg() { return IP_LOOP_CFG{NAMESPACE_CORR::THR_GetThreadCount(), true}; }

// The region of the run, bounded by the frame's own size (it may be smaller than the size
// the region was validated against).
RECT16S regionOf(const PP_DEPTH_FRAME& f) { return IP_NormalizeRoiRect(f.stRegion, f.usWidth, f.usHeight); }

}  // namespace

bool RDO_CreateModule(GLB_BUFFERS& g) {
    try {
        // make_unique throws std::bad_alloc when memory is short; the assignment then never
        // happens, so pGlbBuffer_RDO keeps its previous value and the caller gets false.
        g.pGlbBuffer_RDO = std::make_unique<RDO_GLB_BUFFER>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    RDO_InitGlbVars(g.pGlbBuffer_RDO->stGlbVars);
    // The control defaults are written only when the fixed-variable record exists.
    if (g.pstGlbFixVars) RDO_SetDefaultCtrlParas(&g.pstGlbFixVars->stRDOCtrlParas);
    g.pGlbBuffer_RDO->uiFixBufferBytes = sizeof(RDO_GLB_BUFFER);
    return true;
}

bool RDO_UpdateDynBuffers(GLB_BUFFERS& g) {
    if (!g.pGlbBuffer_RDO) return false;
    RDO_GLB_BUFFER& b = *g.pGlbBuffer_RDO;
    // Precondition: pstGlbFixVars must be set, as it is dereferenced without a check.
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    // A level of 0 switches the module off: the images are released and success is still reported.
    if (v.stDynParas.eRDOLvl < PP_DENOISE_LEVEL_1) {
        RDO_ReleaseDynBuffers(b);
        return true;
    }
    // Images that already exist are kept as they are, so they keep the size of their first
    // allocation.
    return RDO_HasDynBuffers(b) || RDO_AllocateDynBuffers(b, v.usWidth, v.usHeight);
}

PP_MODULE_RESULT RDO_RemoveOutliers(GLB_BUFFERS& g, PP_DEPTH_FRAME& f, uint8_t ucEnableLogFile) {
    constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";
    if (f.pusDepth == nullptr) {
        NAMESPACE_CORR::DBG_WriteLog(ucEnableLogFile, kRunLog,
                                     "\n------ Remove Depth Outliers Fail!\n       Error: input pusDepth == NULL!\n");
        return PP_MODULE_FAILED;
    }
    if (f.usWidth == 0 || f.usHeight == 0) {
        NAMESPACE_CORR::DBG_WriteLog(ucEnableLogFile, kRunLog,
                                     "\n------ Remove Depth Outliers Fail!\n       Error: input iWidthh = %d, iHeight = %d\n",
                                     f.usWidth, f.usHeight);
        return PP_MODULE_FAILED;
    }
    // No log entry on this path; a missing module or missing images simply fail.
    if (!g.pGlbBuffer_RDO || !RDO_HasDynBuffers(*g.pGlbBuffer_RDO)) return PP_MODULE_FAILED;
    const PP_DYNPARA& p = g.pstGlbFixVars->stDynParas;
    const PP_DYNPARA& last = g.pstGlbFixVars->stDynParasLastFrm;
    DBG_GLB_BUFFER* pstDbg = g.pGlbBuffer_DBG.get();
    // Timing is requested only when the debug buffer exists and its switch is exactly 1.
    const bool bTimed = pstDbg != nullptr && pstDbg->bEnableCalcCostTime == 1;
    const RDO_INPARAS in{g.pGlbBuffer_RDO.get(), static_cast<BBOOL>(p.ucEnableDeFlyPixelStyle == 1),
                         static_cast<BBOOL>(bTimed ? 1 : 0)};
    RDO_OUTPARAS out{};
    // f.pstDepthInfo is dereferenced, so the frame must carry its depth info; the last frame's
    // level is passed along.
    RDO_RemoveDepthOutliers(f.pusDepth, f.pucFlag, &in, f.usWidth, f.usHeight, regionOf(f), f.pstDepthInfo->fUnitOfDepthMM,
                            p.eRDOLvl, last.eRDOLvl, &out, loopCfg());
    if (bTimed) {
        DBG_CTIME_RUN& t = pstDbg->stRun.stCostTimeRun;
        t.fCostTimeMS_RDO_ExpandImage = out.fCostTimeMS_ExpandImage;
        t.fCostTimeMS_RDO_FindOutliers = out.fCostTimeMS_FindOutliers;
        t.fCostTimeMS_RDO_FileterOutliers = out.fCostTimeMS_FileterOutliers;
        t.fCostTimeMS_RDO_RepairOutliers = out.fCostTimeMS_RepairOutliers;
        t.fCostTimeMS_RDO_UpdataOutFlag = out.fCostTimeMS_UpdataOutFlag;
    }
    // A run that did nothing, such as one with a null flag image, leaves the zero-initialised
    // success field at 0 and reports failure; the timings were copied already.
    if (out.bRepairDepthOutlierSucc == 0) return PP_MODULE_FAILED;
    return PP_MODULE_DONE;
}

PP_MODULE_RESULT RDO_RepairFlyPixels(GLB_BUFFERS& g, PP_DEPTH_FRAME& f) {
    if (!g.pGlbBuffer_RDO) return PP_MODULE_FAILED;
    const RDO_GLB_VARS& v = g.pGlbBuffer_RDO->stGlbVars;
    // The radius of the outlier level's table position, also when outlier removal is off.
    const int r = v.usThFPDepthBoxRadius[RDO_LevelPosition(g.pstGlbFixVars->stDynParas.eRDOLvl)];
    // A radius outside 1 to 10 or a region smaller than the window makes the repair do nothing,
    // yet DONE is returned.
    IF_ImageMaxFilter16US_RepairFlyPoint(f.pusDepth, f.pucFlag, f.usWidth, f.usHeight, regionOf(f), r, r, loopCfg());
    return PP_MODULE_DONE;
}

}  // namespace NAMESPACE_PP
