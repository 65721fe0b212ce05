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
// output's columns and rows), then the unit vector of each pixel's ray.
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
    if (b.pcoor3fPointCloudMap.size() < pixels) return false;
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
    COOR3D32F* pstMap = b.pcoor3fPointCloudMap.data();
    for (int i = 0; i < iH; ++i) {
        for (int j = 0; j < iW; ++j) {
            const float w = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(pfDX2[j]) + 1.0 + pfDY2[i]));
            pstMap[static_cast<size_t>(i) * iW + j] = COOR3D32F{pfDX[j] * w, pfDY[i] * w, w};
        }
    }
    return true;
}

template <bool kConfidence>
inline void point(const CPC_INPARAS& in, const COOR3D32F* pstRays, float* pfOut, uint16_t* pusZ, size_t i) {
    constexpr int kStride = kConfidence ? 4 : 3;
    const float r = static_cast<float>(in.pusDepth[i]) * in.fUnitOfDepthMM;
    float* o = pfOut + i * kStride;
    o[0] = pstRays[i].fX * r;
    o[1] = pstRays[i].fY * r;
    o[2] = pstRays[i].fZ * r;
    if constexpr (kConfidence) o[3] = static_cast<float>(in.pucConfidence[i]) * kConfidenceScale;
    if (pusZ != nullptr) pusZ[i] = CPC_ZDepthOf(o[2], in.fUnitOfDepthMM);
}

// Z alone, when no point-cloud image is written: the same products as point().
inline void zOnly(const CPC_INPARAS& in, const COOR3D32F* pstRays, uint16_t* pusZ, size_t i) {
    const float r = static_cast<float>(in.pusDepth[i]) * in.fUnitOfDepthMM;
    pusZ[i] = CPC_ZDepthOf(pstRays[i].fZ * r, in.fUnitOfDepthMM);
}

#if CV_SIMD128
// Z in depth units of four points with Z coordinates vPZ (mm): truncated quotient, 65535
// above, 0 for no number (the unsigned pack saturates what truncation leaves negative).
inline void storeZ4(const cv::v_float32x4& vPZ, const cv::v_float32x4& vUnit, uint16_t* pusZ) {
    using namespace cv;
    const v_float32x4 vQ = vPZ / vUnit;
    v_int32x4 vT = v_select(v_reinterpret_as_s32(vQ > v_setall_f32(65535.0f)), v_setall_s32(65535), v_trunc(vQ));
    vT = v_select(v_reinterpret_as_s32(vQ >= v_setzero_f32()) | v_reinterpret_as_s32(vQ > v_setall_f32(65535.0f)), vT,
                  v_setzero_s32());
    v_pack_u_store(pusZ, vT);
}

inline void zOnly4(const CPC_INPARAS& in, const COOR3D32F* pstRays, uint16_t* pusZ, size_t i) {
    using namespace cv;
    v_float32x4 vX, vY, vZ;
    v_load_deinterleave(&pstRays[i].fX, vX, vY, vZ);
    const v_float32x4 vUnit = v_setall_f32(in.fUnitOfDepthMM);
    const v_float32x4 vR = v_cvt_f32(v_reinterpret_as_s32(v_load_expand(in.pusDepth + i))) * vUnit;
    storeZ4(vZ * vR, vUnit, pusZ + i);
}

template <bool kConfidence>
inline void points4(const CPC_INPARAS& in, const COOR3D32F* pstRays, float* pfOut, uint16_t* pusZ, size_t i) {
    using namespace cv;
    v_float32x4 vX, vY, vZ;
    v_load_deinterleave(&pstRays[i].fX, vX, vY, vZ);
    const v_float32x4 vUnit = v_setall_f32(in.fUnitOfDepthMM);
    const v_float32x4 vR = v_cvt_f32(v_reinterpret_as_s32(v_load_expand(in.pusDepth + i))) * vUnit;
    const v_float32x4 vPZ = vZ * vR;
    if constexpr (kConfidence) {
        const v_float32x4 vC =
            v_cvt_f32(v_reinterpret_as_s32(IP_LoadExpandFourBytes(in.pucConfidence + i))) * v_setall_f32(kConfidenceScale);
        v_store_interleave(pfOut + i * 4, vX * vR, vY * vR, vPZ, vC);
    } else {
        v_store_interleave(pfOut + i * 3, vX * vR, vY * vR, vPZ);
    }
    if (pusZ != nullptr) storeZ4(vPZ, vUnit, pusZ + i);
}
#endif

// Every pixel once, rows shared by the threads: four(i) for pixels i .. i+3 in each row's
// vector steps, one(i) for the rest.
template <class Four, class One>
void pixelRows(const CPC_INPARAS& in, const IP_LOOP_CFG& loop, Four&& four, One&& one) {
    const int iW = in.iWidth;
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < in.iHeight; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CV_SIMD128
        for (; loop.bVector && x + 4 <= iW; x += 4) four(uiRow + x);
#else
        (void)four;
#endif
        for (; x < iW; ++x) one(uiRow + x);
    }
}

template <bool kConfidence>
void pointsPass(const CPC_INPARAS& in, const COOR3D32F* pstRays, float* pfOut, uint16_t* pusZ, const IP_LOOP_CFG& loop) {
    pixelRows(
        in, loop,
        [&](size_t i) {
#if CV_SIMD128
            points4<kConfidence>(in, pstRays, pfOut, pusZ, i);
#endif
        },
        [&](size_t i) { point<kConfidence>(in, pstRays, pfOut, pusZ, i); });
}

void zPass(const CPC_INPARAS& in, const COOR3D32F* pstRays, uint16_t* pusZ, const IP_LOOP_CFG& loop) {
    pixelRows(
        in, loop,
        [&](size_t i) {
#if CV_SIMD128
            zOnly4(in, pstRays, pusZ, i);
#endif
        },
        [&](size_t i) { zOnly(in, pstRays, pusZ, i); });
}

}  // namespace

bool CPC_AllocateDynBuffers(CPC_GLB_BUFFERS& b, int iWidth, int iHeight) {
    if (iWidth < 1 || iHeight < 1) return true;
    try {
        b.pcoor3fPointCloudMap.assign(static_cast<size_t>(iWidth) * iHeight, COOR3D32F{0.0f, 0.0f, 0.0f});
        for (int k = 0; k < 2; ++k) {
            b.pfRayScratchOfWidth[k].assign(static_cast<size_t>(iWidth), 0.0f);
            b.pfRayScratchOfHeight[k].assign(static_cast<size_t>(iHeight), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.uiDynBufferBytes = static_cast<uint32_t>(static_cast<size_t>(iWidth) * iHeight * sizeof(COOR3D32F) +
                                               2 * (static_cast<size_t>(iWidth) + iHeight) * sizeof(float));
    return true;
}

void CPC_PointsPass(const CPC_INPARAS& in, const COOR3D32F* pstRays, char* pcOut, uint16_t* pusZDepth,
                    const IP_LOOP_CFG& loop) {
    if (pcOut == nullptr) {
        if (pusZDepth != nullptr) zPass(in, pstRays, pusZDepth, loop);
        return;
    }
    auto* pfOut = reinterpret_cast<float*>(pcOut);
    if (in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD) {
        pointsPass<true>(in, pstRays, pfOut, pusZDepth, loop);
    } else {
        pointsPass<false>(in, pstRays, pfOut, pusZDepth, loop);
    }
}

uint32_t CPC_CalculatePointCloud(const CPC_INPARAS& in, CPC_OUTPARAS* out, uint16_t* pusZDepth) {
    CPC_GLB_BUFFERS* b = in.pThisGlbBuffer;
    const size_t pixels = static_cast<size_t>(std::max(in.iWidth, 0)) * static_cast<size_t>(std::max(in.iHeight, 0));
    if (b == nullptr || !b->pstGlbVars || b->pcoor3fPointCloudMap.size() < pixels) return CPC_FAIL_INVALID_GLB_BUFFER;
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
    CPC_PointsPass(in, b->pcoor3fPointCloudMap.data(), out->pcOutPointCloudBuffer, pusZDepth,
                   IP_LOOP_CFG{THR_GetThreadCount(), true});
    out->fUnitOfPointCloud = 1.0f;
    out->bIsOutPointCloudValid = out->pcOutPointCloudBuffer != nullptr ? 1 : 0;
    return CPC_SUCCESS;
}

}  // namespace NAMESPACE_CORR
