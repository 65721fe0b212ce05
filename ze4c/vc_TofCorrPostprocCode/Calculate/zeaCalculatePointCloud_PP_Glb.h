// State and buffers of the post-processing point cloud: the per-pixel ray table and the
// lens parameters, depth value type and size it was built for.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_PP {

// One ray-table entry: the factors that turn a pixel's depth into its point.
typedef struct Coordinate3D_Float32 {
    float fX;
    float fY;
    float fZ;
} COOR3D32F;

static_assert(sizeof(COOR3D32F) == 12, "ray-table entries are three packed floats");

typedef struct CalcPointCloud_Global_Variables {
    BBOOL bEnableInitOnce = 1;       // the ray table still has to be built
    BBOOL bHasThisMapCreated = 0;    // the ray table exists
    float fZoomCoef_LastFrame = 1.0f;
    // What the ray table was built from besides the zoom; a change of any rebuilds it.
    float fLensParas_LastFrame[4] = {};  // fx, fy, cx, cy
    DEPTH_VALUE_TYPE eInDepthValueType_LastFrame = DEPTH_VALUE_XYR;
    int iMapWidth = 0;
    int iMapHeight = 0;
    uint32_t uiTableBuildCnt = 0;
} CPC_GLBVAR;

typedef struct CalcPointCloud_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<CPC_GLBVAR> pstGlbVars;
    // Dynamic part, for the size given at allocation (empty while the point cloud is off).
    std::vector<COOR3D32F> pcoor3fPointCloudMap;  // one entry per pixel
    std::vector<float> pfDX_Div_FX;                // per column
    std::vector<float> pfDX2_Div_FX2;
    std::vector<float> pfDY_Div_FY;                // per row
    std::vector<float> pfDY2_Div_FY2;
} CPC_GLB_BUFFERS;

}  // namespace NAMESPACE_PP
