// Point cloud of the correction library: a ray table (the unit vector of every output
// pixel's ray, from the intrinsics of the delivered image) turns the radial depth into
// points in millimetres, three multiplications per pixel.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_State.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

enum CPC_SUCCESS_FLAG : uint32_t {
    CPC_SUCCESS = 0,
    CPC_FAIL_INVALID_GLB_BUFFER = 1,
    CPC_FAIL_INVALID_GLB_VARS_POINTER = 2,
    CPC_FAIL_NO_COORDINATE_MAP = 4,
};

// Both element formats of the point-cloud image.
typedef struct PointCloud_Float32 {
    float fX;
    float fY;
    float fZ;
} PC32F;

typedef struct PointCloudCoordinate_Android {
    float fX;
    float fY;
    float fZ;
    float fConfidence;  // 0..1
} DEPTH_POINT_CLOUD;

typedef struct CalcPointCloudInputParas {
    CPC_GLB_BUFFERS* pThisGlbBuffer;
    const uint16_t* pusDepth;      // radial depth
    const uint8_t* pucConfidence;  // needed for PC_TYPE_DEPTH_POINT_CLOUD
    int32_t iWidth;
    int32_t iHeight;
    float fUnitOfDepthMM;
    float fFocusX;  // intrinsics of the delivered image, pixels; principal point 0-based
    float fFocusY;
    float fCenterX;
    float fCenterY;
    float fZoomCoef;
    BBOOL bThisWorkStatusChanged;
    POINTCLOUD_DATA_TYPE eOutPCDataType;
    BBOOL bEnableCalcCostTime;  // 1: time the steps below
} CPC_INPARAS;

typedef struct CalcPointCloudOutputParas {
    char* pcOutPointCloudBuffer;
    OUT_IMAGE_DATA_TYPE eOutPointCloudDataType;
    float fUnitOfPointCloud;  // 1.0: millimetres
    BBOOL bIsOutPointCloudValid;
    float fCostTimeMS_InitOnce;  // the ray table's rebuild (0 in frames that keep it)
    float fCostTimeMS_CalcPC;    // the points, with Z when asked
} CPC_OUTPARAS;

// Sizes the ray table and its build scratch for a iWidth x iHeight output (nothing for no
// pixels). False when memory runs out.
bool CPC_AllocateDynBuffers(CPC_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Rebuilds the ray table when needed (first call, zoom or intrinsics changed, work status
// changed) and computes the points. With pusZDepth the same pass also writes each
// pixel's Z in depth units there (it may be the input depth itself); without a
// point-cloud buffer only Z is computed. Returns CPC_SUCCESS_FLAG bits.
uint32_t CPC_CalculatePointCloud(const CPC_INPARAS& stIn, CPC_OUTPARAS* pstOut, uint16_t* pusZDepth);

// The ray table as the points pass reads it.
typedef struct CalcPointCloudRays {
    const float* pfW;   // per pixel
    const float* pfDX;  // per column
    const float* pfDY;  // per row
} CPC_RAYS;

inline CPC_RAYS CPC_RaysOf(const CPC_GLB_BUFFERS& stBlock) {
    return CPC_RAYS{stBlock.pfRayW.data(), stBlock.pfRayDX.data(), stBlock.pfRayDY.data()};
}

// The unit ray of pixel (iX, iY) of a built table of an iWidth-wide output.
inline COOR3D32F CPC_RayOf(const CPC_RAYS& stRays, int iX, int iY, int iWidth) {
    const float w = stRays.pfW[static_cast<size_t>(iY) * iWidth + iX];
    return COOR3D32F{stRays.pfDX[iX] * w, stRays.pfDY[iY] * w, w};
}

// The points of every pixel from the ray table into pcOut unless it is null, and Z in depth
// units into pusZDepth unless it is null. The scalar routine is the reference; the vector
// loop gives the same bits.
void CPC_PointsPass(const CPC_INPARAS& stIn, const CPC_RAYS& stRays, char* pcOut, uint16_t* pusZDepth,
                    const IP_LOOP_CFG& stLoop);

// A point's Z (mm) in depth units: truncated, 65535 above 65535, 0 for a point that is
// no number (a ray table from a broken calibration).
inline uint16_t CPC_ZDepthOf(float fZ, float fUnitOfDepthMM) {
    const float v = fZ / fUnitOfDepthMM;
    if (v > 65535.0f) return 65535;
    return v >= 0.0f ? static_cast<uint16_t>(v) : uint16_t{0};
}

}  // namespace NAMESPACE_CORR
