/*
 * Connects the handle's fixed variables to the correction modules. Per-module builders fill each
 * input record with the clamped frequency slot, the calibration slot, the output size and the
 * debug switches. CRR_PrepareCorrectionTables runs the one-time initialisation and the table
 * builds of wiggling, offset, fixed pattern, phase reference and lens, and
 * CRR_TablePrepAbnormalFlags turns the per-frequency flags it returns into abnormal bits and log
 * lines. Per frame, CRR_GetFreqCorrections collects what a frequency's depth correction subtracts,
 * and the later functions run the post-fusion, amplitude, flag and gray corrections. Nearly every
 * function dereferences g.pstGlbFixVars without a check, so it must be set first.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>

#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// Integer part of the frequency, 0 for values outside 16 bits.
uint16_t freqMHz(float f) { return f > 0.0f && f < 65536.0f ? static_cast<uint16_t>(f) : 0; }

// Both the frequency index and the slot stored in ucEBD2CaliFreqID pass through CRR_ClampSlot, so
// neither lookup leaves CRR_ClampSlot's range. Several frequencies can map to the same calibration
// slot.
int caliSlotOf(const GLB_FIX_VARS& fix, int f) { return CRR_ClampSlot(fix.ucEBD2CaliFreqID[CRR_ClampSlot(f)]); }

// Null when the debug buffer or its variables are absent; every caller checks for that before
// timing or recording a monitor point.
DBG_GLBVAR* debugVars(const GLB_BUFFERS& g) {
    return g.pGlbBuffer_DBG && g.pGlbBuffer_DBG->pstGlbVars ? g.pGlbBuffer_DBG->pstGlbVars.get() : nullptr;
}

// The diagnostic switches every per-frequency input record carries.
struct Diagnostics {
    BBOOL bCostTime = 0;
    BBOOL bMonitor = 0;
    int32_t iX = 0;
    int32_t iY = 0;
};

// Without debug variables all switches stay 0, so the records built then have cost time and
// monitoring off. Monitoring counts as on only when ucEnableMonitorPnt is exactly 1.
Diagnostics diagnosticsOf(const GLB_BUFFERS& g) {
    Diagnostics d;
    const DBG_GLBVAR* dbg = debugVars(g);
    if (dbg == nullptr) return d;
    d.bCostTime = dbg->bEnableCalcCostTime;
    d.bMonitor = dbg->stMonitorPntCtrl.ucEnableMonitorPnt == 1 ? 1 : 0;
    d.iX = dbg->stMonitorPntCtrl.usMonitorPntX;
    d.iY = dbg->stMonitorPntCtrl.usMonitorPntY;
    return d;
}

// Runs fn; with cost time on, stores its milliseconds in *pfMS (untouched otherwise, so
// nothing is measured while the switch is off).
template <class Fn>
void timed(const GLB_BUFFERS& g, float* pfMS, Fn&& fn) {
    const DBG_GLBVAR* dbg = debugVars(g);
    // Any cost-time value other than 1 runs fn untimed, and *pfMS is not written.
    if (dbg == nullptr || dbg->bEnableCalcCostTime != 1) {
        fn();
        return;
    }
    // Only fn's own run is measured; looking up the debug variables is outside the interval.
    const double dStartMS = DBG_NowMS();
    fn();
    *pfMS = static_cast<float>(DBG_NowMS() - dStartMS);
}

constexpr const char* kRunLog = DBG_RUN_LOG_FILE;

// An image-domain module runs when it exists, is switched on and the handle has a
// calibration (without one every calibration correction is off, as init reported).
template <class Block>
bool isActive(const GLB_BUFFERS& g, const std::unique_ptr<Block>& block) {
    // Also dereferences g.pstGlbFixVars. A missing module block or module variables count as
    // inactive rather than as a failure.
    return block && block->pstGlbVars && block->pstGlbVars->bEnableCorrect == 1 &&
           g.pstGlbFixVars->bLoadCaliParasSuccFlag == 1;
}

// "镜头校正失败" (lens correction failed) in GBK.
constexpr const char* kGbkLensFail = "\xbe\xb5\xcd\xb7\xd0\xa3\xd5\xfd\xca\xa7\xb0\xdc";

// Suffix for the log lines of the bad-pixel and lens corrections; any other image type gets an
// empty suffix.
const char* imageTypeTag(IMAGE_TYPE e) {
    switch (e) {
        case IMAGE_TYPE_DEPTH: return " (DEPTH)";
        case IMAGE_TYPE_AMP: return " (AMP)";
        case IMAGE_TYPE_GRAY: return " (GRAY)";
        case IMAGE_TYPE_BG: return " (BG)";
        default: return "";
    }
}

// Pixel count of the output image, used as the length of the gray loops.
int outPixels(const GLB_FIX_VARS& fix) { return fix.usOutImgWidth * fix.usOutImgHeight; }

}  // namespace

// The temperature record carries no calibration slot: T_PreCalculate indexes its calibration
// records by the frequency slot itself, unlike the offset, fixed-pattern and wiggling records.
void CRR_SetCorrectInParasT(GLB_BUFFERS& g, int iFreqID, T_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int f = CRR_ClampSlot(iFreqID);
    *p = T_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_T.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->ucFreqID = static_cast<uint8_t>(f);
    p->fUnitOfDepth = fix.fThisUnitOfDepthMM[f];
    // The frequency is truncated, for example 100.7 MHz gives 100. Zero, negative or too-large
    // values give 0.
    p->usModFreqMHZ = freqMHz(fix.fModFreqsMHZ[f]);
    p->fTSensorDEG = fix.fTSensorDEG[f];
    p->fTDriverDEG = fix.fTDriverDEG[f];
    const Diagnostics d = diagnosticsOf(g);
    p->bEnableCalcCostTime = d.bCostTime;
    p->bEnableMonitorPnt = d.bMonitor;
}

// Unlike the bad-pixel, mask, FPN, luma and lens records, whose work-status change comes from fix,
// this one takes it from the caller, as does FPPN.
void CRR_SetCorrectInParasOFS(GLB_BUFFERS& g, int iFreqID, BBOOL bThisWorkStatusChanged, OFS_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int f = CRR_ClampSlot(iFreqID);
    *p = OFS_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_OFS.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->ucFreqID = static_cast<uint8_t>(f);
    p->fUnitOfDepth = fix.fThisUnitOfDepthMM[f];
    // The calibration slot selects which loaded calibration the tables are built for; the
    // frequency slot ucFreqID selects the depth unit and modulation frequency.
    p->ucEBD2CaliFreqID = static_cast<uint8_t>(caliSlotOf(fix, f));
    p->usModFreqMHZ = freqMHz(fix.fModFreqsMHZ[f]);
    p->bThisWorkStatusChanged = bThisWorkStatusChanged;
    const Diagnostics d = diagnosticsOf(g);
    p->bEnableCalcCostTime = d.bCostTime;
    p->bEnableMonitorPnt = d.bMonitor;
    p->iMonitorPntX = d.iX;
    p->iMonitorPntY = d.iY;
}

void CRR_SetCorrectInParasFPPN(GLB_BUFFERS& g, int iFreqID, BBOOL bThisWorkStatusChanged, FPPN_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int f = CRR_ClampSlot(iFreqID);
    *p = FPPN_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_FPPN.get();
    // The offset module's buffer goes along, so the fixed-pattern build can reach the offset data
    // it folds into its image.
    p->pGlbBuffer_OFS = g.pGlbBuffer_OFS.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->bEnableDeAli = fix.stDynParas.ucEnableDeALI;
    p->ucFreqID = static_cast<uint8_t>(f);
    p->fUnitOfDepth = fix.fThisUnitOfDepthMM[f];
    p->ucEBD2CaliFreqID = static_cast<uint16_t>(caliSlotOf(fix, f));
    p->usModFreqMHZ = freqMHz(fix.fModFreqsMHZ[f]);
    p->bThisWorkStatusChanged = bThisWorkStatusChanged;
    const Diagnostics d = diagnosticsOf(g);
    p->bEnableCalcCostTime = d.bCostTime;
    p->bEnableMonitorPnt = d.bMonitor;
    p->iMonitorPntX = d.iX;
    p->iMonitorPntY = d.iY;
}

void CRR_SetCorrectInParasWig(GLB_BUFFERS& g, int iFreqID, WIG_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int f = CRR_ClampSlot(iFreqID);
    *p = WIG_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_WIG.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->ucFreqID = static_cast<uint8_t>(f);
    p->fUnitOfDepth = fix.fThisUnitOfDepthMM[f];
    p->ucEBD2CaliFreqID = static_cast<uint8_t>(caliSlotOf(fix, f));
    p->usModFreqMHZ = freqMHz(fix.fModFreqsMHZ[f]);
    p->ucFusionBaseFreqID = fix.ucFusionBaseFreqID;
    const Diagnostics d = diagnosticsOf(g);
    p->bEnableCalcCostTime = d.bCostTime;
    p->bEnableMonitorPnt = d.bMonitor;
    // Row-major index of the monitor pixel: x 10 and y 2 in a 640-wide output give 2 * 640 + 10 =
    // 1290.
    p->iMonitorPnt = d.iY * fix.usOutImgWidth + d.iX;
}

void CRR_SetCorrectInParasPhaseFPPN(GLB_BUFFERS& g, BBOOL bThisWorkStatusChanged, PHASE_FPPN_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    *p = PHASE_FPPN_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_PhaseFPPN.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->bThisWorkStatusChanged = bThisWorkStatusChanged;
    // Phases per depth measurement. Table preparation builds the phase reference only when this is
    // 2.
    p->ucFreaPhaseNum = fix.ucDepthPhaseNum;
    p->bEnableCalcCostTime = diagnosticsOf(g).bCostTime;
}

// Depth and amplitude share one bad-pixel kind, and gray and background share the other; any other
// type maps to 0.
int CRR_BPImageKind(IMAGE_TYPE e) {
    switch (e) {
        case IMAGE_TYPE_DEPTH:
        case IMAGE_TYPE_AMP: return BP_KIND_DEPTH_AMP;
        case IMAGE_TYPE_GRAY:
        case IMAGE_TYPE_BG: return BP_KIND_GRAY_BG;
        default: return 0;
    }
}

void CRR_SetCorrectInParasBP(GLB_BUFFERS& g, IMAGE_TYPE eImageType, BP_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    *p = BP_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_BP.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->iImageType = CRR_BPImageKind(eImageType);
    p->stSensorStatus = fix.stWorkSensorStatus;
    p->bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
}

void CRR_SetCorrectInParasMASK(GLB_BUFFERS& g, MASK_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    *p = MASK_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_MASK.get();
    p->iWidth = fix.usOutImgWidth;
    p->iHeight = fix.usOutImgHeight;
    p->bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
}

void CRR_SetCorrectInParasFPN(GLB_BUFFERS& g, FPN_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    *p = FPN_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_FPN.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    p->ePixelGrayBgMode = fix.ePixelGrayBgMode;
    p->usPixelGrayBgZeroValue = fix.usPixelGrayBgZeroValue;
}

void CRR_SetCorrectInParasLUMA(GLB_BUFFERS& g, LUMA_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    *p = LUMA_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_LUMA.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    p->ePixelGrayBgMode = fix.ePixelGrayBgMode;
}

void CRR_SetCorrectInParasLen(GLB_BUFFERS& g, LEN_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const GLB_WORK_SENSOR_STATUS& w = fix.stWorkSensorStatus;
    *p = LEN_INPARAS{};
    p->pThisGlbBuffer = g.pGlbBuffer_LEN.get();
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    // The sensor's full read-out: that of the calibration when it states one.
    const GLB_CALI_SENSOR_STATUS& c = fix.stCaliSensorStatus;
    // The raw resolution comes from the calibration only when the calibration loaded and both of
    // its dimensions are positive. A loaded calibration with width 0 falls back to CORR_MAX_WIDTH
    // and CORR_MAX_HEIGHT for both dimensions.
    const bool bCaliRaw = fix.bLoadCaliParasSuccFlag == 1 && c.usCaliPixelRawResoWidth > 0 && c.usCaliPixelRawResoHeight > 0;
    p->stSensorStatus.usPixelRawResoWidth = bCaliRaw ? c.usCaliPixelRawResoWidth : CORR_MAX_WIDTH;
    p->stSensorStatus.usPixelRawResoHeight = bCaliRaw ? c.usCaliPixelRawResoHeight : CORR_MAX_HEIGHT;
    // The work window is copied after the raw resolution has been set.
    GLB_CopyWorkWindow(w, &p->stSensorStatus);
    p->bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
}

// The modules keep only a raw pointer into g.pstThis2CalicCoorMap, so this must run again whenever
// that map or the pixel mode changes. The temperature module receives neither.
void CRR_PushCaliCorrPixelMode(GLB_BUFFERS& g) {
    const CALI_CORR_PIXEL_MODE eMode = g.pstGlbFixVars->eCaliCorrPixelMode;
    const COOR_MAP_OUT2CALI* pMap = g.pstThis2CalicCoorMap.get();
    const auto push = [&](auto* block) {
        // A module without a block or variables is skipped silently.
        if (block == nullptr || !block->pstGlbVars) return;
        block->pstGlbVars->eCaliCorrPixelMode = eMode;
        block->pstGlbVars->pstCoorMap = pMap;
    };
    push(g.pGlbBuffer_OFS.get());
    push(g.pGlbBuffer_FPPN.get());
    push(g.pGlbBuffer_WIG.get());
    push(g.pGlbBuffer_PhaseFPPN.get());
    push(g.pGlbBuffer_BP.get());
    push(g.pGlbBuffer_MASK.get());
    push(g.pGlbBuffer_FPN.get());
    push(g.pGlbBuffer_LUMA.get());
    push(g.pGlbBuffer_LEN.get());
}

void CRR_PrepareCorrectionTables(GLB_BUFFERS& g, BBOOL bChanged, CRR_TABLE_PREP* r) {
    *r = CRR_TABLE_PREP{};
    // With no modulation frequency every per-frequency loop is skipped; frequencies beyond
    // CORR_FREQ_SLOTS are ignored.
    const int freqs = std::min<int>(g.pstGlbFixVars->ucModFreqsNum, CORR_FREQ_SLOTS);
    uint32_t uiAbnormal = 0;  // the modules report nothing here beyond their success bits

    // With cost time on, each build's milliseconds go to its calibration slot's field.
    DBG_GLBVAR* dbg = debugVars(g);
    DBG_CTIME_CORR unused;
    DBG_CTIME_CORR& ct = dbg != nullptr ? dbg->stCostTimeCorr : unused;
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;

    // A module builds its table only when its one-time initialisation left no bits.
    for (int f = 0; f < freqs; ++f) {
        WIG_INPARAS in;
        CRR_SetCorrectInParasWig(g, f, &in);
        // Times are kept per calibration slot, so two frequencies sharing a slot write the same
        // field and the later frequency's time remains.
        timed(g, &ct.fCostTimeMS_TableWIG[caliSlotOf(fix, f)], [&] {
            WIG_InitOnce(in, &r->uiFlagWIG[f], &uiAbnormal);
            // A nonzero init flag skips the build, and that flag is what
            // CRR_TablePrepAbnormalFlags later reports. WIG_PreCalculate also returns early when
            // the slot's table was already built with the same depth unit.
            if (r->uiFlagWIG[f] == 0) WIG_PreCalculate(in, &r->uiFlagWIG[f]);
        });
    }
    for (int f = 0; f < freqs; ++f) {
        OFS_INPARAS in;
        CRR_SetCorrectInParasOFS(g, f, bChanged, &in);
        timed(g, &ct.fCostTimeMS_TableOFS[caliSlotOf(fix, f)], [&] {
            OFS_InitOnce(in, &r->uiFlagOFS[f], &uiAbnormal);
            if (r->uiFlagOFS[f] == 0) OFS_PreCalculate(in, &r->uiFlagOFS[f]);
        });
    }
    // The fixed-pattern image also carries the offset table: it is built even when its own
    // record is missing, so the calibrated offset still applies (the pattern part stays 0).
    for (int f = 0; f < freqs; ++f) {
        FPPN_INPARAS in;
        CRR_SetCorrectInParasFPPN(g, f, bChanged, &in);
        timed(g, &ct.fCostTimeMS_TableFPPN[caliSlotOf(fix, f)], [&] {
            FPPN_InitOnce(in, &r->uiFlagFPPN[f], &uiAbnormal);
            FPPN_PreCalculate(in, &r->uiFlagFPPN[f]);
        });
    }
    // The phase reference has one flag for all frequencies, and CRR_TablePrepAbnormalFlags does
    // not report it.
    if (g.pstGlbFixVars->ucDepthPhaseNum == 2 && g.pGlbBuffer_PhaseFPPN) {
        PHASE_FPPN_INPARAS in;
        CRR_SetCorrectInParasPhaseFPPN(g, bChanged, &in);
        PHASE_FPPN_InitOnce(in, &r->uiFlagPhaseFPPN, &uiAbnormal);
        PHASE_FPPN_PreCalculate(in, &r->uiFlagPhaseFPPN);
    }
    // The lens maps, when the module is on. Its failures are reported by the frame's
    // corrections, which find no map.
    if (isActive(g, g.pGlbBuffer_LEN)) {
        LEN_INPARAS in;
        CRR_SetCorrectInParasLen(g, &in);
        // The lens flags stay local and are not returned with the other results.
        uint32_t uiFlagLEN = LEN_InitOnce(*g.pGlbBuffer_LEN->pstGlbVars);
        if (uiFlagLEN == 0) LEN_PreCalculate(in, &uiFlagLEN);
    }
    // The temperature module has no table: a slot without a usable record is reported here,
    // once per preparation, instead of every frame.
    if (g.pGlbBuffer_T) {
        for (int f = 0; f < freqs; ++f) {
            // Assumes the temperature module's variables exist whenever its block does.
            const CaliLoadState& st = g.pGlbBuffer_T->pstGlbVars->stCaliLoad[f];
            if (st.bCaliParaLoadSucc != 1 || !g.pGlbBuffer_T->pstCaliParas[f]) {
                // The load flag is used when the load recorded one; otherwise
                // T_FAIL_INVALID_CALIPARA_POINTER is used, so a failed slot never reports 0.
                r->uiFlagT[f] = st.uiCaliParaLoadSuccFlag != 0 ? st.uiCaliParaLoadSuccFlag
                                                               : static_cast<uint32_t>(T_FAIL_INVALID_CALIPARA_POINTER);
            }
            // Cleared for every used slot, whatever the outcome, so later frames do not repeat the
            // one-time handling.
            g.pGlbBuffer_T->pstGlbVars->bEnableInitOnce[f] = 0;
        }
    }
}

// Reports only the temperature, wiggling, offset and fixed-pattern flags. bAtInit selects the
// initialisation bit or the arithmetic bit of a module. Each failing frequency writes one log line
// and numbers frequencies from 1: a nonzero wiggling flag at index 1 logs frequency 2.
uint32_t CRR_TablePrepAbnormalFlags(const GLB_BUFFERS& g, const CRR_TABLE_PREP& r, bool bAtInit, uint8_t ucLog,
                                    const char* pcLogFile) {
    struct Module {
        const char* pcName;
        const uint32_t* puiFlags;
        uint32_t uiInitBit;
        uint32_t uiRunBit;
    };
    const Module modules[] = {
        {"T", r.uiFlagT, CORR_INIT_ABNORMAL_CORRECT_T_FAIL, CORR_ARITH_ABNORMAL_CORRECT_T_FAIL},
        {"WIG", r.uiFlagWIG, CORR_INIT_ABNORMAL_CORRECT_WIG_FAIL, CORR_ARITH_ABNORMAL_CORRECT_WIG_FAIL},
        {"OFS", r.uiFlagOFS, CORR_INIT_ABNORMAL_CORRECT_OFS_FAIL, CORR_ARITH_ABNORMAL_CORRECT_OFS_FAIL},
        {"FPPN", r.uiFlagFPPN, CORR_INIT_ABNORMAL_CORRECT_FPPN_FAIL, CORR_ARITH_ABNORMAL_CORRECT_FPPN_FAIL},
    };
    // Uses the same frequency bound as the preparation, so flags of unused slots are never read.
    const int freqs = std::min<int>(g.pstGlbFixVars->ucModFreqsNum, CORR_FREQ_SLOTS);
    uint32_t uiBits = 0;
    for (const Module& m : modules) {
        for (int f = 0; f < freqs; ++f) {
            if (m.puiFlags[f] == 0) continue;
            // A module's bit is set once, however many of its frequencies failed.
            uiBits |= bAtInit ? m.uiInitBit : m.uiRunBit;
            DBG_WriteLog(ucLog, pcLogFile, "    ------ %s correction of frequency %d is off (flags 0x%x)\n", m.pcName,
                         f + 1, m.puiFlags[f]);
        }
    }
    return uiBits;
}

void CRR_RefreshTablesAfterSwitchChange(GLB_BUFFERS& g) {
    // Only the fixed-pattern module rebuilds anything on a switch change.
    if (g.pGlbBuffer_FPPN) FPPN_RefreshAfterSwitchChange(*g.pGlbBuffer_FPPN);
}

namespace {

bool gatherFreqCorrections(GLB_BUFFERS& g, int iFreqID, CRR_FREQ_CORR* o, uint32_t* puiSuccFlag,
                           uint32_t* puiAbnormalFlag) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    // The frequency slot f selects the unit, the temperatures and the temperature record. The
    // calibration slot c selects the wiggling table, the fixed-pattern image and the manual
    // offset.
    const int f = CRR_ClampSlot(iFreqID);
    const int c = caliSlotOf(fix, f);
    const size_t pixels = static_cast<size_t>(fix.usOutImgWidth) * fix.usOutImgHeight;
    *o = CRR_FREQ_CORR{};
    o->fUnitOfDepth = fix.fThisUnitOfDepthMM[f];

    // Temperature drift of this frame.
    T_GLB_BUFFERS* t = g.pGlbBuffer_T.get();
    // The temperature drift is recomputed every frame, but only for an enabled module whose slot
    // record loaded.
    if (t != nullptr && t->pstGlbVars && t->pstGlbVars->bEnableCorrect == 1 &&
        t->pstGlbVars->stCaliLoad[f].bCaliParaLoadSucc == 1) {
        T_INPARAS in;
        CRR_SetCorrectInParasT(g, f, &in);
        uint32_t uiFlag = 0;
        T_PreCalculate(in, &uiFlag);
        // On failure the offset stays 0 and only the abnormal flag is raised; the frame's success
        // flag is untouched.
        if (uiFlag == 0) {
            o->iTempOffsetLSB = t->pstGlbVars->sThisTempOffsetLSB[f];
        } else {
            *puiAbnormalFlag |= CORR_ARITH_ABNORMAL_CORRECT_T_FAIL;
        }
    }

    // Wiggling table of the calibration slot, or the zero table.
    WIG_GLB_BUFFERS* w = g.pGlbBuffer_WIG.get();
    const bool bWig = w != nullptr && w->pstGlbVars && w->pstGlbVars->bEnableCorrect == 1;
    // The slot's table is used only when it was built and holds at least its stated length.
    // Otherwise the zero table is used: it starts at 0 mm, has CORR_ZERO_WIG_LUT_LEN entries, and
    // gives every lookup a table whose entries subtract nothing.
    if (bWig && w->pstGlbVars->bHasLUTCreated[c] == 1 && w->iStep1mmLUTLen[c] > 0 &&
        w->piLUTErrLSB[c].size() >= static_cast<size_t>(w->iStep1mmLUTLen[c])) {
        o->piWigLUT = w->piLUTErrLSB[c].data();
        o->iWigLUTStartMM = w->iStep1mmLUTXStartMM[c];
        o->iWigLUTLen = w->iStep1mmLUTLen[c];
    } else if (g.pstGlbDynBuffers && g.pstGlbDynBuffers->piZeroWigLUT.size() >= CORR_ZERO_WIG_LUT_LEN) {
        o->piWigLUT = g.pstGlbDynBuffers->piZeroWigLUT.data();
        o->iWigLUTStartMM = 0;
        o->iWigLUTLen = CORR_ZERO_WIG_LUT_LEN;
    }
    // With several frequencies the second correction after fusion needs the error the
    // pipeline subtracted and the raw depth, of the base frequency only: the other
    // frequencies keep neither (writing their error image cost a pass of memory traffic, and
    // one that shared the base's calibration slot would have overwritten the base's errors).
    if (bWig && f == fix.ucFusionBaseFreqID && w->piWigCorrErrImageLSB[c].size() >= pixels) {
        o->piWigCorrErrImage = w->piWigCorrErrImageLSB[c].data();
        if (w->piBaseFreqDepthLSBBeforeWigCorr.size() >= pixels) {
            o->piBaseFreqRawDepth = w->piBaseFreqDepthLSBBeforeWigCorr.data();
        }
    }

    // Fixed pattern with the offset folded in, or the zero image.
    FPPN_GLB_BUFFERS* p = g.pGlbBuffer_FPPN.get();
    // Falls back to the zero image of the same pixel count, so the per-pixel subtraction always
    // has an image to read.
    if (p != nullptr && FPPN_IsImageInUse(*p, c) && p->piErrImageLSB32I[c].size() >= pixels) {
        o->piFPPNImage = p->piErrImageLSB32I[c].data();
    } else if (g.pstGlbDynBuffers && g.pstGlbDynBuffers->piZeroImg.size() >= pixels) {
        o->piFPPNImage = g.pstGlbDynBuffers->piZeroImg.data();
    }

    // The user's offset of the calibration slot, in LSB of the frequency it applies to.
    const int16_t sManualMM = fix.sManualOffsetCorretionMM[c];
    // The manual offset is given per calibration slot but converted with this frequency's unit.
    // Example: 5 mm at 2 mm per LSB gives 2.5 + 0.5 = 3.0, that is 3 LSB.
    if (fix.bEnableManualOffsetCorr == 1 && sManualMM != 0 && CRR_IsUsableDivisor(o->fUnitOfDepth)) {
        o->iManualOffsetLSB = CRR_Trunc(sManualMM / o->fUnitOfDepth + 0.5f);
    }

    // Success needs only the wiggling table and the fixed-pattern image; the temperature and
    // manual offsets may stay 0.
    if (o->piWigLUT == nullptr || o->piFPPNImage == nullptr) {
        *puiSuccFlag |= CORR_ARITH_FAIL_ALLOCATE;
        return false;
    }
    return true;
}

}  // namespace

bool CRR_GetFreqCorrections(GLB_BUFFERS& g, int iFreqID, CRR_FREQ_CORR* o, uint32_t* puiSuccFlag,
                            uint32_t* puiAbnormalFlag) {
    bool bOk = false;
    DBG_GLBVAR* dbg = debugVars(g);
    float fUnused = 0;
    // The time goes to the frequency slot, not to the calibration slot used during table
    // preparation.
    float* pfMS = dbg != nullptr ? &dbg->stCostTimeCorr.fCostTimeMS_DepthCorrection[CRR_ClampSlot(iFreqID)] : &fUnused;
    timed(g, pfMS, [&] { bOk = gatherFreqCorrections(g, iFreqID, o, puiSuccFlag, puiAbnormalFlag); });
    return bOk;
}

// Replays one pixel's correction chain: the wiggling error at the raw distance, then the fixed
// pattern, the temperature and the manual offset. Each subtraction is saturated to int32. c must
// come from a successful CRR_GetFreqCorrections, because both the table and the image are read
// unchecked.
void CRR_RecordMonitorPoint(GLB_BUFFERS& g, int iFreqID, const CRR_FREQ_CORR& c, int32_t iRaw, size_t uiPixel) {
    DBG_GLBVAR* dbg = debugVars(g);
    if (dbg == nullptr) return;
    DBG_MONITOR_FREQ& m = dbg->stMonitorPntInfo.stFreq[CRR_ClampSlot(iFreqID)];
    m = DBG_MONITOR_FREQ{};
    m.bRecorded = 1;
    m.iRawDepth = iRaw;
    // Example: raw 1000 LSB at 0.5 mm per LSB gives 500.5 and then 500 mm, whose entry is 500
    // minus the table start, clamped to the table.
    m.iWigErr = c.piWigLUT[WIG_LutIndex(CRR_Trunc(static_cast<float>(iRaw) * c.fUnitOfDepth + 0.5f),
                                        c.iWigLUTStartMM, c.iWigLUTLen)];
    m.iAfterWig = CRR_SaturateToInt32(static_cast<double>(iRaw) - m.iWigErr);
    m.iFPPNErr = c.piFPPNImage[uiPixel];
    m.iAfterFPPN = CRR_SaturateToInt32(static_cast<double>(m.iAfterWig) - m.iFPPNErr);
    m.iTempErr = c.iTempOffsetLSB;
    m.iAfterTemp = CRR_SaturateToInt32(static_cast<double>(m.iAfterFPPN) - m.iTempErr);
    m.iManualOffset = c.iManualOffsetLSB;
    m.iCorrected = CRR_SaturateToInt32(static_cast<double>(m.iAfterTemp) - m.iManualOffset);
    // The flag output goes to a local and is not kept.
    uint8_t ucFlag = 0;
    CRR_WrapNegativeDepth(m.iCorrected, ucFlag);
}

void CRR_LimitDepthValue_32I(int32_t* piDepth, int iLen, uint8_t* pucFlag) {
    if (piDepth == nullptr || pucFlag == nullptr) return;
    // A length of 0 or less processes nothing.
    for (int i = 0; i < iLen; ++i) CRR_WrapNegativeDepth(piDepth[i], pucFlag[i]);
}

void CRR_CorrectDepthAfterFusion_SecWig(GLB_BUFFERS& g, int32_t* piDepth, int iBase, BBOOL bFusionSucc,
                                        const int32_t* piExpand) {
    WIG_GLB_BUFFERS* w = g.pGlbBuffer_WIG.get();
    // The second pass needs a successful fusion; without one piExpand is not read.
    if (w == nullptr || !w->pstGlbVars || w->pstGlbVars->bEnableCorrect != 1 || bFusionSucc != 1) return;
    if (iBase < 0 || iBase >= CORR_FREQ_SLOTS) return;
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int a = caliSlotOf(fix, iBase);
    // The slot's calibration must have loaded; a table built from the zero fallback never triggers
    // this pass.
    if (w->pstGlbVars->stCaliLoad[a].bCaliParaLoadSucc != 1) return;
    DBG_GLBVAR* dbg = debugVars(g);
    float fUnused = 0;
    timed(g, dbg != nullptr ? &dbg->stCostTimeCorr.fCostTimeMS_SecWig : &fUnused, [&] {
        // The fused depth is in output units, and the base frequency's unit converts its raw depth
        // and errors; the pass's scale factor is their ratio.
        WIG_SecondCorrect(piDepth, piExpand, fix.usOutImgWidth, fix.usOutImgHeight, iBase, a, fix.fUnitOfOutDepth,
                          fix.fThisUnitOfDepthMM[iBase], w);
    });
    // The monitor pixel after the second correction, in output LSB and millimetres.
    const Diagnostics d = diagnosticsOf(g);
    // The monitor coordinates come from 16-bit fields, so only the upper bounds need a check.
    if (dbg == nullptr || d.bMonitor != 1 || piDepth == nullptr || d.iX >= fix.usOutImgWidth ||
        d.iY >= fix.usOutImgHeight) {
        return;
    }
    DBG_MONITOR_INFO& info = dbg->stMonitorPntInfo;
    info.bSecWigRecorded = 1;
    info.iAfterSecWig = piDepth[static_cast<size_t>(d.iY) * fix.usOutImgWidth + d.iX];
    // Example: 3000 output LSB at 0.25 mm per LSB is 750 mm.
    info.fAfterSecWigMM = static_cast<float>(info.iAfterSecWig) * fix.fUnitOfOutDepth;
}

void CRR_ConvertFusionDepth_INT2US(uint16_t* pusDepth, const int32_t* piDepth, int iLen) {
    if (pusDepth == nullptr || piDepth == nullptr) return;
    // Only the low 16 bits are kept: 70000 becomes 70000 - 65536 = 4464. The second wiggling pass
    // keeps its results within 0..65535.
    for (int i = 0; i < iLen; ++i) pusDepth[i] = static_cast<uint16_t>(piDepth[i] & 0xFFFF);
}

const uint8_t* CRR_PrepareBadPixelFlags(GLB_BUFFERS& g, uint32_t* puiVersion) {
    if (!isActive(g, g.pGlbBuffer_BP)) return nullptr;
    BP_INPARAS in;
    // The depth kind is used; the returned flags serve depth and amplitude, which share that kind.
    CRR_SetCorrectInParasBP(g, IMAGE_TYPE_DEPTH, &in);
    return BP_PrepareFlagImg(&in, puiVersion);
}

void CRR_RunCorrectBP(GLB_BUFFERS& g, uint16_t* pusImage, IMAGE_TYPE eImageType, uint32_t* puiAbnormal,
                      uint8_t ucLog) {
    if (pusImage == nullptr || !isActive(g, g.pGlbBuffer_BP)) return;
    BP_INPARAS in;
    CRR_SetCorrectInParasBP(g, eImageType, &in);
    // A nonzero result raises the abnormal bit and writes a log line; the image keeps whatever the
    // module wrote.
    const uint32_t uiFlag = BP_CorrectBadPoints(pusImage, &in, nullptr);
    if (uiFlag == 0) return;
    *puiAbnormal |= CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL;
    DBG_WriteLog(ucLog, kRunLog, "\n    CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL%s: %s\n", imageTypeTag(eImageType),
                 DBG_GBK_BP_CORRECT_FAIL);
}

uint32_t CRR_RunCorrectLens(GLB_BUFFERS& g, uint16_t* pusImage, IMAGE_TYPE eImageType, uint32_t* puiAbnormal,
                            uint8_t ucLog) {
    // Returns 0 when skipped, so callers cannot tell a skipped run from a successful one.
    if (pusImage == nullptr || !isActive(g, g.pGlbBuffer_LEN)) return 0;
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(g, &in);
    const uint32_t uiFlag = LEN_CorrectLenDistort(pusImage, in);
    if (uiFlag != 0) {
        *puiAbnormal |= CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL;
        DBG_WriteLog(ucLog, kRunLog, "\n    CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL%s: %s\n", imageTypeTag(eImageType),
                     kGbkLensFail);
    }
    return uiFlag;
}

void CRR_RunCorrectMASK(GLB_BUFFERS& g, FLAG_PIXEL* pstFlag) {
    if (pstFlag == nullptr || !isActive(g, g.pGlbBuffer_MASK)) return;
    MASK_INPARAS in;
    CRR_SetCorrectInParasMASK(g, &in);
    MASK_CorrectMaskInvalidPixels(pstFlag, &in);
}

void CRR_CorrectDepthAfterFusion_BPLens(GLB_BUFFERS& g, uint16_t* pusDepth, uint32_t* puiAbnormal, uint8_t ucLog) {
    CRR_RunCorrectBP(g, pusDepth, IMAGE_TYPE_DEPTH, puiAbnormal, ucLog);
    CRR_RunCorrectLens(g, pusDepth, IMAGE_TYPE_DEPTH, puiAbnormal, ucLog);
}

void CRR_CorrectAmplitude(GLB_BUFFERS& g, uint16_t* pusAmp, uint32_t* puiAbnormal, uint8_t ucLog) {
    CRR_RunCorrectBP(g, pusAmp, IMAGE_TYPE_AMP, puiAbnormal, ucLog);
    CRR_RunCorrectLens(g, pusAmp, IMAGE_TYPE_AMP, puiAbnormal, ucLog);
}

void CRR_CorrectFlag(GLB_BUFFERS& g, FLAG_PIXEL* pstFlag) {
    CRR_RunCorrectMASK(g, pstFlag);
    // The mask runs first, then the lens remap moves the corrected flag values.
    if (pstFlag == nullptr || !isActive(g, g.pGlbBuffer_LEN)) return;
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(g, &in);
    LEN_CorrectLenDistort_Flag(&pstFlag->ucFlagValue, in);
}

void CRR_CorrectDepthAmpFlagAfterFusion(GLB_BUFFERS& g, uint16_t* pusDepth, uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                                        uint16_t* pusGray, uint32_t* puiAbnormal, uint8_t ucLog) {
    CRR_RunCorrectBP(g, pusDepth, IMAGE_TYPE_DEPTH, puiAbnormal, ucLog);
    CRR_RunCorrectBP(g, pusAmp, IMAGE_TYPE_AMP, puiAbnormal, ucLog);
    CRR_RunCorrectMASK(g, pstFlag);
    if (!isActive(g, g.pGlbBuffer_LEN)) return;
    LEN_INPARAS in;
    CRR_SetCorrectInParasLen(g, &in);
    // pstFlag is dereferenced here without a check, so callers must pass one whenever the lens
    // module is active.
    if (LEN_CorrectLenDistort_DepthAmpFlag(pusDepth, pusAmp, &pstFlag->ucFlagValue, pusGray, in) == 0) return;
    *puiAbnormal |= CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL;
    // One combined lens call produces one log line per image, and the gray line only when a gray
    // image was given.
    for (IMAGE_TYPE e : {IMAGE_TYPE_DEPTH, IMAGE_TYPE_AMP, IMAGE_TYPE_GRAY}) {
        if (e == IMAGE_TYPE_GRAY && pusGray == nullptr) continue;
        DBG_WriteLog(ucLog, kRunLog, "\n    CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL%s: %s\n", imageTypeTag(e), kGbkLensFail);
    }
}

void CRR_ConvertGrayToNormal(const GLB_FIX_VARS& fix, uint16_t* pusImg, int iPixels) {
    // The 2048-down coding is inverted about the zero value, and the 2048-up coding has the zero
    // value subtracted. Any other mode leaves the image as it is.
    if (fix.ePixelGrayBgMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN) {
        PRE_InvertAboutZero(pusImg, iPixels, fix.usPixelGrayBgZeroValue);
    } else if (fix.ePixelGrayBgMode == CORR_PIXEL_GRAYBG_MODE_2048UP) {
        PRE_SubtractZero(pusImg, iPixels, fix.usPixelGrayBgZeroValue);
    }
}

void CRR_CorrectGrayBeforeLens(GLB_BUFFERS& g, uint16_t* pusGray, const uint16_t* pusBg, uint32_t* puiAbnormal,
                               uint8_t ucLog, BBOOL* pbSucc) {
    // Cleared first, so every early return reports failure.
    if (pbSucc != nullptr) *pbSucc = 0;
    if (pusGray == nullptr || pbSucc == nullptr || !g.pstGlbFixVars) {
        DBG_WriteLog(ucLog, kRunLog, "    ------ CRR_CorrectGray(): the gray image or the buffers = NULL\n");
        return;
    }
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int iPixels = outPixels(fix);
    if (isActive(g, g.pGlbBuffer_FPN)) {
        FPN_INPARAS in;
        CRR_SetCorrectInParasFPN(g, &in);
        // FPN_CorrectFixedPatternNoise may update eOutGrayValueMode through the pointer to show
        // the coding its output is in.
        if (FPN_CorrectFixedPatternNoise(pusGray, &in, &fix.eOutGrayValueMode) == 0) {
            *pbSucc = 1;
        } else {
            *puiAbnormal |= CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL;
            DBG_WriteLog(ucLog, kRunLog, "\n    CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL (GRAY): FPN%s\n",
                         DBG_GBK_CORRECT_FAIL);
        }
    }
    // The background is the fallback for a missing or failed fixed-pattern correction.
    if (*pbSucc != 1 && pusBg != nullptr && std::any_of(pusBg, pusBg + iPixels, [](uint16_t v) { return v != 0; })) {
        CRR_CorrectGray_SubBg(pusGray, pusBg, iPixels, fix.ePixelGrayBgMode);
        *pbSucc = 1;
        fix.eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    }
    if (isActive(g, g.pGlbBuffer_LUMA)) {
        // The gains scale light above zero: a gray still in a 2048 coding is converted first.
        if (fix.eOutGrayValueMode != CORR_PIXEL_GRAYBG_MODE_NORMAL) CRR_ConvertGrayToNormal(fix, pusGray, iPixels);
        fix.eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
        LUMA_INPARAS in;
        CRR_SetCorrectInParasLUMA(g, &in);
        if (LUMA_CorrectLensShadingNoise(pusGray, &in, &fix.eOutGrayValueMode) == 0) {
            *pbSucc = 1;
        } else {
            *puiAbnormal |= CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL;
            DBG_WriteLog(ucLog, kRunLog, "\n    CORR_ARITH_ABNORMAL_CORRECT_LUMA_FAIL (GRAY): LUMA%s\n",
                         DBG_GBK_CORRECT_FAIL);
        }
    }
    // Bad pixels are corrected even when both earlier steps failed, and this does not change
    // *pbSucc.
    CRR_RunCorrectBP(g, pusGray, IMAGE_TYPE_GRAY, puiAbnormal, ucLog);
}

void CRR_CorrectGray(GLB_BUFFERS& g, uint16_t* pusGray, const uint16_t* pusBg, uint32_t* puiAbnormal, uint8_t ucLog,
                     BBOOL* pbSucc) {
    CRR_CorrectGrayBeforeLens(g, pusGray, pusBg, puiAbnormal, ucLog, pbSucc);
    // The lens runs only when the earlier step passed its null checks; its outcome never changes
    // *pbSucc.
    if (pusGray != nullptr && pbSucc != nullptr && g.pstGlbFixVars) {
        CRR_RunCorrectLens(g, pusGray, IMAGE_TYPE_GRAY, puiAbnormal, ucLog);
    }
}

void CRR_CorrectGray_SubBg(uint16_t* pusGray, const uint16_t* pusBg, int iLen, CORR_PIXEL_GRAYBG_MODE eMode,
                           const IP_LOOP_CFG& stLoop) {
    if (pusGray == nullptr || pusBg == nullptr) return;
    // The 2048-down coding stores light below the background, so the subtraction is reversed: gray
    // 100 and background 150 give 50, while any other mode gives 0.
    const bool bDown = eMode == CORR_PIXEL_GRAYBG_MODE_2048DOWN;
    IP_ForEachBlock(iLen, stLoop, [&](int iBegin, int iEnd) {
        int i = iBegin;
#if CV_SIMD128
        // Unsigned 16-bit subtraction saturates at 0: max(a - b, 0) in one step.
        for (; stLoop.bVector && i + 8 <= iEnd; i += 8) {
            const cv::v_uint16x8 vGray = cv::v_load(pusGray + i);
            const cv::v_uint16x8 vBg = cv::v_load(pusBg + i);
            // The vector path processes eight pixels a step, and the scalar loop finishes the rest
            // with the same result.
            cv::v_store(pusGray + i, bDown ? vBg - vGray : vGray - vBg);
        }
#endif
        for (; i < iEnd; ++i) {
            // The difference is taken in int, so a negative value is clamped to 0 instead of
            // wrapping around in 16 bits.
            const int v = bDown ? pusBg[i] - pusGray[i] : pusGray[i] - pusBg[i];
            pusGray[i] = static_cast<uint16_t>(v > 0 ? v : 0);
        }
    });
}

}  // namespace NAMESPACE_CORR
