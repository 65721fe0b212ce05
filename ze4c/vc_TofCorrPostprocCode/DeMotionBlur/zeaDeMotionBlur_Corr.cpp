#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_Corr.h"

#include <algorithm>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// Pair sums sit around 4096 (two phases around the 2048 mid code); the offset is kept
// relative to it.
constexpr int32_t kMidSum = 4096;

bool blurred(int32_t s13, int32_t s24, float fThresh) {
    const float f13 = static_cast<float>(s13);
    const float f24 = static_cast<float>(s24);
    if (s13 < s24) return f24 - f13 * (1.0f + fThresh) > 1e-6f;
    return f13 * (1.0f - fThresh) - f24 > 1e-6f;
}

}  // namespace

uint32_t DMB_AllocateDynGlbBuffers(DMB_GLB_BUFFERS& b, int iWidth, int iHeight) {
    const size_t n = static_cast<size_t>(iWidth) * iHeight;
    b.piOffsetImage.assign(n, 0);
    b.pucMarks.assign(n, 0);
    b.uiDynBufferBytes = static_cast<uint32_t>(n * (sizeof(int32_t) + sizeof(uint8_t)));
    if (b.pstGlbVars) {
        b.pstGlbVars->bEnableInitOnce = 1;
        b.pstGlbVars->bHasPhaseOffsetCreated = 0;
    }
    return b.uiDynBufferBytes;
}

void DMB_ReleaseDynBuffers(DMB_GLB_BUFFERS& b) {
    std::vector<int32_t>().swap(b.piOffsetImage);
    std::vector<uint8_t>().swap(b.pucMarks);
    b.uiDynBufferBytes = 0;
    if (b.pstGlbVars) b.pstGlbVars->bHasPhaseOffsetCreated = 0;
}

uint32_t DMB_DeMotionBlurProcess(DMB& p, uint8_t /*ucEnableLogFile*/) {
    if (p.pThisGlbBuffer == nullptr || !p.pThisGlbBuffer->pstGlbVars) return DMB_FAIL_INVALID_GLB_VARS_POINTER;
    DMB_GLB_BUFFERS& b = *p.pThisGlbBuffer;
    DMB_GLBVAR& vars = *b.pstGlbVars;
    if (vars.bEnableDeMotionBlur != 1) return DMB_SUCCESS;
    const int n = p.usWidth * p.usHeight;
    const bool bBuffers = n > 0 && b.piOffsetImage.size() >= static_cast<size_t>(n) && b.pucMarks.size() >= static_cast<size_t>(n);
    const bool bPhases = p.pusPhases[0] && p.pusPhases[1] && p.pusPhases[2] && p.pusPhases[3];

    // First frame: the mid level from the background, else from the four phases.
    if (vars.bEnableInitOnce == 1 && vars.bHasPhaseOffsetCreated != 1) {
        if (bBuffers && (p.pusBg != nullptr || (p.ucDepthPhaseNum == 4 && bPhases))) {
            for (int i = 0; i < n; ++i) {
                const int32_t iLevel = p.pusBg != nullptr
                                           ? p.pusBg[i] >> 1
                                           : (p.pusPhases[0][i] + p.pusPhases[1][i] + p.pusPhases[2][i] + p.pusPhases[3][i]) >> 1;
                b.piOffsetImage[i] = iLevel - kMidSum;
            }
            vars.bHasPhaseOffsetCreated = 1;
            vars.bEnableInitOnce = 0;
        }
    }
    if (p.ucDepthPhaseNum != 4) return DMB_SUCCESS;
    if (!bPhases || !bBuffers) return DMB_FAIL_INVALID_IN_IMG | DMB_FAIL_INVALID_MOTION_BLUR_MARKS;

    const float fThresh = vars.fMotionBlurThresh;
    const bool bCorrect = vars.bHasPhaseOffsetCreated == 1;
    uint16_t* p1 = p.pusPhases[0];
    uint16_t* p2 = p.pusPhases[1];
    const uint16_t* p3 = p.pusPhases[2];
    const uint16_t* p4 = p.pusPhases[3];
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int i = 0; i < n; ++i) {
        const int32_t s13 = static_cast<uint16_t>(p1[i] + p3[i]);
        const int32_t s24 = static_cast<uint16_t>(p2[i] + p4[i]);
        if (!blurred(s13, s24, fThresh)) {
            b.pucMarks[i] = 0;
            // Running mean with weight 0.65 (2662 / 4096) for the new pair mean.
            const int32_t iExpected = (((s13 + s24) >> 1) * 2662 + (b.piOffsetImage[i] + kMidSum) * 1434) >> 12;
            b.piOffsetImage[i] = iExpected - kMidSum;
            continue;
        }
        b.pucMarks[i] = 1;
        if (!bCorrect) continue;
        // The blurred pair is rebuilt from its partner; the result is kept within 16 bits
        // rather than wrapped.
        const int32_t iExpected = b.piOffsetImage[i] + kMidSum;
        p1[i] = static_cast<uint16_t>(std::clamp(iExpected - p3[i], 0, 65535));
        p2[i] = static_cast<uint16_t>(std::clamp(iExpected - p4[i], 0, 65535));
    }
    return DMB_SUCCESS;
}

}  // namespace NAMESPACE_CORR
