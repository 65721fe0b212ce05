/*
 * Runs one post-processing frame on a handle that PP_CheckHandle accepted. PP_RunFrame counts the
 * frame and clears the parameter line. It then runs the depth path if the depth image is usable
 * and the gray path if the gray image is usable, and finally stores this frame's dynamic
 * parameters as the last frame's. The depth path builds a PP_DEPTH_FRAME over the caller's depth,
 * or over a masked scratch copy, and attaches companion images that are large enough. It then runs
 * denoising, outlier and fly-pixel repair, confidence, the valid-distance limit and the point
 * cloud in a fixed order before writing the output format. The gray path denoises, guided by the
 * depth the depth path left, and maps to 8 bits on request; failed steps set success bits and
 * degraded inputs set abnormal bits.
 */
#include "vc_TofCorrPostprocCode/_Main/zeaMain_TofPostProc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaValidDistance_PP.h"
#include "vc_TofCorrPostprocCode/Common/zeaDepth16.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_PP.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepair_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"

namespace NAMESPACE_PP {

namespace {

using NAMESPACE_CORR::DBG_ScopeTimer;
using NAMESPACE_CORR::DBG_WriteLog;

constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";

// The width is cast to size_t before multiplying, because two uint16_t operands promote to int,
// and 65535 × 65535 would overflow it.
size_t pixels(const PP_IMG& img) { return static_cast<size_t>(img.usWidth) * img.usHeight; }

// An image the run may process: present, with memory, not empty, and no larger than the
// size given at initialisation (the scratch images are that size).
bool usable(const PP_IMG* img, const GLB_FIX_VARS& v) {
    // The null checks come first so that short-circuiting keeps the dereferences safe. The size
    // limit compares pixel counts, not each dimension: with 320×240 fixed at init, a 240×320 image
    // passes.
    return img != nullptr && img->pcBuffer != nullptr && img->usWidth != 0 && img->usHeight != 0 &&
           pixels(*img) <= static_cast<size_t>(v.usWidth) * v.usHeight;
}

// Logs why a depth or gray image cannot be processed: one line per defect.
void logUnusableImage(const PP_IMG* img, const GLB_FIX_VARS& v, const char* pcFlagLine, const char* pcName,
                      uint8_t ucLog) {
    DBG_WriteLog(ucLog, kRunLog, "%s", pcFlagLine);
    if (img == nullptr) {
        DBG_WriteLog(ucLog, kRunLog, "    ------ Abnormal: the input PP_IMG* %s == NULL\n", pcName);
        return;
    }
    if (img->pcBuffer == nullptr) {
        DBG_WriteLog(ucLog, kRunLog, "    ------ Abnormal: the input PP_IMG* %s->pcBuffer == NULL\n", pcName);
    }
    if (img->usWidth == 0) DBG_WriteLog(ucLog, kRunLog, "    ------ Abnormal: the input PP_IMG* %s->usWidth == 0\n", pcName);
    if (img->usHeight == 0) {
        DBG_WriteLog(ucLog, kRunLog, "    ------ Abnormal: the input PP_IMG* %s->usHeight == 0\n", pcName);
    }
    // The size message is written only when the buffer, width and height are all present, so its
    // cause can only be the pixel-count limit and never repeats a defect already logged.
    if (img->usWidth != 0 && img->usHeight != 0 && !usable(img, v) && img->pcBuffer != nullptr) {
        DBG_WriteLog(ucLog, kRunLog,
                     "    ------ Abnormal: the input PP_IMG* %s (usWidth, usHeight) = (%d, %d) is larger than the "
                     "initialized (%d, %d)\n",
                     pcName, img->usWidth, img->usHeight, v.usWidth, v.usHeight);
    }
}

// A companion image (amplitude, confidence, flag, point cloud) of the depth: used when it
// holds at least as many pixels as the depth; a present one that is smaller (or has no
// memory) is reported.
template <typename T>
T* companion(PP_IMG* img, const PP_IMG& depth, const char* pcName, uint32_t* puiAbnormal, uint8_t ucLog) {
    // An absent companion is not an error and sets no bit; runDepth then uses its scratch images
    // or skips the step that needs the companion.
    if (img == nullptr) return nullptr;
    // Only pixel counts are compared, and the companion is then read with the depth's layout. For
    // a 320×240 depth (76800 pixels), a 320×200 amplitude image (64000 pixels) is rejected and
    // reported.
    if (img->pcBuffer == nullptr || pixels(*img) < pixels(depth)) {
        *puiAbnormal |= PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT;
        DBG_WriteLog(ucLog, kRunLog,
                     "\n    PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT: \xce\xde\xd0\xa7\xb5\xc4\xcb\xe3\xb7\xa8\xca\xe4"
                     "\xc8\xeb\xca\xfd\xbe\xdd\xbf\xed\xb8\xdf-PP_IMG.usWidth/usHeight\n"
                     "     ------ Abnormal: %-8s (usWidth, usHeight) = (%d, %d)\n"
                     "                 but: pstDepth (usWidth, usHeight) = (%d, %d)\n",
                     pcName, img->usWidth, img->usHeight, depth.usWidth, depth.usHeight);
        return nullptr;
    }
    return static_cast<T*>(img->pcBuffer);
}

uint8_t countModFreqs(const PP_DEPTH_INFO& info) {
    uint8_t n = 0;
    // Counts the non-zero entries of fModFreqMHZ. Values within 1e-6 of zero count as absent
    // slots.
    for (const float f : info.fModFreqMHZ) n += std::fabs(f) > 1e-6f ? 1 : 0;
    return n;
}

RECT16S normalisedRegion(const PP_DYNPARA& p) {
    // The corners may be given in either order. For example, sXL=100 and sXR=20 yield a region
    // from x 20 to x 100.
    return RECT16S{std::min(p.sXL, p.sXR), std::min(p.sYT, p.sYB), std::max(p.sXL, p.sXR), std::max(p.sYT, p.sYB)};
}

// Millimetres in the low 13 bits (8191 above that), the confidence code in the top 3. The
// code is taken from the confidence image whether the confidence module ran or the image
// was filled with 255: either way it carries the valid-distance limit, so a pixel outside
// the range reads "no confidence" instead of "full confidence".
void writeDepth16(const PP_DEPTH_FRAME& f, uint16_t* pusOut) {
    const float fUnit = f.pstDepthInfo->fUnitOfDepthMM;
    const size_t n = static_cast<size_t>(f.usWidth) * f.usHeight;
    for (size_t i = 0; i < n; ++i) {
        const float fMM = static_cast<float>(f.pusDepth[i]) * fUnit;
        // A product that is not positive (including NaN) becomes 0, and the value is clamped at
        // IP_DEPTH16_MAX_MM, then truncated. For example, raw 1501 with a unit of 0.5 gives 750.5,
        // which is stored as 750.
        const uint16_t usMM =
            !(fMM > 0.0f) ? 0 : (fMM >= static_cast<float>(IP_DEPTH16_MAX_MM) ? IP_DEPTH16_MAX_MM : static_cast<uint16_t>(fMM));
        const uint16_t usCode = IP_Depth16ConfidenceCode(f.pucConfidence[i]);
        pusOut[i] = static_cast<uint16_t>(usMM | (usCode << 13));
    }
}

// Requires usable(d.pstDepth) and works in place: the filtered depth is either the caller's buffer
// or the scratch copy. Companions that are too small set the abnormal bit and are then treated as
// absent.
void runDepth(GLB_BUFFERS& g, PP_DATAS& d, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog) {
    DBG_GLB_BUFFER* pstDbg = g.pGlbBuffer_DBG.get();
    DBG_ScopeTimer totalTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_Total));
    DBG_ScopeTimer initTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_InitImages));
    GLB_FIX_VARS& v = *g.pstGlbFixVars;
    GLB_DYN_BUFFERS& scratch = *g.pstGlbDynBuffers;
    PP_IMG& depth = *d.pstDepth;
    PP_DEPTH_INFO& info = depth.stInfo.stDepthInfo;
    const size_t n = pixels(depth);

    PP_DEPTH_FRAME f;
    f.usWidth = depth.usWidth;
    f.usHeight = depth.usHeight;
    f.pstDepthInfo = &info;
    uint16_t* const pusCallerDepth = static_cast<uint16_t*>(depth.pcBuffer);
    // DEPTH16 input carries confidence in its top 3 bits, so those bits are masked off into
    // scratch. The filters then see millimetre values only.
    const bool bDepth16In = depth.eInDataType == OIMG_DTYPE_DEPTH16;
    if (bDepth16In) {
        // Only the 13 depth bits are filtered; the confidence code is made anew.
        for (size_t i = 0; i < n; ++i) scratch.pusDepth[i] = pusCallerDepth[i] & IP_DEPTH16_DEPTH_MASK;
        f.pusDepth = scratch.pusDepth.data();
    } else {
        f.pusDepth = pusCallerDepth;
    }
    f.pusAmp = companion<const uint16_t>(d.pstAmp, depth, "pstAmp", puiAbnormal, ucLog);
    uint8_t* pucConfidence = companion<uint8_t>(d.pstConfidence, depth, "pstConfidence", puiAbnormal, ucLog);
    uint8_t* pucFlag = companion<uint8_t>(d.pstFlag, depth, "pstFlag", puiAbnormal, ucLog);
    // Without a caller confidence image, the scratch image still receives the confidence. The
    // valid-distance limit and writeDepth16 read it, but the caller does not see it.
    f.pucConfidence = pucConfidence != nullptr ? pucConfidence : scratch.pucConfidenceTemp.data();
    if (pucFlag == nullptr) {
        // The internal flag image stands in for a frame without flags: no pixel may carry
        // bits a previous frame's steps set.
        std::memset(scratch.pucFlag.data(), 0, n);
        pucFlag = scratch.pucFlag.data();
    }
    f.pucFlag = pucFlag;
    f.pfPointCloud = companion<float>(d.pstPointCloud, depth, "pstPointCloud", puiAbnormal, ucLog);
    if (f.pfPointCloud != nullptr && d.pstPointCloud->eOutDataType == OIMG_DTYPE_DEPTH_POINT_CLOUD) {
        f.ePointCloudType = OIMG_DTYPE_DEPTH_POINT_CLOUD;
    }
    f.ucModFreqsNum = countModFreqs(info);
    f.stRegion = normalisedRegion(v.stDynParas);
    initTimer.stop();

    {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_TDeNoise));
        DN_TemporalDenoiseDepth(g, f);
    }
    // Outlier removal runs only from denoise level 1 upward, between the temporal and spatial
    // denoising.
    if (v.stDynParas.eRDOLvl >= PP_DENOISE_LEVEL_1) {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_RepairDepthOutliers));
        RDO_RemoveOutliers(g, f, ucLog);
    }
    {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_SDeNoise));
        DN_SpatialDenoiseDepth(g, f);
    }
    if (v.stDynParas.ucEnableDeFlyPixelStyle == 0) {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_RepairDepthOutliers));
        RDO_RepairFlyPixels(g, f);
    }

    bool bConfidenceComputed = false;
    {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_CalcConfidence));
        PP_MODULE_RESULT eConfidence = PP_MODULE_FAILED;
        {
            DBG_ScopeTimer moduleTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_CC_Total));
            eConfidence = CC_CalcConfidence(g, f, ucLog);
        }
        // Only PP_MODULE_FAILED sets the abnormal bit. Any result other than DONE fills the
        // confidence with 255, so the next step has a full image to mark.
        bConfidenceComputed = eConfidence == PP_MODULE_DONE;
        if (eConfidence == PP_MODULE_FAILED) *puiAbnormal |= PP_ARITH_ABNORMAL_CALC_CONFIDENCE;
        if (!bConfidenceComputed) std::memset(f.pucConfidence, 255, n);
    }

    {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_DistLimit));
        // This runs after the confidence image is final, because the 255 fill would otherwise
        // erase the limit marks it leaves there. The millimetre bounds are converted with the
        // frame's depth unit.
        VD_LimitValidDistance(f.pusDepth, f.pucConfidence, n,
                              VD_DistanceToDepthUnits(v.stDynParas.usValidDistMinMM, info.fUnitOfDepthMM),
                              VD_DistanceToDepthUnits(v.stDynParas.usValidDistMaxMM, info.fUnitOfDepthMM));
    }

    bool bPointCloudDone = false;
    if (f.pfPointCloud != nullptr) {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Depth_CalcPointCloud));
        // Copies the general cost-time switch into the point cloud's own switch before the module
        // runs.
        if (pstDbg != nullptr) pstDbg->bEnableCostTime_CPC = pstDbg->bEnableCalcCostTime;
        {
            DBG_ScopeTimer moduleTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_CPC_Total));
            bPointCloudDone = CPC_CalcPointCloud(g, f, ucLog) == PP_MODULE_DONE;
        }
        // A failed point cloud is a success-mask failure, unlike a failed confidence, which is
        // only abnormal.
        if (!bPointCloudDone) *puiSucc |= PP_ARITH_FAIL_CALC_POINTCLOUD;
    }
    // Radial depth becomes Z only through the point cloud, which rewrites the depth when it
    // succeeds; without it the depth stays radial and says so.
    if (info.eInDepthValueType == DEPTH_VALUE_XYZ || (info.eOutDepthValueType == DEPTH_VALUE_XYZ && bPointCloudDone)) {
        info.eOutDepthValueType = DEPTH_VALUE_XYZ;
    } else {
        info.eOutDepthValueType = DEPTH_VALUE_XYR;
    }

    // The DEPTH16 output always goes into the caller's buffer. The unit becomes 1 because the low
    // 13 bits now hold millimetres.
    if (depth.eOutDataType == OIMG_DTYPE_DEPTH16) {
        writeDepth16(f, pusCallerDepth);
        info.fUnitOfDepthMM = 1.0f;
    } else if (bDepth16In) {
        // The caller gets the processed depth back in its own image.
        std::memcpy(pusCallerDepth, f.pusDepth, n * sizeof(uint16_t));
    }
    // The scale is set only when the caller's own confidence image received the values, whose
    // range is 0 to 255.
    if (pucConfidence != nullptr) d.pstConfidence->stInfo.stConfidInfo.fConfidenceInt2Float = 1.0f / 255.0f;
}

// The gray image's denoising; it stays 16-bit.
void runGray(GLB_BUFFERS& g, PP_DATAS& d, PP_GRAY_FRAME& f) {
    DBG_GLB_BUFFER* pstDbg = g.pGlbBuffer_DBG.get();
    DBG_ScopeTimer totalTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Gray_Total));
    DBG_ScopeTimer initTimer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Gray_InitImages));
    PP_IMG& gray = *d.pstGray;
    f.pusGray = static_cast<uint16_t*>(gray.pcBuffer);
    f.usWidth = gray.usWidth;
    f.usHeight = gray.usHeight;
    // A DEPTH16 depth guides with its 13 depth bits, which the depth run left in the
    // scratch image (or wrote back to the caller's image).
    if (usable(d.pstDepth, *g.pstGlbFixVars) && pixels(*d.pstDepth) >= pixels(gray)) {
        f.pusGuideDepth = d.pstDepth->eInDataType == OIMG_DTYPE_DEPTH16
                              ? g.pstGlbDynBuffers->pusDepth.data()
                              : static_cast<const uint16_t*>(d.pstDepth->pcBuffer);
    }
    initTimer.stop();
    DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Gray_DeNoise));
    DN_DenoiseGray(g, f);
}

// 16-to-8-bit mapping of the denoised gray, when the caller asks for 8 bits.
void mapGray(GLB_BUFFERS& g, PP_GRAY_FRAME& f, uint32_t* puiSucc, uint8_t ucLog) {
    // Any result other than DONE counts as a failed mapping. The 16-bit denoised gray stays in the
    // frame.
    if (GM_MapGray(g, f, ucLog) != PP_MODULE_DONE) {
        *puiSucc |= PP_ARITH_FAIL_INVALID_GRAY_MAPPING;
        DBG_WriteLog(ucLog, kRunLog,
                     "\n------ PP_ARITH_FAIL_INVALID_GRAY_MAPPING: \xbb\xd2\xb6\xc8\xd3\xb3\xc9\xe4"
                     "\xca\xa7\xb0\xdc\n");
    }
}

}  // namespace

// The checks run in order and stop at the first failure: null, the handle not at the address it
// recorded, missing fixed or dynamic parts, then a failed initialisation. Bits are ORed into the
// mask, so the caller's earlier bits are kept.
GLB_BUFFERS* PP_CheckHandle(void* pGlbBuffer, uint32_t* puiSuccFlag) {
    if (pGlbBuffer == nullptr) {
        *puiSuccFlag |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER;
        return nullptr;
    }
    GLB_BUFFERS* g = static_cast<GLB_BUFFERS*>(pGlbBuffer);
    if (g->pGlbBufferAddress != pGlbBuffer) {
        *puiSuccFlag |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER | PP_ARITH_FAIL_OUTER_BUFFER_CHANGED;
        return nullptr;
    }
    if (!g->pstGlbFixVars || !g->pstGlbDynBuffers) {
        *puiSuccFlag |= PP_ARITH_FAIL_INVALID_OUTER_BUFFER;
        return nullptr;
    }
    if (g->pstGlbFixVars->bInitSuccFlag != 1) {
        *puiSuccFlag |= PP_ARITH_FAIL_NOT_INITIALIZED;
        return nullptr;
    }
    return g;
}

// PP_CheckHandle must have accepted g. The depth and gray paths run independently of each other's
// usability, and each unusable image adds its own abnormal bit and log lines.
void PP_RunFrame(GLB_BUFFERS& g, PP_DATAS& d, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                 uint8_t ucEnableLogFile) {
    GLB_FIX_VARS& v = *g.pstGlbFixVars;
    DBG_GLB_BUFFER* pstDbg = g.pGlbBuffer_DBG.get();
    const uint8_t ucLog = ucEnableLogFile;
    {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_InitEachFrame));
        // Counts every call, even one with no usable image.
        ++v.uiArithFrmCnt;
        // A DEPTH16 depth whose unit is near zero gets 1 mm here, before the depth path, so the
        // distance conversion and writeDepth16 scale by a non-zero unit.
        if (d.pstDepth != nullptr && d.pstDepth->eInDataType == OIMG_DTYPE_DEPTH16 &&
            std::fabs(d.pstDepth->stInfo.stDepthInfo.fUnitOfDepthMM) <= 1e-6f) {
            d.pstDepth->stInfo.stDepthInfo.fUnitOfDepthMM = 1.0f;
        }
        // The caller's parameter line is zeroed each frame, PP_PARAS_LINE_BYTES bytes long.
        if (d.pcParasLn != nullptr) std::memset(d.pcParasLn, 0, PP_PARAS_LINE_BYTES);
    }

    if (usable(d.pstDepth, v)) {
        DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_RunDepth));
        runDepth(g, d, puiSuccFlag, puiAbnormalFlag, ucLog);
    } else {
        *puiAbnormalFlag |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH;
        logUnusableImage(d.pstDepth, v,
                         "\n    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH: \xce\xde\xd0\xa7\xb5\xc4\xcb\xe3\xb7\xa8"
                         "\xca\xe4\xc8\xeb\xca\xfd\xbe\xdd-pstDepth!\n",
                         "pstDepth", ucLog);
    }
    if (usable(d.pstGray, v)) {
        PP_GRAY_FRAME f;
        {
            DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_RunGray));
            runGray(g, d, f);
        }
        if (d.pstGray->eOutDataType == OIMG_DTYPE_UINT8) {
            DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_RunGrayMapping));
            mapGray(g, f, puiSuccFlag, ucLog);
        }
    } else {
        *puiAbnormalFlag |= PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY;
        logUnusableImage(d.pstGray, v,
                         "\n    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY: \xce\xde\xd0\xa7\xb5\xc4\xcb\xe3\xb7\xa8"
                         "\xca\xe4\xc8\xeb\xca\xfd\xbe\xdd-pstGray!\n",
                         "pstGray", ucLog);
    }
    // Stored after both paths, so every step in this frame still sees the previous frame's
    // parameters in stDynParasLastFrm.
    v.stDynParasLastFrm = v.stDynParas;
}

}  // namespace NAMESPACE_PP
