#include "vc_TofCorrPostprocCode/_Main/zeaMain_TofCorrection.h"

#include <algorithm>
#include <cstring>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposureRun_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionStep_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Corr.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistrationRun_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaOutImages_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr const char* kLog = DBG_RUN_LOG_FILE;
constexpr float kConfidenceInt2Float = 1.0f / 255.0f;

// The images a depth mode writes into: the caller's or the library's output when it has
// memory, else the temporary working image (the later steps still need the values).
struct DepthModeImages {
    OutImageBuffers out;
    uint16_t* pusAmp = nullptr;
    FLAG_PIXEL* pstFlag = nullptr;
    uint8_t* pucConfidence = nullptr;
    char* pcPointCloud = nullptr;  // the caller's or the inner point-cloud image, else null
};

template <class T>
T* firstOf(char* pcOutput, std::vector<char>& inner, std::vector<T>& temp) {
    if (pcOutput != nullptr) return reinterpret_cast<T*>(pcOutput);
    if (!inner.empty()) return reinterpret_cast<T*>(inner.data());
    return temp.empty() ? nullptr : temp.data();
}

DepthModeImages setUpDepthMode(GLB_BUFFERS& g, CORR_OUTDATAS& out, uint32_t* puiSucc, uint32_t* puiAbnormal,
                               uint8_t ucLog) {
    DepthModeImages img;
    img.out = MAINC_SetOutImages(g, out, puiSucc, puiAbnormal, ucLog);
    if (img.out.pcDepth == nullptr) *puiSucc |= CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER;
    GLB_OUT_DATAS& inner = *g.pstGlbOutDatas;
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    img.pusAmp = firstOf(img.out.pcAmp, inner.pcOutImg[OIMG_NAME_AMP], dyn.pusTempAmp);
    img.pstFlag = reinterpret_cast<FLAG_PIXEL*>(firstOf(img.out.pcFlag, inner.pcOutImg[OIMG_NAME_FLAG], dyn.pucTempFlag));
    img.pucConfidence = firstOf(img.out.pcConfidence, inner.pcOutImg[OIMG_NAME_CONFIDENCE], dyn.pucTempConfidence);
    if (g.pstGlbFixVars->ucEnableCalcPointCloud == 1) {
        // No image to deliver the points in: the pass computes Z alone, when asked for.
        std::vector<char> none;
        img.pcPointCloud = firstOf(img.out.pcPointCloud, inner.pcOutImg[OIMG_NAME_POINTCLOUD], none);
    }
    if (img.pusAmp == nullptr || img.pstFlag == nullptr || img.pucConfidence == nullptr) {
        *puiSucc |= CORR_ARITH_FAIL_ALLOCATE;
    }
    if (img.pucConfidence == nullptr) {
        DBG_WriteLog(ucLog, kLog, "\n    CORR_ARITH_FAIL_ALLOCATE: temporary confidence image allocate failed\n");
    }
    // An output flag image was cleared by the set-up; a working one is cleared here.
    const size_t uiPixels = static_cast<size_t>(g.pstGlbFixVars->usOutImgWidth) * g.pstGlbFixVars->usOutImgHeight;
    if (img.pstFlag != nullptr && img.out.pcFlag == nullptr) std::memset(img.pstFlag, 0, uiPixels);
    return img;
}

// ---------------------------------------------------------------------------------------
// Gray and background
// ---------------------------------------------------------------------------------------

struct GrayBgContext {
    GLB_BUFFERS& g;
    const OutImageBuffers& out;
    CORR_OUTDATAS& desc;
    bool bMain;  // the work mode itself, not a companion of the depth
    uint32_t* puiSucc;
    uint32_t* puiAbnormal;
    uint8_t ucLog;
    const uint16_t* pusAmp = nullptr;  // the depth mode's amplitude and flags (gray auto exposure)
    FLAG_PIXEL* pstFlag = nullptr;

    // A missing output image fails the main mode and is only abnormal for a companion whose
    // image was asked for (a descriptor whose buffer type is not NULL).
    void missingOutput(const CORR_OIMG* pstDesc, uint32_t uiFail, uint32_t uiAbnormal, const char* pcName) const {
        if (!bMain && (pstDesc == nullptr || pstDesc->eBufferType == OIMG_BUFFER_NULL)) return;
        if (bMain) {
            *puiSucc |= uiFail;
        } else {
            *puiAbnormal |= uiAbnormal;
        }
        DBG_WriteLog(ucLog, kLog, "    ------ the output image %s has no memory\n", pcName);
    }

    void missingInput(const char* pcName) const {
        *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
        DBG_WriteLog(ucLog, kLog, "    ------ the use case has no %s sub-frame\n", pcName);
    }

    // Copies sub-frame k into pusOut (binning column selection), un-mirrored when asked.
    void copySubFrame(int k, uint16_t* pusOut, bool bUnmirror) const {
        const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
        PRE_ProcessInToOut(fix.pusInImgs[k], fix.usInImgWidth, pusOut, fix.usOutImgWidth, fix.usOutImgHeight,
                           fix.stWorkSensorStatus.ePixelBinningMode,
                           bUnmirror ? fix.stWorkSensorStatus.ePixelMirrorMode : CORR_PIXEL_MIRROR_OFF);
    }
};

int outPixels(const GLB_FIX_VARS& fix) { return fix.usOutImgWidth * fix.usOutImgHeight; }

// Auto exposure, timed (both calls of a frame together) when it is switched on.
template <class Fn>
void runTimedAE(GLB_BUFFERS& g, Fn&& fn) {
    const AE_GLB_BUFFERS* ae = g.pGlbBuffer_AE.get();
    if (ae != nullptr && ae->pstGlbVars->bEnableCorrect == 1) DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_AE);
    DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_AE));
    fn();
}

bool validSubFrame(const GLB_FIX_VARS& fix, int k) {
    return k >= 0 && k < CORR_MAX_IN_SUBFRAMES && fix.pusInImgs[k] != nullptr;
}

// Background images: copied (binning column selection, no un-mirroring) and converted.
void runBgMode(const GrayBgContext& c) {
    const GLB_FIX_VARS& fix = *c.g.pstGlbFixVars;
    if (!validSubFrame(fix, fix.cInBgId[0])) {
        c.missingInput("background");
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (!validSubFrame(fix, fix.cInBgId[i])) continue;
        auto* pusBg = reinterpret_cast<uint16_t*>(c.out.pcBg[i]);
        if (pusBg == nullptr) {
            c.missingOutput(c.desc.pstOutBg[i], CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER,
                            CORR_ARITH_ABNORMAL_INVALID_OUT_BG_POINTER, i == 0 ? "pstOutBg[0]" : "pstOutBg[1]");
            continue;
        }
        c.copySubFrame(fix.cInBgId[i], pusBg, false);
        CRR_ConvertGrayToNormal(fix, pusBg, outPixels(fix));
    }
}

// The gray image and the backgrounds it was taken with, between the corrections before the
// lens distortion and the rest.
struct GrayImages {
    uint16_t* pusGray = nullptr;  // null: no gray this frame (its image or sub-frame is missing, reported)
    uint16_t* pusBgs[2] = {};
};

// The gray image (and with bWithBg the backgrounds, which the gray correction sees in the
// same orientation): copied un-mirrored and corrected up to the lens distortion.
GrayImages prepareGray(const GrayBgContext& c, bool bWithBg) {
    GLB_FIX_VARS& fix = *c.g.pstGlbFixVars;
    GrayImages im;
    auto* pusGray = reinterpret_cast<uint16_t*>(c.out.pcGray);
    if (pusGray == nullptr) {
        c.missingOutput(c.desc.pstOutGray, CORR_ARITH_FAIL_INVALID_OUT_GRAY_POINTER,
                        CORR_ARITH_ABNORMAL_INVALID_OUT_GRAY_POINTER, "pstOutGray");
        return im;
    }
    if (!validSubFrame(fix, fix.cInGrayId) || (bWithBg && !validSubFrame(fix, fix.cInBgId[0]))) {
        c.missingInput(bWithBg ? "gray or background" : "gray");
        return im;
    }
    c.copySubFrame(fix.cInGrayId, pusGray, true);
    if (bWithBg) {
        for (int i = 0; i < 2; ++i) {
            if (!validSubFrame(fix, fix.cInBgId[i])) continue;
            im.pusBgs[i] = reinterpret_cast<uint16_t*>(c.out.pcBg[i]);
            if (im.pusBgs[i] == nullptr) {
                c.missingOutput(c.desc.pstOutBg[i], CORR_ARITH_FAIL_INVALID_OUT_BG_POINTER,
                                CORR_ARITH_ABNORMAL_INVALID_OUT_BG_POINTER, i == 0 ? "pstOutBg[0]" : "pstOutBg[1]");
                continue;
            }
            c.copySubFrame(fix.cInBgId[i], im.pusBgs[i], true);
        }
    }
    // The gray corrections see the background taken with the gray's exposure; what they
    // leave in a 2048 coding is converted after the lens.
    fix.eOutGrayValueMode = fix.ePixelGrayBgMode;
    const int iValidBg = fix.ucValidBgId;
    BBOOL bCorrGraySucc = 0;
    CRR_CorrectGrayBeforeLens(c.g, pusGray, iValidBg >= 0 && iValidBg < 2 ? im.pusBgs[iValidBg] : nullptr,
                              c.puiAbnormal, c.ucLog, &bCorrGraySucc);
    im.pusGray = pusGray;
    return im;
}

// The rest of a prepared gray: the lens distortion (unless the depth's pass resampled it),
// conversion to the normal coding, flip back, auto exposure.
void finishGray(const GrayBgContext& c, const GrayImages& im, bool bLensDone) {
    GLB_FIX_VARS& fix = *c.g.pstGlbFixVars;
    const CORR_PIXEL_MIRROR_MODE eMirror = fix.stWorkSensorStatus.ePixelMirrorMode;
    const int iW = fix.usOutImgWidth;
    const int iH = fix.usOutImgHeight;
    uint16_t* pusGray = im.pusGray;
    if (!bLensDone) CRR_RunCorrectLens(c.g, pusGray, IMAGE_TYPE_GRAY, c.puiAbnormal, c.ucLog);
    if (fix.eOutGrayValueMode != CORR_PIXEL_GRAYBG_MODE_NORMAL) {
        CRR_ConvertGrayToNormal(fix, pusGray, outPixels(fix));
        fix.eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    }
    PRE_FlipImage(pusGray, iW, iH, eMirror);
    for (uint16_t* pusBg : im.pusBgs) {
        if (pusBg == nullptr) continue;
        CRR_ConvertGrayToNormal(fix, pusBg, outPixels(fix));
        PRE_FlipImage(pusBg, iW, iH, eMirror);
    }
    runTimedAE(c.g, [&] { MAINC_RunAEOfGray(c.g, pusGray, c.pusAmp, c.pstFlag, c.desc); });
}

void runGrayMode(const GrayBgContext& c, bool bWithBg) {
    const GrayImages im = prepareGray(c, bWithBg);
    if (im.pusGray != nullptr) finishGray(c, im, false);
}

// The gray and background images of the use case, as the main mode or beside the depth;
// pstPrepared: a gray the depth's lens pass already took (prepared, or reported missing).
void runGrayBgImages(const GrayBgContext& c, const GrayImages* pstPrepared = nullptr) {
    const GLB_FIX_VARS& fix = *c.g.pstGlbFixVars;
    const bool bGray = fix.ucIsHasGray == 1;
    const bool bBg = fix.ucBgNum > 0;
    if (pstPrepared != nullptr) {
        if (pstPrepared->pusGray != nullptr) finishGray(c, *pstPrepared, true);
    } else if (bGray) {
        runGrayMode(c, bBg);
    } else if (bBg) {
        runBgMode(c);
    }
}

// ---------------------------------------------------------------------------------------
// Depth modes
// ---------------------------------------------------------------------------------------

// The finished depth, amplitude and flags in the output orientation and format, and the
// companions of the depth.
void finishDepthMode(GLB_BUFFERS& g, const DepthModeImages& img, const int32_t* piDepth, bool bDeAlias,
                     uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog, CORR_OUTDATAS& out) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int iW = fix.usOutImgWidth;
    const int iH = fix.usOutImgHeight;
    const CORR_PIXEL_MIRROR_MODE eMirror = fix.stWorkSensorStatus.ePixelMirrorMode;
    auto* pusDepth = reinterpret_cast<uint16_t*>(img.out.pcDepth);
    // Without de-aliasing nothing reads the amplitude between the depth's corrections and
    // its own: depth, amplitude and flags are corrected together.
    const bool bTogether = !bDeAlias && pusDepth != nullptr && piDepth != nullptr && img.pusAmp != nullptr &&
                           img.pstFlag != nullptr;
    const GrayBgContext grayBg{g, img.out, out, false, puiSucc, puiAbnormal, ucLog, img.pusAmp, img.pstFlag};
    // A gray beside the depth is corrected up to its lens first: the depth's lens pass then
    // resamples it through the same map reading.
    GrayImages gray;
    const bool bGrayInPass = bTogether && fix.ucIsHasGray == 1;
    if (pusDepth != nullptr && piDepth != nullptr) {
        // Corrections may push a depth beyond 16 bits: saturate rather than wrap.
        PRE_SaturateToU16(piDepth, pusDepth, iW * iH);
        if (bTogether) {
            if (bGrayInPass) gray = prepareGray(grayBg, fix.ucBgNum > 0);
            // Timed as the amplitude correction, which it includes.
            DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_CorrectAmp);
            DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CorrectAmp));
            CRR_CorrectDepthAmpFlagAfterFusion(g, pusDepth, img.pusAmp, img.pstFlag, gray.pusGray, puiAbnormal, ucLog);
        } else {
            CRR_CorrectDepthAfterFusion_BPLens(g, pusDepth, puiAbnormal, ucLog);
        }
        // Single-frequency de-aliasing, in the calibration orientation like the corrections.
        if (bDeAlias) {
            DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_SDA);
            DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_SDA));
            SDA_RunFrameDeAliasing(g, pusDepth, img.pusAmp, fix.fUnitOfOutDepth, puiSucc, ucLog);
        }
        PRE_FlipImage(pusDepth, iW, iH, eMirror);
    }
    if (!bTogether) {
        DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_CorrectAmp);
        DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_CorrectFlag);
        {
            DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CorrectAmp));
            CRR_CorrectAmplitude(g, img.pusAmp, puiAbnormal, ucLog);
        }
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CorrectFlag));
        CRR_CorrectFlag(g, img.pstFlag);
    }
    if (img.pusAmp != nullptr) PRE_FlipImage(img.pusAmp, iW, iH, eMirror);
    if (img.pstFlag != nullptr) PRE_FlipImage(&img.pstFlag->ucFlagValue, iW, iH, eMirror);

    // The confidence image is made for its readers alone: the caller's confidence image, the
    // point cloud (its confidence channel) and a DEPTH16 depth (its confidence code). When
    // none is asked for (the camera pipeline's case: its post-processing makes the confidence
    // it delivers), the pass over the frame and its amplitude statistics are left out.
    const bool bConfidenceRead = img.out.pcConfidence != nullptr || img.pcPointCloud != nullptr ||
                                 (out.pstOutDepth != nullptr && out.pstOutDepth->eDataType == OIMG_DTYPE_DEPTH16);
    bool bConfidence = false;
    if (bConfidenceRead) {
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CC_Total));
        bConfidence = MAIC_RunCalculateConfidence(g, img.pucConfidence, pusDepth, img.pusAmp, img.pstFlag,
                                                  bDeAlias ? 0 : 1, puiSucc, ucLog);
    }

    runGrayBgImages(grayBg, bGrayInPass ? &gray : nullptr);

    // The point cloud of the radial depth; Z replaces it in the same pass when asked.
    uint16_t* pusZ = fix.eOutDepthValueType == DEPTH_VALUE_XYZ ? pusDepth : nullptr;
    bool bPointCloud = false;
    {
        if (img.pcPointCloud != nullptr) DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_CPC);
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CPC_Total));
        bPointCloud = MAINC_RunCalculatePointCloud(g, img.pcPointCloud, pusDepth, img.pucConfidence, pusZ, puiSucc,
                                                   puiAbnormal, ucLog);
    }
    if (out.pstOutDepth != nullptr && pusDepth != nullptr) {
        MAINC_UpdateOutDepth(g, *out.pstOutDepth, pusDepth, bPointCloud && pusZ != nullptr, img.pucConfidence,
                             bConfidence);
    }
    if (out.pstOutConfidence != nullptr && img.out.pcConfidence != nullptr) {
        out.pstOutConfidence->stInfo.fConfidenceInt2Float = kConfidenceInt2Float;
    }
    runTimedAE(g, [&] { MAINC_RunAEOfDepthAmp(g, pusDepth, img.pusAmp, img.pstFlag, out); });
}

void runSFreqMode(GLB_BUFFERS& g, CORR_OUTDATAS& out, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const DepthModeImages img = setUpDepthMode(g, out, puiSucc, puiAbnormal, ucLog);
    int32_t* piDepth = g.pstGlbDynBuffers->piDepths[0].data();
    uint32_t uiPipeline = CORR_ARITH_FAIL_ALLOCATE;
    if (img.pusAmp != nullptr && img.pstFlag != nullptr) {
        uiPipeline = MAINC_RunSFPipeline(g, 0, piDepth, img.pusAmp, img.pstFlag, puiAbnormal, ucLog);
    }
    *puiSucc |= uiPipeline;
    fix.fUnitOfOutDepth = fix.fThisUnitOfDepthMM[0];
    finishDepthMode(g, img, uiPipeline == 0 ? piDepth : nullptr, true, puiSucc, puiAbnormal, ucLog, out);
}

void runMFreqMode(GLB_BUFFERS& g, CORR_OUTDATAS& out, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    const DepthModeImages img = setUpDepthMode(g, out, puiSucc, puiAbnormal, ucLog);
    const int iFreqs = fix.ucModFreqsNum;
    const size_t uiPixels = static_cast<size_t>(outPixels(fix));
    for (int i = 0; i < iFreqs; ++i) {
        if (dyn.piDepths[i].size() < uiPixels || dyn.pusAmps[i].size() < uiPixels || dyn.pucFlags[i].size() < uiPixels) {
            *puiSucc |= CORR_ARITH_FAIL_ALLOCATE;
            return;
        }
        std::fill(dyn.pucFlags[i].begin(), dyn.pucFlags[i].end(), 0);
    }
    for (int i = 0; i < iFreqs; ++i) {
        *puiSucc |= MAINC_RunSFPipeline(g, i, dyn.piDepths[i].data(), dyn.pusAmps[i].data(),
                                        reinterpret_cast<FLAG_PIXEL*>(dyn.pucFlags[i].data()), puiAbnormal, ucLog);
    }
    if (*puiSucc != 0 || img.pusAmp == nullptr || img.pstFlag == nullptr) {
        *puiSucc |= CORR_ARITH_FAIL_MULTI_FREQ_FUSION;
        return;
    }
    // Median of the lowest frequency, then the fusion.
    MFF_FRAME_FREQS freqs{};
    freqs.ucFreqsNum = static_cast<uint8_t>(iFreqs);
    freqs.iMaxFreqMHz = fix.iMaxFreqOfRealTable;
    for (int i = 0; i < 4; ++i) {
        freqs.fFreqsMHZ[i] = fix.fModFreqsRealMHZ[i];
        freqs.fSortedFreqsMHZ[i] = fix.fSortedModFreqsRealMHz[i];
        freqs.iSortedFreqsID[i] = fix.iSortedModFreqsIDArray[i];
        freqs.fUnitOfDepthMM[i] = fix.fThisUnitOfDepthMM[i];
    }
    freqs.ucFusionBaseFreqID = fix.ucFusionBaseFreqID;
    float fUnit = 0.0f;
    {
        DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_MFF);
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_MFF));
        if (!MFF_RunFrameFusion(g, freqs, img.pusAmp, img.pstFlag, &fUnit, puiSucc, ucLog)) return;
        fix.fUnitOfOutDepth = fUnit;
        CRR_CorrectDepthAfterFusion_SecWig(g, dyn.piDepthFusion.data(), fix.ucFusionBaseFreqID, 1,
                                           g.pGlbBuffer_MFF->piBaseFreqExpandTimesImg.data());
    }
    finishDepthMode(g, img, dyn.piDepthFusion.data(), false, puiSucc, puiAbnormal, ucLog, out);
}

void runGrayBgMainMode(GLB_BUFFERS& g, CORR_OUTDATAS& out, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog) {
    const OutImageBuffers buffers = MAINC_SetOutImages(g, out, puiSucc, puiAbnormal, ucLog);
    runGrayBgImages(GrayBgContext{g, buffers, out, true, puiSucc, puiAbnormal, ucLog});
}

bool monitorPointOn(const GLB_BUFFERS& g) {
    return g.pGlbBuffer_DBG && g.pGlbBuffer_DBG->pstGlbVars &&
           g.pGlbBuffer_DBG->pstGlbVars->stMonitorPntCtrl.ucEnableMonitorPnt == 1;
}

// With the monitor point on, the monitor pixel of a frequency whose pass succeeded is
// followed through its corrections into the diagnostic record.
void recordMonitorPoint(GLB_BUFFERS& g, int iSlot, const SP_INPARAS& sp, uint32_t uiFail) {
    if (uiFail != 0 || !monitorPointOn(g)) return;
    const CORR_DEBUG_MONITOR& ctrl = g.pGlbBuffer_DBG->pstGlbVars->stMonitorPntCtrl;
    int32_t iRaw = 0;
    if (!SP_RawDepthAt(sp, ctrl.usMonitorPntX, ctrl.usMonitorPntY, &iRaw)) return;
    CRR_RecordMonitorPoint(g, iSlot, sp.stCorr, iRaw, static_cast<size_t>(ctrl.usMonitorPntY) * sp.usOutWidth +
                                                           ctrl.usMonitorPntX);
}

// The work mode as the run log names it.
const char* workModeName(ARITH_WORK_MODE eMode) {
    switch (eMode) {
        case WORK_MODE_GRAY: return "Gray";
        case WORK_MODE_BG: return "Bg";
        case WORK_MODE_GRAY_BG: return "Gray_Bg";
        case WORK_MODE_SFREQ: return "Single frequency";
        case WORK_MODE_DFREQ: return "Dual frequency";
        case WORK_MODE_TFREQ: return "Three frequency";
        case WORK_MODE_FFREQ: return "Four frequency";
        default: return "Unknown";
    }
}

int requiredFreqs(ARITH_WORK_MODE eMode) {
    switch (eMode) {
        case WORK_MODE_DFREQ: return 2;
        case WORK_MODE_TFREQ: return 3;
        case WORK_MODE_FFREQ: return 4;
        default: return 1;
    }
}

}  // namespace

uint32_t MAINC_RunSFPipeline(GLB_BUFFERS& g, int iSlot, int32_t* piDepth, uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                             uint32_t* puiAbnormal, uint8_t ucLog) {
    if (DBG_GLBVAR_DYN* pstCost = DBG_CostTimeVars(g); pstCost != nullptr && iSlot >= 0 && iSlot < 4) {
        pstCost->stRunOn.iFreqsNum = std::max(pstCost->stRunOn.iFreqsNum, iSlot + 1);
    }
    DBG_ScopeTimer pipelineTimer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_Pipeline, iSlot));
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int iPhases = std::min<int>(fix.ucDepthPhaseNum, 4);
    const int iFirst = iSlot >= 0 && iSlot < 4 ? fix.cIn1stPhaseId[iSlot] : -1;
    uint16_t* pusPhases[4] = {};
    bool bPhases = iFirst >= 0;
    for (int j = 0; j < iPhases && bPhases; ++j) {
        pusPhases[j] = iFirst + j < CORR_MAX_IN_SUBFRAMES ? fix.pusInImgs[iFirst + j] : nullptr;
        bPhases = pusPhases[j] != nullptr;
    }
    if (!bPhases) {
        DBG_WriteLog(ucLog, kLog, "\n    CORR_ARITH_FAIL_INVALID_PHASE_POINTER (of frequency %dth)\n", iSlot + 1);
        return CORR_ARITH_FAIL_INVALID_PHASE_POINTER;
    }

    // De-motion-blur.
    DMB_GLB_BUFFERS* pDMB = g.pGlbBuffer_DMB.get();
    DMB dmb;
    dmb.pThisGlbBuffer = pDMB;
    std::copy(std::begin(pusPhases), std::end(pusPhases), dmb.pusPhases);
    dmb.pusBg = validSubFrame(fix, fix.cInBgId[0]) ? fix.pusInImgs[fix.cInBgId[0]] : nullptr;
    dmb.usWidth = fix.usInImgWidth;
    dmb.usHeight = fix.usInImgHeight;
    dmb.ucFreqID = static_cast<uint8_t>(iSlot);
    dmb.ucModFreqsNum = fix.ucModFreqsNum;
    dmb.ucDepthPhaseNum = fix.ucDepthPhaseNum;
    dmb.bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    // De-motion-blur and the phase differences are timed together.
    DBG_ScopeTimer phaseDiffTimer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_PhaseDiffProcess, iSlot));
    if (DMB_DeMotionBlurProcess(dmb, ucLog) != DMB_SUCCESS) {
        DBG_WriteLog(ucLog, kLog, "\nFail to run demotion blur process!\n");
        return CORR_ARITH_FAIL_INVALID_DEMOTION_BLUR;
    }
    const bool bMarks = pDMB != nullptr && pDMB->pstGlbVars->bEnableDeMotionBlur == 1 && fix.ucDepthPhaseNum == 4;

    // Phase differences.
    PDP_INOUTPARAS pdp;
    pdp.pThisGlbBuffer = g.pGlbBuffer_PDP.get();
    pdp.pGlbBuffer_PhaseFPPN = g.pGlbBuffer_PhaseFPPN.get();
    std::copy(std::begin(pusPhases), std::end(pusPhases), pdp.pusPhases);
    pdp.psPhaseDiff[0] = g.psPhaseDiff[2 * iSlot].empty() ? nullptr : g.psPhaseDiff[2 * iSlot].data();
    pdp.psPhaseDiff[1] = g.psPhaseDiff[2 * iSlot + 1].empty() ? nullptr : g.psPhaseDiff[2 * iSlot + 1].data();
    pdp.usWidth = fix.usInImgWidth;
    pdp.usHeight = fix.usInImgHeight;
    pdp.usOutWidth = fix.usOutImgWidth;
    pdp.ucFreqID = static_cast<uint8_t>(iSlot);
    pdp.ucModFreqsNum = fix.ucModFreqsNum;
    pdp.ucDepthPhaseNum = fix.ucDepthPhaseNum;
    pdp.bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    pdp.ePixelPhaseMode = fix.stWorkSensorStatus.ePixelPhaseMode;
    pdp.ePixelMirrorMode = fix.stWorkSensorStatus.ePixelMirrorMode;
    pdp.eCaliBinningMode = fix.stCaliSensorStatus.eCaliBinningMode;
    // Where each output pixel reads its phase differences (the depth pass reads them the
    // same way), so the mean can leave the calibrated bad pixels out.
    const CORR_PIXEL_BINNING_MODE eBinning = fix.stWorkSensorStatus.ePixelBinningMode;
    pdp.bBinnedColumns = fix.eSensorType == SENSOR_TYPE_4471 &&
                                 (eBinning == CORR_PIXEL_BINNING_1x2 || eBinning == CORR_PIXEL_BINNING_2x2) &&
                                 fix.usOutImgWidth * 2 == fix.usInImgWidth
                             ? 1
                             : 0;
    pdp.piOut2PhaseMap = fix.bOut2PhaseMapValid == 1 ? g.pstGlbDynBuffers->piOut2PhaseCoorMap.data() : nullptr;
    pdp.usOutHeight = fix.usOutImgHeight;
    pdp.pucBadPixelFlag = CRR_PrepareBadPixelFlags(g, &pdp.uiBadPixelFlagVersion);
    pdp.pstFlag = pstFlag;  // clipped samples are marked here
    // The differences themselves are made row by row in the depth pass below; only the
    // monitor point reads their images afterwards.
    pdp.bRowsOnly = monitorPointOn(g) ? 0 : 1;
    if (PDP_PreparePhaseDiff(pdp) != PDP_SUCCESS) {
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_FAIL_INVALID_PHASE_DIFF (of frequency %dth): %s\n"
                     "    ------ set input or output parameters failure!\n",
                     iSlot + 1, DBG_GBK_PHASE_DIFF_FAIL);
        return CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
    }
    phaseDiffTimer.stop();

    // Depth, amplitude and the additive corrections.
    SP_INPARAS sp;
    sp.piAtan2Lut = g.pGlbBuffer_CD && g.pGlbBuffer_CD->pstGlbVars->bHasAtan2LutCreated == 1
                        ? g.pGlbBuffer_CD->piAtan2LUT_DistLSB.data()
                        : nullptr;
    sp.psPhaseDiff[0] = pdp.psPhaseDiff[0];
    sp.psPhaseDiff[1] = pdp.psPhaseDiff[1];
    sp.usInWidth = fix.usInImgWidth;
    sp.usInHeight = fix.usInImgHeight;
    sp.usOutWidth = fix.usOutImgWidth;
    sp.usOutHeight = fix.usOutImgHeight;
    sp.bSkipInvalidDigitalBinningCols = pdp.bBinnedColumns;
    sp.piOut2PhaseMap = pdp.piOut2PhaseMap;
    sp.pucPhaseMarks = bMarks ? pDMB->pucMarks.data() : nullptr;
    sp.ucFreqID = static_cast<uint8_t>(iSlot);
    uint32_t uiFail = 0;
    bool bCorrections = false;
    {
        if (DBG_GLBVAR_DYN* pstCost = DBG_CostTimeVars(g); pstCost != nullptr && iSlot >= 0 && iSlot < 4) {
            pstCost->stRunOn.bEnableCostTime_DepthCorr[iSlot] = 1;
        }
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_DepthCorrection, iSlot));
        bCorrections = CRR_GetFreqCorrections(g, iSlot, &sp.stCorr, &uiFail, puiAbnormal);
    }
    if (bCorrections) {
        // Timed with the phase differences it makes.
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_CalcDepthAndAmp, iSlot));
        uiFail = SP_RunWithPhaseDifferences(pdp, sp, SP_OUTPARAS{piDepth, pusAmp, pstFlag});
    } else {
        PDP_RunPhaseDiff(pdp, nullptr);
    }
    recordMonitorPoint(g, iSlot, sp, uiFail);
    if (uiFail != 0) {
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_FAIL_CALC_DEPTH (of frequency %dth): %s\n"
                     "    ------ set input or output parameters failure!\n",
                     iSlot + 1, DBG_GBK_CALC_DEPTH_FAIL);
    }
    return uiFail;
}

void MAINC_RunFrame(GLB_BUFFERS& g, CORR_INDATAS& in, CORR_OUTDATAS& out, uint32_t* puiSucc, uint32_t* puiAbnormal,
                    uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    out.ucRegRgbSuccFlag = 0;
    {
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_InitEachFrame));
        PRE_InitEachFrame(g, in, out, puiSucc, puiAbnormal, ucLog);
    }
    if (*puiSucc != 0) {
        // The output images are set up (cleared) all the same: reused buffers must not
        // keep the previous frame's images. Their own remarks are not this frame's cause.
        uint32_t uiIgnoredSucc = 0;
        uint32_t uiIgnoredAbnormal = 0;
        MAINC_SetOutImages(g, out, &uiIgnoredSucc, &uiIgnoredAbnormal, 0);
        DBG_WriteLog(ucLog, kLog, "\nInitialization of each frame failure!\n");
        return;
    }

    const ARITH_WORK_MODE eMode = fix.eArithWorkMode;
    DBG_ScopeTimer workModeTimer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_RunWorkMode));
    switch (eMode) {
        case WORK_MODE_GRAY:
        case WORK_MODE_BG:
        case WORK_MODE_GRAY_BG: runGrayBgMainMode(g, out, puiSucc, puiAbnormal, ucLog); break;
        case WORK_MODE_SFREQ: runSFreqMode(g, out, puiSucc, puiAbnormal, ucLog); break;
        case WORK_MODE_DFREQ:
        case WORK_MODE_TFREQ:
        case WORK_MODE_FFREQ:
            if (fix.ucModFreqsNum < requiredFreqs(eMode)) {
                *puiSucc |= CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM;
                DBG_WriteLog(ucLog, kLog,
                             "\n    CORR_ARITH_FAIL_MULTI_FREQS_INVALID_INPUT_FREQS_NUM: need %d, given %d\n",
                             requiredFreqs(eMode), fix.ucModFreqsNum);
            } else {
                runMFreqMode(g, out, puiSucc, puiAbnormal, ucLog);
            }
            break;
        default: break;
    }
    workModeTimer.stop();
    DBG_WriteLog(ucLog, kLog, "\n\n%s work mode run %s!\n", workModeName(eMode), *puiSucc == 0 ? "successfully" : "failure");

    MAINC_RunRegistration(g, in, out, *puiSucc, puiAbnormal, ucLog);

    // The output parameter line: the library's 116-byte line, "CO" first.
    GLB_OUT_DATAS& inner = *g.pstGlbOutDatas;
    inner.pcOutParasLn[0] = 'C';
    inner.pcOutParasLn[1] = 'O';
    out.pcOutParasLn = inner.pcOutParasLn.data();
    out.usOutParasLnBytes = CORR_OUT_PARAS_LINE_BYTES;
    PRE_StoreFrameStatus(fix);
}

}  // namespace NAMESPACE_CORR
