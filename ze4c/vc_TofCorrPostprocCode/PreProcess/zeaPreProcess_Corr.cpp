/*
 * Runs the input side of each frame. PRE_InitEachFrame finds every sub-frame's image and embedded
 * data in the caller's buffers and decodes that data into the shared GLB_FIX_VARS. It then picks
 * the background, compares the working status with the previous frame's, settles the maximum
 * frequency and maps the frame frequencies to calibration slots. Last it refreshes the coordinate
 * maps and module pre-calculations when needed and byte-swaps and background-corrects the samples
 * in place. PRE_InitFrameModel does the frame-independent part once at init. PRE_StoreFrameStatus
 * must run after each frame, because the next frame's change detection compares against the state
 * it stores.
 */
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Corr.h"

#include <cstring>

#include "vc_TofCorrPostprocCode/Calculate/zeaModFreqs_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCaliParas_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaCoorMap_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaEmbeddedData_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaModulePreCalc_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr const char* kLog = DBG_RUN_LOG_FILE;
// Upper bound of a plausible embedded frequency, used only when init fixed no frequencies to
// compare against.
constexpr float kMaxModFreqMHz = 321.0f;

// Step 2: image and embedded-data start of every sub-frame.
void locateSubFrames(GLB_FIX_VARS& fix, CORR_INDATAS& in, uint32_t* puiSucc, uint8_t ucLog) {
    // S is the byte size of one image and E the byte size of one embedded block; an input of 640 x
    // 480 gives S = 614400.
    const size_t S = static_cast<size_t>(fix.usInImgWidth) * fix.usInImgHeight * sizeof(uint16_t);
    const size_t E = fix.uiEbdBytes;
    const CORR_EBD_TYPE eEbd = fix.eIsHasEbd;
    const bool bHasEbd = eEbd != CORR_NO_EBD && E != 0;
    // Pointers are cleared first, so a sub-frame refused below stays nullptr, and later steps test
    // for that.
    std::fill(std::begin(fix.pusInImgs), std::end(fix.pusInImgs), nullptr);
    std::fill(std::begin(fix.pcInEbds), std::end(fix.pcInEbds), nullptr);
    // The count is clamped to the pointer arrays, so a larger configured count cannot index past
    // them.
    const int iFrames = std::min<int>(fix.ucInSubFrmsNum, CORR_MAX_IN_SUBFRAMES);

    // Fewer sub-frames than the use case needs would be read past the caller's memory.
    if (in.ucInImagesNum < iFrames) {
        *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES:\n"
                     "    ------ zetcorrRunCorrection() -> CORR_INDATAS* pstInDatas -> ucInImagesNum: = %d\n"
                     "           but the use case has %d images\n",
                     in.ucInImagesNum, iFrames);
        return;
    }
    // In one-buffer mode all sub-frames lie back to back in pcInDepthMapBuffer; otherwise each has
    // its own pointer in pcInSubframes.
    const bool bOneBuffer = in.ucIsInDatasUsed == 1;
    if (bOneBuffer && in.pcInDepthMapBuffer == nullptr) {
        *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP;
        DBG_WriteLog(ucLog, kLog, "\n    CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP: %s(NULL == pstInDatas->pcInDepthMapBuffer)\n",
                     DBG_GBK_INVALID_INPUT);
        return;
    }
    for (int k = 0; k < iFrames; ++k) {
        char* pcImg = nullptr;
        const char* pcEbd = nullptr;
        char* pcBase = bOneBuffer ? in.pcInDepthMapBuffer : in.pcInSubframes[k];
        if (pcBase == nullptr) {
            *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
            DBG_WriteLog(ucLog, kLog,
                         "\n    CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES:\n"
                         "    ------ zetcorrRunCorrection() -> CORR_INDATAS* pstInDatas -> pcInSubframes[%d]: = NULL\n"
                         "           but pstInDatas->ucInImagesNum == %d\n",
                         k, in.ucInImagesNum);
            continue;
        }
        // Stride between sub-frames in the single buffer: S + E when the block is inline (before
        // or after the image), else S. With separate buffers it is 0, so pcBase is the frame
        // itself. For example, S = 614400 and E = 256 place sub-frame 2 at byte 1229312.
        const size_t uiStride = bOneBuffer ? (bHasEbd && eEbd != CORR_EBD_INDEPENDENT ? S + E : S) : 0;
        char* pcFrame = pcBase + static_cast<size_t>(k) * uiStride;
        if (!bHasEbd) {
            pcImg = pcFrame;
        } else if (eEbd == CORR_EBD_BEFORE_IMG) {
            pcEbd = pcFrame;
            pcImg = pcFrame + E;
        } else if (eEbd == CORR_EBD_INDEPENDENT) {
            pcImg = pcFrame;
            pcEbd = in.pcInEbds[k];
            if (pcEbd == nullptr) {
                *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_EBDS;
                DBG_WriteLog(ucLog, kLog,
                             "\n    CORR_ARITH_FAIL_INVALID_IN_EBDS:\n"
                             "    ------ zetcorrRunCorrection() -> CORR_INDATAS* pstInDatas -> pcInEbds[%d]: = NULL\n"
                             "           but pstGlbFixVars->eIsHasEbd == CORR_EBD_INDEPENDENT (%d)\n"
                             "               && pstInDatas->ucInImagesNum == %d\n",
                             k, eEbd, in.ucInImagesNum);
            }
        } else {
            // Any other layout puts the block right after the image.
            pcImg = pcFrame;
            pcEbd = pcFrame + S;
        }
        // Samples are read as 16-bit words: an odd start (an odd embedded-data size before
        // the image, or an odd caller buffer) cannot be read safely and is refused.
        if (reinterpret_cast<uintptr_t>(pcImg) % alignof(uint16_t) != 0) {
            *puiSucc |= CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES;
            DBG_WriteLog(ucLog, kLog,
                         "\n    CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES:\n"
                         "    ------ sub-frame %d starts at an odd address; 16-bit samples need an even one\n",
                         k);
            continue;
        }
        fix.pusInImgs[k] = reinterpret_cast<uint16_t*>(pcImg);
        fix.pcInEbds[k] = pcEbd;
    }
}

// The configured frequencies: those fixed at init (rounded up), if any.
bool hasConfiguredFreqs(const GLB_FIX_VARS& fix) {
    for (int i = 0; i < fix.ucModFreqsNum; ++i) {
        if (fix.usCaliModFreqsMHZ[i] != 0) return true;
    }
    return false;
}

// Both sides are compared as frequencies rounded up to whole MHz; a frequency that rounds to 0
// never matches, so an empty slot holding 0 cannot accept it.
bool isConfiguredFreq(const GLB_FIX_VARS& fix, float fFreq) {
    const uint16_t usFreq = CALI_RoundUpFreqMHz(fFreq);
    for (int k = 0; k < fix.ucModFreqsNum; ++k) {
        if (usFreq != 0 && fix.usCaliModFreqsMHZ[k] == usFreq) return true;
    }
    return false;
}

// bPresent means the sub-frame has an embedded block. bPlausible starts as "not all zero" and the
// caller narrows it further with the frequency check.
struct DecodedBlock {
    bool bPresent = false;
    bool bPlausible = false;
    PRE_EBD_VALUES v{};
};

DecodedBlock decodeSubFrame(const GLB_FIX_VARS& fix, int k) {
    DecodedBlock d;
    // A negative k is how a use case marks an image it does not have; it decodes to an absent
    // block.
    if (k < 0 || k >= CORR_MAX_IN_SUBFRAMES || fix.pcInEbds[k] == nullptr) return d;
    uint8_t block[PRE_EBD_BLOCK_BYTES];
    // The raw block is first packed into a fixed 116-byte block, using the same layout, byte-swap
    // and shift settings as the samples, so the decoder sees one format.
    PRE_PackEbdBlock(fix.pcInEbds[k], fix.uiEbdBytes, fix.eIsHasEbd, fix.ucEnableDataSwapHighLowBits,
                     fix.ucDataRightShiftBits, block);
    d.bPresent = true;
    d.v = PRE_DecodeEbdBlock(block, fix.eTDriverType, fix.stWorkSensorStatus.ePixelBinningMode);
    d.bPlausible = d.v.bAllZero != 1;
    return d;
}

void logBlock(uint8_t ucLog, int k, const DecodedBlock& d) {
    DBG_WriteLog(ucLog, kLog,
                 "\n    CORR_ARITH_ABNORMAL_INVALID_EBD:\n"
                 "\nEmbedded data of sub-frame %d%s:\n"
                 "------ iMaxFreqFromEBD: %d MHz, fModFreqMHZ: %.4f MHz, usIntTimeUS: %d\n"
                 "------ tsensor_data: %d (%.4f C), fTDriverDEG: %.4f\n"
                 "------ x_start: %d, y_start: %d, x_step: %d, y_step: %d, mirror: %d, phase mode: %d, frame id: %d\n",
                 k, d.bPlausible ? "" : " (implausible, not used)", d.v.iMaxFreqMHZ,
                 static_cast<double>(d.v.fModFreqMHZ), d.v.usIntTimeUS, d.v.usTSensorCode,
                 static_cast<double>(PRE_TSensorCodeToDEG(d.v.usTSensorCode)), static_cast<double>(d.v.fTDriverDEG),
                 d.v.usRoiStartX, d.v.usRoiStartY, d.v.ucStepX, d.v.ucStepY, d.v.eMirrorMode, d.v.ePhaseMode,
                 d.v.usFrameID);
}

const char* mirrorName(CORR_PIXEL_MIRROR_MODE eMirror) {
    switch (eMirror) {
        case CORR_PIXEL_MIRROR_OFF: return "CORR_PIXEL_MIRROR_OFF";
        case CORR_PIXEL_MIRROR_UD: return "CORR_PIXEL_MIRROR_UD";
        case CORR_PIXEL_MIRROR_LR: return "CORR_PIXEL_MIRROR_LR";
        case CORR_PIXEL_MIRROR_UDLR: return "CORR_PIXEL_MIRROR_UDLR";
        default: return "Unknown";
    }
}

// The values frequency slot i took from its embedded data (temperatures averaged).
void logFreqValues(uint8_t ucLog, const GLB_FIX_VARS& fix, int i) {
    // Slots are printed 1-based, F1 to F4.
    const int f = i + 1;
    DBG_WriteLog(ucLog, kLog,
                 "\nEBD parameters of F%d:\n"
                 "------ Frame ID:                            %d\n"
                 "------ Max frequency:                       %d\n"
                 "------ F%d modulation frequency:             %.3fMHz\n"
                 "------ F%d integration time:                 %dus\n"
                 "------ F%d TSensor degree:                   %.2fdegree\n"
                 "------ F%d TDriver degree:                   %.2fdegree\n"
                 "------ Mirror mode:                         %s\n",
                 f, static_cast<int>(fix.uiFrameID), fix.iMaxFreqFromEBD, f, static_cast<double>(fix.fModFreqsMHZ[i]),
                 f, fix.usPhIntTimeUS[i], f, static_cast<double>(fix.fTSensorDEG[i]), f,
                 static_cast<double>(fix.fTDriverDEG[i]), mirrorName(fix.stWorkSensorStatus.ePixelMirrorMode));
}

// Step 3: decoded values of every frequency, the gray and the backgrounds. An implausible
// block (all zero, or naming a frequency the sensor was not set to) leaves that image's
// previous values in place and is reported.
void decodeEmbeddedData(GLB_FIX_VARS& fix, uint32_t* puiAbnormal, uint8_t ucLog) {
    // Cleared every frame so that arbitrateMaxFreq skips the step when no block of this frame was
    // usable.
    fix.iMaxFreqFromEBD = 0;
    // Only this sensor type carries decodable blocks; for others every value keeps its configured
    // or previous content.
    if (fix.eSensorType != SENSOR_TYPE_4471 || fix.eIsHasEbd == CORR_NO_EBD || fix.uiEbdBytes == 0) return;
    const bool bConfigured = hasConfiguredFreqs(fix);
    for (int i = 0; i < fix.ucModFreqsNum; ++i) {
        // Frequency i is decoded from the block of its first phase sub-frame.
        const int k = fix.cIn1stPhaseId[i];
        DecodedBlock d = decodeSubFrame(fix, k);
        if (!d.bPresent) continue;
        const float f = d.v.fModFreqMHZ;
        // With configured frequencies the decoded one must round to one of them; without them it
        // must lie in (0, 321] MHz.
        if (d.bPlausible) d.bPlausible = bConfigured ? isConfiguredFreq(fix, f) : f > 0.0f && f <= kMaxModFreqMHz;
        if (!d.bPlausible) {
            logBlock(ucLog, k, d);
            *puiAbnormal |= CORR_ARITH_ABNORMAL_INVALID_EBD;
            continue;
        }
        // Each plausible frequency overwrites these shared values, so the last plausible
        // frequency's maximum frequency, ROI, steps, mirror, phase mode and frame ID remain.
        fix.iMaxFreqFromEBD = d.v.iMaxFreqMHZ;
        fix.fModFreqsMHZ[i] = f;
        fix.usPhIntTimeUS[i] = d.v.usIntTimeUS;
        GLB_WORK_SENSOR_STATUS& s = fix.stWorkSensorStatus;
        s.usPixelRoiStartX = d.v.usRoiStartX;
        s.usPixelRoiStartY = d.v.usRoiStartY;
        s.ucPixelLowResoStepX = d.v.ucStepX;
        s.ucPixelLowResoStepY = d.v.ucStepY;
        s.ePixelMirrorMode = d.v.eMirrorMode;
        s.ePixelPhaseMode = d.v.ePhaseMode;
        fix.uiFrameID = d.v.usFrameID;
        // Temperatures: mean over this sub-frame and the next three that carry usable data.
        float fSensorSum = 0.0f;
        float fDriverSum = 0.0f;
        int iCount = 0;
        // Window of up to four sub-frames starting at k, clamped to the sub-frame count: k = 4
        // with 6 sub-frames averages sub-frames 4 and 5 only.
        for (int j = k; j < k + 4 && j < fix.ucInSubFrmsNum; ++j) {
            const DecodedBlock t = j == k ? d : decodeSubFrame(fix, j);
            if (!t.bPresent || !t.bPlausible) continue;
            fSensorSum += t.v.usTSensorCode;
            fDriverSum += t.v.fTDriverDEG;
            ++iCount;
        }
        // iCount is at least 1, because block k itself is plausible here. The thermometer code is
        // averaged first and only the mean is converted to degrees.
        fix.fTSensorDEG[i] = PRE_TSensorCodeToDEG(fSensorSum / static_cast<float>(iCount));
        fix.fTDriverDEG[i] = fDriverSum / static_cast<float>(iCount);
        logFreqValues(ucLog, fix, i);
    }
    // The gray and background images supply only their integration time. Their plausibility is
    // just "not all zero", with no frequency check; an absent id leaves the target unchanged.
    const auto intTimeOf = [&](int k, uint16_t& usTarget) {
        const DecodedBlock d = decodeSubFrame(fix, k);
        if (!d.bPresent) return;
        if (d.bPlausible) {
            usTarget = d.v.usIntTimeUS;
        } else {
            logBlock(ucLog, k, d);
            *puiAbnormal |= CORR_ARITH_ABNORMAL_INVALID_EBD;
        }
    };
    intTimeOf(fix.cInGrayId, fix.usGrayIntTimeUS);
    intTimeOf(fix.cInBgId[0], fix.usBgIntTimeUS[0]);
    intTimeOf(fix.cInBgId[1], fix.usBgIntTimeUS[1]);
}

// Step 4: the background taken with the gray image's exposure. A use case with a single
// background uses it.
int8_t validBackground(const GLB_FIX_VARS& fix) {
    // Worked case: gray 500 us and background times {1000, 500} give background 1. With a gray
    // time of 0, background 0 is chosen if its own time is nonzero.
    const bool bBg0 = fix.cInBgId[0] >= 0;
    const bool bBg1 = fix.cInBgId[1] >= 0;
    // Exactly one background exists in the use case, so it is used without checking its exposure.
    if (bBg0 != bBg1) return bBg0 ? 0 : 1;
    if (!bBg0) return -1;
    if (fix.usGrayIntTimeUS != 0) {
        if (fix.usBgIntTimeUS[0] == fix.usGrayIntTimeUS) return 0;
        if (fix.usBgIntTimeUS[1] == fix.usGrayIntTimeUS) return 1;
        return -1;
    }
    return fix.usBgIntTimeUS[0] != 0 ? 0 : -1;
}

// Step 7.
void detectWorkStatusChange(GLB_FIX_VARS& fix) {
    const GLB_WORK_SENSOR_STATUS& s = fix.stWorkSensorStatus;
    const GLB_WORK_SENSOR_STATUS& p = fix.stPreWorkSensorStatus;
    // Both flags are recomputed from scratch each frame.
    fix.bThisWorkStatusChanged = 0;
    fix.bThisWorkStatusChangedOnlyRRXY = 0;
    const bool bSameMirror = s.ePixelMirrorMode == p.ePixelMirrorMode;
    const bool bSameBinning = s.ePixelBinningMode == p.ePixelBinningMode;
    // An output-size change outranks everything. A ROI or step change counts as "only ROI and
    // steps" when binning and mirror are unchanged. A binning or mirror change alone still counts
    // as a change.
    if (fix.usOutImgWidth != fix.usPreOutImgWidth || fix.usOutImgHeight != fix.usPreOutImgHeight) {
        fix.bThisWorkStatusChanged = 1;
    } else if (s.usPixelRoiStartX != p.usPixelRoiStartX || s.usPixelRoiStartY != p.usPixelRoiStartY ||
               s.ucPixelLowResoStepX != p.ucPixelLowResoStepX || s.ucPixelLowResoStepY != p.ucPixelLowResoStepY) {
        fix.bThisWorkStatusChanged = 1;
        fix.bThisWorkStatusChangedOnlyRRXY = bSameBinning && bSameMirror ? 1 : 0;
    } else if (!bSameBinning || !bSameMirror) {
        fix.bThisWorkStatusChanged = 1;
    }
}

// Marks the table as taken from embedded data and clears any pending candidate, so later frames
// count confirmations afresh.
void rebuildRealFreqTable(GLB_FIX_VARS& fix, int32_t iMaxFreq) {
    CD_BuildRealFreqTable(fix, iMaxFreq);
    fix.bRealFreqTableFromEBD = 1;
    fix.iMaxFreqPending = 0;
    fix.iMaxFreqPendingFrames = 0;
}

// Step 8; true when the real-frequency table was rebuilt.
bool arbitrateMaxFreq(GLB_FIX_VARS& fix, uint32_t* puiAbnormal) {
    const int32_t iEbd = fix.iMaxFreqFromEBD;
    if (iEbd <= 0) return false;
    const bool bFromCali = fix.bMaxFreqLoadFromCaliParas == 1;
    // The embedded value is compared against the calibrated value while that is the source in use,
    // else against the maximum frequency the current table was built from.
    const int32_t iInUse = bFromCali ? fix.iMaxFreqFromCali : fix.iMaxFreqOfRealTable;
    if (iEbd == iInUse) {
        fix.iMaxFreqPending = 0;
        fix.iMaxFreqPendingFrames = 0;
        return false;
    }
    // This bit is set on every differing frame while calibration is the source, including frames
    // still waiting for confirmation.
    if (bFromCali) *puiAbnormal |= CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ;
    // Without a calibrated value, the first embedded value read replaces the default.
    if (!bFromCali && fix.bRealFreqTableFromEBD != 1) {
        rebuildRealFreqTable(fix, iEbd);
        return true;
    }
    // Consecutive frames with the same differing value raise the count; a different value restarts
    // it at 1. With 3 required, 800, 800, 800 switches on the third frame, while 800, 780, 800
    // restarts twice. After the switch, calibration is no longer the source.
    fix.iMaxFreqPendingFrames = iEbd == fix.iMaxFreqPending ? fix.iMaxFreqPendingFrames + 1 : 1;
    fix.iMaxFreqPending = iEbd;
    if (fix.iMaxFreqPendingFrames < PRE_MAX_FREQ_CONFIRM_FRAMES) return false;
    fix.bMaxFreqLoadFromCaliParas = 0;
    rebuildRealFreqTable(fix, iEbd);
    return true;
}

// Step 12.
void prepareSamples(GLB_FIX_VARS& fix, PDP_GLB_BUFFERS* pPDP) {
    const int iPixels = fix.usInImgWidth * fix.usInImgHeight;
    // Every located sub-frame is swapped in place before the subtraction below, so the subtraction
    // works on the normal coding.
    if (fix.ucEnableDataSwapHighLowBits == 1) {
        for (int k = 0; k < fix.ucInSubFrmsNum; ++k) {
            if (fix.pusInImgs[k] != nullptr) PRE_SwapBytesShift(fix.pusInImgs[k], iPixels, fix.ucDataRightShiftBits);
        }
    }
    // The previous frame's clipped-sample marks are dropped every frame, even when no subtraction
    // follows.
    if (pPDP != nullptr) PDP_ForgetRawClippedSamples(*pPDP);
    if (fix.ucIsHasBgPhase != 1 || fix.bEnableSubBgPhase != 1) return;
    // Only the phases the frequency has: two-phase use cases have two background phases.
    const int iPhases = std::min<int>(fix.ucDepthPhaseNum, 4);
    for (int i = 0; i < fix.ucModFreqsNum; ++i) {
        if (fix.cIn1stPhaseId[i] < 0 || fix.cIn1stBgPhaseId[i] < 0) continue;
        // The clipped samples are marked before the subtraction moves them off the
        // converter's ends.
        const uint16_t* pusPhases[4] = {};
        // Phase j of frequency i is sub-frame cIn1stPhaseId[i] + j; its entry may be nullptr if
        // that sub-frame was refused.
        for (int j = 0; j < iPhases; ++j) pusPhases[j] = fix.pusInImgs[fix.cIn1stPhaseId[i] + j];
        if (pPDP != nullptr) PDP_MarkRawClippedSamples(*pPDP, i, pusPhases, iPhases, iPixels);
        for (int j = 0; j < iPhases; ++j) {
            uint16_t* pusPhase = fix.pusInImgs[fix.cIn1stPhaseId[i] + j];
            const uint16_t* pusBg = fix.pusInImgs[fix.cIn1stBgPhaseId[i] + j];
            // An all-zero background is skipped, which leaves the phase samples untouched instead
            // of applying the offset.
            if (pusPhase == nullptr || pusBg == nullptr || PRE_IsImageAllZero(pusBg, iPixels)) continue;
            PRE_SubtractBgPhase(pusPhase, pusBg, iPixels);
        }
    }
}

void markStatusAsPrevious(GLB_FIX_VARS& fix) {
    fix.usPreOutImgWidth = fix.usOutImgWidth;
    fix.usPreOutImgHeight = fix.usOutImgHeight;
    fix.stPreWorkSensorStatus = fix.stWorkSensorStatus;
}

}  // namespace

// Slots beyond the frequency count keep their identity mapping; an unmatched frequency also keeps
// its own slot but makes the result false.
bool PRE_MapFreqsToCaliSlots(GLB_FIX_VARS& fix) {
    bool bAll = true;
    for (int i = 0; i < 4; ++i) {
        fix.ucEBD2CaliFreqID[i] = static_cast<uint8_t>(i);
        if (i >= fix.ucModFreqsNum) continue;
        const int k = CALI_MatchCaliFreqId(fix.fModFreqsMHZ[i], fix.usCaliModFreqsMHZ, 4);
        if (k >= 0) {
            fix.ucEBD2CaliFreqID[i] = static_cast<uint8_t>(k);
        } else {
            bAll = false;
        }
    }
    return bAll;
}

void PRE_InitFrameModel(GLB_BUFFERS& g, uint32_t* puiInitSucc, uint32_t* puiInitAbnormal, uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    constexpr const char* kInitLog = DBG_INIT_LOG_FILE;
    // The real-frequency table exists only for this sensor type and is built from the calibrated
    // maximum when calibration supplies one.
    if (fix.eSensorType == SENSOR_TYPE_4471) {
        CD_BuildRealFreqTable(fix, fix.bMaxFreqLoadFromCaliParas == 1 ? fix.iMaxFreqFromCali
                                                                      : PRE_DEFAULT_MAX_FREQ_MHZ);
    }
    CD_SetFrameFreqs(fix);
    if (!PRE_MapFreqsToCaliSlots(fix)) {
        DBG_WriteLog(ucLog, kInitLog, "\nInitEachFrame: ucEBD2CaliFreqID calculate failure! Check iMaxFreqFromCali!\n");
    }
    // Without fixed frame parameters, the coordinate maps and pre-calculations are first built by
    // PRE_InitEachFrame on frame 1.
    if (fix.bFixFrmParaAtInit != 1) return;
    // A local flag collects only this call's bits, so the log reports a failure of this map build
    // and not earlier ones.
    uint32_t uiMapAbnormal = 0;
    PRE_UpdateCoorMaps(g, &uiMapAbnormal, CORR_INIT_ABNORMAL_INVALID_COOR_MAP);
    if (uiMapAbnormal != 0) {
        *puiInitAbnormal |= uiMapAbnormal;
        DBG_WriteLog(ucLog, kInitLog,
                     "\n    CORR_INIT_ABNORMAL_INVALID_COOR_MAP:\n"
                     "    ------ fail to calculate pstThis2CalicCoorMap\n");
    }
    if (!MAINC_RunModulesPreCalc(g, 1, true, puiInitAbnormal, ucLog)) *puiInitSucc |= CORR_INIT_FAIL_MODULE_INIT_PRECALC;
    // Stored so that frame 1's change detection compares against the state set up at init.
    markStatusAsPrevious(fix);
}

void PRE_InitEachFrame(GLB_BUFFERS& g, CORR_INDATAS& in, CORR_OUTDATAS& out, uint32_t* puiSucc,
                       uint32_t* puiAbnormal, uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    // Counts frames from 1; frame 1 triggers the first-frame work below.
    ++fix.uiArithFrmCnt;
    const bool bFirstFrame = fix.uiArithFrmCnt == 1;
    // The lens maps may be rebuilt once in this frame.
    if (g.pGlbBuffer_LEN && g.pGlbBuffer_LEN->pstGlbVars) g.pGlbBuffer_LEN->pstGlbVars->bHasThisFrmInitOnce = 0;
    if (g.pGlbBuffer_BP) BP_InitEachFrame(*g.pGlbBuffer_BP);

    locateSubFrames(fix, in, puiSucc, ucLog);
    // Embedded data is decoded only when every sub-frame was located; the background is still
    // chosen, from the values the previous frame left.
    if (*puiSucc == 0) decodeEmbeddedData(fix, puiAbnormal, ucLog);
    fix.ucValidBgId = validBackground(fix);
    if (*puiSucc != 0) {
        DBG_WriteLog(ucLog, kLog, "\nInitEachFrame: Parse input data failure!\n");
        return;
    }

    // Output slots 0 to 3 carry the per-frequency integration times, 4 the gray and 5 to 6 the
    // backgrounds. An implausible block leaves the previous value, which is reported again.
    for (int i = 0; i < 4; ++i) out.usAEIntTimeUS[i] = fix.usPhIntTimeUS[i];
    out.usAEIntTimeUS[4] = fix.usGrayIntTimeUS;
    out.usAEIntTimeUS[5] = fix.usBgIntTimeUS[0];
    out.usAEIntTimeUS[6] = fix.usBgIntTimeUS[1];
    out.ucSetAEIntTimeFlag = 0;

    detectWorkStatusChange(fix);
    // The flags are snapshotted so that only a mismatch bit newly set by this arbitration is
    // logged.
    const uint32_t uiAbnormalBefore = *puiAbnormal;
    const int32_t iMaxFreqFromCali = fix.iMaxFreqFromCali;
    const bool bTableRebuilt = arbitrateMaxFreq(fix, puiAbnormal);
    if ((~uiAbnormalBefore & *puiAbnormal & CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ) != 0) {
        DBG_WriteLog(ucLog, kLog,
                     "\n    CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ:\n"
                     "    ------ iMaxFreqFromEBD = %d, but iMaxFreqFromCali = %d\n",
                     fix.iMaxFreqFromEBD, iMaxFreqFromCali);
    }
    // The frame frequencies and their slot mapping are recomputed after arbitration, because the
    // real-frequency table may just have been rebuilt.
    CD_SetFrameFreqs(fix);
    if (!PRE_MapFreqsToCaliSlots(fix)) {
        DBG_WriteLog(ucLog, kLog, "\nInitEachFrame: ucEBD2CaliFreqID calculate failure! Check iMaxFreqFromCali!\n");
    }

    bool bPreCalc = bTableRebuilt;
    // The maps are rebuilt on frame 1 when init did not fix them, or on any working-status change.
    if ((fix.bFixFrmParaAtInit != 1 && bFirstFrame) || fix.bThisWorkStatusChanged == 1) {
        PRE_UpdateCoorMaps(g, puiAbnormal, CORR_ARITH_ABNORMAL_INVALID_COOR_MAP);
        if (fix.bLoadCaliParasSuccFlag == 1 && fix.bCoorMapValid != 1) {
            DBG_WriteLog(ucLog, kLog,
                         "\n    CORR_ARITH_ABNORMAL_INVALID_COOR_MAP:\n"
                         "    ------ fail to calculate pstThis2CalicCoorMap\n");
        }
        // Pre-calculation follows a table rebuild, an "only ROI and steps" change or frame 1; it
        // receives the change flag so modules can tell the kind of refresh.
        bPreCalc = bPreCalc || fix.bThisWorkStatusChangedOnlyRRXY == 1 || bFirstFrame;
    }
    if (bPreCalc && !MAINC_RunModulesPreCalc(g, fix.bThisWorkStatusChanged, false, puiAbnormal, ucLog)) {
        *puiSucc |= CORR_ARITH_FAIL_MODULE_INIT_PRECALC;
    }

    // The samples are prepared last, after all working-status and frequency updates of this frame.
    prepareSamples(fix, g.pGlbBuffer_PDP.get());
    // The output parameter line is zeroed every frame before later modules fill it.
    g.pstGlbOutDatas->pcOutParasLn.fill(0);
}

// Called after the frame's processing so the next frame compares against this frame's size and
// status.
void PRE_StoreFrameStatus(GLB_FIX_VARS& fix) { markStatusAsPrevious(fix); }

}  // namespace NAMESPACE_CORR
