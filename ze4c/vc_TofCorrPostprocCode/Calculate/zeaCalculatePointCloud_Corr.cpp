#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace NAMESPACE_CORR {
namespace {

constexpr float kConfidenceScale = 0.003921569f;  // 1 / 255

// The ray table: dx and dy per column and row (in the scratch, which must hold the
// output's columns and rows), then w of each pixel's ray.
bool buildRayTable(const CPC_INPARAS& in, CPC_GLB_BUFFERS& b) {
    const int iW = in.iWidth;
    const int iH = in.iHeight;
    const size_t pixels = static_cast<size_t>(iW) * iH;
    // The scratch must fit the output it is borrowed for: refuse rather than overrun.
    for (int k = 0; k < 2; ++k) {
        if (b.pfRayScratchOfWidth[k].size() < static_cast<size_t>(iW) ||
            b.pfRayScratchOfHeight[k].size() < static_cast<size_t>(iH)) {
            return false;
        }
    }
    if (b.pfRayW.size() < pixels || b.pfRayDX.size() < static_cast<size_t>(iW) ||
        b.pfRayDY.size() < static_cast<size_t>(iH)) {
        return false;
    }
    float* pfDX = b.pfRayScratchOfWidth[0].data();
    float* pfDX2 = b.pfRayScratchOfWidth[1].data();
    float* pfDY = b.pfRayScratchOfHeight[0].data();
    float* pfDY2 = b.pfRayScratchOfHeight[1].data();
    for (int j = 0; j < iW; ++j) {
        pfDX[j] = static_cast<float>((j - in.fCenterX) * in.fZoomCoef / in.fFocusX);
        pfDX2[j] = pfDX[j] * pfDX[j];
    }
    for (int i = 0; i < iH; ++i) {
        pfDY[i] = static_cast<float>((i - in.fCenterY) * in.fZoomCoef / in.fFocusY);
        pfDY2[i] = pfDY[i] * pfDY[i];
    }
    float* pfW = b.pfRayW.data();
    for (int i = 0; i < iH; ++i) {
        for (int j = 0; j < iW; ++j) {
            pfW[static_cast<size_t>(i) * iW + j] =
                1.0f / static_cast<float>(std::sqrt(static_cast<double>(pfDX2[j]) + 1.0 + pfDY2[i]));
        }
    }
    std::copy(pfDX, pfDX + iW, b.pfRayDX.begin());
    std::copy(pfDY, pfDY + iH, b.pfRayDY.begin());
    return true;
}

// Pixel i (column x of its row) along its ray: X, Y, Z in mm, the products of the ray's
// components (dx * w, dy * w, w) and the distance r, as a table of the components gives them.
template <bool kConfidence>
inline void point(const CPC_INPARAS& in, const CPC_RAYS& rays, float fDY, float* pfOut, uint16_t* pusZ, size_t i,
                  int x) {
    constexpr int kStride = kConfidence ? 4 : 3;
    const float r = static_cast<float>(in.pusDepth[i]) * in.fUnitOfDepthMM;
    const float w = rays.pfW[i];
    float* o = pfOut + i * kStride;
    o[0] = (rays.pfDX[x] * w) * r;
    o[1] = (fDY * w) * r;
    o[2] = w * r;
    if constexpr (kConfidence) o[3] = static_cast<float>(in.pucConfidence[i]) * kConfidenceScale;
    if (pusZ != nullptr) pusZ[i] = CPC_ZDepthOf(o[2], in.fUnitOfDepthMM);
}

// Z alone, when no point-cloud image is written: the same products as point().
inline void zOnly(const CPC_INPARAS& in, const CPC_RAYS& rays, uint16_t* pusZ, size_t i) {
    const float r = static_cast<float>(in.pusDepth[i]) * in.fUnitOfDepthMM;
    pusZ[i] = CPC_ZDepthOf(rays.pfW[i] * r, in.fUnitOfDepthMM);
}

#if CV_SIMD128
// Z in depth units of four points with Z coordinates vPZ (mm): truncated quotient, 65535
// above, 0 below zero and for no number. The quotient is clamped to 0 .. 65535 before the
// truncation: min(65535, q) keeps a no-number q (SSE's min returns its second operand when
// one is no number, NEON's returns the no number), max(that, 0) then gives 0 on SSE and no
// number on NEON, whose truncation makes it 0. (Unclamped, SSE2's emulated unsigned pack
// would wrap the integer minimum that truncation gives for no number to 65535.)
inline void storeZ4(const cv::v_float32x4& vPZ, const cv::v_float32x4& vUnit, uint16_t* pusZ) {
    using namespace cv;
    const v_float32x4 vQ = v_max(v_min(v_setall_f32(65535.0f), vPZ / vUnit), v_setzero_f32());
    v_pack_u_store(pusZ, v_trunc(vQ));
}

// Distances in mm of four pixels.
inline cv::v_float32x4 distances4(const CPC_INPARAS& in, size_t i) {
    return cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_load_expand(in.pusDepth + i))) *
           cv::v_setall_f32(in.fUnitOfDepthMM);
}

inline void zOnly4(const CPC_INPARAS& in, const CPC_RAYS& rays, uint16_t* pusZ, size_t i) {
    storeZ4(cv::v_load(rays.pfW + i) * distances4(in, i), cv::v_setall_f32(in.fUnitOfDepthMM), pusZ + i);
}

template <bool kConfidence>
inline void points4(const CPC_INPARAS& in, const CPC_RAYS& rays, const cv::v_float32x4& vDY, float* pfOut,
                    uint16_t* pusZ, size_t i, int x) {
    using namespace cv;
    const v_float32x4 vW = v_load(rays.pfW + i);
    const v_float32x4 vR = distances4(in, i);
    const v_float32x4 vPX = (v_load(rays.pfDX + x) * vW) * vR;
    const v_float32x4 vPY = (vDY * vW) * vR;
    const v_float32x4 vPZ = vW * vR;
    if constexpr (kConfidence) {
        const v_float32x4 vC =
            v_cvt_f32(v_reinterpret_as_s32(IP_LoadExpandFourBytes(in.pucConfidence + i))) * v_setall_f32(kConfidenceScale);
        v_store_interleave(pfOut + i * 4, vPX, vPY, vPZ, vC);
    } else {
        v_store_interleave(pfOut + i * 3, vPX, vPY, vPZ);
    }
    if (pusZ != nullptr) storeZ4(vPZ, v_setall_f32(in.fUnitOfDepthMM), pusZ + i);
}
#endif

// Every pixel once, rows shared by the threads: four(i, x, y) for pixels i .. i+3 (columns
// x .. x+3 of row y) in each row's vector steps, one(i, x, y) for the rest.
template <class Four, class One>
void pixelRows(const CPC_INPARAS& in, const IP_LOOP_CFG& loop, Four&& four, One&& one) {
    const int iW = in.iWidth;
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < in.iHeight; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CV_SIMD128
        for (; loop.bVector && x + 4 <= iW; x += 4) four(uiRow + x, x, y);
#else
        (void)four;
#endif
        for (; x < iW; ++x) one(uiRow + x, x, y);
    }
}

template <bool kConfidence>
void pointsPass(const CPC_INPARAS& in, const CPC_RAYS& rays, float* pfOut, uint16_t* pusZ, const IP_LOOP_CFG& loop) {
    pixelRows(
        in, loop,
        [&](size_t i, int x, int y) {
#if CV_SIMD128
            points4<kConfidence>(in, rays, cv::v_setall_f32(rays.pfDY[y]), pfOut, pusZ, i, x);
#endif
        },
        [&](size_t i, int x, int y) { point<kConfidence>(in, rays, rays.pfDY[y], pfOut, pusZ, i, x); });
}

void zPass(const CPC_INPARAS& in, const CPC_RAYS& rays, uint16_t* pusZ, const IP_LOOP_CFG& loop) {
    pixelRows(
        in, loop,
        [&](size_t i, int, int) {
#if CV_SIMD128
            zOnly4(in, rays, pusZ, i);
#endif
        },
        [&](size_t i, int, int) { zOnly(in, rays, pusZ, i); });
}

}  // namespace

bool CPC_AllocateDynBuffers(CPC_GLB_BUFFERS& b, int iWidth, int iHeight) {
    if (iWidth < 1 || iHeight < 1) return true;
    try {
        b.pfRayW.assign(static_cast<size_t>(iWidth) * iHeight, 0.0f);
        b.pfRayDX.assign(static_cast<size_t>(iWidth), 0.0f);
        b.pfRayDY.assign(static_cast<size_t>(iHeight), 0.0f);
        for (int k = 0; k < 2; ++k) {
            b.pfRayScratchOfWidth[k].assign(static_cast<size_t>(iWidth), 0.0f);
            b.pfRayScratchOfHeight[k].assign(static_cast<size_t>(iHeight), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.uiDynBufferBytes = static_cast<uint32_t>((static_cast<size_t>(iWidth) * iHeight + 3 * (static_cast<size_t>(iWidth) + iHeight)) *
                                               sizeof(float));
    return true;
}

void CPC_PointsPass(const CPC_INPARAS& in, const CPC_RAYS& stRays, char* pcOut, uint16_t* pusZDepth,
                    const IP_LOOP_CFG& loop) {
    if (pcOut == nullptr) {
        if (pusZDepth != nullptr) zPass(in, stRays, pusZDepth, loop);
        return;
    }
    auto* pfOut = reinterpret_cast<float*>(pcOut);
    if (in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD) {
        pointsPass<true>(in, stRays, pfOut, pusZDepth, loop);
    } else {
        pointsPass<false>(in, stRays, pfOut, pusZDepth, loop);
    }
}

uint32_t CPC_CalculatePointCloud(const CPC_INPARAS& in, CPC_OUTPARAS* out, uint16_t* pusZDepth) {
    CPC_GLB_BUFFERS* b = in.pThisGlbBuffer;
    const size_t pixels = static_cast<size_t>(std::max(in.iWidth, 0)) * static_cast<size_t>(std::max(in.iHeight, 0));
    if (b == nullptr || !b->pstGlbVars || b->pfRayW.size() < pixels ||
        b->pfRayDX.size() < static_cast<size_t>(std::max(in.iWidth, 0)) ||
        b->pfRayDY.size() < static_cast<size_t>(std::max(in.iHeight, 0))) {
        return CPC_FAIL_INVALID_GLB_BUFFER;
    }
    CPC_GLBVAR& v = *b->pstGlbVars;
    out->eOutPointCloudDataType =
        in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD ? OIMG_DTYPE_DEPTH_POINT_CLOUD : OIMG_DTYPE_PC32F;
    out->fUnitOfPointCloud = 0.0f;
    out->bIsOutPointCloudValid = 0;
    out->fCostTimeMS_InitOnce = 0.0f;
    out->fCostTimeMS_CalcPC = 0.0f;

    const float fIntrinsics[4] = {in.fFocusX, in.fFocusY, in.fCenterX, in.fCenterY};
    const bool bIntrinsicsChanged = !std::equal(std::begin(fIntrinsics), std::end(fIntrinsics), v.fIntrinsics_LastFrame);
    if (v.bEnableInitOnce == 1 || std::fabs(v.fZoomCoef_LastFrame - in.fZoomCoef) >= 1e-6f ||
        in.bThisWorkStatusChanged == 1 || bIntrinsicsChanged) {
        DBG_ScopeTimer timer(in.bEnableCalcCostTime == 1 ? &out->fCostTimeMS_InitOnce : nullptr);
        v.bHasThisMapCreated = buildRayTable(in, *b) ? 1 : 0;
        v.bEnableInitOnce = 0;
        v.fZoomCoef_LastFrame = in.fZoomCoef;
        std::copy(std::begin(fIntrinsics), std::end(fIntrinsics), v.fIntrinsics_LastFrame);
        ++v.uiMapBuildCnt;
    }
    if (v.bHasThisMapCreated != 1) return CPC_FAIL_NO_COORDINATE_MAP;
    DBG_ScopeTimer timer(in.bEnableCalcCostTime == 1 ? &out->fCostTimeMS_CalcPC : nullptr);
    CPC_PointsPass(in, CPC_RaysOf(*b), out->pcOutPointCloudBuffer, pusZDepth,
                   IP_LOOP_CFG{THR_GetThreadCount(), true});
    out->fUnitOfPointCloud = 1.0f;
    out->bIsOutPointCloudValid = out->pcOutPointCloudBuffer != nullptr ? 1 : 0;
    return CPC_SUCCESS;
}

}  // namespace NAMESPACE_CORR
