#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Corr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"

#if CV_SIMD128 && CV_SIMD128_64F
#define WIG_HAS_SIMD 1
#else
#define WIG_HAS_SIMD 0
#endif

namespace NAMESPACE_CORR {
namespace {

constexpr double kPeriodLSB = 30000.0;  // depth LSB of one unambiguous range

struct BuildResult {
    uint32_t uiFlag = 0;
    bool bBuilt = false;
};

// Sampled curve: linear interpolation between neighbouring samples at 1 mm spacing from
// the first sample's distance, then the curve continued periodically (one unambiguous
// range d) beyond the last sample and before the first. Every index is bounded by the
// table, whatever start distance, step or sample count the calibration holds.
BuildResult buildSampled(const WIG_CALI_PARAS& w, double u, int32_t X0, std::vector<int32_t>& lut, int32_t L) {
    BuildResult r;
    const int n = std::min<int>(w.usLUTLen, static_cast<int>(w.psLUT_ErrMM.size()));
    if (n < 1) {
        r.uiFlag = WIG_FAIL_INVALID_CALI_LUT_ERR_POINTER;
        return r;
    }
    if (L < 1 || lut.size() < static_cast<size_t>(L)) {
        r.uiFlag = WIG_FAIL_INVALID_LUT_ERR_POINTER;
        return r;
    }
    if (!(std::fabs(u) >= 1e-6)) return r;  // no usable unit: nothing built, no bit
    const int z = w.ucDistIntZoomMultiple;
    const int s = w.ucLUT_StepDistMM;
    // A zero error zoom gives no finite error factor; zero distance zoom or step give no
    // sample spacing. Such a record is refused.
    if (z == 0 || s == 0 || w.ucErrIntZoomMultiple == 0) {
        r.uiFlag = WIG_FAIL_INVALID_CALIPARA;
        return r;
    }
    const double start = static_cast<double>(w.usLUT_StartDistMM) / z;  // mm
    const double d = kPeriodLSB * u;                                        // mm per unambiguous range
    const double k = static_cast<double>(w.fErrPrecisionMM) / w.ucErrIntZoomMultiple / u;
    const int64_t j0 = CRR_Trunc(start - X0);  // table index of the first sample
    if (!std::isfinite(k) || !(d >= 1.0) || j0 < 0 || j0 > L - 1) {
        r.uiFlag = WIG_FAIL_INVALID_CALIPARA;
        return r;
    }
    const auto e = [&](int i) { return static_cast<double>(w.psLUT_ErrMM[i]); };

    // Interpolated span: entry j0 + q lies q mm beyond the first sample, that is q * z / s
    // samples. (One pair covers s / z entries, so the distance axis stays in millimetres
    // also when distances are stored zoomed.)
    int64_t j = j0;
    bool bTableFull = false;
    for (;; ++j) {
        const double p = static_cast<double>(j - j0) * z / s;
        const int i = static_cast<int>(std::floor(p));
        if (i >= n - 1) break;
        const double t = p - i;
        lut[j] = CRR_RoundHalfAway(((1.0 - t) * e(i) + t * e(i + 1)) * k);
        if (j >= L - 1) {
            bTableFull = true;
            break;
        }
    }

    // Tail beyond the last sample: the last sample's error at its own distance, then every
    // later entry repeats the table whole unambiguous ranges earlier. A calibrated span
    // shorter than one range has nothing to repeat there; such entries take the nearest
    // calibrated entry.
    if (!bTableFull && j < L) {
        const int64_t jt = j;
        lut[jt] = CRR_Trunc(k * e(n - 1));
        for (int64_t i = jt + 1; i < L; ++i) {
            const double m = std::ceil(static_cast<double>(i - jt) / d);
            const int64_t src = static_cast<int64_t>(CRR_Trunc(X0 + i - m * d + 0.5)) - X0;
            lut[i] = lut[std::clamp<int64_t>(src, j0, jt)];
        }
    }

    // Head before the first sample: the same distance moved forward by whole ranges into
    // the filled part.
    for (int64_t i = 0; i < j0; ++i) {
        const double m = std::ceil((start - (X0 + i)) / d);
        const int64_t src = static_cast<int64_t>(CRR_Trunc(m * d + X0 + i + 0.5)) - X0;
        lut[i] = lut[std::clamp<int64_t>(src, j0, L - 1)];
    }
    r.bBuilt = true;
    return r;
}

// Fitted harmonic curve, evaluated at every table distance; the coefficients give LSB
// directly. Fit mode 1 (spline) builds nothing.
BuildResult buildFitted(const WIG_CALI_PARAS& w, double u, int32_t X0, std::vector<int32_t>& lut, int32_t L,
                        const IP_LOOP_CFG& stLoop) {
    BuildResult r;
    if (w.ucFitMode != 2) return r;
    if (L < 1 || lut.size() < static_cast<size_t>(L)) {
        r.uiFlag = WIG_FAIL_INVALID_LUT_ERR_POINTER;
        return r;
    }
    if (!(std::fabs(u) >= 1e-6)) return r;
    const float* p = w.fWigFitParas;
    const double wv = p[0];
    // Entries are independent: the threads share them in blocks.
    IP_ForEachBlock(L, stLoop, [&](int iBegin, int iEnd) {
        for (int32_t e = iBegin; e < iEnd; ++e) {
            const double I = static_cast<double>(X0) + e;
            const double E = p[1] + p[2] * std::cos(wv * I) + p[3] * std::sin(wv * I) + p[4] * std::cos(2 * wv * I) +
                             p[5] * std::sin(2 * wv * I) + p[6] * I + p[7] * I * I;
            lut[e] = CRR_Trunc(E);
        }
    });
    r.bBuilt = true;
    return r;
}

// The second correction of the fused depth, pixel by pixel (the reference) and four at a
// time.
struct SecondPass {
    int32_t* piDepth;
    const int32_t* piExpand;
    const int32_t* piRaw;  // base-frequency depth before its wiggling correction
    const int32_t* piErr;  // the wiggling error that correction took
    const int32_t* piLut;
    int32_t X0;
    int32_t L;
    float fFreqDepthUnit;
    double q;  // base-frequency units per output unit

    void pixel(int i) const {
        const int32_t n = piExpand[i];
        if (n <= 0) return;
        const int32_t k = WIG_LutIndex(CRR_Trunc((n * kPeriodLSB + piRaw[i]) * fFreqDepthUnit + 0.5), X0, L);
        const double v = static_cast<double>(piDepth[i]) + CRR_Trunc((static_cast<double>(piErr[i]) - piLut[k]) * q + 0.5);
        // Kept within 0..65535, so the 16-bit output never wraps a negative result.
        piDepth[i] = static_cast<int32_t>(std::clamp(v, 0.0, 65535.0));
    }

#if WIG_HAS_SIMD
    // CRR_Trunc of four doubles of magnitude below 2^30 (where it does not saturate).
    static cv::v_int32x4 trunc4(const cv::v_float64x2& vLo, const cv::v_float64x2& vHi) {
        return cv::v_combine_low(IP_TruncF64(vLo), IP_TruncF64(vHi));
    }
    // Whether all four doubles lie strictly within +-2^30.
    static bool small(const cv::v_float64x2& vLo, const cv::v_float64x2& vHi) {
        return cv::v_check_all(cv::v_max(cv::v_abs(vLo), cv::v_abs(vHi)) < cv::v_setall_f64(1073741824.0));
    }

    // Pixels [iBegin, iEnd) in steps of four; returns where the scalar tail starts. A step
    // whose intermediate values could saturate or overflow (only with nonsensical tables or
    // depths) is left to the scalar routine.
    int pixels(int iBegin, int iEnd) const {
        using namespace cv;
        const v_float64x2 vPeriod = v_setall_f64(kPeriodLSB);
        const v_float64x2 vUnit = v_setall_f64(static_cast<double>(fFreqDepthUnit));
        const v_float64x2 vQ = v_setall_f64(q);
        const v_float64x2 vHalf = v_setall_f64(0.5);
        const v_int32x4 vZero = v_setzero_s32();
        const v_int32x4 vLimit = v_setall_s32(1 << 30);
        const bool bSmallRange = std::abs(static_cast<int64_t>(X0)) < (int64_t{1} << 30);
        int i = iBegin;
        for (; bSmallRange && i + 4 <= iEnd; i += 4) {
            const v_int32x4 vN = v_load(piExpand + i);
            const v_int32x4 mActive = vN > vZero;
            if (!v_check_any(mActive)) continue;
            const v_int32x4 vRaw = v_load(piRaw + i);
            const v_float64x2 vDistLo = (IP_CvtF64(vN) * vPeriod + IP_CvtF64(vRaw)) * vUnit + vHalf;
            const v_float64x2 vDistHi = (IP_CvtF64High(vN) * vPeriod + IP_CvtF64High(vRaw)) * vUnit + vHalf;
            const v_int32x4 vDepth = v_load(piDepth + i);
            if (!small(vDistLo, vDistHi) || !v_check_all(v_abs(vDepth) < v_reinterpret_as_u32(vLimit))) {
                for (int k = 0; k < 4; ++k) pixel(i + k);
                continue;
            }
            const v_int32x4 vIdx =
                v_min(v_max(trunc4(vDistLo, vDistHi) - v_setall_s32(X0), vZero), v_setall_s32(L - 1));
            const v_int32x4 vLut = v_lut(piLut, vIdx);
            const v_int32x4 vErr = v_load(piErr + i);
            const v_float64x2 vCorrLo = (IP_CvtF64(vErr) - IP_CvtF64(vLut)) * vQ + vHalf;
            const v_float64x2 vCorrHi = (IP_CvtF64High(vErr) - IP_CvtF64High(vLut)) * vQ + vHalf;
            if (!small(vCorrLo, vCorrHi)) {
                for (int k = 0; k < 4; ++k) pixel(i + k);
                continue;
            }
            // Both terms below 2^30 in magnitude: the integer sum is the scalar double one.
            const v_int32x4 vNew = v_min(v_max(vDepth + trunc4(vCorrLo, vCorrHi), vZero), v_setall_s32(65535));
            v_store(piDepth + i, v_select(mActive, vNew, vDepth));
        }
        return i;
    }
#endif
};

}  // namespace

bool WIG_AllocateBuffers(WIG_GLB_BUFFERS& block, int iFreqs, int iWidth, int iHeight) {
    try {
        const int slots = std::clamp(iFreqs, 1, CORR_FREQ_SLOTS);
        for (int c = 0; c < slots; ++c) {
            block.piLUTErrLSB[c].assign(WIG_LUT_LEN, 0);
            block.iStep1mmLUTXStartMM[c] = WIG_LUT_START_MM;
            block.iStep1mmLUTLen[c] = WIG_LUT_LEN;
            block.uiFixBufferBytes += WIG_LUT_LEN * sizeof(int32_t);
        }
        if (iFreqs >= 2) {
            const size_t pixels = static_cast<size_t>(std::max(iWidth, 0)) * std::max(iHeight, 0);
            for (int c = 0; c < slots; ++c) {
                block.piWigCorrErrImageLSB[c].assign(pixels, 0);
                block.uiDynBufferBytes += static_cast<uint32_t>(pixels * sizeof(int32_t));
            }
            block.piBaseFreqDepthLSBBeforeWigCorr.assign(pixels, 0);
            block.uiDynBufferBytes += static_cast<uint32_t>(pixels * sizeof(int32_t));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void WIG_InitOnce(const WIG_INPARAS& in, uint32_t* puiSuccFlag, uint32_t* /*puiAbnormalFlag*/) {
    WIG_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? WIG_FAIL_INVALID_GLB_BUFFER : WIG_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    WIG_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    CRR_InitOnceSlot(vars, c, puiSuccFlag, [&] {
        vars.bHasLUTCreated[c] = 0;
        std::fill(block->piLUTErrLSB[c].begin(), block->piLUTErrLSB[c].end(), 0);
    });
}

void WIG_PreCalculate(const WIG_INPARAS& in, uint32_t* puiSuccFlag, const IP_LOOP_CFG& stLoop) {
    WIG_GLB_BUFFERS* block = in.pThisGlbBuffer;
    if (block == nullptr || !block->pstGlbVars) {
        *puiSuccFlag |= block == nullptr ? WIG_FAIL_INVALID_GLB_BUFFER : WIG_FAIL_INVALID_GLB_VARS_POINTER;
        return;
    }
    WIG_GLB_VARS& vars = *block->pstGlbVars;
    const int c = CRR_ClampSlot(in.ucEBD2CaliFreqID);
    if (vars.bHasLUTCreated[c] == 1 && vars.fUnitOfDepth_PreFrm[c] == in.fUnitOfDepth) return;
    if (!block->pstCaliParas[c]) {
        *puiSuccFlag |= WIG_FAIL_INVALID_CALIPARA_POINTER;
        return;
    }
    std::vector<int32_t>& lut = block->piLUTErrLSB[c];
    std::fill(lut.begin(), lut.end(), 0);
    vars.bHasLUTCreated[c] = 0;
    const WIG_CALI_PARAS& w = *block->pstCaliParas[c];
    const int32_t X0 = block->iStep1mmLUTXStartMM[c];
    const int32_t L = block->iStep1mmLUTLen[c];
    BuildResult r;
    if (w.ucCaliFileType == 1) {
        r = buildSampled(w, in.fUnitOfDepth, X0, lut, L);
    } else if (w.ucCaliFileType == 2) {
        r = buildFitted(w, in.fUnitOfDepth, X0, lut, L, stLoop);
    } else {
        return;
    }
    ++vars.uiTableBuildCnt[c];
    if (!r.bBuilt) std::fill(lut.begin(), lut.end(), 0);
    *puiSuccFlag |= r.uiFlag;
    vars.bHasLUTCreated[c] = r.bBuilt ? 1 : 0;
    vars.fUnitOfDepth_PreFrm[c] = in.fUnitOfDepth;
}

void WIG_SecondCorrect(int32_t* piDepth, const int32_t* piExpand, int iWidth, int iHeight, int /*iFreqID*/,
                       int ucEBD2CaliFreqID, float fThisDepthUnit, float fFreqDepthUnit, WIG_GLB_BUFFERS* block,
                       const IP_LOOP_CFG& stLoop) {
    if (block == nullptr || !block->pstGlbVars || piDepth == nullptr || piExpand == nullptr) return;
    if (iWidth < 1 || iHeight < 1) return;
    const int a = CRR_ClampSlot(ucEBD2CaliFreqID);
    const size_t pixels = static_cast<size_t>(iWidth) * iHeight;
    const std::vector<int32_t>& lut = block->piLUTErrLSB[a];
    const std::vector<int32_t>& err = block->piWigCorrErrImageLSB[a];
    const std::vector<int32_t>& raw = block->piBaseFreqDepthLSBBeforeWigCorr;
    const int32_t L = block->iStep1mmLUTLen[a];
    const int32_t X0 = block->iStep1mmLUTXStartMM[a];
    if (L <= 0 || lut.size() < static_cast<size_t>(L) || err.size() < pixels || raw.size() < pixels) return;
    if (!(std::fabs(fThisDepthUnit) >= 1e-6f) || !(std::fabs(fFreqDepthUnit) >= 1e-6f)) return;
    const SecondPass pass{piDepth, piExpand, raw.data(), err.data(), lut.data(), X0, L, fFreqDepthUnit,
                          static_cast<double>(fFreqDepthUnit) / fThisDepthUnit};
    // Pixels are independent: the threads share them in blocks.
    IP_ForEachBlock(static_cast<int>(pixels), stLoop, [&](int iBegin, int iEnd) {
        int i = iBegin;
#if WIG_HAS_SIMD
        if (stLoop.bVector) i = pass.pixels(iBegin, iEnd);
#endif
        for (; i < iEnd; ++i) pass.pixel(i);
    });
}

}  // namespace NAMESPACE_CORR
