// Cost-time files of the post-processing library: init, dynamic configuration and one
// block per frame with the running statistics. Written only for a handle made with the
// cost-time switch of zetppInit.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_PP_Glb.h"

namespace NAMESPACE_PP {

inline constexpr const char* DBG_PP_INIT_COSTTIME_FILE = "zealib_tofpostproc_init_costtime_log.txt";
inline constexpr const char* DBG_PP_DYNCONFIG_COSTTIME_FILE = "zealib_tofpostproc_dynconfig_costtime_log.txt";
inline constexpr const char* DBG_PP_RUN_COSTTIME_FILE = "zealib_tofpostproc_run_costtime_log.txt";

// Where a step of this frame is timed into; null (nothing timed) when the handle does not
// measure (pstDbg null or switched off).
float* DBG_RunTime(DBG_GLB_BUFFER* pstDbg, float DBG_CTIME_RUN::*pfField);

// At the start of zetppInit with cost time: the init file gets its first line and the run
// file is emptied.
void DBG_StartInitCostTimeFiles(uint8_t ucEnableCostTime);

// At the end of zetppInit with cost time: the init times, or, without the timing buffer,
// "\nAbnormal: the inner char* pGlbBuffer_DBG = NULL\n".
void DBG_WriteInitCostTime(uint8_t ucEnableCostTime, const DBG_CTIME_INIT* pstTimes);

// The dynamic configuration's file, emptied and written by every call on a measuring handle.
void DBG_WriteDynConfigCostTime(const DBG_CTIME_DYN& stTimes);

// After a frame: the statistics take the frame's record (up to 10000 frames) and the
// frame's block, numbered uiFrameCnt, is appended to the run file.
void DBG_FinishRunCostTime(DBG_GLB_BUFFER& stDbg, uint32_t uiFrameCnt);

}  // namespace NAMESPACE_PP
