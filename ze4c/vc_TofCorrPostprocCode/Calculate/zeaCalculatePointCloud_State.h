// State and buffers of the correction side's point cloud.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

namespace NAMESPACE_CORR {

// One ray-table entry: the unit vector of a pixel's ray.
typedef struct Coordinate3D_Float32 {
    float fX;
    float fY;
    float fZ;
} COOR3D32F;

typedef struct CalcPointCloud_Global_Variables {
    BBOOL bEnableInitOnce = 1;
    BBOOL bHasThisMapCreated = 0;
    float fZoomCoef_LastFrame = 1.0f;
    float fIntrinsics_LastFrame[4] = {};  // fx, fy, cx, cy the ray table was built from
    uint32_t uiMapBuildCnt = 0;           // ray-table builds so far
} CPC_GLBVAR;

typedef struct CalcPointCloud_Global_Buffer_Pointer {
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<CPC_GLBVAR> pstGlbVars;
    // The ray table: pixel (i, j)'s unit ray is (dx(j) * w, dy(i) * w, w), kept as its
    // factors, w per output pixel, dx per column, dy per row. The points form dx * w and
    // dy * w exactly as a table of the three components holds them (single-precision
    // products), and read a third of the bytes per pixel.
    std::vector<float> pfRayW;
    std::vector<float> pfRayDX;
    std::vector<float> pfRayDY;
    // Scratch of the ray-table build: per column dx and dx^2, per row dy and dy^2.
    std::vector<float> pfRayScratchOfWidth[2];
    std::vector<float> pfRayScratchOfHeight[2];
} CPC_GLB_BUFFERS;

}  // namespace NAMESPACE_CORR
