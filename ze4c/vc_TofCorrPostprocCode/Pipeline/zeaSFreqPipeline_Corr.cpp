#include "vc_TofCorrPostprocCode/Pipeline/zeaSFreqPipeline_Corr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_Simd.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr int32_t kTurn = CRR_DEPTH_PERIOD_LSB;
constexpr uint8_t kMaxWrapCount = 3;  // bits 3 and 4 of the flag byte

#if CD_HAS_SIMD
// Makes this thread's streamed stores (which bypass the caches and the ordinary ordering of
// stores) visible before its later stores, such as the hand-over to the next step.
inline void orderStreamedStores() {
#if defined(__SSE2__)
    _mm_sfence();
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}
#endif

// The phase differences and motion marks output row y reads: the input row y of the
// direct and binned layouts, the whole images for the mirrored one.
struct RowSource {
    const int16_t* psPhaseDiff[2];
    const uint8_t* pucPhaseMarks;  // null: no marks
};

RowSource rowOf(const SP_INPARAS& in, int y, int iInWidth) {
    const size_t o = static_cast<size_t>(y) * iInWidth;
    return {{in.psPhaseDiff[0] + o, in.psPhaseDiff[1] + o},
            in.pucPhaseMarks != nullptr ? in.pucPhaseMarks + o : nullptr};
}

// Where output pixel x (index p) of a row reads its phase differences within the row's
// source: one reader per layout, so the layout is chosen once per pass and not per pixel.
struct DirectReader {
    int iInWidth;
    int index(int x, size_t) const { return x; }
    RowSource source(const SP_INPARAS& in, int y) const { return rowOf(in, y, iInWidth); }
#if CD_HAS_SIMD
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const { return cv::v_load_expand(psImg + q[0]); }
    cv::v_int16x8 load8(const int16_t* psImg, const int q[8]) const { return cv::v_load(psImg + q[0]); }
#endif
};
struct BinnedReader {
    int iInWidth;
    int index(int x, size_t) const { return 2 * x; }
    RowSource source(const SP_INPARAS& in, int y) const { return rowOf(in, y, iInWidth); }
#if CD_HAS_SIMD
    // The even samples of eight: the low half of each 32-bit pair, sign-extended.
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const {
        const cv::v_int32x4 vPairs = cv::v_reinterpret_as_s32(cv::v_load(psImg + q[0]));
        return cv::v_shr<16>(cv::v_shl<16>(vPairs));
    }
    cv::v_int16x8 load8(const int16_t* psImg, const int q[8]) const {
        return cv::v_pack(load4(psImg, q), load4(psImg, q + 4));
    }
#endif
};
struct MappedReader {
    const int32_t* piMap;
    int index(int, size_t p) const { return piMap[p]; }
    RowSource source(const SP_INPARAS& in, int) const {
        return {{in.psPhaseDiff[0], in.psPhaseDiff[1]}, in.pucPhaseMarks};
    }
#if CD_HAS_SIMD
    cv::v_int32x4 load4(const int16_t* psImg, const int q[4]) const {
        return cv::v_int32x4(psImg[q[0]], psImg[q[1]], psImg[q[2]], psImg[q[3]]);
    }
    cv::v_int16x8 load8(const int16_t* psImg, const int q[8]) const {
        return cv::v_int16x8(psImg[q[0]], psImg[q[1]], psImg[q[2]], psImg[q[3]], psImg[q[4]], psImg[q[5]],
                             psImg[q[6]], psImg[q[7]]);
    }
#endif
};

// How the vector steps look the wiggling error up: not at all (every entry the depths can
// reach is 0, so the error is 0), with the index clamped to the table, or unclamped where
// every raw depth's index lies within the table (as with the calibrated tables, which span
// more distances than a frequency's range), which spares the clamp's instructions.
enum class WiggleLookup { None, Clamped, Inside };

// Everything of a pixel after its phase differences are read, shared by both forms.
template <WiggleLookup kWiggle>
struct PixelPass {
    const SP_INPARAS& in;
    const SP_OUTPARAS& out;
    // The vector steps compute in 32 bits; they are used only when the constant offsets and
    // the wiggling errors are small enough that raw - wiggling - offsets cannot overflow, and
    // a step whose fixed-pattern subtraction overflows is redone by the scalar routine.
    bool bVectorSafe;
    int32_t iOffsets;  // temperature plus manual offset

    // The scalar reference of one pixel with index q in the row's source.
    void pixel(size_t p, int q, const RowSource& s) const {
        const int32_t x = s.psPhaseDiff[0][q];
        const int32_t y = s.psPhaseDiff[1][q];
        out.pusOutAmp[p] = CD_AmplitudeOfPhaseDiff(x, y);
        uint8_t ucFlag = out.pcOutFlag[p].ucFlagValue;
        out.piOutDepth[p] = CRR_CorrectRawDepthLSB(CD_DepthOfPhaseDiff(x, y, in.piAtan2Lut), p, in.stCorr, ucFlag);
        if (s.pucPhaseMarks != nullptr && s.pucPhaseMarks[q] == 1) ucFlag |= 1;
        out.pcOutFlag[p].ucFlagValue = ucFlag;
    }

#if CD_HAS_SIMD
    // The count of added periods goes to bits 3-4 (saturated at 3); the motion mark of the
    // phase pixel to bit 0.
    void flags(size_t p, int q, int32_t iPeriods, const RowSource& s) const {
        uint8_t ucFlag = out.pcOutFlag[p].ucFlagValue;
        ucFlag |= static_cast<uint8_t>(std::min<int32_t>(iPeriods, kMaxWrapCount) << 3);
        if (s.pucPhaseMarks != nullptr && s.pucPhaseMarks[q] == 1) ucFlag |= 1;
        out.pcOutFlag[p].ucFlagValue = ucFlag;
    }

    // Constants of the vector steps, made once per row.
    // Constants of the vector steps, made once per row (uiRow: the row's first pixel).
    struct VectorConstants {
        cv::v_float32x4 vUnit, vHalf;
        cv::v_int32x4 vWigStart, vWigLast, vOffsets;
        // The raw depths and wiggling errors kept for the second correction are read only
        // after the fusion, long after the frame's other images pushed them out of the
        // caches: they are streamed to memory past the caches (where the row is aligned for
        // it), which spares reading each line in before it is overwritten.
        bool bStreamKept;
    };
    VectorConstants constants(size_t uiRow) const {
        const CRR_FREQ_CORR& c = in.stCorr;
        const auto aligned = [&](const int32_t* pi) {
            return pi == nullptr || reinterpret_cast<uintptr_t>(pi + uiRow) % 16 == 0;
        };
        return {cv::v_setall_f32(c.fUnitOfDepth),
                cv::v_setall_f32(0.5f),
                cv::v_setall_s32(c.iWigLUTStartMM),
                cv::v_setall_s32(c.iWigLUTLen - 1),
                cv::v_setall_s32(iOffsets),
                aligned(c.piBaseFreqRawDepth) && aligned(c.piWigCorrErrImage)};
    }
    // One vector of a kept image (see bStreamKept).
    static CD_SIMD_INLINE void storeKept(int32_t* pi, const cv::v_int32x4& v, const VectorConstants& k) {
        if (k.bStreamKept) {
            cv::v_store_aligned_nocache(pi, v);
        } else {
            cv::v_store(pi, v);
        }
    }

    // The corrections of four pixels p .. p+3 with phase indices q[0..3] and raw depths vRaw.
    CD_SIMD_INLINE void correct4(size_t p, const int q[4], const cv::v_int32x4& vRaw, const VectorConstants& k,
                                 const RowSource& s) const {
        const CRR_FREQ_CORR& c = in.stCorr;
        cv::v_int32x4 vWig = cv::v_setzero_s32();
        if constexpr (kWiggle != WiggleLookup::None) {
            const cv::v_int32x4 vIdx = cv::v_trunc(cv::v_cvt_f32(vRaw) * k.vUnit + k.vHalf) - k.vWigStart;
            if constexpr (kWiggle == WiggleLookup::Clamped) {
                vWig = cv::v_lut(c.piWigLUT, cv::v_min(cv::v_max(vIdx, cv::v_setzero_s32()), k.vWigLast));
            } else {
                vWig = cv::v_lut(c.piWigLUT, vIdx);
            }
        }
        const cv::v_int32x4 vPartial = vRaw - vWig - k.vOffsets;
        const cv::v_int32x4 vFppn = cv::v_load(c.piFPPNImage + p);
        cv::v_int32x4 vDepth = vPartial - vFppn;
        // Signed overflow of the subtraction: operands of different signs, result of the other.
        if (cv::v_check_any(((vPartial ^ vFppn) & (vPartial ^ vDepth)) < cv::v_setzero_s32())) {
            for (int j = 0; j < 4; ++j) pixel(p + j, q[j], s);
            return;
        }
        if (c.piBaseFreqRawDepth != nullptr) storeKept(c.piBaseFreqRawDepth + p, vRaw, k);
        if (c.piWigCorrErrImage != nullptr) storeKept(c.piWigCorrErrImage + p, vWig, k);
        if (cv::v_check_any(vDepth < cv::v_setzero_s32())) {
            // Whole periods that bring the depth into [0, 30000), counted as the scalar
            // routine counts them.
            const cv::v_float64x2 vTurn = cv::v_setall_f64(kTurn);
            const cv::v_int32x4 vPeriods = cv::v_max(
                cv::v_combine_low(cv::v_ceil(cv::v_setzero_f64() - IP_CvtF64(vDepth) / vTurn),
                                  cv::v_ceil(cv::v_setzero_f64() - IP_CvtF64High(vDepth) / vTurn)),
                cv::v_setzero_s32());
            vDepth += vPeriods * cv::v_setall_s32(kTurn);
            int32_t iPeriods[4];
            cv::v_store(iPeriods, vPeriods);
            for (int j = 0; j < 4; ++j) flags(p + j, q[j], iPeriods[j], s);
        } else if (s.pucPhaseMarks != nullptr) {
            for (int j = 0; j < 4; ++j) flags(p + j, q[j], 0, s);
        }
        cv::v_store(out.piOutDepth + p, vDepth);
    }
#endif
};

// One output row of the pass for one layout.
template <WiggleLookup kWiggle, class Reader>
struct RowPass {
    const SP_INPARAS& in;
    const SP_OUTPARAS& out;
    Reader reader;
    PixelPass<kWiggle> pass;
    bool bVectorSafe;
    bool bTable16;

    // Output row y from the phase differences (and marks) of its source.
    void row(int y, const RowSource& s) const {
        const int iW = in.usOutWidth;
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
            // Eight pixels a step in 16-bit lanes where the phase differences allow it (all but
            // -32768, which differences of 12-bit samples never reach), with the table index
            // in single precision where they lie within +-4095 (such differences always do),
            // else in 32-bit lanes.
            for (x = 0; x + 8 <= iW; x += 8) {
                int q[8];
                for (int j = 0; j < 8; ++j) q[j] = reader.index(x + j, uiRow + x + j);
                const cv::v_int16x8 vX = reader.load8(s.psPhaseDiff[0], q);
                const cv::v_int16x8 vY = reader.load8(s.psPhaseDiff[1], q);
                cv::v_int32x4 vRawLo, vRawHi;
                cv::v_int16x8 vAmp;
                if (bTable16 && CD_Fits12Bit(vX, vY)) {
                    CD_DepthOfPhaseDiff8<true>(vX, vY, in.piAtan2Lut, vRawLo, vRawHi);
                    vAmp = CD_AmplitudeOfPhaseDiff8Small(vX, vY);
                } else if (bTable16 && CD_FitsDepth16(vX, vY)) {
                    CD_DepthOfPhaseDiff8<false>(vX, vY, in.piAtan2Lut, vRawLo, vRawHi);
                    vAmp = CD_AmplitudeOfPhaseDiff8(vX, vY);
                } else {
                    cv::v_int32x4 vXLo, vXHi, vYLo, vYHi;
                    cv::v_expand(vX, vXLo, vXHi);
                    cv::v_expand(vY, vYLo, vYHi);
                    vRawLo = CD_DepthOfPhaseDiff4(vXLo, vYLo, in.piAtan2Lut);
                    vRawHi = CD_DepthOfPhaseDiff4(vXHi, vYHi, in.piAtan2Lut);
                    // Amplitudes stay below 23171, so the signed pack cannot saturate.
                    vAmp = cv::v_pack(CD_AmplitudeOfPhaseDiff4(vXLo, vYLo), CD_AmplitudeOfPhaseDiff4(vXHi, vYHi));
                }
                cv::v_store_aligned(iRaw + x, vRawLo);
                cv::v_store_aligned(iRaw + x + 4, vRawHi);
                cv::v_store(reinterpret_cast<int16_t*>(out.pusOutAmp + uiRow + x), vAmp);
            }
            const int iVectorEnd = iW / 4 * 4;
            for (; x < iVectorEnd; x += 4) {
                int q[4];
                for (int j = 0; j < 4; ++j) q[j] = reader.index(x + j, uiRow + x + j);
                const cv::v_int32x4 vX = reader.load4(s.psPhaseDiff[0], q);
                const cv::v_int32x4 vY = reader.load4(s.psPhaseDiff[1], q);
                cv::v_store_aligned(iRaw + x, CD_DepthOfPhaseDiff4(vX, vY, in.piAtan2Lut));
                const cv::v_int16x8 vAmp = cv::v_pack(CD_AmplitudeOfPhaseDiff4(vX, vY), cv::v_setzero_s32());
                cv::v_store_low(reinterpret_cast<int16_t*>(out.pusOutAmp + uiRow + x), vAmp);
            }
            const auto k = pass.constants(uiRow);
            for (x = 0; x < iVectorEnd; x += 4) {
                int q[4];
                for (int j = 0; j < 4; ++j) q[j] = reader.index(x + j, uiRow + x + j);
                pass.correct4(uiRow + x, q, cv::v_load_aligned(iRaw + x), k, s);
            }
            // Streamed stores are ordered before whatever reads the images next, whichever
            // thread that is.
            if (k.bStreamKept && (in.stCorr.piBaseFreqRawDepth != nullptr || in.stCorr.piWigCorrErrImage != nullptr)) {
                orderStreamedStores();
            }
        }
#endif
        for (; x < iW; ++x) pass.pixel(uiRow + x, reader.index(x, uiRow + x), s);
    }

    // Every output row from the input's phase-difference images.
    void allRows() const {
#pragma omp parallel for num_threads(THR_GetThreadCount())
        for (int y = 0; y < in.usOutHeight; ++y) row(y, reader.source(in, y));
    }

    // The phase-difference pass's row sink of the direct and binned layouts, whose output row
    // y reads input row y: the row's depth while its differences are still in cache.
    static void fromPhaseDiffRow(void* pContext, int y, const int16_t* psD31, const int16_t* psD42) {
        const RowPass& r = *static_cast<const RowPass*>(pContext);
        if (y >= r.in.usOutHeight) return;
        const uint8_t* pucMarks = r.in.pucPhaseMarks;
        r.row(y, {{psD31, psD42}, pucMarks != nullptr ? pucMarks + static_cast<size_t>(y) * r.in.usInWidth : nullptr});
    }
};

// Calls fn with the row pass of the call's layout and wiggling: mirrored through the map,
// digitally binned, or direct.
template <WiggleLookup kWiggle, class Fn>
void withLayout(const SP_INPARAS& in, const SP_OUTPARAS& out, bool bVectorSafe, bool bTable16, Fn&& fn) {
    const CRR_FREQ_CORR& c = in.stCorr;
    // The sum is taken in 64 bits: offsets too large for the vector loop (which then does not
    // run) would overflow a 32-bit sum.
    const int64_t iOffsets = static_cast<int64_t>(c.iTempOffsetLSB) + c.iManualOffsetLSB;
    const PixelPass<kWiggle> pass{in, out, bVectorSafe, bVectorSafe ? static_cast<int32_t>(iOffsets) : 0};
    if (in.piOut2PhaseMap != nullptr) {
        fn(RowPass<kWiggle, MappedReader>{in, out, MappedReader{in.piOut2PhaseMap}, pass, bVectorSafe, bTable16});
    } else if (in.bSkipInvalidDigitalBinningCols == 1) {
        fn(RowPass<kWiggle, BinnedReader>{in, out, BinnedReader{in.usInWidth}, pass, bVectorSafe, bTable16});
    } else {
        fn(RowPass<kWiggle, DirectReader>{in, out, DirectReader{in.usInWidth}, pass, bVectorSafe, bTable16});
    }
}

// The largest |entry| of the wiggling table that raw depths within [iRawMin, iRawMax] can
// read. The index is monotonic in the raw depth, so only the entries between the indices of
// the two ends are reachable: a sliver of a table that spans every distance the calibration
// covers (1251 of 40001 entries at 120 MHz), scanned every frame. With a unit so large that
// the vector loop's float index could overflow, the whole table.
// What raw depths within [iRawMin, iRawMax] can read of the wiggling table: the largest
// |entry| and whether every index lies within the table before clamping.
struct WiggleReach {
    int64_t iMaxAbs = 0;
    bool bInside = false;
};
WiggleReach reachableWiggle(const CRR_FREQ_CORR& c, int64_t iRawMin, int64_t iRawMax) {
    int32_t iFirst = 0;
    int32_t iLast = c.iWigLUTLen - 1;
    WiggleReach r;
    const double dReach = std::fabs(static_cast<double>(c.fUnitOfDepth)) * std::max(-iRawMin, iRawMax);
    if (dReach < (1 << 30)) {
        const auto unclamped = [&](int64_t iRaw) {
            return int64_t{CRR_Trunc(static_cast<float>(iRaw) * c.fUnitOfDepth + 0.5f)} - c.iWigLUTStartMM;
        };
        const int64_t iLo = std::min(unclamped(iRawMin), unclamped(iRawMax));
        const int64_t iHi = std::max(unclamped(iRawMin), unclamped(iRawMax));
        r.bInside = iLo >= 0 && iHi <= c.iWigLUTLen - 1;
        iFirst = static_cast<int32_t>(std::clamp<int64_t>(iLo, 0, c.iWigLUTLen - 1));
        iLast = static_cast<int32_t>(std::clamp<int64_t>(iHi, 0, c.iWigLUTLen - 1));
    }
    for (int32_t i = iFirst; i <= iLast; ++i) r.iMaxAbs = std::max<int64_t>(r.iMaxAbs, std::llabs(c.piWigLUT[i]));
    return r;
}

}  // namespace

bool SP_RawDepthAt(const SP_INPARAS& in, int x, int y, int32_t* piRaw) {
    if (in.piAtan2Lut == nullptr || in.psPhaseDiff[0] == nullptr || in.psPhaseDiff[1] == nullptr) return false;
    if (x < 0 || y < 0 || x >= in.usOutWidth || y >= in.usOutHeight) return false;
    const size_t p = static_cast<size_t>(y) * in.usOutWidth + x;
    int64_t q = 0;
    if (in.piOut2PhaseMap != nullptr) {
        q = MappedReader{in.piOut2PhaseMap}.index(x, p);
    } else if (in.bSkipInvalidDigitalBinningCols == 1) {
        q = int64_t{y} * in.usInWidth + BinnedReader{in.usInWidth}.index(x, p);
    } else {
        q = int64_t{y} * in.usInWidth + DirectReader{in.usInWidth}.index(x, p);
    }
    if (q < 0 || q >= int64_t{in.usInWidth} * in.usInHeight) return false;
    *piRaw = CD_DepthOfPhaseDiff(in.psPhaseDiff[0][q], in.psPhaseDiff[1][q], in.piAtan2Lut);
    return true;
}

namespace {

// The failure bits of a call's inputs (0: the pass can run).
uint32_t checkInputs(const SP_INPARAS& in, const SP_OUTPARAS& out) {
    uint32_t uiFail = 0;
    if (in.psPhaseDiff[0] == nullptr || in.psPhaseDiff[1] == nullptr) uiFail |= CORR_ARITH_FAIL_INVALID_PHASE_DIFF;
    if (in.piAtan2Lut == nullptr || out.piOutDepth == nullptr || out.pusOutAmp == nullptr || out.pcOutFlag == nullptr ||
        in.ucFreqID > 3 || in.usOutWidth == 0 || in.usOutHeight == 0) {
        uiFail |= CORR_ARITH_FAIL_CALC_DEPTH;
    }
    const CRR_FREQ_CORR& c = in.stCorr;
    if (c.piWigLUT == nullptr || c.iWigLUTLen < 1 || c.piFPPNImage == nullptr) uiFail |= CORR_ARITH_FAIL_ALLOCATE;
    return uiFail;
}

// Calls fn with the row pass of a checked call: the eight-lane form where the arctangent
// table allows it, the vector corrections where their 32-bit arithmetic cannot overflow,
// the wiggling lookup only where the table has a non-zero entry the depths can reach.
template <class Fn>
void withRowPass(const SP_INPARAS& in, const SP_OUTPARAS& out, Fn&& fn) {
    const CRR_FREQ_CORR& c = in.stCorr;
    int32_t iLutMin = 0;
    int32_t iLutMax = 0;
    CD_TableRange(in.piAtan2Lut, &iLutMin, &iLutMax);
    const bool bTable16 = iLutMin >= 0 && iLutMax <= 3750;
    // Raw depths: an octant's base (0 to 26250 in steps of 3750) plus a table entry, or 0 and
    // 15000 on the axis.
    const WiggleReach wig =
        reachableWiggle(c, std::min<int64_t>(0, iLutMin), std::max<int64_t>(15000, 26250 + int64_t{iLutMax}));
    const int64_t iOffsets = static_cast<int64_t>(c.iTempOffsetLSB) + c.iManualOffsetLSB;
    const bool bVectorSafe = wig.iMaxAbs <= (int64_t{1} << 29) && std::llabs(iOffsets) <= (int64_t{1} << 30);
    if (wig.iMaxAbs == 0) {
        withLayout<WiggleLookup::None>(in, out, bVectorSafe, bTable16, fn);
    } else if (wig.bInside) {
        withLayout<WiggleLookup::Inside>(in, out, bVectorSafe, bTable16, fn);
    } else {
        withLayout<WiggleLookup::Clamped>(in, out, bVectorSafe, bTable16, fn);
    }
}

}  // namespace

uint32_t SP_RunSFreqPipeline(const SP_INPARAS& in, const SP_OUTPARAS& out) {
    const uint32_t uiFail = checkInputs(in, out);
    if (uiFail != 0) return uiFail;
    withRowPass(in, out, [](const auto& pass) { pass.allRows(); });
    return 0;
}

uint32_t SP_RunWithPhaseDifferences(PDP_INOUTPARAS& stPdp, const SP_INPARAS& stIn, const SP_OUTPARAS& out) {
    SP_INPARAS in = stIn;
    in.psPhaseDiff[0] = stPdp.psPhaseDiff[0];
    in.psPhaseDiff[1] = stPdp.psPhaseDiff[1];
    const uint32_t uiFail = checkInputs(in, out);
    if (uiFail != 0) {
        // The differences and their clipped-sample marks all the same.
        PDP_RunPhaseDiff(stPdp, nullptr);
        return uiFail;
    }
    withRowPass(in, out, [&](const auto& pass) {
        if (in.piOut2PhaseMap != nullptr) {
            // Mirrored: an output row reads another input row, so the images come first.
            PDP_RunPhaseDiff(stPdp, nullptr);
            pass.allRows();
            return;
        }
        using Pass = std::decay_t<decltype(pass)>;
        const PDP_ROW_SINK sink{&Pass::fromPhaseDiffRow, const_cast<Pass*>(&pass)};
        PDP_RunPhaseDiff(stPdp, &sink);
    });
    return 0;
}

}  // namespace NAMESPACE_CORR
