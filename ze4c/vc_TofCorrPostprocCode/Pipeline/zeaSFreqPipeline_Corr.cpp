#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"

#include <algorithm>
#include <cstdlib>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Simd.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int32_t kTurn = CRR_DEPTH_PERIOD_LSB;
constexpr uint8_t kMaxWrapCount = 3;  // bits 3 and 4 of the flag byte

// Where output pixel (x, y) reads its phase differences: one reader per layout, so the
// layout is chosen once per pass and not per pixel.
struct DirectReader {
    int iInWidth;
    int index(int x, int y, size_t) const { return y * iInWidth + x; }
#if CD_HAS_SIMD
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const { return cv::v_load_expand(psImg + q[0]); }
#endif
};
struct BinnedReader {
    int iInWidth;
    int index(int x, int y, size_t) const { return y * iInWidth + 2 * x; }
#if CD_HAS_SIMD
    // The even samples of eight: the low half of each 32-bit pair, sign-extended.
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const {
        const cv::v_int32x4 vPairs = cv::v_reinterpret_as_s32(cv::v_load(psImg + q[0]));
        return cv::v_shr<16>(cv::v_shl<16>(vPairs));
    }
#endif
};
struct MappedReader {
    const int32_t* piMap;
    int index(int, int, size_t p) const { return piMap[p]; }
#if CD_HAS_SIMD
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const {
        return cv::v_int32x4(psImg[q[0]], psImg[q[1]], psImg[q[2]], psImg[q[3]]);
    }
#endif
};

// Everything of a pixel after its phase differences are read, shared by both forms. Without
// wiggling (kWiggle false: an all-zero table) the error is 0 and the vector steps read no
// table.
template <bool kWiggle>
struct PixelPass {
    const SP_INPARAS& in;
    const SP_OUTPARAS& out;
    // The vector steps compute in 32 bits; they are used only when the constant offsets and
    // the wiggling errors are small enough that raw - wiggling - offsets cannot overflow, and
    // a step whose fixed-pattern subtraction overflows is redone by the scalar routine.
    bool bVectorSafe;
    int32_t iOffsets;  // temperature plus manual offset

    // The scalar reference of one pixel with phase index q.
    void pixel(size_t p, int q) const {
        const int32_t x = in.psPhaseDiff[0][q];
        const int32_t y = in.psPhaseDiff[1][q];
        out.pusOutAmp[p] = CD_AmplitudeOfPhaseDiff(x, y);
        uint8_t ucFlag = out.pcOutFlag[p].ucFlagValue;
        out.piOutDepth[p] = CRR_CorrectRawDepthLSB(CD_DepthOfPhaseDiff(x, y, in.piAtan2Lut), p, in.stCorr, ucFlag);
        if (in.pucPhaseMarks != nullptr && in.pucPhaseMarks[q] == 1) ucFlag |= 1;
        out.pcOutFlag[p].ucFlagValue = ucFlag;
    }

#if CD_HAS_SIMD
    // The count of added periods goes to bits 3-4 (saturated at 3); the motion mark of the
    // phase pixel to bit 0.
    void flags(size_t p, int q, int32_t iPeriods) const {
        uint8_t ucFlag = out.pcOutFlag[p].ucFlagValue;
        ucFlag |= static_cast<uint8_t>(std::min<int32_t>(iPeriods, kMaxWrapCount) << 3);
        if (in.pucPhaseMarks != nullptr && in.pucPhaseMarks[q] == 1) ucFlag |= 1;
        out.pcOutFlag[p].ucFlagValue = ucFlag;
    }

    // Constants of the vector steps, made once per row.
    struct VectorConstants {
        cv::v_float32x4 vUnit, vHalf;
        cv::v_int32x4 vWigStart, vWigLast, vOffsets;
    };
    VectorConstants constants() const {
        const CRR_FREQ_CORR& c = in.stCorr;
        return {cv::v_setall_f32(c.fUnitOfDepth), cv::v_setall_f32(0.5f), cv::v_setall_s32(c.iWigLUTStartMM),
                cv::v_setall_s32(c.iWigLUTLen - 1), cv::v_setall_s32(iOffsets)};
    }

    // The corrections of four pixels p .. p+3 with phase indices q[0..3] and raw depths vRaw.
    CD_SIMD_INLINE void correct4(size_t p, const int q[4], const cv::v_int32x4& vRaw, const VectorConstants& k) const {
        const CRR_FREQ_CORR& c = in.stCorr;
        cv::v_int32x4 vWig = cv::v_setzero_s32();
        if constexpr (kWiggle) {
            const cv::v_int32x4 vIdx = cv::v_min(
                cv::v_max(cv::v_trunc(cv::v_cvt_f32(vRaw) * k.vUnit + k.vHalf) - k.vWigStart, cv::v_setzero_s32()),
                k.vWigLast);
            vWig = cv::v_lut(c.piWigLUT, vIdx);
        }
        const cv::v_int32x4 vPartial = vRaw - vWig - k.vOffsets;
        const cv::v_int32x4 vFppn = cv::v_load(c.piFPPNImage + p);
        cv::v_int32x4 vDepth = vPartial - vFppn;
        // Signed overflow of the subtraction: operands of different signs, result of the other.
        if (cv::v_check_any(((vPartial ^ vFppn) & (vPartial ^ vDepth)) < cv::v_setzero_s32())) {
            for (int j = 0; j < 4; ++j) pixel(p + j, q[j]);
            return;
        }
        if (c.piBaseFreqRawDepth != nullptr) cv::v_store(c.piBaseFreqRawDepth + p, vRaw);
        if (c.piWigCorrErrImage != nullptr) cv::v_store(c.piWigCorrErrImage + p, vWig);
        if (cv::v_check_any(vDepth < cv::v_setzero_s32())) {
            // Whole periods that bring the depth into [0, 30000), counted as the scalar
            // routine counts them.
            const cv::v_float64x2 vTurn = cv::v_setall_f64(kTurn);
            const cv::v_int32x4 vPeriods = cv::v_max(
                cv::v_combine_low(cv::v_ceil(cv::v_setzero_f64() - cv::v_cvt_f64(vDepth) / vTurn),
                                  cv::v_ceil(cv::v_setzero_f64() - cv::v_cvt_f64_high(vDepth) / vTurn)),
                cv::v_setzero_s32());
            vDepth += vPeriods * cv::v_setall_s32(kTurn);
            int32_t iPeriods[4];
            cv::v_store(iPeriods, vPeriods);
            for (int j = 0; j < 4; ++j) flags(p + j, q[j], iPeriods[j]);
        } else if (in.pucPhaseMarks != nullptr) {
            for (int j = 0; j < 4; ++j) flags(p + j, q[j], 0);
        }
        cv::v_store(out.piOutDepth + p, vDepth);
    }
#endif
};

template <bool kWiggle, class Reader>
void runRows(const SP_INPARAS& in, const SP_OUTPARAS& out, const Reader& reader, bool bVectorSafe) {
    const int iW = in.usOutWidth;
    const int iH = in.usOutHeight;
    const CRR_FREQ_CORR& c = in.stCorr;
    // The sum is taken in 64 bits: offsets too large for the vector loop (which then does not
    // run) would overflow a 32-bit sum.
    const int64_t iOffsets = static_cast<int64_t>(c.iTempOffsetLSB) + c.iManualOffsetLSB;
    const PixelPass<kWiggle> pass{in, out, bVectorSafe, bVectorSafe ? static_cast<int32_t>(iOffsets) : 0};
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int y = 0; y < iH; ++y) {
        const size_t uiRow = static_cast<size_t>(y) * iW;
        int x = 0;
#if CD_HAS_SIMD
        // Two vector sweeps per row: the raw depths and amplitudes into a row buffer, then the
        // corrections. Each sweep's steps are shorter chains (one sweep doing both waits on
        // the arctangent table, then on the wiggling table indexed by its result), so the
        // processor overlaps more of consecutive steps. A row wider than the sensor's (no
        // layout produces one) runs through the scalar routine.
        if (bVectorSafe && iW <= CORR_MAX_WIDTH) {
            alignas(16) int32_t iRaw[CORR_MAX_WIDTH];
            const int iVectorEnd = iW / 4 * 4;
            for (x = 0; x < iVectorEnd; x += 4) {
                int q[4];
                for (int j = 0; j < 4; ++j) q[j] = reader.index(x + j, y, uiRow + x + j);
                const cv::v_int32x4 vX = reader.load4(in.psPhaseDiff[0], q);
                const cv::v_int32x4 vY = reader.load4(in.psPhaseDiff[1], q);
                cv::v_store_aligned(iRaw + x, CD_DepthOfPhaseDiff4(vX, vY, in.piAtan2Lut));
                // Amplitudes stay below 23171, so the signed pack cannot saturate.
                const cv::v_int16x8 vAmp = cv::v_pack(CD_AmplitudeOfPhaseDiff4(vX, vY), cv::v_setzero_s32());
                cv::v_store_low(reinterpret_cast<int16_t*>(out.pusOutAmp + uiRow + x), vAmp);
            }
            const auto k = pass.constants();
            for (x = 0; x < iVectorEnd; x += 4) {
                int q[4];
                for (int j = 0; j < 4; ++j) q[j] = reader.index(x + j, y, uiRow + x + j);
                pass.correct4(uiRow + x, q, cv::v_load_aligned(iRaw + x), k);
            }
        }
#endif
        for (; x < iW; ++x) pass.pixel(uiRow + x, reader.index(x, y, uiRow + x));
    }
}

// The reader of the pass's layout: mirrored through the map, digitally binned, or direct.
template <bool kWiggle>
void runLayout(const SP_INPARAS& in, const SP_OUTPARAS& out, bool bVectorSafe) {
    if (in.piOut2PhaseMap != nullptr) {
        runRows<kWiggle>(in, out, MappedReader{in.piOut2PhaseMap}, bVectorSafe);
    } else if (in.bSkipInvalidDigitalBinningCols == 1) {
        runRows<kWiggle>(in, out, BinnedReader{in.usInWidth}, bVectorSafe);
    } else {
        runRows<kWiggle>(in, out, DirectReader{in.usInWidth}, bVectorSafe);
    }
}

}  // namespace

bool SP_RawDepthAt(const SP_INPARAS& in, int x, int y, int32_t* piRaw) {
    if (in.piAtan2Lut == nullptr || in.psPhaseDiff[0] == nullptr || in.psPhaseDiff[1] == nullptr) return false;
    if (x < 0 || y < 0 || x >= in.usOutWidth || y >= in.usOutHeight) return false;
    const size_t p = static_cast<size_t>(y) * in.usOutWidth + x;
    int q = 0;
    if (in.piOut2PhaseMap != nullptr) {
        q = MappedReader{in.piOut2PhaseMap}.index(x, y, p);
    } else if (in.bSkipInvalidDigitalBinningCols == 1) {
        q = BinnedReader{in.usInWidth}.index(x, y, p);
    } else {
        q = DirectReader{in.usInWidth}.index(x, y, p);
    }
    if (q < 0 || q >= in.usInWidth * in.usInHeight) return false;
    *piRaw = CD_DepthOfPhaseDiff(in.psPhaseDiff[0][q], in.psPhaseDiff[1][q], in.piAtan2Lut);
    return true;
}

uint32_t SP_RunSFreqPipeline(const SP_INPARAS& in, const SP_OUTPARAS& out) {
    uint32_t uiFail = 0;
    if (in.psPhaseDiff[0] == nullptr || in.psPhaseDiff[1] == nullptr) uiFail |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
    if (in.piAtan2Lut == nullptr || out.piOutDepth == nullptr || out.pusOutAmp == nullptr || out.pcOutFlag == nullptr ||
        in.ucFreqID > 3 || in.usOutWidth == 0 || in.usOutHeight == 0) {
        uiFail |= CORR_ARITH_FAIL_CALC_DEPTH;
    }
    const CRR_FREQ_CORR& c = in.stCorr;
    if (c.piWigLUT == nullptr || c.iWigLUTLen < 1 || c.piFPPNImage == nullptr) uiFail |= CORR_ARITH_FAIL_ALLOCATE;
    if (uiFail != 0) return uiFail;

    int64_t iMaxWig = 0;
    for (int i = 0; i < c.iWigLUTLen; ++i) iMaxWig = std::max<int64_t>(iMaxWig, std::llabs(c.piWigLUT[i]));
    const int64_t iOffsets = static_cast<int64_t>(c.iTempOffsetLSB) + c.iManualOffsetLSB;
    const bool bVectorSafe = iMaxWig <= (int64_t{1} << 29) && std::llabs(iOffsets) <= (int64_t{1} << 30);
    if (iMaxWig != 0) {
        runLayout<true>(in, out, bVectorSafe);
    } else {
        runLayout<false>(in, out, bVectorSafe);
    }
    return 0;
}

}  // namespace NAMESPACE_CORR
