/*
 * Keeps the 16-bit reference phase image used for two-phase depth, stored in usPhaseFPPN and sized
 * by PHASE_FPPN_AllocateDynBuffers. PHASE_FPPN_InitOnce handles the first call and reports the
 * calibration load flags. PHASE_FPPN_PreCalculate fills the reference from the calibration or with
 * PHASE_FPPN_DEFAULT_REFERENCE, and bHasPhaseFPPNCreated keeps it from being rebuilt until the
 * work status changes.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Corr.h"

#include <algorithm>
#include <new>

namespace NAMESPACE_CORR {

bool PHASE_FPPN_AllocateDynBuffers(PHASE_FPPN_GLB_BUFFERS& block, int iWidth, int iHeight) {
    try {
        const size_t pixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
        block.usPhaseFPPN.assign(pixels, 0);
        // The byte count is added to rather than reset.
        block.uiDynBufferBytes += static_cast<uint32_t>(pixels * sizeof(uint16_t));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void PHASE_FPPN_InitOnce(const PHASE_FPPN_INPARAS& in, uint32_t* puiSuccFlag, uint32_t* /*puiAbnormalFlag*/) {
    PHASE_FPPN_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? PHASE_FPPN_FAIL_INVALID_GLB_BUFFER : PHASE_FPPN_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    PHASE_FPPN_GLB_VARS& vars = *block->pstGlbVars;
    if (vars.bEnableInitOnce == 1) {
        // The input record is stored for the first call only; PreCalculate updates it on every
        // build.
        vars.stInParasLastFrame = in;
        vars.bHasPhaseFPPNCreated = 0;
        *puiSuccFlag |= vars.stCaliLoad.uiCaliParaLoadSuccFlag;
        vars.bEnableInitOnce = 0;
    } else if (vars.stCaliLoad.bCaliParaLoadSucc != 1) {
        *puiSuccFlag |= vars.stCaliLoad.uiCaliParaLoadSuccFlag;
    }
}

void PHASE_FPPN_PreCalculate(const PHASE_FPPN_INPARAS& in, uint32_t* puiSuccFlag) {
    PHASE_FPPN_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? PHASE_FPPN_FAIL_INVALID_GLB_BUFFER : PHASE_FPPN_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    PHASE_FPPN_GLB_VARS& vars = *block->pstGlbVars;
    std::vector<uint16_t>& ref = block->usPhaseFPPN;
    // In this mode the reference is zeroed and left unbuilt on every call, so a later mode change
    // triggers a build.
    if (vars.eCaliCorrPixelMode == CALI_FULL_OFF_ONLY) {
        std::fill(ref.begin(), ref.end(), 0);
        vars.bHasPhaseFPPNCreated = 0;
        return;
    }
    if (vars.bHasPhaseFPPNCreated == 1 && in.bThisWorkStatusChanged != 1) return;
    const int W = in.usWidth;
    const int H = in.usHeight;
    const size_t pixels = static_cast<size_t>(W) * H;
    // The output must be non-empty and fit the allocated buffer; otherwise the earlier contents
    // stay.
    if (W < 1 || H < 1 || ref.size() < pixels) {
        *puiSuccFlag |= PHASE_FPPN_FAIL_INVALID_INSIZE;
        return;
    }
    // Counts builds that passed the size check.
    ++vars.uiTableBuildCnt;
    vars.stInParasLastFrame = in;
    // The calibrated phases are used when they cover the output: output pixel (x, y) is
    // calibration pixel (x, y).
    const PHASE_FPPN_CALI_PARAS* cali = block->pstCaliParas.get();
    const GLB_CALI_SENSOR_STATUS* pStatus = cali != nullptr ? cali->pstCaliSensorStatus : nullptr;
    const int iCaliW = pStatus != nullptr ? pStatus->usCaliWidth : 0;
    const int iCaliH = pStatus != nullptr ? pStatus->usCaliHeight : 0;
    // The calibration must have loaded, be at least as large as the output and hold a full
    // calibration image. With a 640x480 calibration and a 320x240 output, the top-left 320x240
    // window is copied row by row with a stride of 640.
    const bool bCalibrated = vars.stCaliLoad.bCaliParaLoadSucc == 1 && cali != nullptr && W <= iCaliW && H <= iCaliH &&
                             cali->usPhaseFPPNParas.size() >= static_cast<size_t>(iCaliW) * iCaliH;
    if (bCalibrated) {
        for (int y = 0; y < H; ++y) {
            std::copy_n(cali->usPhaseFPPNParas.begin() + static_cast<ptrdiff_t>(y) * iCaliW, W,
                        ref.begin() + static_cast<ptrdiff_t>(y) * W);
        }
    } else {
        // Only the output's W x H pixels are filled; the rest of the buffer keeps its values.
        std::fill(ref.begin(), ref.begin() + static_cast<ptrdiff_t>(pixels), PHASE_FPPN_DEFAULT_REFERENCE);
    }
    vars.bHasPhaseFPPNCreated = 1;
}

}  // namespace NAMESPACE_CORR
