#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_Corr.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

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

// The images of one frequency slot and the module's running state.
struct DmbImages {
    uint16_t* p1;
    uint16_t* p2;
    const uint16_t* p3;
    const uint16_t* p4;
    int32_t* piOffset;
    uint8_t* pucMarks;
    float fThresh;
    bool bCorrect;  // the mid level exists: blurred pixels are rebuilt
};

// The reference: marks pixels [iBegin, iEnd), updates the mid level of the still ones and
// rebuilds the first two phases of the blurred ones.
void marksAndCorrectionScalar(const DmbImages& m, int iBegin, int iEnd) {
    for (int i = iBegin; i < iEnd; ++i) {
        const int32_t s13 = static_cast<uint16_t>(m.p1[i] + m.p3[i]);
        const int32_t s24 = static_cast<uint16_t>(m.p2[i] + m.p4[i]);
        if (!blurred(s13, s24, m.fThresh)) {
            m.pucMarks[i] = 0;
            // Running mean with weight 0.65 (2662 / 4096) for the new pair mean.
            const int32_t iExpected = (((s13 + s24) >> 1) * 2662 + (m.piOffset[i] + kMidSum) * 1434) >> 12;
            m.piOffset[i] = iExpected - kMidSum;
            continue;
        }
        m.pucMarks[i] = 1;
        if (!m.bCorrect) continue;
        // The blurred pair is rebuilt from its partner; the result is kept within 16 bits
        // rather than wrapped.
        const int32_t iExpected = m.piOffset[i] + kMidSum;
        m.p1[i] = static_cast<uint16_t>(std::clamp(iExpected - m.p3[i], 0, 65535));
        m.p2[i] = static_cast<uint16_t>(std::clamp(iExpected - m.p4[i], 0, 65535));
    }
}

#if CV_SIMD128
// Four pixels of the vector loop: the same arithmetic as the scalar routine in 32-bit
// lanes (the float test is the same sequence of single-precision operations), selects in
// place of the branches. Returns the new first two phases in p1, p2 and the marks (0, 1).
void marksAndCorrection4(const DmbImages& m, int i, cv::v_int32x4& p1, cv::v_int32x4& p2, const cv::v_int32x4& p3,
                         const cv::v_int32x4& p4, cv::v_int32x4& marks) {
    const cv::v_int32x4 mask16 = cv::v_setall_s32(0xFFFF);
    const cv::v_int32x4 mid = cv::v_setall_s32(kMidSum);
    const cv::v_int32x4 s13 = (p1 + p3) & mask16;
    const cv::v_int32x4 s24 = (p2 + p4) & mask16;
    const cv::v_float32x4 f13 = cv::v_cvt_f32(s13);
    const cv::v_float32x4 f24 = cv::v_cvt_f32(s24);
    const cv::v_float32x4 eps = cv::v_setall_f32(1e-6f);
    const cv::v_float32x4 upper = f24 - f13 * cv::v_setall_f32(1.0f + m.fThresh);
    const cv::v_float32x4 lower = f13 * cv::v_setall_f32(1.0f - m.fThresh) - f24;
    const cv::v_int32x4 below = s13 < s24;
    const cv::v_int32x4 blur = cv::v_select(below, cv::v_reinterpret_as_s32(upper > eps),
                                            cv::v_reinterpret_as_s32(lower > eps));
    const cv::v_int32x4 offset = cv::v_load(m.piOffset + i);
    const cv::v_int32x4 averaged =
        ((((s13 + s24) >> 1) * cv::v_setall_s32(2662) + (offset + mid) * cv::v_setall_s32(1434)) >> 12) - mid;
    cv::v_store(m.piOffset + i, cv::v_select(blur, offset, averaged));
    marks = blur & cv::v_setall_s32(1);
    if (!m.bCorrect) return;
    const cv::v_int32x4 expected = offset + mid;
    p1 = cv::v_select(blur, expected - p3, p1);
    p2 = cv::v_select(blur, expected - p4, p2);
}

int marksAndCorrectionVector(const DmbImages& m, int iBegin, int iEnd) {
    int i = iBegin;
    for (; i + 8 <= iEnd; i += 8) {
        cv::v_uint32x4 a[4][2];
        cv::v_expand(cv::v_load(m.p1 + i), a[0][0], a[0][1]);
        cv::v_expand(cv::v_load(m.p2 + i), a[1][0], a[1][1]);
        cv::v_expand(cv::v_load(m.p3 + i), a[2][0], a[2][1]);
        cv::v_expand(cv::v_load(m.p4 + i), a[3][0], a[3][1]);
        cv::v_int32x4 p1[2], p2[2], marks[2];
        for (int h = 0; h < 2; ++h) {
            p1[h] = cv::v_reinterpret_as_s32(a[0][h]);
            p2[h] = cv::v_reinterpret_as_s32(a[1][h]);
            marksAndCorrection4(m, i + 4 * h, p1[h], p2[h], cv::v_reinterpret_as_s32(a[2][h]),
                                cv::v_reinterpret_as_s32(a[3][h]), marks[h]);
        }
        // Saturating packs keep the rebuilt phases within 0 ... 65535, as the clamp does.
        cv::v_store(m.p1 + i, cv::v_pack_u(p1[0], p1[1]));
        cv::v_store(m.p2 + i, cv::v_pack_u(p2[0], p2[1]));
        const cv::v_int16x8 marks16 = cv::v_pack(marks[0], marks[1]);
        cv::v_store_low(m.pucMarks + i, cv::v_pack_u(marks16, marks16));
    }
    return i;
}
#endif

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

uint32_t DMB_DeMotionBlurProcess(DMB& p, uint8_t /*ucEnableLogFile*/, const IP_LOOP_CFG& stLoop) {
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

    const DmbImages m{p.pusPhases[0], p.pusPhases[1], p.pusPhases[2], p.pusPhases[3], b.piOffsetImage.data(),
                      b.pucMarks.data(), vars.fMotionBlurThresh, vars.bHasPhaseOffsetCreated == 1};
    IP_ForEachBlock(n, stLoop, [&](int iBegin, int iEnd) {
#if CV_SIMD128
        if (stLoop.bVector) iBegin = marksAndCorrectionVector(m, iBegin, iEnd);
#endif
        marksAndCorrectionScalar(m, iBegin, iEnd);
    });
    return DMB_SUCCESS;
}

}  // namespace NAMESPACE_CORR
