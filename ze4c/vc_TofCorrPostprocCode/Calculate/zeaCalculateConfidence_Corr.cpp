/*
 * Turns a frame's depth, amplitude and flags into one confidence byte per pixel.
 * CC_CalculateConfidence resets the shared CC_GLBVAR on its first run, derives a depth line from
 * the de-aliasing setting and an amplitude line from the frame's mean and largest amplitude,
 * converts them to fixed-point factors and, when the buffer holds a factor table, rebuilds that
 * table for the frame. CC_ConfidencePass then fills the rows in parallel, in eight-pixel vector
 * steps with a scalar tail that gives the same bits. Last, the float lines go into a ring history.
 */
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_Corr.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace NAMESPACE_CORR {
namespace {

// Caps the depth factor before the multiply, so with amplitude factors up to 8192 the product
// stays within 2^22.
constexpr int32_t kFactorMax = 512;         // a factor of 2.0 in 256ths
constexpr int32_t kAmpFactorMax = 8192;     // 2.0 in 4096ths
constexpr uint8_t kFlagMaskOrFlying = 0x44;
// Penalties: this flag costs 1 bit, fusion failure 8 bits, and abnormal depth iAbnormalShift bits
// instead of the usual factor of 4.
constexpr uint8_t kFlagPhSubLow = 0x01;
constexpr uint8_t kFlagFusionFail = 0x20;
constexpr uint8_t kFlagDepthAbnormal = 0x80;

struct Line {
    float fK;
    float fB;
};

// The line through (x1, y1) and (x2, y2); a run below 1e-6 in magnitude gets 1e-6 added.
Line lineThrough(float x1, float y1, float x2, float y2) {
    float dx = x2 - x1;
    if (std::fabs(dx) < 1e-6f) dx += 1e-6f;
    const float k = (y2 - y1) / dx;
    return {k, y1 - k * x1};
}

// Integer part of v * scale (truncation toward zero), saturated to int32.
int32_t fixedPoint(float v, float scale) {
    // Clamped in double before the cast, whose out-of-range result would be undefined; NaN fails d
    // == d and gives 0. Example: 1.2 * 256 = 307.2 becomes 307.
    const double d = static_cast<double>(v) * scale;
    if (!(d == d)) return 0;
    return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// Amplitude statistics in integers: the result never depends on how the sum is split.
struct AmpStats {
    double dMean;
    int32_t iMax;
};

AmpStats ampStats(const uint16_t* pusAmp, int iW, int iH, const IP_LOOP_CFG& loop) {
    uint64_t uiSum = 0;
    uint32_t uiMax = 0;
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1)) reduction(+ : uiSum) reduction(max : uiMax)
    for (int y = 0; y < iH; ++y) {
        const uint16_t* pusRow = pusAmp + static_cast<size_t>(y) * iW;
        // A row's sum fits 32 bits (640 x 65535).
        uint32_t uiRowSum = 0;
        uint32_t uiRowMax = 0;
        int x = 0;
#if CV_SIMD128
        // Each 32-bit lane of vSum gains two pixels per step, far from overflow within a row.
        if (loop.bVector) {
            cv::v_uint32x4 vSum = cv::v_setzero_u32();
            cv::v_uint16x8 vMax = cv::v_setzero_u16();
            for (; x + 8 <= iW; x += 8) {
                const cv::v_uint16x8 v = cv::v_load(pusRow + x);
                cv::v_uint32x4 vLo, vHi;
                cv::v_expand(v, vLo, vHi);
                vSum += vLo + vHi;
                vMax = cv::v_max(vMax, v);
            }
            uiRowSum = cv::v_reduce_sum(vSum);
            uiRowMax = cv::v_reduce_max(vMax);
        }
#endif
        for (; x < iW; ++x) {
            uiRowSum += pusRow[x];
            uiRowMax = std::max<uint32_t>(uiRowMax, pusRow[x]);
        }
        uiSum += uiRowSum;
        uiMax = std::max(uiMax, uiRowMax);
    }
    // The integer sum is rounded to float before dividing, so the mean has float precision,
    // identical for any thread split.
    const float fPixels = static_cast<float>(static_cast<int64_t>(iW) * iH);
    return {static_cast<double>(static_cast<float>(uiSum) / fPixels), static_cast<int32_t>(uiMax)};
}

// The amplitude factor table of the frame's line slope fM, rebuilt only when its width
// changes (it stays at 200 once the frame's largest amplitude reaches 50).
void buildAmpLUT(int32_t* piLUT, float fM, CC_GLBVAR& v) {
    // In the table path fM is min(max, 200) * 0.4 plus a mean term, so a largest amplitude of 50
    // gives 20 and the upper bound 200.
    const double dWidth = std::clamp(10.0 * fM, 100.0, 200.0);
    // An unchanged width keeps the last frame's table; the first-run reset to 0, outside 100 ..
    // 200, forces the first build.
    if (v.dAmpLUTWidth == dWidth) return;
    v.dAmpLUTWidth = dWidth;
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int i = 0; i < CC_AMP_LUT_LEN; ++i) {
        // Rises from 0 to at most 6144 (1.5 in 4096ths). Example: width 200, i = 10: 1 - exp(-0.5)
        // = 0.3935, times 1.5 * 4096 gives 2417.
        const double v = 1.5 * (1.0 - std::exp(-static_cast<double>(i) * i / dWidth)) * 4096.0;
        piLUT[i] = std::clamp(static_cast<int32_t>(v), 0, kAmpFactorMax);
    }
    piLUT[0] = 0;
}

// Confidence of one pixel before its flags.
inline int32_t baseConfidence(int32_t iDepth, int32_t iAmp, bool bAmp, const CC_COEFS& c, const int32_t* piLUT) {
    // Wrapping int32 arithmetic, as the vector lanes compute it.
    const int32_t iDF = static_cast<int32_t>(static_cast<uint32_t>(c.iKD) * static_cast<uint32_t>(iDepth) +
                                             static_cast<uint32_t>(c.iBD));
    // Depth-only: the depth factor, in 256ths, is the confidence itself, so the default 307 gives
    // 255 and anything below 1 gives 0.
    if (!bAmp) return iDF > kFactorMax ? 255 : iDF < 1 ? 0 : std::min(iDF, 255);
    int32_t iAF;
    if (piLUT != nullptr) {
        iAF = piLUT[std::min(iAmp, CC_AMP_LUT_LEN - 1)];
    } else {
        // Capped at 2.0 in 4096ths; zero amplitude gives 0, and a negative result from a negative
        // intercept ends at 0 below.
        iAF = iAmp != 0 ? std::min(iAmp * c.iKA + c.iBA, kAmpFactorMax) : 0;
    }
    // 256ths times 4096ths, shifted by 12 back to 256ths. Example: 307 * 2417 = 742019 gives 181;
    // products below 4096, negative ones included, give 0.
    const int32_t iP = std::min(iDF, kFactorMax) * iAF;
    return iP < 4096 ? 0 : iP > 0xFFFFF ? 255 : iP >> 12;
}

// The flag penalty, then mask and flying pixels to 0.
inline uint8_t penalised(int32_t c, uint8_t ucFlag, int iAbnormalShift) {
    const bool bAbnormal = (ucFlag & kFlagDepthAbnormal) != 0;
    // Unflagged pixels get four times their base, an abnormal one only its base before losing
    // iAbnormalShift bits. Example: base 181 gives 724, clipped to 255; with kFlagPhSubLow 362,
    // still 255; abnormal with shift 2, 45.
    const int32_t v = bAbnormal ? c : 4 * c;
    const int r = (ucFlag & kFlagPhSubLow) + ((ucFlag & kFlagFusionFail) != 0 ? 8 : 0) + (bAbnormal ? iAbnormalShift : 0);
    const int32_t out = std::min(v >> r, 255);
    return (ucFlag & kFlagMaskOrFlying) != 0 ? 0 : static_cast<uint8_t>(out);
}

// The flag penalty of eight confidences below 256 in 16-bit lanes, then mask and flying
// pixels to 0: the same steps as penalised().
#if CV_SIMD128
inline cv::v_uint16x8 penalised8(const cv::v_uint16x8& vC, const uint8_t* pucFlag, int iAbnormalShift) {
    using namespace cv;
    const v_uint16x8 vZero = v_setzero_u16();
    const v_uint16x8 vFlag = v_load_expand(pucFlag);
    const v_uint16x8 mAbnormal = (vFlag & v_setall_u16(kFlagDepthAbnormal)) != vZero;
    v_uint16x8 vV = v_select(mAbnormal, vC, v_shl<2>(vC));
    // Consecutive conditional shifts of non-negative values add their amounts, giving v >> r as in
    // penalised(); 4 * 255 fits 16 bits.
    vV = v_select((vFlag & v_setall_u16(kFlagPhSubLow)) != vZero, v_shr<1>(vV), vV);
    vV = v_select((vFlag & v_setall_u16(kFlagFusionFail)) != vZero, v_shr<8>(vV), vV);
    vV = v_select(mAbnormal, vV >> iAbnormalShift, vV);
    vV = v_min(vV, v_setall_u16(255));
    return v_select((vFlag & v_setall_u16(kFlagMaskOrFlying)) != vZero, vZero, vV);
}
#endif

#if CV_SIMD128
// Four pixels as 32-bit lanes. Per-lane shifts are conditional uniform shifts, which
// compose for the non-negative values they act on.
inline cv::v_int32x4 confidence4(const CC_INPARAS& in, size_t p, const CC_COEFS& c, const int32_t* piLUT,
                                 int iAbnormalShift) {
    using namespace cv;
    const v_int32x4 vZero = v_setzero_s32();
    // Wraps like baseConfidence's unsigned multiply-add.
    const v_int32x4 vDF = v_reinterpret_as_s32(v_load_expand(in.pusDepth + p)) * v_setall_s32(c.iKD) + v_setall_s32(c.iBD);
    v_int32x4 vC;
    if (in.pusAmp != nullptr) {
        const v_int32x4 vAmp = v_reinterpret_as_s32(v_load_expand(in.pusAmp + p));
        v_int32x4 vAF;
        if (piLUT != nullptr) {
            vAF = v_lut(piLUT, v_min(vAmp, v_setall_s32(CC_AMP_LUT_LEN - 1)));
        } else {
            const v_int32x4 vLinear = v_min(vAmp * v_setall_s32(c.iKA) + v_setall_s32(c.iBA), v_setall_s32(kAmpFactorMax));
            vAF = v_select(vAmp == vZero, vZero, vLinear);
        }
        const v_int32x4 vP = v_min(vDF, v_setall_s32(kFactorMax)) * vAF;
        // The below-4096 select comes last so it overrides, zeroing negative products too.
        vC = v_select(vP > v_setall_s32(0xFFFFF), v_setall_s32(255), v_shr<12>(vP));
        vC = v_select(vP < v_setall_s32(4096), vZero, vC);
    } else {
        vC = v_select(vDF > v_setall_s32(kFactorMax), v_setall_s32(255), v_min(vDF, v_setall_s32(255)));
        vC = v_select(vDF < v_setall_s32(1), vZero, vC);
    }
    const v_int32x4 vFlag = v_reinterpret_as_s32(IP_LoadExpandFourBytes(&in.pucFlag[p].ucFlagValue));
    const v_int32x4 mAbnormal = (vFlag & v_setall_s32(kFlagDepthAbnormal)) != vZero;
    v_int32x4 vV = v_select(mAbnormal, vC, v_shl<2>(vC));
    vV = v_select((vFlag & v_setall_s32(kFlagPhSubLow)) != vZero, v_shr<1>(vV), vV);
    vV = v_select((vFlag & v_setall_s32(kFlagFusionFail)) != vZero, v_shr<8>(vV), vV);
    vV = v_select(mAbnormal, vV >> iAbnormalShift, vV);
    vV = v_min(vV, v_setall_s32(255));
    return v_select((vFlag & v_setall_s32(kFlagMaskOrFlying)) != vZero, vZero, vV);
}
#endif

}  // namespace

namespace {

// With a depth slope of 0 (every depth line of this module: their slopes truncate to 0 in
// 256ths) and the amplitude table, a pixel's base confidence depends on its amplitude
// alone: it is looked up in a table of the 500 amplitudes the factor table knows.
void confidencePassByAmplitude(const CC_INPARAS& in, const CC_COEFS& c, const int32_t* piLUT, uint8_t* pucOut,
                               const IP_LOOP_CFG& loop, int iAbnormalShift) {
    // Depth 0 stands for every depth because the caller requires iKD == 0, which makes the depth
    // factor iBD throughout.
    int32_t iBase[CC_AMP_LUT_LEN];
    for (int a = 0; a < CC_AMP_LUT_LEN; ++a) iBase[a] = baseConfidence(0, a, true, c, piLUT);
    // The factor saturates: from some amplitude on (about 13 with the module's table) every
    // entry equals the last, and eight pixels at or above it need no look-up.
    int iFlatFrom = CC_AMP_LUT_LEN - 1;
    while (iFlatFrom > 0 && iBase[iFlatFrom - 1] == iBase[CC_AMP_LUT_LEN - 1]) --iFlatFrom;
    const int iW = in.iWidth;
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    for (int y = 0; y < in.iHeight; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CV_SIMD128
        // iFlatFrom starts the trailing run of entries equal to the last; eight amplitudes all at
        // or above it, those clamped from past the table end included, take that value without a
        // look-up.
        const cv::v_uint16x8 vFlatFrom = cv::v_setall_u16(static_cast<uint16_t>(iFlatFrom));
        const cv::v_uint16x8 vFlat = cv::v_setall_u16(static_cast<uint16_t>(iBase[CC_AMP_LUT_LEN - 1]));
        for (; loop.bVector && x + 8 <= iW; x += 8) {
            const cv::v_uint16x8 vAmp = cv::v_load(in.pusAmp + uiRow + x);
            cv::v_uint16x8 vC = vFlat;
            if (cv::v_check_any(vAmp < vFlatFrom)) {
                cv::v_uint32x4 vLo, vHi;
                cv::v_expand(cv::v_min(vAmp, cv::v_setall_u16(CC_AMP_LUT_LEN - 1)), vLo, vHi);
                const cv::v_int32x4 vBaseLo = cv::v_lut(iBase, cv::v_reinterpret_as_s32(vLo));
                const cv::v_int32x4 vBaseHi = cv::v_lut(iBase, cv::v_reinterpret_as_s32(vHi));
                // Entries lie in 0 .. 255, the range penalised8 expects.
                vC = cv::v_pack_u(vBaseLo, vBaseHi);
            }
            cv::v_pack_store(pucOut + uiRow + x, penalised8(vC, &in.pucFlag[uiRow + x].ucFlagValue, iAbnormalShift));
        }
#endif
        for (; x < iW; ++x) {
            const size_t i = uiRow + x;
            pucOut[i] = penalised(iBase[std::min<int>(in.pusAmp[i], CC_AMP_LUT_LEN - 1)], in.pucFlag[i].ucFlagValue,
                                  iAbnormalShift);
        }
    }
}

}  // namespace

void CC_ConfidencePass(const CC_INPARAS& in, const CC_COEFS& c, const int32_t* piLUT, uint8_t* pucOut,
                       const IP_LOOP_CFG& loop) {
    const int iW = in.iWidth;
    const bool bAmp = in.pusAmp != nullptr;
    // 2 bits with outlier repair, 8 bits otherwise.
    const int iAbnormalShift = 1 << (in.ucHasRepairOutliers == 1 ? 1 : 3);
    // Every depth line of CC_CalculateConfidence truncates to slope 0, so this shortcut runs
    // whenever amplitudes and a table are present.
    if (bAmp && piLUT != nullptr && c.iKD == 0) {
        confidencePassByAmplitude(in, c, piLUT, pucOut, loop, iAbnormalShift);
        return;
    }
#pragma omp parallel for num_threads(std::max(loop.iThreads, 1))
    // Each iteration writes only its own row, so rows run in parallel.
    for (int y = 0; y < in.iHeight; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CV_SIMD128
        for (; loop.bVector && x + 8 <= iW; x += 8) {
            const cv::v_uint16x8 vOut = cv::v_pack_u(confidence4(in, uiRow + x, c, piLUT, iAbnormalShift),
                                                     confidence4(in, uiRow + x + 4, c, piLUT, iAbnormalShift));
            cv::v_pack_store(pucOut + uiRow + x, vOut);
        }
#endif
        for (; x < iW; ++x) {
            const size_t i = uiRow + x;
            const int32_t base = baseConfidence(in.pusDepth[i], bAmp ? in.pusAmp[i] : 0, bAmp, c, piLUT);
            pucOut[i] = penalised(base, in.pucFlag[i].ucFlagValue, iAbnormalShift);
        }
    }
}

uint32_t CC_CalculateConfidence(const CC_INPARAS& in, CC_OUTPARAS& out) {
    if (out.pucConfidence == nullptr) return CC_FAIL_INVALID_OUTCONFIDENCE_POINTER;
    if (in.pThisGlbBuffer == nullptr || !in.pThisGlbBuffer->pstGlbVars) return CC_FAIL_INVALID_GLB_VARS_POINTER;
    CC_GLB_BUFFERS& b = *in.pThisGlbBuffer;
    CC_GLBVAR& v = *b.pstGlbVars;
    // First run only: clears the coefficient history and the table width.
    if (v.bEnableInitOnce == 1) {
        std::fill(std::begin(v.fDepthCoefBuffer_K), std::end(v.fDepthCoefBuffer_K), 0.0f);
        std::fill(std::begin(v.fDepthCoefBuffer_B), std::end(v.fDepthCoefBuffer_B), 0.0f);
        std::fill(std::begin(v.fAmpCoefBuffer_K), std::end(v.fAmpCoefBuffer_K), 0.0f);
        std::fill(std::begin(v.fAmpCoefBuffer_B), std::end(v.fAmpCoefBuffer_B), 0.0f);
        v.iCoefBufferCnt = 0;
        v.iCoefBufferEndId = -1;
        v.dAmpLUTWidth = 0.0;
        v.bEnableInitOnce = 0;
    }
    const int64_t n = static_cast<int64_t>(in.iWidth) * in.iHeight;
    // Checked after the reset, so an empty first frame still clears the history.
    if (n < 1 || in.iWidth < 1 || in.pusDepth == nullptr || in.pucFlag == nullptr) return CC_SUCCESS;
    DBG_ScopeTimer parasTimer(in.bEnableCalcCostTime == 1 ? &out.fCostTimeMS_CalcParas : nullptr);

    // The depth line: a de-aliased depth loses confidence towards the end of its range.
    Line depth{0.0f, 1.2f};
    if (in.ucHasDeAliasing == 1) {
        // One frequency: 1.0 at 24000 falling to 0.7 at 30000 (slope -5e-5, intercept 2.2); more:
        // 1.0 at 52428 to 0.7 at 65535, intercept also 2.2. Both slopes truncate to 0 in 256ths,
        // leaving a constant 563; without de-aliasing it is 307.
        depth = in.ucModFreqsNum <= 1 ? lineThrough(24000.0f, 1.0f, 30000.0f, 0.7f)
                                      : lineThrough(52428.0f, 1.0f, 65535.0f, 0.7f);
    }
    // The amplitude line, from the frame's mean and largest amplitude.
    Line amp{0.0f, 0.0f};
    // A buffer shorter than CC_AMP_LUT_LEN selects the linear amplitude factor.
    const bool bTable = b.piAmpCoefLUT.size() >= static_cast<size_t>(CC_AMP_LUT_LEN);
    if (in.pusAmp != nullptr) {
        const AmpStats s = ampStats(in.pusAmp, in.iWidth, in.iHeight, IP_LOOP_CFG{THR_GetThreadCount(), true});
        const float fMean = static_cast<float>(s.dMean);
        const float fMax = static_cast<float>(s.iMax);
        if (bTable) {
            // Here fK is only buildAmpLUT's width parameter and fB stays 0. Example: largest 300,
            // mean 50: 80 + 30 = 110.
            amp.fK = std::min(fMax, 200.0f) * 0.4f + (fMean > 200.0f ? 120.0f : 0.6f * fMean);
        } else {
            // Line from 0.6 at a low point to 1.5 at a high point. Example: mean 40, largest 200:
            // low 56, high 168 clamped to 150, slope 0.00957, intercept 0.0638, in fixed point 39
            // and 261.
            const float fMin = std::clamp(0.9f * fMean + 0.1f * fMax, 20.0f, 60.0f);
            const float fTop = std::clamp(0.2f * fMean + 0.8f * fMax, 80.0f, 150.0f);
            amp = lineThrough(fMin, 0.6f, fTop, 1.5f);
        }
    }
    const CC_COEFS coefs{fixedPoint(depth.fK, 256.0f), fixedPoint(depth.fB, 256.0f), fixedPoint(amp.fK, 4096.0f),
                         fixedPoint(amp.fB, 4096.0f)};
    const bool bUseTable = bTable && in.pusAmp != nullptr;
    if (bUseTable) buildAmpLUT(b.piAmpCoefLUT.data(), amp.fK, v);
    parasTimer.stop();
    DBG_ScopeTimer passTimer(in.bEnableCalcCostTime == 1 ? &out.fCostTimeMS_CalcConfid : nullptr);
    CC_ConfidencePass(in, coefs, bUseTable ? b.piAmpCoefLUT.data() : nullptr, out.pucConfidence,
                      IP_LOOP_CFG{THR_GetThreadCount(), true});
    passTimer.stop();

    // History of the coefficients.
    const int iSlot = (v.iCoefBufferEndId + 1) % CC_COEF_HISTORY;
    v.fDepthCoefBuffer_K[iSlot] = depth.fK;
    v.fDepthCoefBuffer_B[iSlot] = depth.fB;
    v.fAmpCoefBuffer_K[iSlot] = amp.fK;
    v.fAmpCoefBuffer_B[iSlot] = amp.fB;
    ++v.iCoefBufferEndId;
    return CC_SUCCESS;
}

}  // namespace NAMESPACE_CORR
