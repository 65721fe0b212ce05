#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"

#include <algorithm>
#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseMF_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseNLM_PP.h"

namespace NAMESPACE_PP {
namespace {

// Gain of the detail gray filtering gives back.
constexpr float kGrayDetailWeight = 1.2f;
// Window of the gray filter guided by depth, at every level.
constexpr int kGrayGuidedWin = 3;
// Radius the spatial median's window side grows by per level (the control record's
// ucMedianFilterRadius, 1).
constexpr int kMedianFilterRadius = 1;

// Depth thresholds of the medians in depth units. Temporal: the level's millimetres divided
// by the unit, truncated, at most 65535 (a unit within 1e-6 of 0 gives 65535). Spatial:
// level x integer part of (50 / unit), 500 for a unit below 1e-6.
int temporalDepthThreshold(int iMM, float fUnit) {
    if (!(fUnit > 1e-6f)) return 65535;
    const float t = static_cast<float>(iMM) / fUnit;
    return t >= 65535.0f ? 65535 : static_cast<int>(t);
}

int spatialDepthThreshold(int iLevel, float fUnit) {
    const int t = fUnit < 1e-6f ? 500 : static_cast<int>(std::min(50.0f / fUnit, 65535.0f));
    return std::min(iLevel * t, 65535);
}

IP_LOOP_CFG loopCfg() { return IP_LOOP_CFG{NAMESPACE_CORR::THR_GetThreadCount(), true}; }

bool temporalInUse(const PP_DYNPARA& p, PP_TDENOISE_METHOD m) {
    return (p.eTDenoiseLvl_Depth > 0 && p.eTDenoiseMethod_Depth == m) ||
           (p.eTDenoiseLvl_Gray > 0 && p.eTDenoiseMethod_Gray == m);
}

bool spatialInUse(const PP_DYNPARA& p, PP_SDENOISE_METHOD m) {
    return (p.eSDenoiseLvl_Depth > 0 && p.eSDenoiseMethod_Depth == m) ||
           (p.eSDenoiseLvl_Gray > 0 && p.eSDenoiseMethod_Gray == m);
}

// Allocates or releases one module's images; false only when a needed allocation failed.
template <typename Buffer, typename Has, typename Alloc, typename Release>
bool follow(Buffer* b, bool bNeeded, const GLB_FIX_VARS& v, Has has, Alloc alloc, Release release) {
    if (b == nullptr) return !bNeeded;
    if (!bNeeded) {
        release(*b);
        return true;
    }
    return has(*b) || alloc(*b, v.usWidth, v.usHeight);
}

// A temporal history restarts unless the last run used the same method at a temporal level
// above 0 (and, where bLevelMatters, the same level).
bool historyContinues(PP_DENOISE_LEVEL eLvl, PP_TDENOISE_METHOD eMethod, PP_DENOISE_LEVEL eLvlLast,
                      PP_TDENOISE_METHOD eMethodLast, bool bLevelMatters) {
    return eMethod == eMethodLast && eLvlLast != PP_DENOISE_LEVEL_0 && (!bLevelMatters || eLvl == eLvlLast);
}

// fUnitOfDepthMM: the depth unit the median's threshold (millimetres) is converted with;
// 0 for gray, whose threshold is used as it stands.
PP_MODULE_RESULT temporal(GLB_BUFFERS& g, uint16_t* pusImage, int w, int h, const RECT16S& r, int iSlot,
                          PP_DENOISE_LEVEL eLvl, PP_TDENOISE_METHOD eMethod, bool bContinues, float fUnitOfDepthMM) {
    if (eMethod == PP_TDENOISE_METHOD_FIR) {
        FIR_GLB_BUFFER* b = g.pGlbBuffer_FIR.get();
        if (b == nullptr || !FIR_HasDynBuffers(*b)) return PP_MODULE_FAILED;
        if (!bContinues) b->stGlbVars.bHasInitOnce[iSlot] = 0;
        FIR_ImageFiniteImpulseReponseFilter_Gauss(*b, pusImage, w, h, r, iSlot, eLvl, loopCfg());
        return PP_MODULE_DONE;
    }
    MF_GLB_BUFFER* b = g.pGlbBuffer_MF.get();
    if (b == nullptr || !MF_HasDynBuffers(*b)) return PP_MODULE_FAILED;
    if (!bContinues) b->stGlbVars.bHasInitOnce[iSlot] = 0;
    const int th = b->stGlbVars.usMFThMotionMin[DEN_TableRow(iSlot, eLvl)];
    MF_ImageMedianFilter(*b, pusImage, w, h, r, iSlot, eLvl,
                         iSlot == DEN_SLOT_DEPTH ? temporalDepthThreshold(th, fUnitOfDepthMM) : th, loopCfg());
    return PP_MODULE_DONE;
}

PP_MODULE_RESULT nonLocalMeans(GLB_BUFFERS& g, uint16_t* pusImage, const uint8_t* pucFlag, int w, int h,
                               const RECT16S& r, int iSlot, int iLevel) {
    NLM_GLB_BUFFER* b = g.pGlbBuffer_NLM.get();
    if (b == nullptr || !NLM_HasDynBuffers(*b)) return PP_MODULE_FAILED;
    NLM_ImageNonLocalMeansDenoise(*b, pusImage, pucFlag, w, h, r, iSlot, iLevel, loopCfg());
    return PP_MODULE_DONE;
}

// The shared working copy, when the image fits the size it was allocated for.
uint16_t* medianScratch(GLB_BUFFERS& g, int w, int h) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    return w <= v.usWidth && h <= v.usHeight ? g.pstGlbDynBuffers->pusExpandImgTemp.data() : nullptr;
}

BF_PARAS bilateralOf(const BF_GLB_VARS& v, int iSlot, int iLevel, bool bEnhance) {
    const int k = DEN_TableRow(iSlot, iLevel);
    const int l = k / DEN_SLOTS;  // level - 1
    return BF_PARAS{v.ucFilterWinW[k], v.ucFilterWinH[k], v.fSigmaDistWeight[l], iSlot, iLevel, bEnhance,
                    kGrayDetailWeight};
}

}  // namespace

bool DN_CreateModules(GLB_BUFFERS& g) {
    try {
        g.pGlbBuffer_FIR = std::make_unique<FIR_GLB_BUFFER>();
        g.pGlbBuffer_BF = std::make_unique<BF_GLB_BUFFER>();
        g.pGlbBuffer_MF = std::make_unique<MF_GLB_BUFFER>();
        g.pGlbBuffer_NLM = std::make_unique<NLM_GLB_BUFFER>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    FIR_InitGlbVars(g.pGlbBuffer_FIR->stGlbVars);
    BF_InitGlbVars(g.pGlbBuffer_BF->stGlbVars);
    MF_InitGlbVars(g.pGlbBuffer_MF->stGlbVars);
    NLM_InitGlbVars(g.pGlbBuffer_NLM->stGlbVars);
    g.pGlbBuffer_FIR->uiFixBufferBytes = sizeof(FIR_GLB_BUFFER);
    g.pGlbBuffer_BF->uiFixBufferBytes = sizeof(BF_GLB_BUFFER);
    g.pGlbBuffer_MF->uiFixBufferBytes = sizeof(MF_GLB_BUFFER);
    g.pGlbBuffer_NLM->uiFixBufferBytes = sizeof(NLM_GLB_BUFFER);
    return true;
}

bool DN_UpdateDynBuffers(GLB_BUFFERS& g) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    bool ok = follow(g.pGlbBuffer_FIR.get(), temporalInUse(p, PP_TDENOISE_METHOD_FIR), v, FIR_HasDynBuffers,
                     FIR_AllocateDynBuffers, FIR_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_BF.get(), spatialInUse(p, PP_SDENOISE_METHOD_BF), v, BF_HasDynBuffers,
                 BF_AllocateDynBuffers, BF_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_MF.get(), temporalInUse(p, PP_TDENOISE_METHOD_MF), v, MF_HasDynBuffers,
                 MF_AllocateDynBuffers, MF_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_NLM.get(), spatialInUse(p, PP_SDENOISE_METHOD_NLM), v, NLM_HasDynBuffers,
                 NLM_AllocateDynBuffers, NLM_ReleaseDynBuffers);
    return ok;
}

PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& g, PP_DEPTH_FRAME& f) {
    const PP_DYNPARA& p = g.pstGlbFixVars->stDynParas;
    const PP_DYNPARA& last = g.pstGlbFixVars->stDynParasLastFrm;
    if (p.eTDenoiseLvl_Depth < PP_DENOISE_LEVEL_1) return PP_MODULE_DONE;
    const bool bContinues = historyContinues(p.eTDenoiseLvl_Depth, p.eTDenoiseMethod_Depth, last.eTDenoiseLvl_Depth,
                                             last.eTDenoiseMethod_Depth, true);
    const RECT16S r = IP_NormalizeRoiRect(f.stRegion, f.usWidth, f.usHeight);
    return temporal(g, f.pusDepth, f.usWidth, f.usHeight, r, DEN_SLOT_DEPTH, p.eTDenoiseLvl_Depth,
                    p.eTDenoiseMethod_Depth, bContinues, f.pstDepthInfo->fUnitOfDepthMM);
}

PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& g, PP_DEPTH_FRAME& f) {
    const PP_DYNPARA& p = g.pstGlbFixVars->stDynParas;
    const int lvl = p.eSDenoiseLvl_Depth;
    if (lvl < 1) return PP_MODULE_DONE;
    const RECT16S r = IP_NormalizeRoiRect(f.stRegion, f.usWidth, f.usHeight);
    if (p.eSDenoiseMethod_Depth == PP_SDENOISE_METHOD_BF) {
        BF_GLB_BUFFER* b = g.pGlbBuffer_BF.get();
        if (b == nullptr || !BF_HasDynBuffers(*b)) return PP_MODULE_FAILED;
        BF_ImageBilteralFilterDenoise(*b, f.pusDepth, f.pucFlag, f.usWidth, f.usHeight, r,
                                      bilateralOf(b->stGlbVars, DEN_SLOT_DEPTH, lvl, false), loopCfg());
        return PP_MODULE_DONE;
    }
    if (p.eSDenoiseMethod_Depth == PP_SDENOISE_METHOD_NLM) {
        return nonLocalMeans(g, f.pusDepth, f.pucFlag, f.usWidth, f.usHeight, r, DEN_SLOT_DEPTH, lvl);
    }
    IF_ImageMedianFilter_SelectedNear(f.pusDepth, f.usWidth, f.usHeight, r, DEN_SpatialMedianSide(lvl, kMedianFilterRadius),
                                      spatialDepthThreshold(lvl, f.pstDepthInfo->fUnitOfDepthMM),
                                      medianScratch(g, f.usWidth, f.usHeight), loopCfg());
    return PP_MODULE_DONE;
}

PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& g, PP_GRAY_FRAME& f) {
    const PP_DYNPARA& p = g.pstGlbFixVars->stDynParas;
    const PP_DYNPARA& last = g.pstGlbFixVars->stDynParasLastFrm;
    const RECT16S whole{0, 0, static_cast<int16_t>(f.usWidth - 1), static_cast<int16_t>(f.usHeight - 1)};
    PP_MODULE_RESULT result = PP_MODULE_DONE;
    if (p.eTDenoiseLvl_Gray >= PP_DENOISE_LEVEL_1) {
        // Unlike depth, a change of the gray level alone keeps the history.
        const bool bContinues = historyContinues(p.eTDenoiseLvl_Gray, p.eTDenoiseMethod_Gray, last.eTDenoiseLvl_Gray,
                                                 last.eTDenoiseMethod_Gray, false);
        result = temporal(g, f.pusGray, f.usWidth, f.usHeight, whole, DEN_SLOT_GRAY, p.eTDenoiseLvl_Gray,
                          p.eTDenoiseMethod_Gray, bContinues, 0.0f);
    }
    const int lvl = p.eSDenoiseLvl_Gray;
    if (lvl < 1) return result;
    if (p.eSDenoiseMethod_Gray == PP_SDENOISE_METHOD_BF) {
        BF_GLB_BUFFER* b = g.pGlbBuffer_BF.get();
        if (b == nullptr || !BF_HasDynBuffers(*b)) return PP_MODULE_FAILED;
        if (f.pusGuideDepth != nullptr) {
            BF_ImageUnilateralFilterDenoise(*b, f.pusGray, f.usWidth, f.usHeight, whole, kGrayGuidedWin,
                                            kGrayGuidedWin, DEN_SLOT_GRAY, lvl, true, kGrayDetailWeight, loopCfg());
        } else {
            BF_ImageBilteralFilterDenoise(*b, f.pusGray, nullptr, f.usWidth, f.usHeight, whole,
                                          bilateralOf(b->stGlbVars, DEN_SLOT_GRAY, lvl, true), loopCfg());
        }
        return result;
    }
    if (p.eSDenoiseMethod_Gray == PP_SDENOISE_METHOD_NLM) {
        const PP_MODULE_RESULT nlm = nonLocalMeans(g, f.pusGray, nullptr, f.usWidth, f.usHeight, whole, DEN_SLOT_GRAY, lvl);
        return nlm != PP_MODULE_DONE ? nlm : result;
    }
    IF_ImageMedianFilter_PP(f.pusGray, f.usWidth, f.usHeight, whole, DEN_SpatialMedianSide(lvl, kMedianFilterRadius),
                            medianScratch(g, f.usWidth, f.usHeight), loopCfg());
    return result;
}

}  // namespace NAMESPACE_PP
