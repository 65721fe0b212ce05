/*
 * Validates, logs and applies the correction library's dynamic parameters. MAINC_CheckDynParas
 * works on a copy: each invalid field is logged, marked in the abnormal mask and replaced by its
 * reset value. MAINC_ApplyDynParas stores a record in the fixed variables and pushes each switch
 * into the module buffers that exist. It also allocates or frees the image buffers of switchable
 * modules, keeping g.uiDynBufferBytes as the running total of their bytes.
 */
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"

#include <cstdio>
#include <iterator>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposureRun_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasing_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// Every message of this file goes to the dynamic-configuration log file.
constexpr const char* kLog = DBG_DYNCONFIG_LOG_FILE;
// Replacement for an invalid fusion threshold; it lies inside the valid range (0, 0.501].
constexpr float kFusionThreshReset = 0.3f;

// Checks fields in place. Each failed check ORs CORR_ARITH_ABNORMAL_INVALID_DYNPARA into
// *puiAbnormalFlag and writes two log lines. The mask only accumulates here and is never cleared,
// and the pointer must not be null.
class DynChecker {
public:
    DynChecker(uint32_t* puiAbnormalFlag, uint8_t ucLog) : puiAbnormalFlag_(puiAbnormalFlag), ucLog_(ucLog) {}

    // A 0/1 switch; any other value becomes its reset value.
    void onOff(uint8_t& value, const char* pcName, uint8_t reset) {
        // The field is unsigned, so only values above 1 fail.
        if (value <= 1) return;
        report(pcName, value, "> 1");
        DBG_WriteLog(ucLog_, kLog, "    ------ %s has been set to default value: %s (%d)\n", pcName,
                     reset == 1 ? "TRUE" : "FALSE", reset);
        value = reset;
    }

    void range(uint16_t& value, const char* pcName, uint16_t min, uint16_t max, uint16_t reset) {
        // Both bounds are inclusive; with a minimum of 0 the lower test can never fail for an
        // unsigned field.
        if (value >= min && value <= max) return;
        char bound[16];
        // The log names the violated bound. For example, usAEOptAmpThres 5 with a minimum of 10
        // gives "< 10", and 5000 with a maximum of 4095 gives "> 4095". Sixteen bytes hold even ">
        // 65535".
        std::snprintf(bound, sizeof(bound), value < min ? "< %d" : "> %d", value < min ? min : max);
        report(pcName, value, bound);
        DBG_WriteLog(ucLog_, kLog, "    ------ %s has been set to default value: %d\n", pcName, reset);
        value = reset;
    }

    // Valid above 1e-6 and up to 0.501 (tested as value - 0.501 > 1e-6); NaN is invalid.
    void fusionThresh(float& value) {
        // The subtraction is done in double. For example, 0.5 passes, 0.6 fails, and 0 fails
        // because it is not above 1e-6.
        if (value > 1e-6f && !(value - 0.501 > 1e-6)) return;
        *puiAbnormalFlag_ |= CORR_ARITH_ABNORMAL_INVALID_DYNPARA;
        DBG_WriteLog(ucLog_, kLog,
                     "\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA: %s-fFusionErrorExpandMinTsh (%f) (valid (0, 0.501])\n"
                     "    ------ fFusionErrorExpandMinTsh has been set to default value: %.1f\n",
                     DBG_GBK_INVALID_DYNPARA, static_cast<double>(value), static_cast<double>(kFusionThreshReset));
        value = kFusionThreshReset;
    }

private:
    void report(const char* pcName, int value, const char* pcBound) {
        *puiAbnormalFlag_ |= CORR_ARITH_ABNORMAL_INVALID_DYNPARA;
        DBG_WriteLog(ucLog_, kLog, "\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA: %s-%s (%d) (%s)\n", DBG_GBK_INVALID_DYNPARA,
                     pcName, value, pcBound);
    }

    uint32_t* puiAbnormalFlag_;
    uint8_t ucLog_;
};

// Single-frequency de-aliasing exists only for one frequency: switching it on allocates the
// module (its history starts afresh), switching it off frees it.
void applyDeAliasingSwitch(GLB_BUFFERS& g, uint8_t ucEnable) {
    // With any other frequency count the switch is ignored, and an existing SDA buffer stays as it
    // is.
    if (g.pstGlbFixVars->ucModFreqsNum != 1) return;
    if (ucEnable == 1 && !g.pGlbBuffer_SDA) {
        // When the allocation fails the pointer stays null and the total is unchanged, so the next
        // call with the switch on tries again.
        g.pGlbBuffer_SDA = SDA_AllocateDynBuffer(g.pstGlbFixVars->usOutImgWidth);
        if (g.pGlbBuffer_SDA) g.uiDynBufferBytes += g.pGlbBuffer_SDA->uiDynBufferBytes;
    } else if (ucEnable != 1 && g.pGlbBuffer_SDA) {
        // Subtracted before the reset, because the size is read from the buffer being freed.
        g.uiDynBufferBytes -= g.pGlbBuffer_SDA->uiDynBufferBytes;
        g.pGlbBuffer_SDA.reset();
    }
}

}  // namespace

// Value-initialisation leaves every field not set below at zero, including sOffsetCorretion; the
// AE region spans 0 to 639 by 0 to 479.
CORR_DYNPARA MAINC_DefaultDynParas() {
    CORR_DYNPARA d = {};
    d.ucEnableCorrBP = 1;
    d.ucEnableCorrLen = 1;
    d.ucEnableCorrT = 1;
    d.ucEnableCorrOFS = 1;
    d.ucEnableCorrFPPN = 1;
    d.ucEnableCorrWig = 1;
    d.ucEnableCorrFPN = 1;
    d.ucEnableCorrLUMA = 0;
    d.ucEnableCorrMask = 0;
    d.ucEnableLenFillInvalidPixels = 1;
    d.ucEnableLenCutInalidPixels = 1;
    d.ucEnableCorrOffset = 0;
    d.ucEnableCorrSingleDepth = 1;
    d.ucEnableAE = 0;
    d.usAERoiXMin = 0;
    d.usAERoiYMin = 0;
    d.usAERoiXMax = 639;
    d.usAERoiYMax = 479;
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.ucEnableDeALI = 0;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.0f;
    d.ucEnableDeMotionBlur = 0;
    d.ucEnableRegistration = 0;
    return d;
}

// Logs only when ucLog is exactly 1.
void MAINC_LogDynParas(const CORR_DYNPARA& p, uint8_t ucLog) {
    if (ucLog != 1) return;
    const DBG_PARA_FIELD fields[] = {
        {"------ ucEnableCorrBP:", p.ucEnableCorrBP},
        {"------ ucEnableCorrLen:", p.ucEnableCorrLen},
        {"------ ucEnableCorrT:", p.ucEnableCorrT},
        {"------ ucEnableCorrOFS:", p.ucEnableCorrOFS},
        {"------ ucEnableCorrFPPN:", p.ucEnableCorrFPPN},
        {"------ ucEnableCorrWig:", p.ucEnableCorrWig},
        {"------ ucEnableCorrFPN:", p.ucEnableCorrFPN},
        {"------ ucEnableCorrLUMA:", p.ucEnableCorrLUMA},
        {"------ ucEnableCorrMask:", p.ucEnableCorrMask},
        {"------ ucEnableLenFillInvalidPixels:", p.ucEnableLenFillInvalidPixels},
        {"------ ucEnableLenCutInalidPixels:", p.ucEnableLenCutInalidPixels},
        {"------ ucEnableCorrOffset:", p.ucEnableCorrOffset},
        {"------ sOffsetCorretion[0]:", p.sOffsetCorretion[0]},
        {"------ sOffsetCorretion[1]:", p.sOffsetCorretion[1]},
        {"------ sOffsetCorretion[2]:", p.sOffsetCorretion[2]},
        {"------ sOffsetCorretion[3]:", p.sOffsetCorretion[3]},
        {"------ ucEnableCorrSingleDepth:", p.ucEnableCorrSingleDepth},
        {"------ ucEnableAE:", p.ucEnableAE},
        {"------ usAERoiXMin:", p.usAERoiXMin},
        {"------ usAERoiYMin:", p.usAERoiYMin},
        {"------ usAERoiXMax:", p.usAERoiXMax},
        {"------ usAERoiYMax:", p.usAERoiYMax},
        {"------ usAEOverExposureThres:", p.usAEOverExposureThres},
        {"------ usAEOptAmpThres:", p.usAEOptAmpThres},
        {"------ usAEContrast:", p.usAEContrast},
        {"------ ucEnableDeALI:", p.ucEnableDeALI},
        {"------ usPresetMaxDist:", p.usPresetMaxDist},
    };
    DBG_WriteDynParasDump(ucLog, kLog, fields, std::size(fields));
    // The one real-valued field, then the switches after it in the record's order.
    DBG_WriteLog(ucLog, kLog, "%-39s%f\n%-39s%d\n%-39s%d\n", "------ fFusionErrorExpandMinTsh:",
                 static_cast<double>(p.fFusionErrorExpandMinTsh), "------ ucEnableDeMotionBlur:", p.ucEnableDeMotionBlur,
                 "------ ucEnableRegistration:", p.ucEnableRegistration);
}

// Returns the corrected copy and leaves stIn untouched. The AE region, usPresetMaxDist and
// sOffsetCorretion are not checked and pass through unchanged.
CORR_DYNPARA MAINC_CheckDynParas(const CORR_DYNPARA& stIn, uint32_t* puiAbnormalFlag, uint8_t ucLog) {
    CORR_DYNPARA d = stIn;
    DynChecker check(puiAbnormalFlag, ucLog);
    check.onOff(d.ucEnableCorrBP, "ucEnableCorrBP", 1);
    check.onOff(d.ucEnableCorrLen, "ucEnableCorrLen", 1);
    check.onOff(d.ucEnableCorrT, "ucEnableCorrT", 1);
    check.onOff(d.ucEnableCorrOFS, "ucEnableCorrOFS", 1);
    check.onOff(d.ucEnableCorrFPPN, "ucEnableCorrFPPN", 1);
    check.onOff(d.ucEnableCorrWig, "ucEnableCorrWig", 1);
    check.onOff(d.ucEnableCorrFPN, "ucEnableCorrFPN", 1);
    check.onOff(d.ucEnableCorrLUMA, "ucEnableCorrLUMA", 0);
    check.onOff(d.ucEnableCorrMask, "ucEnableCorrMask", 0);
    check.onOff(d.ucEnableLenFillInvalidPixels, "ucEnableLenFillInvalidPixels", 1);
    check.onOff(d.ucEnableLenCutInalidPixels, "ucEnableLenCutInalidPixels", 1);
    check.onOff(d.ucEnableCorrOffset, "ucEnableCorrOffset", 0);
    check.onOff(d.ucEnableCorrSingleDepth, "ucEnableCorrSingleDepth", 1);
    check.onOff(d.ucEnableAE, "ucEnableAE", 0);
    check.range(d.usAEOverExposureThres, "usAEOverExposureThres", 0, 2055, 240);
    check.range(d.usAEOptAmpThres, "usAEOptAmpThres", 10, 4095, 200);
    check.range(d.usAEContrast, "usAEContrast", 10, 2055, 100);
    check.onOff(d.ucEnableDeALI, "ucEnableDeALI", 0);
    check.fusionThresh(d.fFusionErrorExpandMinTsh);
    check.onOff(d.ucEnableDeMotionBlur, "ucEnableDeMotionBlur", 0);
    check.onOff(d.ucEnableRegistration, "ucEnableRegistration", 0);
    return d;
}

void MAINC_ApplyDynParas(GLB_BUFFERS& g, const CORR_DYNPARA& d) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    // Stored before the modules are touched, so the fixed variables hold the record even when a
    // module buffer is missing.
    fix.stDynParas = d;
    fix.bHasSetDynParas = 1;
    fix.bEnableManualOffsetCorr = d.ucEnableCorrOffset;
    // Exactly four offsets are copied, one for each entry of sOffsetCorretion.
    for (int i = 0; i < 4; ++i) fix.sManualOffsetCorretionMM[i] = d.sOffsetCorretion[i];

    if (g.pGlbBuffer_BP) g.pGlbBuffer_BP->pstGlbVars->bEnableCorrect = d.ucEnableCorrBP;
    if (g.pGlbBuffer_LEN) {
        LEN_GLB_VARS& len = *g.pGlbBuffer_LEN->pstGlbVars;
        len.bEnableCorrect = d.ucEnableCorrLen;
        len.bEnableFillUnvalidPixels = d.ucEnableLenFillInvalidPixels;
        len.bEnableCutUnvalidPixels = d.ucEnableLenCutInalidPixels;
    }
    if (g.pGlbBuffer_T) g.pGlbBuffer_T->pstGlbVars->bEnableCorrect = d.ucEnableCorrT;
    if (g.pGlbBuffer_OFS) g.pGlbBuffer_OFS->pstGlbVars->bEnableCorrect = d.ucEnableCorrOFS;
    if (g.pGlbBuffer_FPPN) g.pGlbBuffer_FPPN->pstGlbVars->bEnableCorrect = d.ucEnableCorrFPPN;
    if (g.pGlbBuffer_WIG) g.pGlbBuffer_WIG->pstGlbVars->bEnableCorrect = d.ucEnableCorrWig;
    if (g.pGlbBuffer_FPN) g.pGlbBuffer_FPN->pstGlbVars->bEnableCorrect = d.ucEnableCorrFPN;
    if (g.pGlbBuffer_LUMA) g.pGlbBuffer_LUMA->pstGlbVars->bEnableCorrect = d.ucEnableCorrLUMA;
    if (g.pGlbBuffer_MASK) g.pGlbBuffer_MASK->pstGlbVars->bEnableCorrect = d.ucEnableCorrMask;
    // AE takes the whole record rather than a single switch.
    if (g.pGlbBuffer_AE) AE_SetDynParas(*g.pGlbBuffer_AE, d);
    // The fixed-pattern image carries the pattern and the offset by their switches.
    CRR_RefreshTablesAfterSwitchChange(g);

    // Switchable modules with image-sized buffers: switching on allocates them (and starts
    // the module afresh), switching off frees them.
    fix.bEnableSubBgPhase = d.ucEnableDeALI;
    // With no modulation frequency the module is skipped entirely, including bEnablePhaseProcess.
    // Whether its buffers are allocated is judged by a non-zero uiDynBufferBytes.
    if (g.pGlbBuffer_PDP && fix.ucModFreqsNum > 0) {
        PDP_GLB_BUFFERS& pdp = *g.pGlbBuffer_PDP;
        const bool bOn = d.ucEnableDeALI == 1;
        if (bOn && pdp.uiDynBufferBytes == 0) {
            // The allocator returns the bytes it added, which go straight into the running total.
            g.uiDynBufferBytes += PDP_AllocateDynGlbBuffers(pdp, fix.usInImgWidth, fix.ucModFreqsNum);
        } else if (!bOn && pdp.uiDynBufferBytes != 0) {
            g.uiDynBufferBytes -= pdp.uiDynBufferBytes;
            PDP_ReleaseDynBuffers(pdp);
        }
        pdp.pstGlbVars->bEnablePhaseProcess = d.ucEnableDeALI;
    }
    if (g.pGlbBuffer_DMB && fix.ucModFreqsNum > 0) {
        DMB_GLB_BUFFERS& dmb = *g.pGlbBuffer_DMB;
        const bool bOn = d.ucEnableDeMotionBlur == 1;
        // Here the allocation state is judged by the module's enable flag. The old byte count is
        // subtracted before allocating, so the total counts only the new allocation.
        if (bOn && dmb.pstGlbVars->bEnableDeMotionBlur != 1) {
            g.uiDynBufferBytes -= dmb.uiDynBufferBytes;
            g.uiDynBufferBytes += DMB_AllocateDynGlbBuffers(dmb, fix.usInImgWidth, fix.usInImgHeight);
        } else if (!bOn && dmb.pstGlbVars->bEnableDeMotionBlur == 1) {
            g.uiDynBufferBytes -= dmb.uiDynBufferBytes;
            // Released after subtracting, while uiDynBufferBytes still holds the size.
            DMB_ReleaseDynBuffers(dmb);
        }
        // Written after the buffer change, so the next call compares against the new state.
        dmb.pstGlbVars->bEnableDeMotionBlur = d.ucEnableDeMotionBlur;
    }
    // The preset maximum distance and the fusion threshold are handed over on every call.
    if (g.pGlbBuffer_MFF) MFF_SetDynParas(*g.pGlbBuffer_MFF, d.usPresetMaxDist, d.fFusionErrorExpandMinTsh);
    // Single-frequency de-aliasing follows ucEnableCorrSingleDepth, not ucEnableDeALI.
    applyDeAliasingSwitch(g, d.ucEnableCorrSingleDepth);
    if (g.pGlbBuffer_REG) {
        // The total's address is passed so that the registration module can adjust the byte count
        // itself.
        REG_SetEnable(*g.pGlbBuffer_REG, d.ucEnableRegistration, fix.usOutImgWidth, fix.usOutImgHeight,
                      &g.uiDynBufferBytes);
    }
}

}  // namespace NAMESPACE_CORR
