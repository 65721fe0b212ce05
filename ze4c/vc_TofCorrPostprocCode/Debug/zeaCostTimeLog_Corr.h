// Cost-time files of the correction library: init, dynamic configuration and one block
// per frame with the running statistics. Written only for a handle made with the cost-time
// switch of zetcorrInit (and the init file only by such an init).
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Glb.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

inline constexpr const char* DBG_INIT_COSTTIME_FILE = "zealib_tofcorrection_init_costtime_log.txt";
inline constexpr const char* DBG_DYNCONFIG_COSTTIME_FILE = "zealib_tofcorrection_dynconfig_costtime_log.txt";
inline constexpr const char* DBG_RUN_COSTTIME_FILE = "zealib_tofcorrection_run_costtime_log.txt";

// The handle's cost-time variables; null when it does not measure.
DBG_GLBVAR_DYN* DBG_CostTimeVars(GLB_BUFFERS& stGlb);

// Where a stage of this frame is timed into; null (nothing timed) when the handle does not
// measure.
float* DBG_RunTime(GLB_BUFFERS& stGlb, float DBG_CTIME_RUN::*pfField);
float* DBG_RunTime(GLB_BUFFERS& stGlb, float (DBG_CTIME_RUN::*pfField)[4], int iSlot);

// Notes that an optional stage ran in this frame (nothing when the handle does not measure).
void DBG_MarkRunStage(GLB_BUFFERS& stGlb, BBOOL DBG_CTIME_RUN_ON::*pbSwitch);

// At the start of zetcorrInit with cost time: the init file gets its first line and the
// run file is emptied.
void DBG_StartInitCostTimeFiles(uint8_t ucEnableCostTime);

// At the end of zetcorrInit with cost time: the init times, or, when the handle has no
// cost-time variables, "\nAbnormal: the inner char* pGlbBuffer_DBG = NULL\n".
void DBG_WriteInitCostTime(uint8_t ucEnableCostTime, const DBG_CTIME_INIT* pstTimes);

// The dynamic configuration's file, emptied and written by every call on a measuring handle.
void DBG_WriteDynConfigCostTime(const DBG_CTIME_DYN& stTimes);

// Clears this frame's record before the frame runs.
void DBG_StartRunCostTime(GLB_BUFFERS& stGlb);

// After the frame: the statistics take the frame's record (up to 10000 frames) and the
// frame's block is appended to the run file.
void DBG_FinishRunCostTime(GLB_BUFFERS& stGlb);

}  // namespace NAMESPACE_CORR
