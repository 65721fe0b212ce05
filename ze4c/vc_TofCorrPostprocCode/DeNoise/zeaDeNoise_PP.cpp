/*
 * Runs depth and gray images through a temporal filter (FIR or median) and then a spatial filter
 * (bilateral, non-local means or median), with each filter module's state held in GLB_BUFFERS.
 * DEN_CreateModules builds the four modules' objects and tables once. DEN_UpdateDynBuffers then
 * gives images to the modules that the parameters in force use and frees the others, so it must
 * run before a buffered filter can work; otherwise that filter reports PP_MODULE_FAILED. The DN_
 * wrappers read the current and last-run parameters from GLB_FIX_VARS and pass them to
 * DEN_DeNoise_Depth or DEN_DeNoise_Gray. Those compare the two sets to decide whether a slot's
 * temporal history restarts.
 */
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

// Depth thresholds of the medians in depth units. Temporal: the level's millimetres divided
// by the unit, truncated, at most 65535 (a unit within 1e-6 of 0 gives 65535). Spatial:
// level x integer part of (50 / unit), 500 for a unit below 1e-6.
int temporalDepthThreshold(int iMM, float fUnit) {
    // The test is written negated so that a NaN unit, not only a zero or negative one, gives
    // 65535.
    if (!(fUnit > 1e-6f)) return 65535;
    const float t = static_cast<float>(iMM) / fUnit;
    // Checking before the cast keeps large quotients out of int. For example, 30 mm at 0.25 mm per
    // unit gives 120, while 30 mm at 0.0004 gives 75000, which is capped to 65535.
    return t >= 65535.0f ? 65535 : static_cast<int>(t);
}

int spatialDepthThreshold(int iLevel, float fUnit) {
    // Example: a unit of 0.3 gives 50 / 0.3 = 166.67, truncated to 166, so level 2 yields 332.
    const int t = fUnit < 1e-6f ? 500 : static_cast<int>(std::min(50.0f / fUnit, 65535.0f));
    // Example: level 3 with a unit of 0.001 gives 3 x 50000, which is capped to 65535.
    return std::min(iLevel * t, 65535);
}

// Every filter call shares this loop setting, built from THR_GetThreadCount at the time of each
// call.
IP_LOOP_CFG loopCfg() { return IP_LOOP_CFG{NAMESPACE_CORR::THR_GetThreadCount(), true}; }

// A module is needed when either depth or gray uses it at a level above 0, because one module
// buffer serves both slots.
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
    // With no module object, this succeeds only when the filter isn't wanted.
    if (b == nullptr) return !bNeeded;
    if (!bNeeded) {
        // Images of a filter that the parameters switched away from are freed here.
        release(*b);
        return true;
    }
    // Existing images are kept, so allocation happens only on the first use after a release. The
    // size is the one stored in GLB_FIX_VARS, not the size of the frame.
    return has(*b) || alloc(*b, v.usWidth, v.usHeight);
}

// A temporal history restarts unless the last run used the same method at a temporal level
// above 0 (and, where bLevelMatters, the same level).
bool historyContinues(PP_DENOISE_LEVEL eLvl, PP_TDENOISE_METHOD eMethod, PP_DENOISE_LEVEL eLvlLast,
                      PP_TDENOISE_METHOD eMethodLast, bool bLevelMatters) {
    // Example: MF at level 2 last run and MF at level 3 now continues for gray but restarts for
    // depth. A change from FIR to MF, or from level 0 last run, restarts both.
    return eMethod == eMethodLast && eLvlLast != PP_DENOISE_LEVEL_0 && (!bLevelMatters || eLvl == eLvlLast);
}

// The temporal filter of a slot. bContinues false clears the slot's history first. The
// median's threshold is converted to depth units for depth (unit from the MF record) and
// used as it stands for gray.
PP_MODULE_RESULT temporal(GLB_BUFFERS& g, uint16_t* pusImage, int w, int h, const RECT16S& r, int iSlot,
                          PP_DENOISE_LEVEL eLvl, PP_TDENOISE_METHOD eMethod, bool bContinues, float fUnitOfDepthMM) {
    if (eMethod == PP_TDENOISE_METHOD_FIR) {
        const FIR_INPARAS in = DEN_SetDenoiseInParasFIR(g);
        // Returns before touching bHasInitOnce, so a module without images leaves its history
        // flags as they were.
        if (in.pThisGlbBuffer == nullptr || !FIR_HasDynBuffers(*in.pThisGlbBuffer)) return PP_MODULE_FAILED;
        if (!bContinues) in.pThisGlbBuffer->stGlbVars.bHasInitOnce[iSlot] = 0;
        FIR_ImageFiniteImpulseReponseFilter_Gauss(*in.pThisGlbBuffer, pusImage, w, h, r, iSlot, eLvl, loopCfg());
        return PP_MODULE_DONE;
    }
    const MF_INPARAS in = DEN_SetDenoiseInParasMF(g, fUnitOfDepthMM);
    if (in.pThisGlbBuffer == nullptr || !MF_HasDynBuffers(*in.pThisGlbBuffer)) return PP_MODULE_FAILED;
    MF_GLB_BUFFER& b = *in.pThisGlbBuffer;
    if (!bContinues) b.stGlbVars.bHasInitOnce[iSlot] = 0;
    // DEN_TableRow picks the entry for this slot and level, so depth and gray keep separate
    // thresholds at each level.
    const int th = b.stGlbVars.usMFThMotionMin[DEN_TableRow(iSlot, eLvl)];
    MF_ImageMedianFilter(b, pusImage, w, h, r, iSlot, eLvl,
                         iSlot == DEN_SLOT_DEPTH ? temporalDepthThreshold(th, in.fUnitOfDepthMM) : th, loopCfg());
    return PP_MODULE_DONE;
}

PP_MODULE_RESULT nonLocalMeans(GLB_BUFFERS& g, uint16_t* pusImage, const uint8_t* pucFlag, int w, int h,
                               const RECT16S& r, int iSlot, int iLevel) {
    const NLM_INPARAS in = DEN_SetDenoiseInParasNLM(g);
    // Without its images the non-local means filter reports failure and leaves the image
    // unchanged.
    if (in.pThisGlbBuffer == nullptr || !NLM_HasDynBuffers(*in.pThisGlbBuffer)) return PP_MODULE_FAILED;
    NLM_ImageNonLocalMeansDenoise(*in.pThisGlbBuffer, pusImage, pucFlag, w, h, r, iSlot, iLevel, loopCfg());
    return PP_MODULE_DONE;
}

// The spatial median's working copy from the shared scratch, when the image fits the size it
// was allocated for; null otherwise (the median then does nothing).
uint16_t* medianScratch(const GLB_BUFFERS& g, const MF_INPARAS& in, int w, int h) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    // A frame smaller than the allocation reuses the front of the larger scratch.
    if (in.pGlbDynBuffers == nullptr || w > v.usWidth || h > v.usHeight) return nullptr;
    return in.pGlbDynBuffers->pusExpandImgTemp.data();
}

BF_PARAS bilateralOf(const BF_GLB_VARS& v, int iSlot, int iLevel, bool bEnhance) {
    const int k = DEN_TableRow(iSlot, iLevel);
    // Rows run level by level, DEN_SLOTS rows each. The window sizes are therefore read per slot
    // and level, while the distance sigma is read per level only.
    const int l = k / DEN_SLOTS;  // level - 1
    return BF_PARAS{v.ucFilterWinW[k], v.ucFilterWinH[k], v.fSigmaDistWeight[l], iSlot, iLevel, bEnhance,
                    kGrayDetailWeight};
}

}  // namespace

// These return the raw pointers held by the unique_ptr members. GLB_BUFFERS keeps ownership, and a
// pointer is null when its module was not created.
MF_INPARAS DEN_SetDenoiseInParasMF(GLB_BUFFERS& g, float fUnitOfDepthMM) {
    return MF_INPARAS{g.pGlbBuffer_MF.get(), g.pstGlbDynBuffers.get(), fUnitOfDepthMM};
}
FIR_INPARAS DEN_SetDenoiseInParasFIR(GLB_BUFFERS& g) { return FIR_INPARAS{g.pGlbBuffer_FIR.get()}; }
BF_INPARAS DEN_SetDenoiseInParasBF(GLB_BUFFERS& g) { return BF_INPARAS{g.pGlbBuffer_BF.get()}; }
NLM_INPARAS DEN_SetDenoiseInParasNLM(GLB_BUFFERS& g) { return NLM_INPARAS{g.pGlbBuffer_NLM.get()}; }

bool DEN_CreateModules(GLB_BUFFERS& g) {
    // make_unique throws bad_alloc on failure; any modules already created stay in g,
    // uninitialised.
    try {
        g.pGlbBuffer_FIR = std::make_unique<FIR_GLB_BUFFER>();
        g.pGlbBuffer_BF = std::make_unique<BF_GLB_BUFFER>();
        g.pGlbBuffer_MF = std::make_unique<MF_GLB_BUFFER>();
        g.pGlbBuffer_NLM = std::make_unique<NLM_GLB_BUFFER>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Tables are set only once all four objects exist.
    FIR_InitGlbVars(g.pGlbBuffer_FIR->stGlbVars);
    BF_InitGlbVars(g.pGlbBuffer_BF->stGlbVars);
    MF_InitGlbVars(g.pGlbBuffer_MF->stGlbVars);
    NLM_InitGlbVars(g.pGlbBuffer_NLM->stGlbVars);
    g.pGlbBuffer_FIR->uiFixBufferBytes = sizeof(FIR_GLB_BUFFER);
    g.pGlbBuffer_BF->uiFixBufferBytes = sizeof(BF_GLB_BUFFER);
    g.pGlbBuffer_MF->uiFixBufferBytes = sizeof(MF_GLB_BUFFER);
    g.pGlbBuffer_NLM->uiFixBufferBytes = sizeof(NLM_GLB_BUFFER);
    // The control parameters get their defaults only when the fixed variables exist.
    if (g.pstGlbFixVars) DEN_SetDefalutCtrlParas(&g.pstGlbFixVars->stDenoiseCtrlParas);
    return true;
}

bool DEN_UpdateDynBuffers(GLB_BUFFERS& g) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    // Using &= rather than && lets every follow call run after a failure, so the other modules are
    // still allocated or released.
    bool ok = follow(g.pGlbBuffer_FIR.get(), temporalInUse(p, PP_TDENOISE_METHOD_FIR), v, FIR_HasDynBuffers,
                     FIR_AllocateDynBuffers, FIR_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_BF.get(), spatialInUse(p, PP_SDENOISE_METHOD_BF), v, BF_HasDynBuffers,
                 BF_AllocateDynBuffers, BF_ReleaseDynBuffers);
    // MF images follow the temporal median alone; the spatial median uses the shared scratch
    // instead.
    ok &= follow(g.pGlbBuffer_MF.get(), temporalInUse(p, PP_TDENOISE_METHOD_MF), v, MF_HasDynBuffers,
                 MF_AllocateDynBuffers, MF_ReleaseDynBuffers);
    ok &= follow(g.pGlbBuffer_NLM.get(), spatialInUse(p, PP_SDENOISE_METHOD_NLM), v, NLM_HasDynBuffers,
                 NLM_AllocateDynBuffers, NLM_ReleaseDynBuffers);
    return ok;
}

PP_MODULE_RESULT DEN_DeNoise_Depth(GLB_BUFFERS& g, uint16_t* pusDepth, const uint16_t* /*pusAmp*/,
                                   const uint8_t* pucFlag, int iWidth, int iHeight, float fUnitOfDepthMM,
                                   const RECT16S& rsROIRect, PP_DENOISE_LEVEL eTLvl, PP_DENOISE_LEVEL eSLvl,
                                   PP_TDENOISE_METHOD eTMethod, PP_SDENOISE_METHOD eSMethod,
                                   PP_DENOISE_LEVEL eTLvlLast, PP_DENOISE_LEVEL /*eSDenoiseLvlLastFrm*/,
                                   PP_TDENOISE_METHOD eTMethodLast, PP_SDENOISE_METHOD /*eSDenoiseMethodLastFrm*/,
                                   const DEN_CTRLPARA& stCtrl) {
    // A null image or a non-positive size fails before any filter or history is touched.
    if (pusDepth == nullptr || iWidth < 1 || iHeight < 1) return PP_MODULE_FAILED;
    const RECT16S r = IP_NormalizeRoiRect(rsROIRect, iWidth, iHeight);
    PP_MODULE_RESULT result = PP_MODULE_DONE;
    // With a temporal level of 0, history flags stay as they are and the result stays
    // PP_MODULE_DONE.
    if (eTLvl >= PP_DENOISE_LEVEL_1) {
        const bool bContinues = historyContinues(eTLvl, eTMethod, eTLvlLast, eTMethodLast, true);
        result = temporal(g, pusDepth, iWidth, iHeight, r, DEN_SLOT_DEPTH, eTLvl, eTMethod, bContinues, fUnitOfDepthMM);
    }
    // The level is taken as an integer to index tables and scale the median threshold.
    const int lvl = eSLvl;
    if (lvl < 1) return result;
    PP_MODULE_RESULT spatial = PP_MODULE_DONE;
    if (eSMethod == PP_SDENOISE_METHOD_BF) {
        const BF_INPARAS in = DEN_SetDenoiseInParasBF(g);
        // A bilateral module without images fails at once, dropping the temporal result.
        if (in.pThisGlbBuffer == nullptr || !BF_HasDynBuffers(*in.pThisGlbBuffer)) return PP_MODULE_FAILED;
        // Depth passes the flag image and turns detail enhancement off.
        BF_ImageBilteralFilterDenoise(*in.pThisGlbBuffer, pusDepth, pucFlag, iWidth, iHeight, r,
                                      bilateralOf(in.pThisGlbBuffer->stGlbVars, DEN_SLOT_DEPTH, lvl, false), loopCfg());
    } else if (eSMethod == PP_SDENOISE_METHOD_NLM) {
        spatial = nonLocalMeans(g, pusDepth, pucFlag, iWidth, iHeight, r, DEN_SLOT_DEPTH, lvl);
    } else {
        // Any other spatial method, the median included, takes this branch. It has no failure
        // result, so spatial stays PP_MODULE_DONE.
        const MF_INPARAS in = DEN_SetDenoiseInParasMF(g, fUnitOfDepthMM);
        IF_ImageMedianFilter_SelectedNear(pusDepth, iWidth, iHeight, r, DEN_SpatialMedianSide(lvl, stCtrl.ucMedianFilterRadius),
                                          spatialDepthThreshold(lvl, in.fUnitOfDepthMM),
                                          medianScratch(g, in, iWidth, iHeight), loopCfg());
    }
    // A spatial failure takes precedence; otherwise the temporal result is returned.
    return spatial != PP_MODULE_DONE ? spatial : result;
}

PP_MODULE_RESULT DEN_DeNoise_Gray(GLB_BUFFERS& g, uint16_t* pusGray, const uint16_t* pusDepth, int iWidth,
                                  int iHeight, PP_DENOISE_LEVEL eTLvl, PP_DENOISE_LEVEL eSLvl,
                                  PP_TDENOISE_METHOD eTMethod, PP_SDENOISE_METHOD eSMethod, PP_DENOISE_LEVEL eTLvlLast,
                                  PP_DENOISE_LEVEL /*eSDenoiseLvlLastFrm*/, PP_TDENOISE_METHOD eTMethodLast,
                                  PP_SDENOISE_METHOD /*eSDenoiseMethodLastFrm*/, const DEN_CTRLPARA& stCtrl) {
    if (pusGray == nullptr || iWidth < 1 || iHeight < 1) return PP_MODULE_FAILED;
    // The gray path ignores any region and covers the full image, e.g. corners 0, 0 to 639, 479
    // for 640 x 480.
    const RECT16S whole{0, 0, static_cast<int16_t>(iWidth - 1), static_cast<int16_t>(iHeight - 1)};
    PP_MODULE_RESULT result = PP_MODULE_DONE;
    if (eTLvl >= PP_DENOISE_LEVEL_1) {
        // Unlike depth, a change of the gray level alone keeps the history.
        const bool bContinues = historyContinues(eTLvl, eTMethod, eTLvlLast, eTMethodLast, false);
        // A unit of 0 is harmless here, since only the depth slot converts the median threshold.
        result = temporal(g, pusGray, iWidth, iHeight, whole, DEN_SLOT_GRAY, eTLvl, eTMethod, bContinues, 0.0f);
    }
    const int lvl = eSLvl;
    if (lvl < 1) return result;
    if (eSMethod == PP_SDENOISE_METHOD_BF) {
        const BF_INPARAS in = DEN_SetDenoiseInParasBF(g);
        if (in.pThisGlbBuffer == nullptr || !BF_HasDynBuffers(*in.pThisGlbBuffer)) return PP_MODULE_FAILED;
        BF_GLB_BUFFER& b = *in.pThisGlbBuffer;
        // The guide's presence alone picks the 3 x 3 unilateral filter with enhancement; otherwise
        // the bilateral filter runs without flags.
        if (pusDepth != nullptr) {
            BF_ImageUnilateralFilterDenoise(b, pusGray, iWidth, iHeight, whole, kGrayGuidedWin, kGrayGuidedWin,
                                            DEN_SLOT_GRAY, lvl, true, kGrayDetailWeight, loopCfg());
        } else {
            BF_ImageBilteralFilterDenoise(b, pusGray, nullptr, iWidth, iHeight, whole,
                                          bilateralOf(b.stGlbVars, DEN_SLOT_GRAY, lvl, true), loopCfg());
        }
        // The bilateral filters have no result of their own, so the temporal result stands.
        return result;
    }
    if (eSMethod == PP_SDENOISE_METHOD_NLM) {
        const PP_MODULE_RESULT nlm = nonLocalMeans(g, pusGray, nullptr, iWidth, iHeight, whole, DEN_SLOT_GRAY, lvl);
        return nlm != PP_MODULE_DONE ? nlm : result;
    }
    const MF_INPARAS in = DEN_SetDenoiseInParasMF(g, 0.0f);
    // Unlike depth, the gray median has no depth threshold and always filters.
    IF_ImageMedianFilter_PP(pusGray, iWidth, iHeight, whole, DEN_SpatialMedianSide(lvl, stCtrl.ucMedianFilterRadius),
                            medianScratch(g, in, iWidth, iHeight), loopCfg());
    return result;
}

PP_MODULE_RESULT DN_TemporalDenoiseDepth(GLB_BUFFERS& g, PP_DEPTH_FRAME& f) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    const PP_DYNPARA& last = v.stDynParasLastFrm;
    // f.pstDepthInfo is dereferenced without a check, so it must be set for every depth frame.
    return DEN_DeNoise_Depth(g, f.pusDepth, f.pusAmp, f.pucFlag, f.usWidth, f.usHeight, f.pstDepthInfo->fUnitOfDepthMM,
                             f.stRegion, p.eTDenoiseLvl_Depth, PP_DENOISE_LEVEL_0, p.eTDenoiseMethod_Depth,
                             p.eSDenoiseMethod_Depth, last.eTDenoiseLvl_Depth, last.eSDenoiseLvl_Depth,
                             last.eTDenoiseMethod_Depth, last.eSDenoiseMethod_Depth, v.stDenoiseCtrlParas);
}

PP_MODULE_RESULT DN_SpatialDenoiseDepth(GLB_BUFFERS& g, PP_DEPTH_FRAME& f) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    const PP_DYNPARA& last = v.stDynParasLastFrm;
    return DEN_DeNoise_Depth(g, f.pusDepth, f.pusAmp, f.pucFlag, f.usWidth, f.usHeight, f.pstDepthInfo->fUnitOfDepthMM,
                             f.stRegion, PP_DENOISE_LEVEL_0, p.eSDenoiseLvl_Depth, p.eTDenoiseMethod_Depth,
                             p.eSDenoiseMethod_Depth, last.eTDenoiseLvl_Depth, last.eSDenoiseLvl_Depth,
                             last.eTDenoiseMethod_Depth, last.eSDenoiseMethod_Depth, v.stDenoiseCtrlParas);
}

PP_MODULE_RESULT DN_DenoiseGray(GLB_BUFFERS& g, PP_GRAY_FRAME& f) {
    const GLB_FIX_VARS& v = *g.pstGlbFixVars;
    const PP_DYNPARA& p = v.stDynParas;
    const PP_DYNPARA& last = v.stDynParasLastFrm;
    // The gray frame's guide depth only chooses the bilateral variant.
    return DEN_DeNoise_Gray(g, f.pusGray, f.pusGuideDepth, f.usWidth, f.usHeight, p.eTDenoiseLvl_Gray,
                            p.eSDenoiseLvl_Gray, p.eTDenoiseMethod_Gray, p.eSDenoiseMethod_Gray,
                            last.eTDenoiseLvl_Gray, last.eSDenoiseLvl_Gray, last.eTDenoiseMethod_Gray,
                            last.eSDenoiseMethod_Gray, v.stDenoiseCtrlParas);
}

}  // namespace NAMESPACE_PP
