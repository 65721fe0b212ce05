/*
 * Connects the frame run to auto exposure. It copies the dynamic settings into the module's
 * variables. After a frame, it fills the input records of the phase and gray proposals from the
 * handle's fixed frame values, then writes an accepted proposal into the output record's
 * integration-time slots and sets the flag. Each run returns without changes when the module, its
 * enable switch or a required image is missing.
 */
#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposureRun_Corr.h"

#include <algorithm>

namespace NAMESPACE_CORR {

void AE_SetDynParas(AE_GLB_BUFFERS& b, const CORR_DYNPARA& d) {
    AE_GLBVAR& v = *b.pstGlbVars;
    v.bEnableCorrect = d.ucEnableAE;
    // Each unsigned ROI bound is capped at INT16_MAX before narrowing, so a large value cannot
    // wrap to a negative coordinate.
    v.rsAERoiRect = RECT16S{static_cast<int16_t>(std::min<int>(d.usAERoiXMin, INT16_MAX)),
                            static_cast<int16_t>(std::min<int>(d.usAERoiYMin, INT16_MAX)),
                            static_cast<int16_t>(std::min<int>(d.usAERoiXMax, INT16_MAX)),
                            static_cast<int16_t>(std::min<int>(d.usAERoiYMax, INT16_MAX))};
    v.usOverExposurePhaseThres = d.usAEOverExposureThres;
    v.usOptimalAmpl = d.usAEOptAmpThres;
    v.usContrastThres = d.usAEContrast;
}

void MAINC_RunAEOfDepthAmp(GLB_BUFFERS& g, const uint16_t* pusDepth, const uint16_t* pusAmp, const FLAG_PIXEL* pstFlag,
                           CORR_OUTDATAS& out) {
    AE_GLB_BUFFERS* ae = g.pGlbBuffer_AE.get();
    if (ae == nullptr || ae->pstGlbVars->bEnableCorrect != 1 || pusDepth == nullptr || pusAmp == nullptr) return;
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    // At most four frequencies are read; with no frequency there is no proposal.
    const int iFreqs = std::min<int>(fix.ucModFreqsNum, 4);
    if (iFreqs < 1) return;
    // The highest frequency, the first slot among equals.
    int slot = 0;
    // Only a strictly higher frequency moves the slot: for 60, 100 and 100 MHz the slot becomes 1.
    for (int f = 1; f < iFreqs; ++f) {
        if (fix.fModFreqsMHZ[f] > fix.fModFreqsMHZ[slot]) slot = f;
    }
    AE_INPARAS_PHASE in{};
    in.pThisGlbBuffer = ae;
    in.pGlbBuffer_BP = g.pGlbBuffer_BP.get();
    in.ucPhaseNum = fix.ucDepthPhaseNum;
    const int first = fix.cIn1stPhaseId[slot];
    for (int k = 0; k < std::min<int>(in.ucPhaseNum, 4); ++k) {
        // The frequency's phase images are the consecutive sub-frames from its first phase id. A
        // negative first id or an id past the sub-frame count leaves a null pointer, and the
        // proposal then fails.
        const int id = first + k;
        in.pusPhases[k] = first >= 0 && id < CORR_MAX_IN_SUBFRAMES ? fix.pusInImgs[id] : nullptr;
    }
    in.pusAmp = pusAmp;
    in.pstFlag = pstFlag;
    in.usWidth = fix.usOutImgWidth;
    in.usHeight = fix.usOutImgHeight;
    in.stSensorStatus = fix.stWorkSensorStatus;
    in.bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    in.usCurrExposureTimeUS_Phase = fix.usPhIntTimeUS[slot];
    BBOOL bUpdate = 0;
    uint16_t usNext = 0;
    // A failed proposal, or one within the update margin, leaves the output record untouched.
    if (AE_AutoExposureTimeOfPhase(&in, &bUpdate, &usNext) != AE_SUCCESS || bUpdate != 1) return;
    out.ucSetAEIntTimeFlag |= 1;
    // Every frequency receives the time proposed from the highest one.
    for (int f = 0; f < iFreqs; ++f) out.usAEIntTimeUS[f] = usNext;
}

void MAINC_RunAEOfGray(GLB_BUFFERS& g, const uint16_t* pusGray, const uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                       CORR_OUTDATAS& out) {
    AE_GLB_BUFFERS* ae = g.pGlbBuffer_AE.get();
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    if (ae == nullptr || ae->pstGlbVars->bEnableCorrect != 1 || pusGray == nullptr || fix.ucIsHasGray != 1) return;
    AE_INPARAS_GRAY in{};
    in.pThisGlbBuffer = ae;
    in.pusGray = pusGray;
    in.pusAmp = pusAmp;
    in.pstFlag = pstFlag;
    in.usWidth = fix.usOutImgWidth;
    in.usHeight = fix.usOutImgHeight;
    in.stSensorStatus = fix.stWorkSensorStatus;
    in.eGrayValueMode = fix.eOutGrayValueMode;
    in.usCurrExposureTimeUS_Gray = fix.usGrayIntTimeUS;
    BBOOL bUpdate = 0;
    uint16_t usNext = 0;
    if (AE_AutoExposureTimeOfGray(&in, &bUpdate, &usNext) != AE_SUCCESS || bUpdate != 1) return;
    out.ucSetAEIntTimeFlag |= 1;
    // Slot 4 holds the gray time and slot 5 the first background's time, which is set only when
    // the frame has backgrounds.
    out.usAEIntTimeUS[4] = usNext;
    if (fix.ucBgNum > 0) out.usAEIntTimeUS[5] = usNext;
}

}  // namespace NAMESPACE_CORR
