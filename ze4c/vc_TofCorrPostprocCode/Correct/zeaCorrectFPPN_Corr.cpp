/*
 * Turns each calibration slot's fixed-pattern phase record into an integer error image in depth
 * LSB at the output size, and adds the calibrated offset table to it one value per column. The
 * record supplies a sampled image, a fitted polynomial surface, or both. When the calibration is
 * full resolution, several calibration pixels are averaged per output pixel through the coordinate
 * map. PreCalculate rebuilds a slot only when the work status changed or the inputs gathered by
 * currentInputs differ from those stored with the last build. It also keeps this frame's
 * parameters, which RefreshAfterSwitchChange replays. AllocateDynBuffers must size the images
 * first, or no pixel is written.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Corr.h"

#include <algorithm>
#include <new>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Glb.h"

namespace NAMESPACE_CORR {
namespace {

// Floats are compared exactly, so any change of unit rebuilds. The offset build count is part of
// the key, so a rebuilt offset table forces a rebuild even when nothing else changed.
bool sameInputs(const FPPN_TableInputs& a, const FPPN_TableInputs& b) {
    return a.bValid == b.bValid && a.fUnitOfDepth == b.fUnitOfDepth && a.usWidth == b.usWidth &&
           a.usHeight == b.usHeight && a.eCaliCorrPixelMode == b.eCaliCorrPixelMode &&
           a.bWithPattern == b.bWithPattern && a.bWithOffset == b.bWithOffset &&
           a.uiOffsetBuildCnt == b.uiOffsetBuildCnt;
}

// Surface value at 1-based pixel coordinates (X, Y): order 2 uses p0..p5, order 3 p0..p9.
double surface(const float* p, int iOrder, double X, double Y) {
    // Example: at X = 1, Y = 1 the order-2 value is p0 + p1 + ... + p5. The cubic terms are added
    // only for order 3.
    double s = p[0] + p[1] * X + p[2] * Y + p[3] * X * X + p[4] * X * Y + p[5] * Y * Y;
    if (iOrder == 3) s += p[6] * X * X * X + p[7] * X * X * Y + p[8] * X * Y * Y + p[9] * Y * Y * Y;
    return s;
}

// Builds the calibrated pattern into image; returns FPPN_SUCCESS_FLAG bits and whether an
// image was built (unlisted file types, fit orders or element types build nothing and set
// no bit).
bool buildPattern(const FPPN_INPARAS& in, const FPPN_CALI_PARAS& cali, const FPPN_GLB_VARS& vars,
                  std::vector<int32_t>& image, uint32_t* puiSuccFlag) {
    const int W = in.usWidth;
    const int H = in.usHeight;
    if (W < 1 || H < 1 || image.size() < static_cast<size_t>(W) * H) {
        *puiSuccFlag |= FPPN_FAIL_INVALID_CALI_ERRIMG_POINTER_16S;
        return false;
    }
    // A surface-plus-residual record whose fit order is neither 2 nor 3 falls back to its image
    // alone. A surface-only record with such an order builds nothing and sets no flag.
    int iMethod = cali.ucCaliFileType;  // 1 image, 2 surface, 3 surface plus residual
    if (iMethod < 1 || iMethod > 3) return false;
    const bool bFitOrderKnown = cali.ucFitMode == 2 || cali.ucFitMode == 3;
    if (iMethod == 3 && !bFitOrderKnown) iMethod = 1;  // residual without a usable surface
    if (iMethod == 2 && !bFitOrderKnown) return false;
    const bool bUseImage = iMethod != 2;
    const bool bUseSurface = iMethod != 1;
    if (bUseImage && (cali.pFPPNErrImgMM == nullptr)) {
        *puiSuccFlag |= FPPN_FAIL_INVALID_CALI_ERRIMG_POINTER_8C;
        return false;
    }
    // An element type of unknown size builds nothing and sets no flag.
    if (bUseImage && FPPN_ErrImgElementBytes(cali.eFPPNErrImgType) == 0) return false;

    const GLB_CALI_SENSOR_STATUS* pStatus = cali.pstCaliSensorStatus;
    const int iCaliW = pStatus != nullptr ? pStatus->usCaliWidth : 0;
    const int iCaliH = pStatus != nullptr ? pStatus->usCaliHeight : 0;
    // Only CALI_FULL_OFF_ONLY resamples through the map. DISMATCH fails, and every other mode
    // takes pixels one to one.
    const bool bResample = vars.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY;
    if (vars.eCaliCorrPixelMode == CALI_CORR_DISMATCH) {
        *puiSuccFlag |= FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
        return false;
    }
    if (bResample && !CRR_IsCoorMapUsable(vars.pstCoorMap, W, H, iCaliW, iCaliH)) {
        *puiSuccFlag |= FPPN_FAIL_INVALID_CORR_MAP_POINTER;
        return false;
    }
    // Without resampling the output pixel (x, y) is calibration pixel (x, y), so the output
    // must lie inside the calibration image.
    if (!bResample && (W > iCaliW || H > iCaliH)) {
        *puiSuccFlag |= FPPN_FAIL_INVALID_CALI_CORR_PIXEL_MODE;
        return false;
    }

    const double u = in.fUnitOfDepth;
    const double dZoomUnit = static_cast<double>(cali.ucIntZoomMultiple) * u;
    // Converts stored counts to LSB. Example: precision 0.1 mm, zoom 10 and unit 0.5 mm give 0.1 /
    // 5 = 0.02 LSB per count. A divisor that is not usable makes that term 0.
    const double kImg = CRR_IsUsableDivisor(dZoomUnit) ? cali.fErrPrecisionMM / dZoomUnit : 0.0;
    const double kFit = CRR_IsUsableDivisor(u) ? cali.fErrPrecisionMM / u : 0.0;
    const float* p = cali.fFPPNFitParas;
    const int iOrder = cali.ucFitMode;
    // Error of calibration pixel (cx, cy) in depth LSB, before rounding.
    const auto errorAt = [&](int cx, int cy) {
        double v = 0.0;
        // The surface is fitted on 1-based coordinates, so calibration pixel (0, 0) is evaluated
        // at (1, 1).
        if (bUseSurface) v += surface(p, iOrder, cx + 1.0, cy + 1.0) * kFit;
        if (bUseImage) {
            // The sampled image is laid out at the calibration width, not the output width.
            v += FPPN_ErrImgValue(cali.pFPPNErrImgMM, cali.eFPPNErrImgType, static_cast<size_t>(cy) * iCaliW + cx) * kImg;
        }
        return v;
    };

    if (!bResample) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) image[static_cast<size_t>(y) * W + x] = CRR_RoundAddHalf(errorAt(x, y));
        }
        return true;
    }
    const COOR_MAP_OUT2CALI& map = *vars.pstCoorMap;
    // Each output pixel is the mean of iRoiXMapTimes x iRoiYMapTimes calibration errors. For
    // example, a 2 x 2 map averages four samples and rounds once at the end, not per sample.
    const double dSamples = static_cast<double>(map.iRoiXMapTimes) * map.iRoiYMapTimes;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double dSum = 0.0;
            for (int l = 0; l < map.iRoiYMapTimes; ++l) {
                const int cy = map.iRoiYMapLUT[y + l * map.iRoiYMapUnitLen];
                for (int m = 0; m < map.iRoiXMapTimes; ++m) dSum += errorAt(map.iRoiXMapLUT[x + m * map.iRoiXMapUnitLen], cy);
            }
            image[static_cast<size_t>(y) * W + x] = CRR_RoundAddHalf(dSum / dSamples);
        }
    }
    return true;
}

// The inputs a build of slot c would use now.
FPPN_TableInputs currentInputs(const FPPN_INPARAS& in, const FPPN_GLB_BUFFERS& block, int c) {
    const FPPN_GLB_VARS& vars = *block.pstGlbVars;
    FPPN_TableInputs t;
    t.bValid = 1;
    t.fUnitOfDepth = in.fUnitOfDepth;
    t.usWidth = in.usWidth;
    t.usHeight = in.usHeight;
    t.eCaliCorrPixelMode = vars.eCaliCorrPixelMode;
    // The pattern takes part only while this module is on, the slot's record loaded and the record
    // exists.
    t.bWithPattern = vars.bEnableCorrect == 1 && vars.stCaliLoad[c].bCaliParaLoadSucc == 1 && block.pstCaliParas[c];
    const OFS_GLB_BUFFERS* ofs = in.pGlbBuffer_OFS;
    if (ofs != nullptr && ofs->pstGlbVars) {
        const OFS_GLB_VARS& ov = *ofs->pstGlbVars;
        // The calibrated offset rides in the fixed-pattern image: it is subtracted while the
        // fixed-pattern correction is on, whatever the offset switch says (the SDK's
        // configuration leaves that switch off by default, and a calibrated module must
        // still measure true distance), and the offset switch alone subtracts it without
        // the pattern. Only both switches off, or the combine flag cleared, leave it out.
        const bool bSwitchedOn = vars.bEnableCorrect == 1 || ov.bEnableCorrect == 1;
        t.bWithOffset = ov.bEnableCombineCorrectOfsFppn == 1 && bSwitchedOn && ov.bHasOffsetErrCreated[c] == 1 &&
                        ofs->piOffsetErrLSB[c].size() >= in.usWidth;
        // The offset build count is copied even when the offset is left out, so a later rebuild of
        // the table is still noticed.
        t.uiOffsetBuildCnt = ov.uiTableBuildCnt[c];
    }
    return t;
}

}  // namespace

bool FPPN_AllocateDynBuffers(FPPN_GLB_BUFFERS& block, int iFreqs, int iWidth, int iHeight) {
    try {
        // Negative sizes count as 0. The slot count is clamped, so iFreqs = 0 still sizes one
        // slot. Each sized slot's bytes are added to uiDynBufferBytes.
        const size_t pixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        for (int c = 0; c < std::clamp(iFreqs, 1, CORR_FREQ_SLOTS); ++c) {
            block.piErrImageLSB32I[c].assign(pixels, 0);
            block.uiDynBufferBytes += static_cast<uint32_t>(pixels * sizeof(int32_t));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FPPN_InitOnce(const FPPN_INPARAS& in, uint32_t* puiSuccFlag, uint32_t* /*puiAbnormalFlag*/) {
    FPPN_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? FPPN_FAIL_INVALID_GLB_BUFFER : FPPN_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    FPPN_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    // Resetting the stored inputs clears bValid. currentInputs always sets it to 1, so the next
    // PreCalculate never matches and rebuilds.
    CRR_InitOnceSlot(vars, c, puiSuccFlag, [&] {
        vars.bHasErrImgCreated[c] = 0;
        vars.stTableInputs_PreFrm[c] = FPPN_TableInputs{};
        std::fill(block->piErrImageLSB32I[c].begin(), block->piErrImageLSB32I[c].end(), 0);
    });
}

void FPPN_PreCalculate(const FPPN_INPARAS& in, uint32_t* puiSuccFlag) {
    FPPN_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? FPPN_FAIL_INVALID_GLB_BUFFER : FPPN_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    FPPN_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    const FPPN_TableInputs inputs = currentInputs(in, *block, c);
    // Stored before the early return, so a later refresh replays this frame's parameters even when
    // nothing was rebuilt.
    vars.stInParasLastFrame[c] = in;
    if (in.bThisWorkStatusChanged != 1 && sameInputs(inputs, vars.stTableInputs_PreFrm[c])) return;

    std::vector<int32_t>& image = block->piErrImageLSB32I[c];
    const size_t pixels = static_cast<size_t>(in.usWidth) * in.usHeight;
    // Counts every rebuild, including ones that fail or leave the pattern out.
    ++vars.uiTableBuildCnt[c];
    vars.stTableInputs_PreFrm[c] = inputs;
    // Starts from zero, so a disabled or failed pattern contributes nothing. The offset is then
    // added to a fresh base, never on top of an earlier build.
    std::fill(image.begin(), image.end(), 0);
    vars.bHasErrImgCreated[c] = 0;
    if (inputs.bWithPattern == 1) {
        uint32_t uiFlag = 0;
        const bool bBuilt = buildPattern(in, *block->pstCaliParas[c], vars, image, &uiFlag);
        if (!bBuilt) std::fill(image.begin(), image.end(), 0);
        vars.bHasErrImgCreated[c] = bBuilt ? 1 : 0;
        *puiSuccFlag |= uiFlag;
    }
    // The offset is indexed by column: with W = 4, pixel 9 receives offset[1]. Sums beyond the
    // int32 range saturate.
    if (inputs.bWithOffset == 1 && image.size() >= pixels) {
        const std::vector<int32_t>& offset = in.pGlbBuffer_OFS->piOffsetErrLSB[c];
        for (size_t i = 0; i < pixels; ++i) {
            image[i] = CRR_SaturateToInt32(static_cast<double>(image[i]) + offset[i % in.usWidth]);
        }
    }
}

void FPPN_RefreshAfterSwitchChange(FPPN_GLB_BUFFERS& block) {
    if (!block.pstGlbVars) return;
    for (int c = 0; c < CORR_FREQ_SLOTS; ++c) {
        const FPPN_TableInputs& built = block.pstGlbVars->stTableInputs_PreFrm[c];
        // Slots never built, or reset by InitOnce, are skipped.
        if (built.bValid != 1) continue;
        FPPN_INPARAS in = block.pstGlbVars->stInParasLastFrame[c];
        // Clearing the status flag means only a real input difference, such as a changed switch,
        // rebuilds. This refresh's flags are discarded.
        in.bThisWorkStatusChanged = 0;
        uint32_t uiFlag = 0;
        FPPN_PreCalculate(in, &uiFlag);
    }
}

bool FPPN_IsImageInUse(const FPPN_GLB_BUFFERS& block, int iCaliSlot) {
    if (!block.pstGlbVars) return false;
    const FPPN_TableInputs& t = block.pstGlbVars->stTableInputs_PreFrm[CRR_ClampSlot(iCaliSlot)];
    // A slot whose image contains only zeros, because neither part was included, need not be
    // subtracted.
    return t.bValid == 1 && (t.bWithPattern == 1 || t.bWithOffset == 1);
}

}  // namespace NAMESPACE_CORR
