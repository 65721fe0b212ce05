// State of the post-processing library's timing: whether steps are timed (the cost-time
// switch of zetppInit, for the handle's whole life), the times of init and of the last
// dynamic configuration, and every frame's step times with their statistics.
#pragma once

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace NAMESPACE_PP {

// Milliseconds of zetppInit's steps.
typedef struct Debug_CostTimesInfo_Init {
    float fCostTimeMS_Total = 0;
    float fCostTimeMS_PRE_AllocateGlbBuffer = 0;
    float fCostTimeMS_PRE_InitOnce = 0;
    float fCostTimeMS_InitOnce_SetGlbFixVars = 0;
    float fCostTimeMS_InitOnce_ModuleArithInit = 0;
} DBG_CTIME_INIT;

// Milliseconds of zetppSetDynamicConfig's steps: the record both libraries share.
using DBG_CTIME_DYN = NAMESPACE_CORR::DBG_CTIME_DYN;

// Milliseconds of one frame's steps (float fields only: the statistics go field by field).
typedef struct Debug_CostTimesInfo_RunCorrection {
    float fCostTimeMS_Total = 0;
    float fCostTimeMS_InitEachFrame = 0;
    float fCostTimeMS_RunDepth = 0;
    float fCostTimeMS_RunGray = 0;
    float fCostTimeMS_RunGrayMapping = 0;
    float fCostTimeMS_Depth_Total = 0;
    float fCostTimeMS_Depth_InitImages = 0;
    float fCostTimeMS_Depth_TDeNoise = 0;
    float fCostTimeMS_Depth_RepairDepthOutliers = 0;  // outlier removal and the medium-class repair
    // Outlier removal's own steps (its module record).
    float fCostTimeMS_RDO_ExpandImage = 0;
    float fCostTimeMS_RDO_FindOutliers = 0;
    float fCostTimeMS_RDO_FileterOutliers = 0;
    float fCostTimeMS_RDO_RepairOutliers = 0;
    float fCostTimeMS_RDO_UpdataOutFlag = 0;
    float fCostTimeMS_Depth_SDeNoise = 0;
    float fCostTimeMS_Depth_CalcConfidence = 0;
    float fCostTimeMS_Depth_DistLimit = 0;
    float fCostTimeMS_Depth_CalcPointCloud = 0;
    // The run allocates nothing per frame, so it frees nothing: the two FreeMemory steps
    // keep their lines in the file and read 0.
    float fCostTimeMS_Depth_FreeMemory = 0;
    float fCostTimeMS_Gray_Total = 0;
    float fCostTimeMS_Gray_InitImages = 0;
    float fCostTimeMS_Gray_DeNoise = 0;
    float fCostTimeMS_Gray_FreeMemory = 0;
    float fCostTimeMS_CC_Total = 0;   // the confidence module itself
    float fCostTimeMS_CPC_Total = 0;  // the point-cloud module itself
} DBG_CTIME_RUN;

typedef struct Debug_Global_Variables {
    BBOOL bEnableCalcCostTime = 0;
    DBG_CTIME_INIT stCostTimeInit;
    DBG_CTIME_DYN stCostTimeDyn;
    NAMESPACE_CORR::DBG_RUN_STATISTICS<DBG_CTIME_RUN> stRun;
    BBOOL bEnableCostTime_CPC = 0;  // the point cloud was computed (and timed) in this frame
} DBG_GLB_BUFFER;

}  // namespace NAMESPACE_PP
