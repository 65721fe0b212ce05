#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"

#include <omp.h>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"
#include "vc_TofCorrPostprocCode/Common/zeaSimdLoad.h"

namespace NAMESPACE_CORR {
namespace {

constexpr double kHalfWavelengthMMxMHz = 150000.0071246177;  // unambiguous range (mm) x frequency (MHz)
constexpr float kDepthUnitsPerPeriod = 30000.0f;
constexpr int32_t kAmpForNegativeCount = 10;  // above it a pixel may unwrap one period below zero
constexpr uint8_t kFusionFailBit = 0x20;      // FLAG_PIXEL::ucIsFusionFail
// A reach beyond this many base periods comes only from nonsensical frequencies; the bound
// keeps the candidate search finite.
constexpr float kMaxReachPeriods = 1024.0f;

bool isZero(double v) { return std::fabs(v) <= 1e-6; }

int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Combined frequency of two: fL / (dH / gcd(dL, dH)) with the dividers of the maximum
// frequency rounded half away from zero.
float combineTwo(float fA, float fB, int iMaxFreqMHz) {
    const float fL = std::min(fA, fB);
    const float fH = std::max(fA, fB);
    if (isZero(fL) || fL < 0.0f || iMaxFreqMHz <= 0) return 0.0f;
    if (fL == fH) return fL;
    const float dLf = std::round(static_cast<float>(iMaxFreqMHz) / fL);
    const float dHf = std::round(static_cast<float>(iMaxFreqMHz) / fH);
    if (!(dLf >= 1.0f && dHf >= 1.0f && dLf < 1e9f)) return 0.0f;
    const int dL = static_cast<int>(dLf);
    const int dH = static_cast<int>(dHf);
    const int c = dH / gcd(dL, dH);
    return fL / static_cast<float>(c);
}

float roundHalfAway(float v) { return std::round(v); }

float elapsedMS(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Everything the per-pixel unwrapping needs, fixed for the frame.
struct FusionFrame {
    int M;
    float E;       // reach in periods of the lowest frequency
    float rho[4];  // rho[k] = f_k / f_(k-1), k >= 1
    float K;       // fused units per period of the highest frequency
    float thresh;
    const float* lut;
    const int32_t* depth[4];  // ascending frequency order
    const FLAG_PIXEL* flagSecond;  // flags of the second-lowest frequency, may be null
    const uint16_t* amp;           // fused amplitude
    int32_t* outDepth;
    FLAG_PIXEL* outFlag;
    int32_t* expandTimes;
};

float phaseFraction(const float* lut, int32_t d) { return lut[std::clamp(d, 0, MFF_DEPTH_NORM_LUT_LEN - 1)]; }

int negativeWrapCount(const FLAG_PIXEL* flags, size_t i) { return flags ? (flags[i].ucFlagValue >> 3) & 3 : 0; }

void writeResult(const FusionFrame& f, size_t i, float fused, bool residualFails, float lastCount) {
    bool fail = residualFails;
    int32_t depth;
    if (fused > static_cast<float>(MFF_FUSION_DEPTH_MAX)) {
        depth = MFF_FUSION_DEPTH_MAX;
        fail = true;
    } else if (fused < 0.0f) {
        depth = 0;
        fail = true;
    } else {
        depth = static_cast<int32_t>(fused);
    }
    f.outDepth[i] = depth;
    f.outFlag[i].ucFlagValue = static_cast<uint8_t>((f.outFlag[i].ucFlagValue & ~kFusionFailBit) |
                                                    (fail ? kFusionFailBit : 0));
    f.expandTimes[i] = static_cast<int32_t>(lastCount) + negativeWrapCount(f.flagSecond, i);
}

// The reference: one pixel at a time.
void fusePixelsScalar(const FusionFrame& f, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        const float phi0 = phaseFraction(f.lut, f.depth[0][i]);
        const float phi1 = phaseFraction(f.lut, f.depth[1][i]);
        const int nBegin = f.amp[i] > kAmpForNegativeCount ? -1 : 0;
        const int nEnd = std::max(static_cast<int>(std::floor(f.E - phi0)), 0);
        float rBest = 1.0f;
        float mBest = 0.0f;
        for (int n = nBegin; n <= nEnd; ++n) {
            const float v = (static_cast<float>(n) + phi0) * f.rho[1] - phi1;
            const float m = std::max(roundHalfAway(v), 0.0f);
            const float r = std::fabs(v - m);
            if (r < rBest) {
                rBest = r;
                mBest = m;
            }
        }
        float last = mBest;
        float phi = mBest + phi1;
        for (int k = 2; k < f.M; ++k) {
            const float phiK = phaseFraction(f.lut, f.depth[k][i]);
            last = roundHalfAway(phi * f.rho[k] - phiK);
            phi = last + phiK;
        }
        writeResult(f, i, roundHalfAway(phi * f.K), rBest > f.thresh, last);
    }
}

#if CV_SIMD128
using cv::v_float32x4;
using cv::v_int32x4;
using cv::v_uint16x8;
using cv::v_uint32x4;

// Round half away from zero, exactly as std::round for the magnitudes met here (< 2^31):
// the fraction v - trunc(v) is exact in single precision.
v_float32x4 roundHalfAway(const v_float32x4& v) {
    const v_float32x4 t = cv::v_cvt_f32(cv::v_trunc(v));
    const v_float32x4 frac = v - t;
    const v_float32x4 one = cv::v_setall_f32(1.0f);
    const v_float32x4 half = cv::v_setall_f32(0.5f);
    const v_float32x4 up = cv::v_select(frac >= half, one, cv::v_setzero_f32());
    const v_float32x4 down = cv::v_select(frac <= cv::v_setall_f32(-0.5f), one, cv::v_setzero_f32());
    return t + up - down;
}

// The same for v >= 0 (no number below zero to round down): one comparison fewer.
v_float32x4 roundHalfAwayNonNegative(const v_float32x4& v) {
    const v_float32x4 t = cv::v_cvt_f32(cv::v_trunc(v));
    return t + cv::v_select(v - t >= cv::v_setall_f32(0.5f), cv::v_setall_f32(1.0f), cv::v_setzero_f32());
}

// The candidate's period count max(round(v), 0) of the scalar rule: round(max(v, 0)) gives
// the same value (+0 for every v below one half, as the scalar max gives it).
inline v_float32x4 periodCount(const v_float32x4& v) {
    return roundHalfAwayNonNegative(cv::v_max(v, cv::v_setzero_f32()));
}

// The fusion-fail bit (0x20) in the bytes of the four lanes whose mask bit is set, lane k in
// byte k of a little-endian word.
constexpr uint32_t failBytesOf(int iMask) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= ((iMask >> k) & 1) != 0 ? static_cast<uint32_t>(kFusionFailBit) << (8 * k) : 0u;
    return v;
}
constexpr uint32_t kFailBytes[16] = {failBytesOf(0),  failBytesOf(1),  failBytesOf(2),  failBytesOf(3),
                                     failBytesOf(4),  failBytesOf(5),  failBytesOf(6),  failBytesOf(7),
                                     failBytesOf(8),  failBytesOf(9),  failBytesOf(10), failBytesOf(11),
                                     failBytesOf(12), failBytesOf(13), failBytesOf(14), failBytesOf(15)};
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "four flag bytes are read and written as one word");

// The table entries of four depths: entry i of the table is (float)i / 30000 in single
// precision, so the vector computes the same quotient instead of gathering. The index is
// clamped after the conversion (native float min and max): every depth beyond the table
// converts to a float beyond its last entry, so the clamp picks the same entry.
v_float32x4 phaseFractions(const int32_t* depth) {
    const v_float32x4 index = cv::v_min(cv::v_max(cv::v_cvt_f32(cv::v_load(depth)), cv::v_setzero_f32()),
                                        cv::v_setall_f32(static_cast<float>(MFF_DEPTH_NORM_LUT_LEN - 1)));
    return index / cv::v_setall_f32(kDepthUnitsPerPeriod);
}

// The best candidate so far of four lanes: its residual and period count.
struct Candidates {
    v_float32x4 r;
    v_float32x4 m;
};

// One candidate period count n of the lowest frequency for the lanes of inRange (all lanes
// when kAllLanes): the scalar arithmetic, and replacement on a strictly smaller residual.
template <bool kAllLanes>
inline void tryCandidate(float n, const v_float32x4& phi0, const v_float32x4& phi1, const v_float32x4& rho1,
                         const v_float32x4& inRange, Candidates& best) {
    const v_float32x4 v = (cv::v_setall_f32(n) + phi0) * rho1 - phi1;
    const v_float32x4 m = periodCount(v);
    const v_float32x4 r = cv::v_abs(v - m);
    if constexpr (kAllLanes) {
        // min(r, best) is r exactly where r < best: the replacement rule.
        best.m = cv::v_select(r < best.r, m, best.m);
        best.r = cv::v_min(r, best.r);
    } else {
        const v_float32x4 take = inRange & (r < best.r);
        best.r = cv::v_select(take, r, best.r);
        best.m = cv::v_select(take, m, best.m);
    }
}

// Four pixels per step. Each lane's candidates run from -1 (bright pixels) or 0 up to
// max(floor(E - phi0), 0), which never exceeds max(floor(E), 0) since phi0 >= 0: the steps
// try n = -1 on the bright lanes, n = 0 on all (every range holds it) and 1 .. that frame
// bound on the lanes whose range reaches n. The arithmetic per candidate is the scalar one.
// kTwo: two frequencies, whose fused phase (a period count plus a phase fraction) is never
// negative: its rounding needs no downward case and the fused depth no test below zero.
template <bool kTwo>
size_t fusePixelsVector(const FusionFrame& f, size_t begin, size_t end) {
    size_t i = begin;
    // The frame's constants and pointers in locals: the stores below could otherwise alias
    // them and force a reload per step.
    const v_float32x4 zero = cv::v_setzero_f32();
    const v_float32x4 E = cv::v_setall_f32(f.E);
    const v_float32x4 rho1 = cv::v_setall_f32(f.rho[1]);
    const v_float32x4 K = cv::v_setall_f32(f.K);
    const v_float32x4 thresh = cv::v_setall_f32(f.thresh);
    const v_float32x4 maxDepth = cv::v_setall_f32(static_cast<float>(MFF_FUSION_DEPTH_MAX));
    const v_int32x4 ampLimit = cv::v_setall_s32(kAmpForNegativeCount);
    const int nFrameHigh = std::max(static_cast<int>(std::floor(f.E)), 0);
    const int M = f.M;
    const int32_t* const depth0 = f.depth[0];
    const int32_t* const depth1 = f.depth[1];
    const uint16_t* const fusedAmp = f.amp;
    const FLAG_PIXEL* const flagSecond = f.flagSecond;
    int32_t* const outDepth = f.outDepth;
    FLAG_PIXEL* const outFlag = f.outFlag;
    int32_t* const expandTimes = f.expandTimes;
    for (; i + 4 <= end; i += 4) {
        const v_float32x4 phi0 = phaseFractions(depth0 + i);
        const v_float32x4 phi1 = phaseFractions(depth1 + i);
        const v_int32x4 amp = cv::v_reinterpret_as_s32(cv::v_load_expand(fusedAmp + i));
        Candidates best{cv::v_setall_f32(1.0f), zero};
        tryCandidate<false>(-1.0f, phi0, phi1, rho1, cv::v_reinterpret_as_f32(amp > ampLimit), best);
        tryCandidate<true>(0.0f, phi0, phi1, rho1, zero, best);
        if (nFrameHigh >= 1) {
            // The range ends as floats (small integers, exact): the lane masks by float compares.
            const v_float32x4 nLast = cv::v_cvt_f32(cv::v_max(cv::v_floor(E - phi0), cv::v_setzero_s32()));
            for (int n = 1; n <= nFrameHigh; ++n) {
                const float fN = static_cast<float>(n);
                tryCandidate<false>(fN, phi0, phi1, rho1, cv::v_setall_f32(fN) <= nLast, best);
            }
        }
        v_float32x4 last = best.m;
        v_float32x4 phi = best.m + phi1;
        v_float32x4 fused, fail;
        if constexpr (kTwo) {
            fused = roundHalfAwayNonNegative(phi * K);
            fail = (fused > maxDepth) | (best.r > thresh);
            cv::v_store(outDepth + i, cv::v_trunc(cv::v_min(fused, maxDepth)));
        } else {
            for (int k = 2; k < M; ++k) {
                const v_float32x4 phiK = phaseFractions(f.depth[k] + i);
                last = roundHalfAway(phi * cv::v_setall_f32(f.rho[k]) - phiK);
                phi = last + phiK;
            }
            fused = roundHalfAway(phi * K);
            fail = (fused > maxDepth) | (fused < zero) | (best.r > thresh);
            cv::v_store(outDepth + i, cv::v_trunc(cv::v_min(cv::v_max(fused, zero), maxDepth)));
        }
        // Flags: the fusion-fail bit replaced; period counts plus the wrap count in bits 3-4
        // of the second-lowest frequency's flags.
        uint32_t flagBytes;
        std::memcpy(&flagBytes, outFlag + i, 4);
        flagBytes = (flagBytes & ~failBytesOf(15)) | kFailBytes[cv::v_signmask(fail)];
        std::memcpy(outFlag + i, &flagBytes, 4);
        v_int32x4 wraps = cv::v_setzero_s32();
        if (flagSecond) {
            const v_uint32x4 second = IP_LoadExpandFourBytes(flagSecond + i);
            wraps = cv::v_reinterpret_as_s32((second >> 3) & cv::v_setall_u32(3));
        }
        cv::v_store(expandTimes + i, cv::v_trunc(last) + wraps);
    }
    return i;
}
#endif

void fuseRow(const FusionFrame& f, size_t begin, size_t end, bool bVector) {
    size_t i = begin;
#if CV_SIMD128
    if (bVector) i = f.M == 2 ? fusePixelsVector<true>(f, begin, end) : fusePixelsVector<false>(f, begin, end);
#else
    (void)bVector;
#endif
    fusePixelsScalar(f, i, end);
}

void fuseAmplitudeRow(const uint16_t* const* amps, int M, uint16_t* out, int iCount, bool bVector) {
    int x = 0;
#if CV_SIMD128
    if (bVector) {
        for (; x + 8 <= iCount; x += 8) {
            cv::v_uint16x8 a = cv::v_load(amps[0] + x);
            for (int k = 1; k < M; ++k) a = cv::v_max(a, cv::v_load(amps[k] + x));
            cv::v_store(out + x, a);
        }
    }
#else
    (void)bVector;
#endif
    for (; x < iCount; ++x) {
        uint16_t a = amps[0][x];
        for (int k = 1; k < M; ++k) a = std::max(a, amps[k][x]);
        out[x] = a;
    }
}

void fuseFlagRow(const FLAG_PIXEL* const* flags, int M, FLAG_PIXEL* out, int iCount, bool bVector) {
    static_assert(sizeof(FLAG_PIXEL) == 1, "one flag byte per pixel");
    int x = 0;
#if CV_SIMD128
    if (bVector) {
        for (; x + 16 <= iCount; x += 16) {
            cv::v_uint8x16 v = cv::v_load(&flags[0][x].ucFlagValue);
            for (int k = 1; k < M; ++k) v = v | cv::v_load(&flags[k][x].ucFlagValue);
            cv::v_store(&out[x].ucFlagValue, v);
        }
    }
#else
    (void)bVector;
#endif
    for (; x < iCount; ++x) {
        uint8_t v = flags[0][x].ucFlagValue;
        for (int k = 1; k < M; ++k) v |= flags[k][x].ucFlagValue;
        out[x].ucFlagValue = v;
    }
}

uint32_t checkInputs(const MFF_INPARAS& in, const MFF_OUTPARAS& out) {
    const int M = in.ucWorkFreqsNum;
    if (!in.pThisGlbBuffer || !in.pThisGlbBuffer->pstGlbVars || M < 2 || M > 4 || in.iWidth < 1 ||
        in.iHeight < 1 || !out.piDepth || !out.pusAmp || !out.pucFlag) {
        return MFF_FAIL_INVALID_INPUT;
    }
    const size_t pixels = static_cast<size_t>(in.iWidth) * in.iHeight;
    const MFF_GLB_BUFFERS& buf = *in.pThisGlbBuffer;
    if (buf.piBaseFreqExpandTimesImg.size() < pixels) return MFF_FAIL_INVALID_INPUT;
    for (int k = 0; k < M; ++k) {
        if (!in.piDepth[k] || !in.pusAmp[k]) return MFF_FAIL_INVALID_INPUT;
    }
    if (!in.pfSortedModFreqsRealMHz || !in.piSortedModFreqsIDArray) return MFF_FAIL_INVALID_SORTED_FREQS;
    bool seen[4] = {};
    for (int k = 0; k < M; ++k) {
        const int32_t id = in.piSortedModFreqsIDArray[k];
        if (id < 0 || id >= M || seen[id]) return MFF_FAIL_INVALID_SORTED_FREQS;
        seen[id] = true;
        if (k > 0 && in.pfSortedModFreqsRealMHz[k] < in.pfSortedModFreqsRealMHz[k - 1]) {
            return MFF_FAIL_INVALID_SORTED_FREQS;
        }
    }
    if (in.ucFusionBaseFreqID > 3) return MFF_FAIL_INVALID_BASE_FREQ_ID;
    if (in.piMedianDepth != nullptr &&
        (in.piMedianDepth != in.piDepth[in.piSortedModFreqsIDArray[0]] || in.piMedianScratch == nullptr ||
         in.uiMedianScratchInts < static_cast<size_t>(IF_Median5StreamInts(in.iWidth)))) {
        return MFF_FAIL_INVALID_INPUT;
    }
    return MFF_SUCCESS;
}

}  // namespace

std::unique_ptr<MFF_GLB_BUFFERS> MFF_AllocateFixBuffer(int iWidth, int iHeight) {
    if (iWidth < 1 || iHeight < 1) return nullptr;
    std::unique_ptr<MFF_GLB_BUFFERS> buf(new (std::nothrow) MFF_GLB_BUFFERS);
    if (!buf) return nullptr;
    try {
        buf->pstGlbVars = std::make_unique<MFF_GLBVAR>();
        buf->pfDepthNormLUT.resize(MFF_DEPTH_NORM_LUT_LEN);
        buf->piBaseFreqExpandTimesImg.resize(static_cast<size_t>(iWidth) * iHeight);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    buf->uiFixBufferBytes = static_cast<uint32_t>(sizeof(MFF_GLB_BUFFERS) + sizeof(MFF_GLBVAR) +
                                                  sizeof(float) * buf->pfDepthNormLUT.size() +
                                                  sizeof(int32_t) * buf->piBaseFreqExpandTimesImg.size());
    MFF_InitValues(*buf);
    return buf;
}

void MFF_InitValues(MFF_GLB_BUFFERS& stBuf) { *stBuf.pstGlbVars = MFF_GLBVAR{}; }

void MFF_SetDynParas(MFF_GLB_BUFFERS& stBuf, uint16_t usPresetMaxDist, float fFusionErrorExpandMinTsh) {
    stBuf.pstGlbVars->usPresetMaxDist = usPresetMaxDist;
    stBuf.pstGlbVars->fFusionErrorExpandMinTsh = fFusionErrorExpandMinTsh;
}

float MFF_CombinedFreqMHz(const float* pfSortedFreqsMHz, int iFreqsNum, int iMaxFreqMHz) {
    if (!pfSortedFreqsMHz || iFreqsNum < 1) return 0.0f;
    float combined = pfSortedFreqsMHz[0];
    for (int k = 1; k < iFreqsNum; ++k) combined = combineTwo(combined, pfSortedFreqsMHz[k], iMaxFreqMHz);
    return combined;
}

bool MFF_PrepareCombinedFreqs(MFF_GLB_BUFFERS& stBuf, const float* pfSortedFreqsMHz, int iFreqsNum,
                              int iMaxFreqMHz) {
    MFF_GLBVAR& v = *stBuf.pstGlbVars;
    const int M = std::clamp(iFreqsNum, 0, 4);
    bool changed = v.bEnableInitOnce == 1;
    for (int k = 0; k < 4; ++k) {
        const float f = k < M ? pfSortedFreqsMHz[k] : 0.0f;
        if (std::fabs(f - v.freqsMHZ_PreFrm[k]) > 1e-6f) changed = true;
    }
    if (!changed) return false;

    const float combined = MFF_CombinedFreqMHz(pfSortedFreqsMHz, M, iMaxFreqMHz);
    v.fFusionMaxDistMM = isZero(combined) ? 0.0f : static_cast<float>(kHalfWavelengthMMxMHz / combined);
    for (int i = 0; i < MFF_DEPTH_NORM_LUT_LEN; ++i) {
        stBuf.pfDepthNormLUT[i] = static_cast<float>(i) / kDepthUnitsPerPeriod;
    }
    v.bHasLutCreated = 1;
    for (int k = 0; k < 4; ++k) v.freqsMHZ_PreFrm[k] = k < M ? pfSortedFreqsMHz[k] : 0.0f;
    v.bEnableInitOnce = 0;
    return true;
}

uint32_t MFF_RunMultiFreqsFusion(const MFF_INPARAS& in, MFF_OUTPARAS& out, const IP_LOOP_CFG& stLoop) {
    out.bIsMultiDepthFusionSucc = 0;
    out.bIsDepthValid = 0;
    out.bIsAmpValid = 0;
    out.bIsFlagValid = 0;
    out.fFusionDepthUnitMM = 0.0f;
    const uint32_t inputCheck = checkInputs(in, out);
    if (inputCheck != MFF_SUCCESS) return inputCheck;

    MFF_GLB_BUFFERS& buf = *in.pThisGlbBuffer;
    const MFF_GLBVAR& v = *buf.pstGlbVars;
    const int M = in.ucWorkFreqsNum;
    const float* sorted = in.pfSortedModFreqsRealMHz;
    MFF_PrepareCombinedFreqs(buf, sorted, M, in.iMaxFreqMHz);

    // Scale of the frame: reach E in periods of the lowest frequency f0, fusion frequency
    // f0 / h, and the unit of the fused depth (65535 units over the fusion period).
    const float f0 = sorted[0];
    const float R0 = isZero(f0) ? 0.0f : static_cast<float>(kHalfWavelengthMMxMHz / f0);
    if (isZero(f0) || isZero(R0)) return MFF_FAIL_ZERO_SCALE;
    const float reachMM = std::min(v.fFusionMaxDistMM, static_cast<float>(v.usPresetMaxDist));
    const float E = std::min(reachMM * 1.1f / R0, kMaxReachPeriods);
    const int h = std::clamp(static_cast<int>(E) + 1, 1, 6);
    const float fF = f0 / static_cast<float>(h);
    const float unit = isZero(fF) ? 0.0f : static_cast<float>(kHalfWavelengthMMxMHz / fF) / 65535.0f;
    if (isZero(fF) || isZero(unit) || isZero(sorted[M - 1])) return MFF_FAIL_ZERO_SCALE;
    for (int k = 1; k < M; ++k) {
        if (isZero(sorted[k - 1])) return MFF_FAIL_ZERO_SCALE;
    }
    if (v.bHasLutCreated != 1) return MFF_FAIL_NO_LUT;

    FusionFrame f = {};
    f.M = M;
    f.E = E;
    for (int k = 1; k < M; ++k) f.rho[k] = sorted[k] / sorted[k - 1];
    f.K = (f0 / sorted[M - 1]) / static_cast<float>(h) * 65535.0f;
    f.thresh = in.fFusionErrorExpandMinTsh;
    f.lut = buf.pfDepthNormLUT.data();
    for (int k = 0; k < M; ++k) f.depth[k] = in.piDepth[in.piSortedModFreqsIDArray[k]];
    f.flagSecond = in.pucFlag[in.piSortedModFreqsIDArray[1]];
    f.amp = out.pusAmp;
    f.outDepth = out.piDepth;
    f.outFlag = out.pucFlag;
    f.expandTimes = buf.piBaseFreqExpandTimesImg.data();

    const uint16_t* amps[4] = {};
    const FLAG_PIXEL* flags[4] = {};
    bool haveFlags = true;
    for (int k = 0; k < M; ++k) {
        amps[k] = in.pusAmp[k];
        flags[k] = in.pucFlag[k];
        haveFlags = haveFlags && flags[k] != nullptr;
    }
    const int W = in.iWidth;
    const int H = in.iHeight;
    // With the median each thread needs its own scratch.
    const size_t uiMedianInts = static_cast<size_t>(IF_Median5StreamInts(W));
    const int iScratchThreads = in.piMedianDepth != nullptr ? static_cast<int>(std::min<size_t>(
                                                                  in.uiMedianScratchInts / uiMedianInts, H))
                                                            : H;
    const int threads = std::clamp(std::min(stLoop.iThreads, iScratchThreads), 1, H);
    // Median, amplitude, flags and depth row by row in one pass over each thread's block of
    // rows: a row's median, fused amplitude and flags are still in the cache when its
    // unwrapping reads them. With cost time on, each part's time is summed over the rows
    // (and threads); the median's counts as the depth's.
    const bool bTimed = in.bEnableCalcCostTime == 1;
    using Clock = std::chrono::steady_clock;
    double dAmpMS = 0.0, dFlagMS = 0.0, dDepthMS = 0.0;
#pragma omp parallel num_threads(threads) reduction(+ : dAmpMS, dFlagMS, dDepthMS)
    {
        const int t = omp_get_thread_num();
        const int n = omp_get_num_threads();
        const int y0 = static_cast<int>(static_cast<int64_t>(H) * t / n);
        const int y1 = static_cast<int>(static_cast<int64_t>(H) * (t + 1) / n);
        IF_Median5RowStream median(in.piMedianDepth, W, H, y0, y1,
                                   in.piMedianDepth != nullptr ? in.piMedianScratch + t * uiMedianInts : nullptr);
        median.keepNeighbours();
#pragma omp barrier
        for (int y = y0; y < y1; ++y) {
            const size_t row = static_cast<size_t>(y) * W;
            const Clock::time_point t0 = bTimed ? Clock::now() : Clock::time_point{};
            const uint16_t* rowAmps[4] = {};
            for (int k = 0; k < M; ++k) rowAmps[k] = amps[k] + row;
            fuseAmplitudeRow(rowAmps, M, out.pusAmp + row, W, stLoop.bVector);
            const Clock::time_point t1 = bTimed ? Clock::now() : Clock::time_point{};
            if (haveFlags) {
                const FLAG_PIXEL* rowFlags[4] = {};
                for (int k = 0; k < M; ++k) rowFlags[k] = flags[k] + row;
                fuseFlagRow(rowFlags, M, out.pucFlag + row, W, stLoop.bVector);
            } else {
                std::fill(out.pucFlag + row, out.pucFlag + row + W, FLAG_PIXEL{});
            }
            const Clock::time_point t2 = bTimed ? Clock::now() : Clock::time_point{};
            median.filterRow(y, stLoop.bVector);
            fuseRow(f, row, row + W, stLoop.bVector);
            if (bTimed) {
                dAmpMS += std::chrono::duration<double, std::milli>(t1 - t0).count();
                dFlagMS += std::chrono::duration<double, std::milli>(t2 - t1).count();
                dDepthMS += elapsedMS(t2);
            }
        }
    }
    if (bTimed) {
        out.fCostTimeMS_FusionAmp = static_cast<float>(dAmpMS);
        out.fCostTimeMS_FusionFlag = static_cast<float>(dFlagMS);
        out.fCostTimeMS_FusionDepth = static_cast<float>(dDepthMS);
    }
    out.fFusionDepthUnitMM = unit;
    out.bIsAmpValid = 1;
    out.bIsFlagValid = haveFlags ? 1 : 0;
    out.bIsDepthValid = 1;
    out.bIsMultiDepthFusionSucc = 1;
    return MFF_SUCCESS;
}

}  // namespace NAMESPACE_CORR
