/*
 * Point-cloud step of the post-processing run. CPC_CalcPointCloud checks a frame's depth,
 * confidence, output buffer and lens parameters, then calls CPC_CalculatePointCloud. That call
 * rebuilds the ray table kept in the CPC_GLBVAR state whenever bEnableInitOnce or lensChanged asks
 * for it, then splits the pixels among threads that run the vector or scalar point routine. The
 * buffers must come from CPC_AllocateFixGlbBuffers and then CPC_AllocateDynGlbBuffers before any
 * frame; the dynamic allocation forces the next frame to rebuild the table. The points pass zeroes
 * low-confidence depth in place, and a radial depth asked for as Z is afterwards rewritten from
 * each point's Z.
 */
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP.h"

#include <omp.h>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"

namespace NAMESPACE_PP {

using NAMESPACE_CORR::DBG_WriteLog;

namespace {

constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";
constexpr float kInv255 = 0.003921569f;

// True when any intrinsic differs exactly from the stored one, the zoom moves by 1e-6 or more, or
// the depth value type or size changed; any of these invalidates every table entry.
bool lensChanged(const CPC_GLBVAR& v, const CPC_INPARAS& in) {
    const float now[4] = {in.fFocusX, in.fFocusY, in.fCenterX, in.fCenterY};
    return !std::equal(now, now + 4, v.fLensParas_LastFrame) || std::fabs(v.fZoomCoef_LastFrame - in.fZoomCoef) >= 1e-6f ||
           v.eInDepthValueType_LastFrame != in.eInDepthValueType || v.iMapWidth != in.iWidth ||
           v.iMapHeight != in.iHeight;
}

// dx(j) = (j - cx) * zoom * (1 / fx) per column, dy(i) likewise per row; the entry is
// (dx, dy, 1) for Z depth, the unit ray (dx w, dy w, w) with w = 1 / sqrt(dx^2 + 1 + dy^2)
// (sum and root in double precision, the reciprocal in single) for radial depth.
bool createPointCloudMap(CPC_GLB_BUFFERS& b, const CPC_INPARAS& in) {
    const size_t w = static_cast<size_t>(in.iWidth);
    const size_t h = static_cast<size_t>(in.iHeight);
    // A frame larger than the allocated table leaves no table rather than writing past the
    // buffers.
    if (b.pcoor3fPointCloudMap.size() < w * h || b.pfDX_Div_FX.size() < w || b.pfDY_Div_FY.size() < h) return false;
    // One reciprocal per axis turns each entry into multiplications; e.g. j = 320, cx = 319.5,
    // zoom 1, fx = 500 gives dx = 0.5 * 0.002 = 0.001.
    const float fInvFX = 1.0f / in.fFocusX;
    const float fInvFY = 1.0f / in.fFocusY;
    for (size_t j = 0; j < w; ++j) {
        const float dx = (static_cast<float>(j) - in.fCenterX) * in.fZoomCoef * fInvFX;
        b.pfDX_Div_FX[j] = dx;
        b.pfDX2_Div_FX2[j] = dx * dx;
    }
    for (size_t i = 0; i < h; ++i) {
        const float dy = (static_cast<float>(i) - in.fCenterY) * in.fZoomCoef * fInvFY;
        b.pfDY_Div_FY[i] = dy;
        b.pfDY2_Div_FY2[i] = dy * dy;
    }
    // Every value type other than DEPTH_VALUE_XYZ is built as radial.
    const bool bRadial = in.eInDepthValueType != DEPTH_VALUE_XYZ;
    for (size_t i = 0; i < h; ++i) {
        COOR3D32F* row = b.pcoor3fPointCloudMap.data() + i * w;
        for (size_t j = 0; j < w; ++j) {
            if (!bRadial) {
                // For Z depth the point is Z times (dx, dy, 1), so X = dx * Z and no normalisation
                // is needed.
                row[j] = COOR3D32F{b.pfDX_Div_FX[j], b.pfDY_Div_FY[i], 1.0f};
                continue;
            }
            const double sum = static_cast<double>(b.pfDX2_Div_FX2[j]) + 1.0 + static_cast<double>(b.pfDY2_Div_FY2[i]);
            // E.g. dx = 0.75, dy = 0: sum 1.5625, root 1.25, wr = 0.8, ray (0.6, 0, 0.8); a radial
            // 1000 mm then gives the point (600, 0, 800).
            const float wr = 1.0f / static_cast<float>(std::sqrt(sum));
            row[j] = COOR3D32F{b.pfDX_Div_FX[j] * wr, b.pfDY_Div_FY[i] * wr, wr};
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<CPC_GLB_BUFFERS> CPC_AllocateFixGlbBuffers() {
    std::unique_ptr<CPC_GLB_BUFFERS> b;
    try {
        b = std::make_unique<CPC_GLB_BUFFERS>();
        b->pstGlbVars = std::make_unique<CPC_GLBVAR>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Counts only the two structures, not the table memory, which uiDynBufferBytes counts.
    b->uiFixBufferBytes = static_cast<uint32_t>(sizeof(CPC_GLB_BUFFERS) + sizeof(CPC_GLBVAR));
    return b;
}

bool CPC_AllocateDynGlbBuffers(CPC_GLB_BUFFERS& stBuf, int iWidth, int iHeight) {
    // Negative sizes become 0 and give empty buffers, which CPC_CalculatePointCloud then rejects
    // because n is 0.
    const size_t w = static_cast<size_t>(std::max(iWidth, 0));
    const size_t h = static_cast<size_t>(std::max(iHeight, 0));
    try {
        stBuf.pcoor3fPointCloudMap.assign(w * h, COOR3D32F{});
        stBuf.pfDX_Div_FX.assign(w, 0.0f);
        stBuf.pfDX2_Div_FX2.assign(w, 0.0f);
        stBuf.pfDY_Div_FY.assign(h, 0.0f);
        stBuf.pfDY2_Div_FY2.assign(h, 0.0f);
    } catch (const std::bad_alloc&) {
        // Leaves no half-sized set of buffers behind and marks the table unbuilt.
        CPC_ReleaseDynGlbBuffers(stBuf);
        return false;
    }
    stBuf.uiDynBufferBytes = static_cast<uint32_t>(w * h * sizeof(COOR3D32F) + 2 * (w + h) * sizeof(float));
    // A new table must be built into the new memory.
    stBuf.pstGlbVars->bEnableInitOnce = 1;
    stBuf.pstGlbVars->bHasThisMapCreated = 0;
    return true;
}

void CPC_ReleaseDynGlbBuffers(CPC_GLB_BUFFERS& stBuf) {
    // Empty vectors fail the size check in CPC_CalculatePointCloud, so no frame can read a
    // released table.
    stBuf.pcoor3fPointCloudMap = {};
    stBuf.pfDX_Div_FX = {};
    stBuf.pfDX2_Div_FX2 = {};
    stBuf.pfDY_Div_FY = {};
    stBuf.pfDY2_Div_FY2 = {};
    stBuf.uiDynBufferBytes = 0;
    if (stBuf.pstGlbVars) stBuf.pstGlbVars->bHasThisMapCreated = 0;
}

// Requires pstGlbVars to be non-null; every stored last-frame value and flag goes back to its
// default.
void CPC_InitGlbVars(CPC_GLB_BUFFERS& stBuf) { *stBuf.pstGlbVars = CPC_GLBVAR{}; }

void CPC_CalcPointsScalar(const CPC_POINTS& p, size_t iBegin, size_t iEnd) {
    for (size_t i = iBegin; i < iEnd; ++i) {
        // A threshold of 0 marks no pixel low, since no uint8 value is below 0.
        const bool bLow = p.pucConfidence != nullptr && p.pucConfidence[i] < p.ucThreshold;
        if (bLow) p.pusDepth[i] = 0;
        // r = 0 puts a low-confidence pixel's point at the origin.
        const float r = bLow ? 0.0f : static_cast<float>(p.pusDepth[i]) * p.fUnitOfDepthMM;
        const COOR3D32F& ray = p.pcoor3fRays[i];
        float* out = p.pfPoints + i * p.iStride;
        out[0] = ray.fX * r;
        out[1] = ray.fY * r;
        out[2] = ray.fZ * r;
        // E.g. confidence 255 gives 1.0 and 128 gives about 0.502.
        if (p.iStride == 4) out[3] = p.pucConfidence != nullptr ? static_cast<float>(p.pucConfidence[i]) * kInv255 : 0.0f;
    }
}

void CPC_CalcPointsVector(const CPC_POINTS& p, size_t iBegin, size_t iEnd) {
    size_t i = iBegin;
#if CV_SIMD128
    const cv::v_float32x4 vUnit = cv::v_setall_f32(p.fUnitOfDepthMM);
    const cv::v_float32x4 vInv255 = cv::v_setall_f32(kInv255);
    // Widened to 32 bits so the threshold compares lane by lane with the expanded confidences.
    const cv::v_uint32x4 vThreshold = cv::v_setall_u32(p.ucThreshold);
    const cv::v_uint32x4 vZero = cv::v_setzero_u32();
    for (; i + 4 <= iEnd; i += 4) {
        cv::v_uint32x4 vDepth = cv::v_load_expand(p.pusDepth + i);
        // Without confidence the lanes stay 0, matching the scalar fourth value of 0 and leaving
        // the depth unfiltered.
        cv::v_uint32x4 vConf = vZero;
        if (p.pucConfidence != nullptr) {
            vConf = IP_LoadExpandFourBytes(p.pucConfidence + i);
            vDepth = cv::v_select(vConf < vThreshold, vZero, vDepth);
            // Values came from 16 bits, so packing back to uint16 loses nothing.
            cv::v_pack_store(p.pusDepth + i, vDepth);
        }
        // Depth values are at most 65535, so reading them as signed 32-bit and converting is
        // exact.
        const cv::v_float32x4 vR = cv::v_cvt_f32(cv::v_reinterpret_as_s32(vDepth)) * vUnit;
        cv::v_float32x4 vX, vY, vZ;
        // Reads the four ray entries as twelve consecutive floats and splits them into X, Y and Z
        // lanes.
        cv::v_load_deinterleave(reinterpret_cast<const float*>(p.pcoor3fRays + i), vX, vY, vZ);
        float* out = p.pfPoints + i * p.iStride;
        if (p.iStride == 4) {
            const cv::v_float32x4 vC = cv::v_cvt_f32(cv::v_reinterpret_as_s32(vConf)) * vInv255;
            cv::v_store_interleave(out, vX * vR, vY * vR, vZ * vR, vC);
        } else {
            cv::v_store_interleave(out, vX * vR, vY * vR, vZ * vR);
        }
    }
#endif
    // Finishes the 0 to 3 pixels left after the vector steps, or the whole range without SIMD.
    CPC_CalcPointsScalar(p, i, iEnd);
}

uint32_t CPC_CalculatePointCloud(const CPC_INPARAS& stIn, CPC_OUTPARAS& stOut, uint8_t ucEnableLogFile,
                                 const IP_LOOP_CFG& stLoop) {
    CPC_GLB_BUFFERS* b = stIn.pThisGlbBuffer;
    const size_t n = static_cast<size_t>(std::max(stIn.iWidth, 0)) * static_cast<size_t>(std::max(stIn.iHeight, 0));
    if (b == nullptr || !b->pstGlbVars || b->pcoor3fPointCloudMap.size() < n || n == 0) {
        DBG_WriteLog(ucEnableLogFile, kRunLog, "\n    CPC_FAIL_INVALID_GLB_BUFFER: %s\n",
                     NAMESPACE_CORR::DBG_GBK_INVALID_MODULE_BUFFER);
        return CPC_FAIL_INVALID_GLB_BUFFER;
    }
    const bool bWithConfidence = stIn.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD;
    stOut.eOutPointCloudDataType = bWithConfidence ? OIMG_DTYPE_DEPTH_POINT_CLOUD : OIMG_DTYPE_PC32F;
    stOut.fUnitOfPointCloud = 0.0f;
    stOut.bIsOutPointCloudValid = 0;

    CPC_GLBVAR& v = *b->pstGlbVars;
    // A build that fails still stores the current parameters below.
    if (v.bEnableInitOnce == 1 || lensChanged(v, stIn)) {
        v.bHasThisMapCreated = createPointCloudMap(*b, stIn) ? 1 : 0;
        v.bEnableInitOnce = 0;
        v.fZoomCoef_LastFrame = stIn.fZoomCoef;
        v.fLensParas_LastFrame[0] = stIn.fFocusX;
        v.fLensParas_LastFrame[1] = stIn.fFocusY;
        v.fLensParas_LastFrame[2] = stIn.fCenterX;
        v.fLensParas_LastFrame[3] = stIn.fCenterY;
        v.eInDepthValueType_LastFrame = stIn.eInDepthValueType;
        v.iMapWidth = stIn.iWidth;
        v.iMapHeight = stIn.iHeight;
        // Counts table builds.
        ++v.uiTableBuildCnt;
    }
    if (v.bHasThisMapCreated != 1) {
        DBG_WriteLog(ucEnableLogFile, kRunLog, "\n    CPC_FAIL_NO_COORDINATE_MAP: %s\n",
                     NAMESPACE_CORR::DBG_GBK_NO_PC_COOR_MAP);
        return CPC_FAIL_NO_COORDINATE_MAP;
    }

    const CPC_POINTS pts{stIn.pusDepth,          stIn.pucConfidence, b->pcoor3fPointCloudMap.data(),
                         stOut.pcOutPointCloudBuffer, bWithConfidence ? 4 : 3, stIn.fUnitOfDepthMM,
                         stIn.ucThRepairLowConfidence};
    // At least 1 thread, at most 64 and never more than the pixels; e.g. n = 3 gives at most 3
    // threads.
    const int threads = std::clamp(stLoop.iThreads, 1, static_cast<int>(std::min<size_t>(n, 64)));
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int t = 0; t < threads; ++t) {
        // Ranges start on multiples of 4 so that the split does not move the vector steps.
        const size_t begin = (n * t / threads) & ~size_t{3};
        const size_t end = t + 1 == threads ? n : (n * (t + 1) / threads) & ~size_t{3};
        // Both routines give the same points, so the choice only changes speed.
        if (stLoop.bVector) {
            CPC_CalcPointsVector(pts, begin, end);
        } else {
            CPC_CalcPointsScalar(pts, begin, end);
        }
    }
    stOut.fUnitOfPointCloud = 1.0f;
    stOut.bIsOutPointCloudValid = 1;
    return CPC_SUCCESS;
}

void CPC_DepthFromPointZ(uint16_t* pusDepth, const float* pfPoints, int iStride, size_t n, float fUnitOfDepthMM) {
    for (size_t i = 0; i < n; ++i) {
        const float value = pfPoints[i * iStride + 2] / fUnitOfDepthMM;
        // The negated comparison also sends no-number quotients to 0; e.g. Z = 800 mm with unit
        // 0.25 gives 3200.
        pusDepth[i] = !(value > 0.0f) ? 0 : (value > 65535.0f ? 65535 : static_cast<uint16_t>(value));
    }
}

PP_MODULE_RESULT CPC_CalcPointCloud(GLB_BUFFERS& stGlb, PP_DEPTH_FRAME& stFrame, uint8_t ucEnableLogFile) {
    // The frame's depth info must exist; it is read before any check.
    PP_DEPTH_INFO& info = *stFrame.pstDepthInfo;
    CPC_INPARAS in;
    in.pThisGlbBuffer = stGlb.pGlbBuffer_CPC.get();
    in.pusDepth = stFrame.pusDepth;
    in.pucConfidence = stFrame.pucConfidence;
    in.iWidth = stFrame.usWidth;
    in.iHeight = stFrame.usHeight;
    in.eInDepthValueType = info.eInDepthValueType;
    in.fUnitOfDepthMM = info.fUnitOfDepthMM;
    in.fFocusX = info.fLensParas[0];
    in.fFocusY = info.fLensParas[1];
    in.fCenterX = info.fLensParas[2];
    in.fCenterY = info.fLensParas[3];
    // The fifth lens parameter is the zoom.
    in.fZoomCoef = info.fLensParas[4];
    in.ucThRepairLowConfidence = stGlb.pstGlbFixVars->stDynParas.ucThRepairLowConfidence;
    in.eOutPCDataType = stFrame.ePointCloudType == OIMG_DTYPE_DEPTH_POINT_CLOUD ? PC_TYPE_DEPTH_POINT_CLOUD : PC_TYPE_PC32F;

    // A lens parameter that is not a number, or a focal length of 0, leaves no ray table to
    // build: the lens parameters count as missing.
    bool bLensValid = std::fabs(in.fFocusX) > 1e-6f && std::fabs(in.fFocusY) > 1e-6f;
    // All lens parameters, zoom included, must be finite.
    for (const float f : info.fLensParas) bLensValid = bLensValid && std::isfinite(f);
    // A confidence point cloud needs the confidence image; PC32F does not.
    const bool bValid = stFrame.pusDepth != nullptr && stFrame.pfPointCloud != nullptr && in.iWidth > 0 &&
                        in.iHeight > 0 && std::fabs(in.fUnitOfDepthMM) >= 1e-6f && bLensValid &&
                        !(in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD && in.pucConfidence == nullptr);
    if (!bValid) {
        DBG_WriteLog(ucEnableLogFile, kRunLog,
                     "\n------ PP_ARITH_FAIL_CALC_POINTCLOUD: \xb5\xe3\xd4\xc6\xbc\xc6\xcb\xe3\xca\xa7\xb0\xdc\n"
                     "           set input or output parameters failure!\n");
        return PP_MODULE_FAILED;
    }
    if (in.eInDepthValueType != DEPTH_VALUE_XYR && in.eInDepthValueType != DEPTH_VALUE_XYZ) {
        DBG_WriteLog(ucEnableLogFile, kRunLog, "       eInDepthValueType = %d is replaced by DEPTH_VALUE_XYR\n",
                     static_cast<int>(in.eInDepthValueType));
        // Any other value type is treated as radial depth.
        in.eInDepthValueType = DEPTH_VALUE_XYR;
    }
    CPC_OUTPARAS out;
    out.pcOutPointCloudBuffer = stFrame.pfPointCloud;
    // The failure is already logged inside; the default loop settings are used.
    if (CPC_CalculatePointCloud(in, out, ucEnableLogFile) != CPC_SUCCESS) return PP_MODULE_FAILED;
    // The depth keeps its own units (only low-confidence pixels were set to 0); a radial
    // depth asked for as Z becomes each point's Z in those units.
    if (info.eOutDepthValueType == DEPTH_VALUE_XYZ && in.eInDepthValueType == DEPTH_VALUE_XYR) {
        // The stride follows the output type, so Z is found at float 2 of each 3- or 4-float
        // point.
        CPC_DepthFromPointZ(stFrame.pusDepth, stFrame.pfPointCloud, out.eOutPointCloudDataType == OIMG_DTYPE_DEPTH_POINT_CLOUD ? 4 : 3,
                            static_cast<size_t>(in.iWidth) * in.iHeight, in.fUnitOfDepthMM);
    }
    return PP_MODULE_DONE;
}

}  // namespace NAMESPACE_PP
