// Point cloud of the post-processing library: each pixel's depth along its ray from the lens
// intrinsics, in millimetres, with pixels below the confidence threshold set to the origin
// and their depth to 0. The ray table removes every root and division from the per-frame
// work; it is rebuilt only when the lens parameters, the depth value type or the size change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP_Glb.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"

namespace NAMESPACE_PP {

enum CPC_SUCCESS_FLAG : uint32_t {
    CPC_SUCCESS = 0,
    CPC_FAIL_INVALID_GLB_BUFFER = 1,
    CPC_FAIL_INVALID_GLB_DYNBUFFER = 2,
    CPC_FAIL_INVALID_GLB_VARS_POINTER = 4,
    CPC_FAIL_NO_COORDINATE_MAP = 8,
};

typedef struct CalcPointCloudInputParas {
    CPC_GLB_BUFFERS* pThisGlbBuffer = nullptr;
    uint16_t* pusDepth = nullptr;             // depth units; low-confidence pixels are set to 0
    const uint8_t* pucConfidence = nullptr;   // needed for the threshold and PC_TYPE_DEPTH_POINT_CLOUD
    int iWidth = 0;
    int iHeight = 0;
    DEPTH_VALUE_TYPE eInDepthValueType = DEPTH_VALUE_XYR;
    float fUnitOfDepthMM = 1.0f;
    float fFocusX = 0.0f;
    float fFocusY = 0.0f;
    float fCenterX = 0.0f;
    float fCenterY = 0.0f;
    float fZoomCoef = 1.0f;
    uint8_t ucThRepairLowConfidence = 0;
    POINTCLOUD_DATA_TYPE eOutPCDataType = PC_TYPE_PC32F;
} CPC_INPARAS;

typedef struct CalcPointCloudOutputParas {
    float* pcOutPointCloudBuffer = nullptr;  // 3 (PC32F) or 4 floats per pixel
    OUT_IMAGE_DATA_TYPE eOutPointCloudDataType = OIMG_DTYPE_PC32F;
    float fUnitOfPointCloud = 0.0f;  // 1.0: millimetres
    BBOOL bIsOutPointCloudValid = 0;
} CPC_OUTPARAS;

// The module's state with its initial values (no ray table); null when memory runs out.
std::unique_ptr<CPC_GLB_BUFFERS> CPC_AllocateFixGlbBuffers();
// The ray table and its scratch for iWidth x iHeight; false when memory runs out.
bool CPC_AllocateDynGlbBuffers(CPC_GLB_BUFFERS& stBuf, int iWidth, int iHeight);
// Frees the ray table; the next use needs CPC_AllocateDynGlbBuffers again.
void CPC_ReleaseDynGlbBuffers(CPC_GLB_BUFFERS& stBuf);
void CPC_InitGlbVars(CPC_GLB_BUFFERS& stBuf);

// Points of pixels [iBegin, iEnd): pixel i with confidence below ucThreshold gets r = 0 and
// depth 0, every other r = depth * fUnitOfDepthMM; its point is r times its ray entry, with
// confidence / 255 as a fourth value when iStride is 4. The scalar routine is the reference
// and the tail of the vector one, which works four pixels per step.
typedef struct CalcPointCloud_Points {
    uint16_t* pusDepth;
    const uint8_t* pucConfidence;  // null: no threshold, fourth value 0
    const COOR3D32F* pcoor3fRays;
    float* pfPoints;
    int iStride;  // 3 or 4 floats per point
    float fUnitOfDepthMM;
    uint8_t ucThreshold;
} CPC_POINTS;

void CPC_CalcPointsScalar(const CPC_POINTS& stPts, size_t iBegin, size_t iEnd);
void CPC_CalcPointsVector(const CPC_POINTS& stPts, size_t iBegin, size_t iEnd);

// The ray table, points and output record for one frame. Returns CPC_SUCCESS_FLAG bits.
uint32_t CPC_CalculatePointCloud(const CPC_INPARAS& stIn, CPC_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                                 const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Depth from the points' Z: Z / fUnitOfDepthMM, truncated, 65535 above that (0 for a
// quotient that is not positive).
void CPC_DepthFromPointZ(uint16_t* pusDepth, const float* pfPoints, int iStride, size_t n, float fUnitOfDepthMM);

// The run's step: checks the frame's point-cloud inputs (a failure is logged and the step
// is skipped), computes the points, and when the depth's output value type asks for Z of a
// radial depth, rewrites the depth from the points. PP_MODULE_DONE when the points were made.
PP_MODULE_RESULT CPC_CalcPointCloud(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame, uint8_t ucEnableLogFile);

}  // namespace NAMESPACE_PP
