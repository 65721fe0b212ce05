#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"

#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaImageRegion.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseFIR_PP.h"

namespace NAMESPACE_PP {
namespace {

// Gain of the detail gray filtering gives back.
constexpr float kGrayDetailWeight = 1.2f;
// Window of the gray filter guided by depth, at every level.
constexpr int kGrayGuidedWin = 3;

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

PP_MODULE_RESULT temporal(GLB_BUFFERS& g, uint16_t* pusImage, int w, int h, const RECT16S& r, int iSlot,
                          PP_DENOISE_LEVEL eLvl, PP_TDENOISE_METHOD eMethod, bool bContinues) {
    if (eMethod == PP_TDENOISE_METHOD_FIR) {
        FIR_GLB_BUFFER* b = g.pGlbBuffer_FIR.get();
        if (b == nullptr || !FIR_HasDynBuffers(*b)) return PP_MODULE_FAILED;
        if (!bContinues) b->stGlbVars.bHasInitOnce[iSlot] = 0;
        FIR_ImageFiniteImpulseReponseFilter_Gauss(*b, pusImage, w, h, r, iSlot, eLvl, loopCfg());
        return PP_MODULE_DONE;
    }
    return PP_MODULE_ABSENT;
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
    } catch (const std::bad_alloc&) {
        return false;
    }
    FIR_InitGlbVars(g.pGlbBuffer_FIR->stGlbVars);
    BF_InitGlbVars(g.pGlbBuffer_BF->stGlbVars);
    g.pGlbBuffer_FIR->uiFixBufferBytes = sizeof(FIR_GLB_BUFFER);
    g.pGlbBuffer_BF->uiFixBufferBytes = sizeof(BF_GLB_BUFFER);
    return true;
}

bool DN_UpdateDynBuffers(GLB_BUFFERS& g) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    bool ok = follow(g.pGlbBuffer_FIR.get(), temporalInUse(p, PP_TDENOISE_METHOD_FIR), v, FIR_HasDynBuffers,
                     FIR_AllocateDynBuffers, FIR_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_BF.get(), spatialInUse(p, PP_SDENOISE_METHOD_BF), v, BF_HasDynBuffers,
                 BF_AllocateDynBuffers, BF_ReleaseDynBuffers);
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
                    p.eTDenoiseMethod_Depth, bContinues);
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
    return PP_MODULE_ABSENT;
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
                          p.eTDenoiseMethod_Gray, bContinues);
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
    return PP_MODULE_ABSENT;
}

}  // namespace NAMESPACE_PP
