// The correction sequence: which calibration correction runs on which image and in which
// order. The per-frequency depth corrections (temperature, fixed-pattern phase noise with
// the calibrated offset folded in, wiggling, manual offset) only prepare tables here; the
// single-frequency pipeline subtracts all of them from the raw depth in one pass per pixel
// with CRR_CorrectRawDepthLSB.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectTemperature_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

inline constexpr int32_t CRR_DEPTH_PERIOD_LSB = 30000;  // depth LSB of one unambiguous range

// The kind of a finished 16-bit image an image-domain correction is run on.
enum IMAGE_TYPE : int32_t {
    IMAGE_TYPE_UNKNOWN = 0,
    IMAGE_TYPE_PHASE = 1,
    IMAGE_TYPE_DEPTH = 2,
    IMAGE_TYPE_AMP = 3,
    IMAGE_TYPE_GRAY = 4,
    IMAGE_TYPE_BG = 5,
};

// The bad-pixel kind of an image type: 1 depth and amplitude, 2 gray and background, 0
// phase, unknown and anything else.
int CRR_BPImageKind(IMAGE_TYPE eImageType);

// ---------------------------------------------------------------------------------------
// Input records, each filled from the handle for frequency slot iFreqID (above 3 counts as
// 0). The record is cleared before it is filled.
// ---------------------------------------------------------------------------------------

void CRR_SetCorrectInParasT(GLB_BUFFERS& stGlb, int iFreqID, T_INPARAS* pstIn);
void CRR_SetCorrectInParasOFS(GLB_BUFFERS& stGlb, int iFreqID, BBOOL bThisWorkStatusChanged, OFS_INPARAS* pstIn);
void CRR_SetCorrectInParasFPPN(GLB_BUFFERS& stGlb, int iFreqID, BBOOL bThisWorkStatusChanged, FPPN_INPARAS* pstIn);
void CRR_SetCorrectInParasWig(GLB_BUFFERS& stGlb, int iFreqID, WIG_INPARAS* pstIn);
void CRR_SetCorrectInParasPhaseFPPN(GLB_BUFFERS& stGlb, BBOOL bThisWorkStatusChanged, PHASE_FPPN_INPARAS* pstIn);
// The image-domain corrections of the finished images: output size, the frame's work
// status change and sensor status, the gray coding.
void CRR_SetCorrectInParasBP(GLB_BUFFERS& stGlb, IMAGE_TYPE eImageType, BP_INPARAS* pstIn);
void CRR_SetCorrectInParasMASK(GLB_BUFFERS& stGlb, MASK_INPARAS* pstIn);
void CRR_SetCorrectInParasFPN(GLB_BUFFERS& stGlb, FPN_INPARAS* pstIn);
void CRR_SetCorrectInParasLUMA(GLB_BUFFERS& stGlb, LUMA_INPARAS* pstIn);
void CRR_SetCorrectInParasLen(GLB_BUFFERS& stGlb, LEN_INPARAS* pstIn);

// Hands the calibration/working pixel mode and the output-to-calibration map of the handle
// to every module that resamples calibration data. Called whenever either is recomputed.
void CRR_PushCaliCorrPixelMode(GLB_BUFFERS& stGlb);

// ---------------------------------------------------------------------------------------
// Table preparation
// ---------------------------------------------------------------------------------------

// What the table preparation reported per frequency slot: each module's one-time
// initialisation and build bits (its own success-flag space).
typedef struct CorrectTablePrepResult {
    uint32_t uiFlagT[CORR_FREQ_SLOTS];     // the slot has no usable temperature record
    uint32_t uiFlagWIG[CORR_FREQ_SLOTS];
    uint32_t uiFlagOFS[CORR_FREQ_SLOTS];
    uint32_t uiFlagFPPN[CORR_FREQ_SLOTS];
    uint32_t uiFlagPhaseFPPN;
} CRR_TABLE_PREP;

// Prepares the correction tables of every frequency slot of the use case, in this order:
// wiggling, offset, fixed-pattern image (after the offset, which it folds in), then the
// phase reference with two phases per frequency, the lens maps. Called at initialisation (frame
// parameters fixed) or on the first frame, and again whenever the work status changes. A
// module whose record is missing or fails to build only leaves its table zero and its
// bits in pstResult; the sequence always runs to the end.
void CRR_PrepareCorrectionTables(GLB_BUFFERS& stGlb, BBOOL bThisWorkStatusChanged, CRR_TABLE_PREP* pstResult);

// The abnormal bits of a table preparation's failures: the init abnormal mask's
// CORR_INIT_ABNORMAL_CORRECT_*_FAIL bits with bAtInit, else the run's
// CORR_ARITH_ABNORMAL_CORRECT_*_FAIL bits. Writes one line per failing module to
// pcLogFile.
uint32_t CRR_TablePrepAbnormalFlags(const GLB_BUFFERS& stGlb, const CRR_TABLE_PREP& stResult, bool bAtInit,
                                    uint8_t ucEnableLogFile, const char* pcLogFile);

// After a dynamic configuration: rebuilds the fixed-pattern images whose content depends
// on an enable switch that changed (fixed-pattern or offset).
void CRR_RefreshTablesAfterSwitchChange(GLB_BUFFERS& stGlb);

// ---------------------------------------------------------------------------------------
// Per-frequency depth corrections (read by the single-frequency pipeline)
// ---------------------------------------------------------------------------------------

// Everything the pipeline subtracts from the raw depth of one frequency.
typedef struct CorrectFreqCorrections {
    const int32_t* piWigLUT;      // wiggling error per mm, depth LSB
    int32_t iWigLUTStartMM;       // distance of entry 0
    int32_t iWigLUTLen;           // entries (>= 1)
    int32_t* piWigCorrErrImage;   // per pixel, the wiggling error subtracted (null: not kept)
    int32_t* piBaseFreqRawDepth;  // per pixel, the raw depth of the fusion base frequency (null: not kept)
    const int32_t* piFPPNImage;   // per pixel: fixed pattern plus calibrated offset, depth LSB
    int32_t iTempOffsetLSB;       // this frame's temperature drift
    int32_t iManualOffsetLSB;     // the user's offset
    float fUnitOfDepth;           // mm per depth LSB of this frequency
} CRR_FREQ_CORR;

// Gathers the corrections of frequency slot iFreqID for this frame (running the
// temperature pre-calculation on this frame's temperatures). Disabled or missing tables
// are replaced by the handle's zero image and its 10-entry zero wiggling table. False,
// with CORR_ARITH_FAIL_ALLOCATE, when not even those exist. A temperature record that
// fails at run time sets CORR_ARITH_ABNORMAL_CORRECT_T_FAIL and contributes 0.
bool CRR_GetFreqCorrections(GLB_BUFFERS& stGlb, int iFreqID, CRR_FREQ_CORR* pstOut, uint32_t* puiSuccFlag,
                            uint32_t* puiAbnormalFlag);

// The monitor point of frequency slot iFreqID: the raw depth iRaw of output pixel uiPixel
// followed through the corrections c, stage by stage, into the handle's diagnostic record.
void CRR_RecordMonitorPoint(GLB_BUFFERS& stGlb, int iFreqID, const CRR_FREQ_CORR& c, int32_t iRaw, size_t uiPixel);

// Wraps a negative corrected depth up by the whole periods n that bring it into
// [0, 30000) (exactly minus one period becomes 0) and ORs the count into bits 3 and 4 of
// the flag byte, saturated at 3 so it never reaches bit 5.
inline void CRR_WrapNegativeDepth(int32_t& iDepth, uint8_t& ucFlag) {
    if (iDepth >= 0) return;
    const int64_t n = (-static_cast<int64_t>(iDepth) + CRR_DEPTH_PERIOD_LSB - 1) / CRR_DEPTH_PERIOD_LSB;
    iDepth = static_cast<int32_t>(iDepth + n * CRR_DEPTH_PERIOD_LSB);
    ucFlag = static_cast<uint8_t>(ucFlag | ((n < 3 ? n : 3) << 3));
}

// The corrected depth of pixel i with raw depth iRaw (LSB): raw minus the wiggling entry
// at the raw distance, the fixed-pattern value, the temperature drift and the manual
// offset, wrapped up when negative. Records the wiggling error and raw depth when asked.
// The scalar reference of the pipeline's fused pass.
inline int32_t CRR_CorrectRawDepthLSB(int32_t iRaw, size_t i, const CRR_FREQ_CORR& c, uint8_t& ucFlag) {
    if (c.piBaseFreqRawDepth != nullptr) c.piBaseFreqRawDepth[i] = iRaw;
    // Distance in whole mm: raw times unit plus 0.5, truncated (in float, as the vector loop computes it).
    const int32_t iDistMM = CRR_Trunc(static_cast<float>(iRaw) * c.fUnitOfDepth + 0.5f);
    const int32_t k = WIG_LutIndex(iDistMM, c.iWigLUTStartMM, c.iWigLUTLen);
    const int32_t iWig = c.piWigLUT[k];
    if (c.piWigCorrErrImage != nullptr) c.piWigCorrErrImage[i] = iWig;
    int32_t iDepth = CRR_SaturateToInt32(static_cast<double>(iRaw) - iWig - c.piFPPNImage[i] - c.iTempOffsetLSB -
                                         c.iManualOffsetLSB);
    CRR_WrapNegativeDepth(iDepth, ucFlag);
    return iDepth;
}

// CRR_WrapNegativeDepth over iLen depths and their flag bytes.
void CRR_LimitDepthValue_32I(int32_t* piDepth, int iLen, uint8_t* pucFlag);

// ---------------------------------------------------------------------------------------
// After the per-frequency pipeline
// ---------------------------------------------------------------------------------------

// Second wiggling correction of the fused depth (output LSB), when the wiggling module is
// enabled, the base slot is valid and its calibration loaded, and fusion succeeded.
// piBaseFreqExpandTimesImg holds fusion's wrap count per pixel.
void CRR_CorrectDepthAfterFusion_SecWig(GLB_BUFFERS& stGlb, int32_t* piDepth, int iFusionBaseFreqIdx,
                                        BBOOL bIsMultiDepthFusionSucc, const int32_t* piBaseFreqExpandTimesImg);

// Keeps the low 16 bits of each 32-bit depth; nothing when either pointer is null.
void CRR_ConvertFusionDepth_INT2US(uint16_t* pusDepth, const int32_t* piDepth, int iLen);

// ---------------------------------------------------------------------------------------
// Image-domain corrections of the finished images
// ---------------------------------------------------------------------------------------
// A module that is absent, switched off, or has nothing to correct because the handle has
// no calibration at all (reported once at init) is skipped without a report; a failing
// module leaves its image as it was, sets its abnormal bit and writes its run-log line.

// The bad-pixel class image of the output (bit BP_KIND_DEPTH_AMP: bad in depth) as the
// depth's bad-pixel correction of this frame will use it, built now when due, and in
// *puiVersion a number that changes whenever it is rebuilt. Null when the correction is off
// or has nothing to correct.
const uint8_t* CRR_PrepareBadPixelFlags(GLB_BUFFERS& stGlb, uint32_t* puiVersion);

// Bad-pixel correction of one output image of the given type.
void CRR_RunCorrectBP(GLB_BUFFERS& stGlb, uint16_t* pusImage, IMAGE_TYPE eImageType, uint32_t* puiAbnormalFlag,
                      uint8_t ucEnableLogFile);

// Lens-distortion correction of one output image of the given type; returns the module's
// bits (0 also when skipped).
uint32_t CRR_RunCorrectLens(GLB_BUFFERS& stGlb, uint16_t* pusImage, IMAGE_TYPE eImageType, uint32_t* puiAbnormalFlag,
                            uint8_t ucEnableLogFile);

// Marks the mask's pixels in the flag image (while the mask module is enabled).
void CRR_RunCorrectMASK(GLB_BUFFERS& stGlb, FLAG_PIXEL* pstFlag);

// The finished 16-bit depth: bad pixels (if enabled), then lens distortion (if enabled).
void CRR_CorrectDepthAfterFusion_BPLens(GLB_BUFFERS& stGlb, uint16_t* pusDepth, uint32_t* puiAbnormalFlag,
                                        uint8_t ucEnableLogFile);

// The amplitude: bad pixels, then lens distortion. Nothing for a null image.
void CRR_CorrectAmplitude(GLB_BUFFERS& stGlb, uint16_t* pusAmp, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// The flags: the mask, then the lens remap to the nearest source pixel (without a map the
// flags stay as they are; the images' corrections reported why).
void CRR_CorrectFlag(GLB_BUFFERS& stGlb, FLAG_PIXEL* pstFlag);

// The three at once for a multi-frequency frame, where nothing reads the amplitude
// between the depth's corrections and its own: bad pixels of depth and amplitude and the
// mask first, then the lens in one pass over depth, amplitude and flags, and over the gray
// when pusGray is not null (a gray that CRR_CorrectGrayBeforeLens has corrected). The
// images equal those of the three calls above and CRR_CorrectGray in turn (no bad-pixel or
// mask step reads another image's lens result). Depth, amplitude and flags must be given.
void CRR_CorrectDepthAmpFlagAfterFusion(GLB_BUFFERS& stGlb, uint16_t* pusDepth, uint16_t* pusAmp, FLAG_PIXEL* pstFlag,
                                        uint16_t* pusGray, uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// Converts gray or background values from the sensor's coding (fixed parameter
// ePixelGrayBgMode) to the normal coding.
void CRR_ConvertGrayToNormal(const GLB_FIX_VARS& fix, uint16_t* pusImg, int iPixels);

// The gray corrections, in this order: fixed pattern (if enabled), else the background
// pusBg (may be null; not when entirely zero) subtracted as the fallback; lens shading
// (if enabled); bad pixels; lens distortion. fix.eOutGrayValueMode holds the coding of the
// gray image on entry and says it on return: the fixed pattern and the background leave
// the normal coding, and shading, whose gains scale light above zero, converts a gray
// still in a 2048 coding before it. *pbCorrGraySucc tells whether the fixed pattern, the
// background or the shading corrected the gray.
void CRR_CorrectGray(GLB_BUFFERS& stGlb, uint16_t* pusGray, const uint16_t* pusBg, uint32_t* puiAbnormalFlag,
                     uint8_t ucEnableLogFile, BBOOL* pbCorrGraySucc);

// CRR_CorrectGray up to the lens distortion, which a depth frame applies to the gray in its
// pass over depth, amplitude and flags (CRR_CorrectDepthAmpFlagAfterFusion).
void CRR_CorrectGrayBeforeLens(GLB_BUFFERS& stGlb, uint16_t* pusGray, const uint16_t* pusBg, uint32_t* puiAbnormalFlag,
                               uint8_t ucEnableLogFile, BBOOL* pbCorrGraySucc);

// Background subtraction in place: with CORR_PIXEL_GRAYBG_MODE_2048DOWN each gray value
// becomes max(bg - gray, 0), with any other mode max(gray - bg, 0).
void CRR_CorrectGray_SubBg(uint16_t* pusGray, const uint16_t* pusBg, int iLen, CORR_PIXEL_GRAYBG_MODE eMode,
                           const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

}  // namespace NAMESPACE_CORR
