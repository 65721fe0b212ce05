/*
 * Loads the correction library's calibration blob. It detects the V3 or V3.1 layout from the text
 * after the leading length field, parses the common header, checks the geometry and maps each
 * working modulation frequency to a calibration frequency. It then parses each module's record
 * into freshly allocated storage. Each module, and each frequency slot of the per-frequency
 * modules, gets its own load state: 0 on success, otherwise one reason bit from that module's
 * CaliLoadBits. When the header fails, every module is instead marked lacking, and the parsed
 * header is moved into the fixed variables last.
 */
#include "vc_TofCorrPostprocCode/Correct/zeaCaliParas_Corr.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr const char* kLog = DBG_INIT_LOG_FILE;

// Each module's reason bits follow the member order of CaliLoadBits. For reasons that BP has no
// bit of its own, its invalid-record bit stands in.
constexpr CaliLoadBits kBitsBP{BP_FAIL_INVALID_CALIPARA_POINTER, BP_FAIL_INVALID_INCALIPARA,
                               BP_FAIL_INVALID_CALI_MODID,        BP_FAIL_INVALID_CALI_FIRSTBYTEID,
                               BP_FAIL_INVALID_CALI_VALIDFLAG,    BP_FAIL_INVALID_INCALIPARA,
                               BP_FAIL_INVALID_CALI_BUFFER,       BP_FAIL_INVALID_INCALIPARA};
// LEN's last three reasons share its invalid-parameter bit.
constexpr CaliLoadBits kBitsLEN{LEN_FAIL_INVALID_CALIPARA_POINTER, LEN_FAIL_INVALID_INCALIPARA,
                                LEN_FAIL_INVALID_CALI_MODID,        LEN_FAIL_INVALID_CALI_FIRSTBYTEID,
                                LEN_FAIL_INVALID_CALI_VALIDFLAG,    LEN_FAIL_INVALID_CALIPARA,
                                LEN_FAIL_INVALID_CALIPARA,          LEN_FAIL_INVALID_CALIPARA};
constexpr CaliLoadBits kBitsFPN{FPN_FAIL_INVALID_CALIPARA_POINTER, FPN_FAIL_INVALID_INCALIPARA,
                                FPN_FAIL_INVALID_CALI_MODID,        FPN_FAIL_INVALID_CALI_FIRSTBYTEID,
                                FPN_FAIL_INVALID_CALI_VALIDFLAG,    FPN_FAIL_INVALID_CALI_FILETYPE,
                                FPN_FAIL_INVALID_CALI_BUFFER,       FPN_FAIL_INVALID_CALI_ERR};
constexpr CaliLoadBits kBitsLUMA{LUMA_FAIL_INVALID_CALIPARA_POINTER, LUMA_FAIL_INVALID_INCALIPARA,
                                 LUMA_FAIL_INVALID_CALI_MODID,        LUMA_FAIL_INVALID_CALI_FIRSTBYTEID,
                                 LUMA_FAIL_INVALID_CALI_VALIDFLAG,    LUMA_FAIL_INVALID_CALI_FILETYPE,
                                 LUMA_FAIL_INVALID_CALI_BUFFER,       LUMA_FAIL_INVALID_CALI_LUMA_PARAS};

// Builds the table for modules whose bits all follow the common naming; the last member is the
// module's frequency bit.
#define CORR_CALI_LOAD_BITS(TAG)                                                                         \
    CaliLoadBits {                                                                                       \
        TAG##_FAIL_INVALID_CALIPARA_POINTER, TAG##_FAIL_INVALID_INCALIPARA, TAG##_FAIL_INVALID_CALI_MODID, \
            TAG##_FAIL_INVALID_CALI_FIRSTBYTEID, TAG##_FAIL_INVALID_CALI_VALIDFLAG,                      \
            TAG##_FAIL_INVALID_CALIPARA, TAG##_FAIL_INVALID_CALI_BUFFER, TAG##_FAIL_INVALID_CALI_FREQ    \
    }
constexpr CaliLoadBits kBitsMASK = CORR_CALI_LOAD_BITS(MASK);
constexpr CaliLoadBits kBitsT = CORR_CALI_LOAD_BITS(T);
constexpr CaliLoadBits kBitsOFS = CORR_CALI_LOAD_BITS(OFS);
constexpr CaliLoadBits kBitsFPPN = CORR_CALI_LOAD_BITS(FPPN);
constexpr CaliLoadBits kBitsWIG = CORR_CALI_LOAD_BITS(WIG);
constexpr CaliLoadBits kBitsPHASE_FPPN = CORR_CALI_LOAD_BITS(PHASE_FPPN);
#undef CORR_CALI_LOAD_BITS
// The registration record has no type, frequency or buffer reasons of its own: a bad
// value is an invalid record, an allocation failure a missing pointer.
constexpr CaliLoadBits kBitsREG{REG_FAIL_INVALID_CALIPARA_POINTER, REG_FAIL_INVALID_INCALIPARA,
                                REG_FAIL_INVALID_CALI_MODID,        REG_FAIL_INVALID_CALI_FIRSTBYTEID,
                                REG_FAIL_INVALID_CALI_VALIDFLAG,    REG_FAIL_INVALID_INCALIPARA,
                                REG_FAIL_INVALID_CALIPARA_POINTER,  REG_FAIL_INVALID_INCALIPARA};

// Refuses zero, infinities and NaN; negative values pass.
bool isUsablePrecision(float f) { return std::isfinite(f) && f != 0.0f; }

// ---------------------------------------------------------------------------------------
// Common header
// ---------------------------------------------------------------------------------------

uint32_t fail(uint32_t uiBit, uint8_t ucLog, const char* pcText) {
    // Logs the text and hands back the bit, so a caller can return it directly or OR several
    // reasons together, as parseCommonParas does for the counts.
    DBG_WriteLog(ucLog, kLog, "%s", pcText);
    return uiBit;
}

// Offsets, valid flags, frequencies and integration times, then the geometry block.
void readSlotTableAndGeometry(CaliCursor& c, CaliParas_CommonParas& h, bool bV3) {
    // One offset and one valid flag per module slot, sized by the module count read earlier.
    // LoadContext indexes both vectors by slot.
    h.uiParasFirstByteId.resize(h.ucParasModulesNum);
    h.ucParasValidFlag.resize(h.ucParasModulesNum);
    for (auto& id : h.uiParasFirstByteId) id = c.u32();
    for (auto& flag : h.ucParasValidFlag) flag = c.u8();
    // Only V3 stores three more bytes here; they are kept as read.
    if (bV3) {
        h.ucIsLenCaliFirst = c.u8();
        h.ucIsTCaliFirst = c.u8();
        h.ucOrderOfsWigFppn = c.u8();
    }
    // Both per-frequency lists are read for the frequency count only, which parseCommonParas has
    // already checked to lie between 1 and CALI_MAX_FREQS before calling.
    for (int k = 0; k < h.ucCaliModFreqsNum; ++k) h.usCaliModFreqMHZ[k] = c.u16();
    for (int k = 0; k < h.ucCaliModFreqsNum; ++k) h.usCaliExpoTimeUS[k] = c.u16();
    h.usCaliWidth = c.u16();
    h.usCaliHeight = c.u16();
    h.usPixelRawResoWidth = c.u16();
    h.usPixelRawResoHeight = c.u16();
    h.usPixelOutStartRawX = c.u16();
    h.usPixelOutStartRawY = c.u16();
    h.ucCaliFlipMode = c.u8();
    h.ucCaliBinningType = c.u8();
}

// Parses either header into h. The blob is first cut to uiTotalBytesLen, which must not
// exceed the bytes handed over. Returns CPD3P1_CALIPARAS_SUCCESS_FLAG bits.
uint32_t parseCommonParas(CaliByteView& blob, CALI_PARAS_VERSION eVersion, CaliParas_CommonParas& h, uint8_t ucLog) {
    // Only V3 changes the layout. Any other version that reaches this point is read as V3.1.
    const bool bV3 = eVersion == CALI_PARAS_V3;
    CaliCursor c(blob);
    h.eVersion = eVersion;
    // The declared total length comes first; the version text follows at byte 4.
    h.uiTotalBytesLen = c.u32();
    if (h.uiTotalBytesLen == 0) {
        return fail(CPD3P1_FAIL_INVALID_CALI_FILELEN, ucLog, "\nCalibration file load failed: uiTotalBytesLen = 0\n");
    }
    if (h.uiTotalBytesLen > blob.size()) {
        DBG_WriteLog(ucLog, kLog,
                     "\nCalibration file load failed: uiTotalBytesLen = %u, but only %zu bytes were handed over\n",
                     h.uiTotalBytesLen, blob.size());
        return CPD3P1_FAIL_INVALID_CALI_FILELEN;
    }
    // The cut keeps every later read and every record offset within the declared length, and the
    // cursor restarts just after the length field. Example: with 5000 bytes handed over and 4800
    // declared, reads end at byte 4799.
    blob = blob.first(h.uiTotalBytesLen);
    c = CaliCursor(blob, 4);
    c.bytes(h.cVersion, sizeof(h.cVersion));
    // The arithmetic version text exists only in V3.1. In V3, h.cCaliArithVersion keeps the
    // contents h was constructed with.
    if (!bV3) c.bytes(h.cCaliArithVersion, sizeof(h.cCaliArithVersion));
    c.bytes(h.cSensorID, sizeof(h.cSensorID));
    h.ucCaliModFreqsNum = c.u8();
    h.ucParasModulesNum = c.u8();
    // One check after the group of reads covers all of them; failing reads are reported as a
    // header that runs past the end.
    if (!c.ok()) {
        return fail(CPD3P1_FAIL_INVALID_CALI_FILELEN, ucLog,
                    "\nCalibration file load failed: the header runs past the end of the blob\n");
    }
    // Both counts are checked before returning, so a header with zero frequencies and zero modules
    // reports both bits together.
    uint32_t uiFlag = 0;
    if (h.ucCaliModFreqsNum == 0) {
        uiFlag |= fail(CPD3P1_FAIL_INVALID_CALI_FREQNUM, ucLog, "\nCalibration file load failed: ucCaliModFreqsNum = 0\n");
    } else if (h.ucCaliModFreqsNum > CALI_MAX_FREQS) {
        DBG_WriteLog(ucLog, kLog, "\nCalibration file load failed: ucCaliModFreqsNum = %d (more than %d)\n",
                     h.ucCaliModFreqsNum, CALI_MAX_FREQS);
        uiFlag |= CPD3P1_FAIL_INVALID_CALI_FREQNUM;
    }
    if (h.ucParasModulesNum == 0) {
        uiFlag |= fail(CPD3P1_FAIL_INVALID_CALI_MODULENUM, ucLog,
                       "\nCalibration file load failed: ucParasModulesNum = 0\n");
    }
    if (uiFlag != 0) return uiFlag;

    // Reached only with at least one module and 1 to CALI_MAX_FREQS frequencies, which size the
    // table and the frequency loops.
    readSlotTableAndGeometry(c, h, bV3);
    if (!bV3) {
        c.u16();  // read-out steps, taken as 1
        h.ucPixelPhaseMode = c.u8();
        h.fErrPrecisionMM = c.f32();
    }
    if (!c.ok()) {
        return fail(CPD3P1_FAIL_INVALID_CALI_FILELEN, ucLog,
                    "\nCalibration file load failed: the header runs past the end of the blob\n");
    }
    if (!bV3) {
        // The header ends where the first record begins; each trailing field is read only
        // when it fits before that point, else it stays 0.
        const size_t headerEnd = h.uiParasFirstByteId[0];
        const auto fits = [&](size_t n) { return c.pos() + n <= headerEnd && blob.has(c.pos(), n); };
        if (fits(4)) h.fMaxFreqMHz = c.f32();
        if (fits(1)) h.ucCaliWigType = c.u8();
        if (fits(1)) h.ucIsPluseMode = c.u8();
        if (fits(1)) h.ucIs2PhaseMode = c.u8();
    }
    // The header is accepted here; the geometry values are judged later by fillSensorStatus.
    return 0;
}

// ---------------------------------------------------------------------------------------
// Module records
// ---------------------------------------------------------------------------------------

struct LoadContext {
    // A LoadContext holds references to the caller's globals, header and parameters, and is built
    // for a single loadModules call.
    GLB_BUFFERS& glb;
    GLB_FIX_VARS& fix;
    CaliByteView blob;  // cut to uiTotalBytesLen
    const CaliParas_CommonParas& hdr;
    const CORR_FIXPARA& fixParas;
    uint8_t ucLog;

    bool v3() const { return hdr.eVersion == CALI_PARAS_V3; }

    // Record slots differ between the two versions. The slot tables take the calibration frequency
    // count and the calibration frequency index k.
    int slotOf(CALI_MODULE eModule, int k = 0) const {
        return v3() ? CPD3_GetCaliParasSlot(hdr.ucCaliModFreqsNum, eModule, k)
                    : CPD3P1_GetCaliParasSlot(hdr.ucCaliModFreqsNum, eModule, k);
    }

    // The bytes of a module's record from its offset to the end of the blob, or the
    // reason it cannot be used.
    uint32_t locate(CALI_MODULE eModule, int k, const CaliLoadBits& bits, CaliByteView& record) const {
        const int slot = slotOf(eModule, k);
        // The order of the checks decides which reason is reported first: a slot outside the
        // module table, then an offset outside the declared length, then a valid flag of 0.
        if (slot < 0 || slot >= hdr.ucParasModulesNum) return bits.uiModId;
        const uint32_t offset = hdr.uiParasFirstByteId[slot];
        if (offset >= hdr.uiTotalBytesLen) return bits.uiFirstByteId;
        if (hdr.ucParasValidFlag[slot] == 0) return bits.uiValidFlag;
        // The view runs from the offset to the end of the cut blob, so only reads past that end
        // fail.
        record = blob.from(offset);
        return 0;
    }

    // Bytes from a record's offset to the next record's offset (or the blob end).
    size_t extentOf(CALI_MODULE eModule) const {
        // Uses the slot of frequency 0. Example: with offsets 100, 300 and 180 and a total of
        // 1000, the record at 100 spans 80 bytes and the one at 300 spans 700.
        const uint32_t offset = hdr.uiParasFirstByteId[slotOf(eModule)];
        uint32_t next = hdr.uiTotalBytesLen;
        for (uint32_t other : hdr.uiParasFirstByteId) {
            if (other > offset && other < next) next = other;
        }
        return next - offset;
    }
};

void setLoadState(CaliLoadState& state, uint32_t uiFlag) {
    state.bCaliParaLoadSucc = uiFlag == 0 ? 1 : 0;
    state.uiCaliParaLoadSuccFlag = uiFlag;
}

// Parses into a fresh record; keeps it only when it loaded. Storage that cannot be
// allocated counts as the module's buffer failure.
template <class Record, class Parse>
uint32_t loadRecord(std::unique_ptr<Record>& dst, uint32_t& uiModuleBytes, uint32_t& uiGlbBytes,
                    const CaliLoadBits& bits, Parse parse) {
    // Clearing first means a failed load leaves the slot empty rather than holding a record from
    // an earlier load.
    dst.reset();
    try {
        auto record = std::make_unique<Record>();
        const uint32_t uiFlag = parse(*record);
        if (uiFlag != 0) return uiFlag;
        // Only the record's fixed size is counted here. Variable-length storage is added by
        // countBytes in loadModules.
        dst = std::move(record);
        uiModuleBytes += sizeof(Record);
        uiGlbBytes += sizeof(Record);
        return 0;
    } catch (const std::bad_alloc&) {
        return bits.uiBuffer;
    }
}

template <class T>
uint32_t vectorBytes(const std::vector<T>& v) {
    // Counts the elements in use, not the capacity.
    return static_cast<uint32_t>(v.size() * sizeof(T));
}

uint32_t parseBP(CaliByteView rec, const GLB_CALI_SENSOR_STATUS& s, BP_CALI_PARAS& bp) {
    CaliCursor c(rec);
    const uint16_t count = c.u16();
    // The whole list of count entries, four bytes each, must fit before any entry is read.
    // Example: a count of 300 needs 1200 bytes after the count field.
    if (!c.require(static_cast<size_t>(count) * 4)) return BP_FAIL_INVALID_INCALIPARA;
    for (int k = 0; k < count; ++k) {
        const int16_t a = c.i16();
        const int16_t b = c.i16();
        // A negative b, or an a at or beyond the calibration width, ends the list. Entries before
        // it are kept, and the record still loads with result 0.
        if (b < 0 || a >= s.usCaliWidth) break;
        // An a of 0 or more is a point (a, b). BP_ENTRY_ROW and BP_ENTRY_COL make b a whole row or
        // column. Any other negative a, or a full list, ends the loop for all three lists.
        if (a >= 0) {
            if (bp.pcoor2sBPList.size() >= BP_MAX_POINTS) break;
            bp.pcoor2sBPList.push_back(COOR2D16S{a, b});
        } else if (a == BP_ENTRY_ROW) {
            if (bp.psBPRowsList.size() >= BP_MAX_ROWS) break;
            bp.psBPRowsList.push_back(b);
        } else if (a == BP_ENTRY_COL) {
            if (bp.psBPColsList.size() >= BP_MAX_COLS) break;
            bp.psBPColsList.push_back(b);
        } else {
            break;
        }
    }
    // The counts mirror the list sizes, which never exceed the three caps.
    bp.uiValidBPCnt = static_cast<uint32_t>(bp.pcoor2sBPList.size());
    bp.uiValidBPRowsCnt = static_cast<uint32_t>(bp.psBPRowsList.size());
    bp.uiValidBPColsCnt = static_cast<uint32_t>(bp.psBPColsList.size());
    return 0;
}

// Row limits stored as the first row's value followed by signed 8-bit steps.
void readRowLimits(CaliCursor& c, int iRows, std::vector<uint16_t>& out) {
    // Reads one u16 followed by iRows - 1 signed byte steps, each running value clamped to 0 to
    // 65535. Example: 100 with steps +3 and -5 gives 100, 103, 98. iRows must be at least 1;
    // fillSensorStatus checks the height before any module loads.
    out.resize(iRows);
    int value = c.u16();
    out[0] = static_cast<uint16_t>(value);
    for (int r = 1; r < iRows; ++r) {
        value += c.i8();
        value = value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value);
        out[r] = static_cast<uint16_t>(value);
    }
}

uint32_t parseMask(CaliByteView rec, const GLB_CALI_SENSOR_STATUS& s, MASK_CALI_PARAS& mask) {
    CaliCursor c(rec);
    const uint8_t type = c.u8();
    const size_t pixels = static_cast<size_t>(s.usCaliWidth) * s.usCaliHeight;
    if (type == MASK_CALI_FILE_TYPE_ROWS) {
        // Two lists, each of one u16 plus H - 1 steps, make 2 * (H + 1) bytes. Example: H = 480
        // needs 962 bytes.
        if (!c.require(3 + 2 * static_cast<size_t>(s.usCaliHeight) - 1)) return MASK_FAIL_INVALID_INCALIPARA;
        readRowLimits(c, s.usCaliHeight, mask.pusMaskValidCoorXMinList);
        readRowLimits(c, s.usCaliHeight, mask.pusMaskValidCoorXMaxList);
    } else if (type == MASK_CALI_FILE_TYPE_IMG) {
        // One bit per pixel, rounded down to whole bytes. Example: 640 x 480 gives 38400 bytes,
        // and bit k of byte i is pixel 8i + k, with 1 valid and 0 masked.
        const size_t bytes = pixels / 8;
        if (!c.require(bytes)) return MASK_FAIL_INVALID_INCALIPARA;
        // Pixels beyond the last whole byte of bits (W * H not a multiple of 8) stay valid.
        mask.pucCaliMaskImg.assign(pixels, MASK_VALUE_VALID);
        for (size_t i = 0; i < bytes; ++i) {
            const uint8_t bits = c.u8();
            for (int k = 0; k < 8; ++k) {
                mask.pucCaliMaskImg[8 * i + k] = (bits >> k) & 1 ? MASK_VALUE_VALID : MASK_VALUE_MASKED;
            }
        }
    } else {
        // Any other type byte rejects the record.
        return MASK_FAIL_INVALID_CALIPARA;
    }
    mask.eMaskCaliFileType = static_cast<MASK_CALI_FILE_TYPE>(type);
    return 0;
}

uint32_t parseFPN(CaliByteView rec, bool bV3, const GLB_CALI_SENSOR_STATUS& s, FPN_CALI_PARAS& fpn) {
    CaliCursor c(rec);
    // V3 records carry only the per-column form, without a type byte.
    const uint8_t type = bV3 ? static_cast<uint8_t>(FPN_CALI_ERR_TYPE_COLS) : c.u8();
    // Example: with width 320 the column form reads 320 i16 values; with 320 x 240 the image form
    // reads 76800.
    size_t count = 0;
    if (type == FPN_CALI_ERR_TYPE_COLS) {
        count = s.usCaliWidth;
    } else if (type == FPN_CALI_ERR_TYPE_IMG) {
        count = static_cast<size_t>(s.usCaliWidth) * s.usCaliHeight;
    } else {
        return FPN_FAIL_INVALID_CALI_FILETYPE;  // types 0 and 3 and above carry no usable pattern
    }
    // Reads count i16 values into psCaliFPNErr. A short record leaves c.ok() false, which the next
    // line reports.
    c.values(fpn.psCaliFPNErr, count, 2, [](CaliCursor& r) { return r.i16(); });
    if (!c.ok()) return FPN_FAIL_INVALID_INCALIPARA;
    fpn.ucCaliFileType = type;
    return 0;
}

uint32_t parseLen(CaliByteView rec, bool bV3, size_t extent, LEN_CALI_PARAS& len) {
    CaliCursor c(rec);
    float stored[9];
    // Nine floats come first and the zoom follows them.
    c.f32s(stored, 9);
    len.fZoomCoef = c.f32();
    // A V3 record carries the skew only when it is longer than 43 bytes.
    len.fSkew = !bV3 || extent > 43 ? c.f32() : 0.0f;
    if (!c.ok()) return LEN_FAIL_INVALID_INCALIPARA;
    for (int i = 0; i < 4; ++i) {
        // NaN and magnitudes below 1e-6 fail the >= test, and infinities fail isfinite. Only the
        // first four values are checked; the others are copied as stored.
        if (!(std::fabs(stored[i]) >= 1e-6f) || !std::isfinite(stored[i])) return LEN_FAIL_INVALID_CALIPARA;
    }
    // fLenParasOut keeps the stored values, while fLenParas gets the shifted pair. Example: a
    // stored[2] of 320.5 becomes 319.5.
    for (int i = 0; i < 9; ++i) {
        len.fLenParasOut[i] = stored[i];
        len.fLenParas[i] = stored[i];
    }
    len.fLenParas[2] -= 1.0f;  // principal point made 0-based
    len.fLenParas[3] -= 1.0f;
    len.fZoomCoefOut = len.fZoomCoef;
    return 0;
}

uint32_t parseT(CaliByteView rec, const CaliParas_CommonParas& h, int k, T_CALI_PARAS& t) {
    CaliCursor c(rec);
    int sensorType;
    int driverType;
    if (h.eVersion == CALI_PARAS_V3) {
        // V3 packs both types into one byte: bit 0 holds the sensor type and bit 1 the driver
        // type.
        const uint8_t types = c.u8();
        sensorType = types & 1;
        driverType = (types >> 1) & 1;
        t.fTSensor = c.f32();
        t.fTDriver = c.f32();
        // The seek is absolute. After the type byte at 0 and the floats at 1 to 8, bytes 9 to 12
        // are skipped and the precision is read at 13.
        c.seek(13);
        t.fErrPrecisionMM = c.f32();
    } else {
        sensorType = c.u8();
        driverType = c.u8();
        t.fTSensor = c.f32();
        t.fTDriver = c.f32();
        t.fErrPrecisionMM = h.fErrPrecisionMM;
    }
    t.ucFitMode = c.u8();
    c.f32s(t.fTempFitParas, 10);
    if (!c.ok()) return T_FAIL_INVALID_INCALIPARA;
    // The record is read in full before validation, so a short record reports INCALIPARA even when
    // its values are also out of range.
    if (sensorType > T_SENSOR_ZEF4471 || driverType > T_DRIVER_ICHAUSTMP122 || t.ucFitMode > 3 ||
        !isUsablePrecision(t.fErrPrecisionMM)) {
        return T_FAIL_INVALID_CALIPARA;
    }
    t.eTSensorType = static_cast<T_SENSOR_TYPE>(sensorType);
    t.eTDriverType = static_cast<T_DRIVER_TYPE>(driverType);
    // k indexes the calibration frequencies, so the record's frequency comes from the header's
    // list.
    t.usCaliModFreqMHZ = h.usCaliModFreqMHZ[k];
    return 0;
}

uint32_t parseOFS(CaliByteView rec, const CaliParas_CommonParas& h, int k, const GLB_CALI_SENSOR_STATUS& s,
                  OFS_CALI_PARAS& ofs) {
    CaliCursor c(rec);
    ofs.fOffsetGlobalMM = c.f32();
    // V3 has a fixed block count and no count byte. In V3.1 the count byte gives the number of
    // floats that follow.
    ofs.ucBlockOffsetLen = h.eVersion == CALI_PARAS_V3 ? static_cast<uint8_t>(OFS_V3_BLOCKS) : c.u8();
    c.f32s(ofs.fOffsetBlocksMM, ofs.ucBlockOffsetLen);
    if (!c.ok()) return OFS_FAIL_INVALID_INCALIPARA;
    ofs.usCaliModFreqMHZ = h.usCaliModFreqMHZ[k];
    // Points into GLB_FIX_VARS, which must outlive the record.
    ofs.pstCaliSensorStatus = &s;
    return 0;
}

// The part of the FPPN record shared by every slot: type, image source, zoom, image type
// and the error image, which goes into the module's storage.
struct FppnShared {
    uint8_t ucCaliFileType = 0;
    uint8_t ucErrImgSource = 0;
    float fErrPrecisionMM = 0;  // V3: from the record
    uint8_t ucIntZoomMultiple = 0;
    FPPN_CALI_ERR_IMG_TYPE eImgType = FPPN_CALI_ERR_IMG_TYPE_CHAR;
    // Cursor position of frequency 0's 41-byte entry, which holds one fit-mode byte and ten
    // floats.
    size_t entriesOffset = 0;
};

uint32_t parseFppnShared(const LoadContext& ctx, CaliByteView rec, FppnShared& shared) {
    FPPN_GLB_BUFFERS& module = *ctx.glb.pGlbBuffer_FPPN;
    const int freqs = ctx.hdr.ucCaliModFreqsNum;
    const bool bV3 = ctx.v3();
    CaliCursor c(rec);
    shared.ucCaliFileType = c.u8();
    // V3 stores the precision in the record. V3.1 stores an image-source byte instead and takes
    // the precision from the header.
    if (bV3) {
        shared.fErrPrecisionMM = c.f32();
    } else {
        shared.ucErrImgSource = c.u8();
        shared.fErrPrecisionMM = ctx.hdr.fErrPrecisionMM;
    }
    shared.entriesOffset = c.pos();
    // Skips all per-frequency entries, one for each calibration frequency. Example: 3 frequencies
    // skip 123 bytes, and the require fails if they do not lie within the record.
    c.seek(shared.entriesOffset + 41 * static_cast<size_t>(freqs));
    if (!c.require(0)) return FPPN_FAIL_INVALID_INCALIPARA;
    // Types 1 to 3 are accepted. Types 1 and 3 bring an error image; type 2 brings none.
    if (shared.ucCaliFileType < 1 || shared.ucCaliFileType > 3 || !isUsablePrecision(shared.fErrPrecisionMM)) {
        return FPPN_FAIL_INVALID_CALIPARA;
    }
    const bool bHasImage = shared.ucCaliFileType == 1 || shared.ucCaliFileType == 3;
    if (!bHasImage) return 0;
    // An error image kept anywhere but in the record is only logged. Every slot still loads, but
    // without an image.
    if (shared.ucErrImgSource != FPPN_CALI_ERR_IMG_IN_RECORD) {
        DBG_WriteLog(ctx.ucLog, kLog, "\nCalibration file load abnormal of FPPN:\n");
        if (shared.ucErrImgSource == FPPN_CALI_ERR_IMG_IN_FPPN_BLOB) {
            DBG_WriteLog(ctx.ucLog, kLog, "%s",
                         ctx.fixParas.pcInCaliParasFPPN != nullptr
                             ? "------ pcInCaliParasFPPN != NULL, but have not load ErrImage!\n"
                             : "------ FPPN_ucFPPNErrImgType = 1, but pcInCaliParasFPPN = NULL\n");
        } else {
            DBG_WriteLog(ctx.ucLog, kLog, "------ error image source = %d is unknown, no ErrImage loaded!\n",
                         shared.ucErrImgSource);
        }
        return 0;  // the correction runs without an error image
    }
    shared.ucIntZoomMultiple = c.u8();
    // V3 has no image-type byte and always uses the char form.
    const uint8_t imgType = bV3 ? static_cast<uint8_t>(FPPN_CALI_ERR_IMG_TYPE_CHAR) : c.u8();
    if (imgType > FPPN_CALI_ERR_IMG_TYPE_FLOAT) return FPPN_FAIL_INVALID_CALIPARA;
    shared.eImgType = static_cast<FPPN_CALI_ERR_IMG_TYPE>(imgType);
    // Example: 320 x 240 pixels with 2-byte elements gives 153600 bytes to read.
    const size_t bytes = static_cast<size_t>(ctx.fix.stCaliSensorStatus.usCaliWidth) *
                         ctx.fix.stCaliSensorStatus.usCaliHeight * FPPN_ErrImgElementBytes(shared.eImgType);
    if (!c.require(bytes)) return FPPN_FAIL_INVALID_INCALIPARA;
    try {
        module.pCaliErrImageMM.resize(bytes);
        c.bytes(module.pCaliErrImageMM.data(), bytes);
        // The filter copy starts equal to the image. Both are counted, hence the 2 * bytes below.
        module.pCaliErrImageMMFilter = module.pCaliErrImageMM;
    } catch (const std::bad_alloc&) {
        // Both vectors are emptied so the loaded flag stays 0 and no slot receives pointers into
        // them.
        module.pCaliErrImageMM.clear();
        module.pCaliErrImageMMFilter.clear();
        return FPPN_FAIL_INVALID_CALI_BUFFER;
    }
    // Set only after both copies exist; fillFppnSlot hands out pointers only when this flag is 1.
    module.bHasLoadCaliErrImageMM = 1;
    const uint32_t imageBytes = 2 * static_cast<uint32_t>(bytes);
    module.uiFixBufferBytes += imageBytes;
    ctx.glb.uiFixBufferBytes += imageBytes;
    return 0;
}

uint32_t fillFppnSlot(const LoadContext& ctx, CaliByteView rec, const FppnShared& shared, int k,
                      FPPN_CALI_PARAS& fppn) {
    const FPPN_GLB_BUFFERS& module = *ctx.glb.pGlbBuffer_FPPN;
    // Entry k lies 41 * k bytes after the first one. Example: k = 2 starts at entriesOffset + 82.
    CaliCursor c(rec, shared.entriesOffset + 41 * static_cast<size_t>(k));
    fppn.ucFitMode = c.u8();
    c.f32s(fppn.fFPPNFitParas, 10);
    if (!c.ok()) return FPPN_FAIL_INVALID_INCALIPARA;
    fppn.usCaliModFreqMHZ = ctx.hdr.usCaliModFreqMHZ[k];
    fppn.pstCaliSensorStatus = &ctx.fix.stCaliSensorStatus;
    fppn.ucCaliFileType = shared.ucCaliFileType;
    fppn.ucErrImgSource = shared.ucErrImgSource;
    fppn.fErrPrecisionMM = shared.fErrPrecisionMM;
    fppn.ucIntZoomMultiple = shared.ucIntZoomMultiple;
    fppn.eFPPNErrImgType = shared.eImgType;
    if (module.bHasLoadCaliErrImageMM == 1) {
        // Every slot points into the module's single pair of vectors, so they must not be resized
        // while slots hold these pointers.
        fppn.pFPPNErrImgMM = module.pCaliErrImageMM.data();
        fppn.pFPPNErrImgMMFilter = module.pCaliErrImageMMFilter.data();
    }
    return 0;
}

uint32_t parseWig(CaliByteView rec, const CaliParas_CommonParas& h, int k, WIG_CALI_PARAS& wig) {
    const bool bV3 = h.eVersion == CALI_PARAS_V3;
    CaliCursor c(rec);
    wig.ucCaliFileType = c.u8();
    if (bV3) {
        wig.fErrPrecisionMM = c.f32();
    } else {
        wig.fErrPrecisionMM = h.fErrPrecisionMM;
    }
    // Type 1 is a lookup table: its length, two zoom bytes, a start distance and a step. Zero for
    // the length, the distance zoom or the step is refused.
    if (wig.ucCaliFileType == 1) {
        wig.usLUTLen = c.u16();
        wig.ucDistIntZoomMultiple = c.u8();
        wig.ucErrIntZoomMultiple = c.u8();
        wig.usLUT_StartDistMM = c.u16();
        wig.ucLUT_StepDistMM = c.u8();
        if (!c.ok()) return WIG_FAIL_INVALID_INCALIPARA;
        if (wig.usLUTLen == 0 || wig.ucDistIntZoomMultiple == 0 || wig.ucLUT_StepDistMM == 0) {
            return WIG_FAIL_INVALID_CALIPARA;
        }
        // Example: 1000 entries read 2000 bytes.
        c.values(wig.psLUT_ErrMM, wig.usLUTLen, 2, [](CaliCursor& r) { return r.i16(); });
    } else if (wig.ucCaliFileType == 2) {
        wig.ucFitMode = c.u8();
        wig.ucFitParasLen = c.u8();
        if (!c.ok()) return WIG_FAIL_INVALID_INCALIPARA;
        // Type 2 is a fit: mode 1 or 2 with 1 to WIG_MAX_FIT_PARAS floats.
        if (wig.ucFitMode < 1 || wig.ucFitMode > 2 || wig.ucFitParasLen < 1 || wig.ucFitParasLen > WIG_MAX_FIT_PARAS) {
            return WIG_FAIL_INVALID_CALIPARA;
        }
        c.f32s(wig.fWigFitParas, wig.ucFitParasLen);
    } else {
        return WIG_FAIL_INVALID_CALIPARA;
    }
    // Catches a short table or parameter list. Because the precision check comes after it, a short
    // record reports INCALIPARA first.
    if (!c.ok()) return WIG_FAIL_INVALID_INCALIPARA;
    if (!isUsablePrecision(wig.fErrPrecisionMM)) return WIG_FAIL_INVALID_CALIPARA;
    wig.usCaliModFreqMHZ = h.usCaliModFreqMHZ[k];
    return 0;
}

uint32_t parseReg(CaliByteView rec, REG_CALI_PARAS& reg) {
    CaliCursor c(rec);
    // Three blocks of 9 floats and one of 3 make 120 bytes, followed by one flag byte.
    c.f32s(reg.fTofIntrinsicMatrix, 9);
    c.f32s(reg.fRgbIntrinsicMatrix, 9);
    c.f32s(reg.fRotationMatrix, 9);
    c.f32s(reg.fTranslationMatrix, 3);
    reg.bIsRgbCameraLeft = c.u8();
    return c.ok() ? 0u : static_cast<uint32_t>(REG_FAIL_INVALID_INCALIPARA);
}

uint32_t parseLuma(CaliByteView rec, const GLB_CALI_SENSOR_STATUS& s, LUMA_CALI_PARAS& luma) {
    CaliCursor c(rec);
    luma.ucCaliFileType = c.u8();
    luma.ucBlockXpixel = c.u8();
    luma.ucBlockYpixel = c.u8();
    if (!c.ok()) return LUMA_FAIL_INVALID_INCALIPARA;
    // Types 0 to 3 are accepted.
    if (luma.ucCaliFileType >= 4) return LUMA_FAIL_INVALID_CALI_FILETYPE;
    // A zero block size would leave the block grid undefined.
    if (luma.ucBlockXpixel == 0) return LUMA_FAIL_INVALID_CALI_BLOCK_X;
    if (luma.ucBlockYpixel == 0) return LUMA_FAIL_INVALID_CALI_BLOCK_Y;
    // Integer division drops partial blocks. Example: 640 / 16 = 40 and 480 / 20 = 24 give 960
    // blocks and 3840 bytes of floats.
    const size_t blocks = static_cast<size_t>(s.usCaliWidth / luma.ucBlockXpixel) * (s.usCaliHeight / luma.ucBlockYpixel);
    c.values(luma.fLumaFitParas, blocks, 4, [](CaliCursor& r) { return r.f32(); });
    if (!c.ok()) return LUMA_FAIL_INVALID_INCALIPARA;
    luma.pstCaliSensorStatus = &s;
    return 0;
}

uint32_t parsePhaseFPPN(CaliByteView rec, const CaliParas_CommonParas& h, const GLB_CALI_SENSOR_STATUS& s,
                        PHASE_FPPN_CALI_PARAS& ph) {
    CaliCursor c(rec);
    const size_t pixels = static_cast<size_t>(s.usCaliWidth) * s.usCaliHeight;
    // One u16 per calibration pixel. Example: 320 x 240 reads 153600 bytes.
    c.values(ph.usPhaseFPPNParas, pixels, 2, [](CaliCursor& r) { return r.u16(); });
    if (!c.ok()) return PHASE_FPPN_FAIL_INVALID_INCALIPARA;
    // Taken from the V3.1 header's trailing fields; V3 never reads this flag from the blob.
    ph.ucIs2PhaseMode = h.ucIs2PhaseMode;
    ph.pstCaliSensorStatus = &s;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Module loaders, in load order
// ---------------------------------------------------------------------------------------

// Loads one single-record module: locate, parse, store, set its load state.
template <class Block, class Parse>
void loadSingle(const LoadContext& ctx, Block* block, CALI_MODULE eModule, const CaliLoadBits& bits, Parse parse) {
    // A module whose global block does not exist is skipped, and no load state is set for it.
    if (block == nullptr) return;
    CaliByteView rec;
    uint32_t uiFlag = ctx.locate(eModule, 0, bits, rec);
    if (uiFlag == 0) {
        uiFlag = loadRecord(block->pstCaliParas, block->uiFixBufferBytes, ctx.glb.uiFixBufferBytes, bits,
                            [&](auto& record) { return parse(rec, record); });
    }
    // The state is written on success and on failure alike.
    setLoadState(block->pstGlbVars->stCaliLoad, uiFlag);
}

// Loads a per-frequency module into each working slot from the record of its calibration
// frequency.
template <class Block, class Parse>
void loadPerFreq(const LoadContext& ctx, Block* block, CALI_MODULE eModule, const CaliLoadBits& bits, Parse parse) {
    if (block == nullptr) return;
    // Slots follow the working frequencies, and k maps slot i to a calibration frequency. Example:
    // working frequencies 60 and 100 MHz with calibration frequencies 100, 60 and 80 give k = 1
    // and k = 0. An unmatched slot, k = -1, records uiNoFreq without touching the blob.
    for (int i = 0; i < ctx.fix.ucModFreqsNum; ++i) {
        const int k = ctx.fix.cWorkFreq2CaliFreqID[i];
        CaliByteView rec;
        uint32_t uiFlag = k < 0 ? bits.uiNoFreq : ctx.locate(eModule, k, bits, rec);
        if (uiFlag == 0) {
            uiFlag = loadRecord(block->pstCaliParas[i], block->uiFixBufferBytes, ctx.glb.uiFixBufferBytes, bits,
                                [&](auto& record) { return parse(rec, k, record); });
        }
        setLoadState(block->pstGlbVars->stCaliLoad[i], uiFlag);
    }
}

void loadFPPN(const LoadContext& ctx) {
    FPPN_GLB_BUFFERS* block = ctx.glb.pGlbBuffer_FPPN.get();
    if (block == nullptr) return;
    CaliByteView rec;
    FppnShared shared;
    // The shared part, including the error image, is parsed once even when no slot matched. Its
    // failure becomes the flag of every matched slot, while unmatched slots report uiNoFreq.
    uint32_t uiShared = ctx.locate(CALI_MODULE_FPPN, 0, kBitsFPPN, rec);
    if (uiShared == 0) uiShared = parseFppnShared(ctx, rec, shared);
    for (int i = 0; i < ctx.fix.ucModFreqsNum; ++i) {
        const int k = ctx.fix.cWorkFreq2CaliFreqID[i];
        uint32_t uiFlag = k < 0 ? kBitsFPPN.uiNoFreq : uiShared;
        if (uiFlag == 0) {
            uiFlag = loadRecord(block->pstCaliParas[i], block->uiFixBufferBytes, ctx.glb.uiFixBufferBytes, kBitsFPPN,
                                [&](FPPN_CALI_PARAS& record) { return fillFppnSlot(ctx, rec, shared, k, record); });
        }
        setLoadState(block->pstGlbVars->stCaliLoad[i], uiFlag);
    }
}

void loadModules(const LoadContext& ctx) {
    GLB_BUFFERS& g = ctx.glb;
    const GLB_CALI_SENSOR_STATUS& s = ctx.fix.stCaliSensorStatus;
    const bool bV3 = ctx.v3();
    // Adds the variable-length storage of a record that loaded to the byte totals.
    const auto countBytes = [&](uint32_t uiFlag, uint32_t& moduleBytes, uint32_t bytes) {
        if (uiFlag != 0) return;
        moduleBytes += bytes;
        g.uiFixBufferBytes += bytes;
    };

    loadSingle(ctx, g.pGlbBuffer_BP.get(), CALI_MODULE_BP, kBitsBP, [&](CaliByteView rec, BP_CALI_PARAS& bp) {
        const uint32_t f = parseBP(rec, s, bp);
        bp.pstCaliSensorStatus = &s;
        countBytes(f, g.pGlbBuffer_BP->uiFixBufferBytes,
                   vectorBytes(bp.pcoor2sBPList) + vectorBytes(bp.psBPRowsList) + vectorBytes(bp.psBPColsList));
        return f;
    });
    loadSingle(ctx, g.pGlbBuffer_MASK.get(), CALI_MODULE_MASK, kBitsMASK, [&](CaliByteView rec, MASK_CALI_PARAS& m) {
        const uint32_t f = parseMask(rec, s, m);
        m.pstCaliSensorStatus = &s;
        countBytes(f, g.pGlbBuffer_MASK->uiFixBufferBytes, vectorBytes(m.pusMaskValidCoorXMinList) +
                                                             vectorBytes(m.pusMaskValidCoorXMaxList) +
                                                             vectorBytes(m.pucCaliMaskImg));
        return f;
    });
    loadSingle(ctx, g.pGlbBuffer_LEN.get(), CALI_MODULE_LEN, kBitsLEN, [&](CaliByteView rec, LEN_CALI_PARAS& len) {
        len.pstCaliSensorStatus = &s;
        // The extent comes from the header offsets, so parseLen can tell whether a V3 record
        // carries the skew.
        return parseLen(rec, bV3, ctx.extentOf(CALI_MODULE_LEN), len);
    });
    // Must come before the driver-type assignment below, which reads slot 0 as this load left it.
    loadPerFreq(ctx, g.pGlbBuffer_T.get(), CALI_MODULE_T, kBitsT,
                [&](CaliByteView rec, int k, T_CALI_PARAS& t) { return parseT(rec, ctx.hdr, k, t); });
    // The first working frequency's temperature record names the driver thermometer.
    ctx.fix.eTDriverType = g.pGlbBuffer_T->pstCaliParas[0] ? g.pGlbBuffer_T->pstCaliParas[0]->eTDriverType
                                                           : T_DRIVER_UNKNOWN;
    loadPerFreq(ctx, g.pGlbBuffer_OFS.get(), CALI_MODULE_OFS, kBitsOFS,
                [&](CaliByteView rec, int k, OFS_CALI_PARAS& ofs) { return parseOFS(rec, ctx.hdr, k, s, ofs); });
    loadFPPN(ctx);
    loadPerFreq(ctx, g.pGlbBuffer_WIG.get(), CALI_MODULE_WIG, kBitsWIG, [&](CaliByteView rec, int k, WIG_CALI_PARAS& w) {
        const uint32_t f = parseWig(rec, ctx.hdr, k, w);
        countBytes(f, g.pGlbBuffer_WIG->uiFixBufferBytes, vectorBytes(w.psLUT_ErrMM));
        return f;
    });
    // The separate FPN blob has no settled layout; the main blob's record is used.
    loadSingle(ctx, g.pGlbBuffer_FPN.get(), CALI_MODULE_FPN, kBitsFPN, [&](CaliByteView rec, FPN_CALI_PARAS& fpn) {
        const uint32_t f = parseFPN(rec, bV3, s, fpn);
        fpn.pstCaliSensorStatus = &s;
        countBytes(f, g.pGlbBuffer_FPN->uiFixBufferBytes, vectorBytes(fpn.psCaliFPNErr));
        return f;
    });
    loadSingle(ctx, g.pGlbBuffer_LUMA.get(), CALI_MODULE_LUMA, kBitsLUMA, [&](CaliByteView rec, LUMA_CALI_PARAS& l) {
        const uint32_t f = parseLuma(rec, s, l);
        countBytes(f, g.pGlbBuffer_LUMA->uiFixBufferBytes, vectorBytes(l.fLumaFitParas));
        return f;
    });
    loadSingle(ctx, g.pGlbBuffer_PhaseFPPN.get(), CALI_MODULE_PHASE_FPPN, kBitsPHASE_FPPN,
               [&](CaliByteView rec, PHASE_FPPN_CALI_PARAS& ph) {
                   const uint32_t f = parsePhaseFPPN(rec, ctx.hdr, s, ph);
                   countBytes(f, g.pGlbBuffer_PhaseFPPN->uiFixBufferBytes, vectorBytes(ph.usPhaseFPPNParas));
                   return f;
               });
    loadSingle(ctx, g.pGlbBuffer_REG.get(), CALI_MODULE_REG, kBitsREG,
               [&](CaliByteView rec, REG_CALI_PARAS& reg) { return parseReg(rec, reg); });
}

// Without usable calibration every module reads as lacking it.
void markAllLacking(GLB_BUFFERS& g, bool bBlobGiven) {
    // Records are dropped as well as marked, so no parameters from an earlier load stay usable.
    const auto single = [&](auto* block, const CaliLoadBits& bits) {
        if (block == nullptr) return;
        block->pstCaliParas.reset();
        // Any non-null pointer, even one with zero bytes, gives uiInvalidBlob; a null pointer
        // gives uiNoCali.
        setLoadState(block->pstGlbVars->stCaliLoad, bBlobGiven ? bits.uiInvalidBlob : bits.uiNoCali);
    };
    const auto perFreq = [&](auto* block, const CaliLoadBits& bits) {
        if (block == nullptr) return;
        // Every frequency slot is reset, not only the working ones.
        for (int i = 0; i < CORR_FREQ_SLOTS; ++i) {
            block->pstCaliParas[i].reset();
            setLoadState(block->pstGlbVars->stCaliLoad[i], bBlobGiven ? bits.uiInvalidBlob : bits.uiNoCali);
        }
    };
    single(g.pGlbBuffer_BP.get(), kBitsBP);
    single(g.pGlbBuffer_MASK.get(), kBitsMASK);
    single(g.pGlbBuffer_LEN.get(), kBitsLEN);
    perFreq(g.pGlbBuffer_T.get(), kBitsT);
    perFreq(g.pGlbBuffer_OFS.get(), kBitsOFS);
    perFreq(g.pGlbBuffer_FPPN.get(), kBitsFPPN);
    perFreq(g.pGlbBuffer_WIG.get(), kBitsWIG);
    single(g.pGlbBuffer_FPN.get(), kBitsFPN);
    single(g.pGlbBuffer_LUMA.get(), kBitsLUMA);
    single(g.pGlbBuffer_PhaseFPPN.get(), kBitsPHASE_FPPN);
    single(g.pGlbBuffer_REG.get(), kBitsREG);
}

// ---------------------------------------------------------------------------------------
// Header checks
// ---------------------------------------------------------------------------------------

// Replaces a stored binning type that contradicts the geometry.
void correctBinningType(CaliParas_CommonParas& h, uint8_t ucLog) {
    // Example: a raw resolution of 640 x 480 with a calibration size of 320 x 240 computes 2x2,
    // which replaces a different stored value and logs it.
    const CORR_PIXEL_BINNING_MODE eComputed =
        CALI_CalcBinningType(h.usPixelRawResoWidth, h.usPixelRawResoHeight, h.usCaliWidth, h.usCaliHeight);
    if (h.ucCaliBinningType == eComputed) return;
    DBG_WriteLog(ucLog, kLog,
                 "\nAbnormal in calibration file:\n------ eCaliBinningMode = %d\n"
                 "       but usCaliHeight = %d, usCaliWidth = %d\n"
                 "------ Notice: eCaliBinningMode has been corrected as %d\n",
                 h.ucCaliBinningType, h.usCaliHeight, h.usCaliWidth, eComputed);
    h.ucCaliBinningType = static_cast<uint8_t>(eComputed);
}

uint32_t fillSensorStatus(const CaliParas_CommonParas& h, GLB_FIX_VARS& fix, uint8_t ucLog) {
    GLB_CALI_SENSOR_STATUS& s = fix.stCaliSensorStatus;
    s.usCaliWidth = h.usCaliWidth;
    s.usCaliHeight = h.usCaliHeight;
    // Stays 0 unless CALI_LoadCaliParas took a usable maximum frequency from a V3.1 header before
    // calling this.
    s.usCaliMaxFreq = static_cast<uint16_t>(fix.bMaxFreqLoadFromCaliParas == 1 ? fix.iMaxFreqFromCali : 0);
    s.usCaliPixelRawResoWidth = h.usPixelRawResoWidth;
    s.usCaliPixelRawResoHeight = h.usPixelRawResoHeight;
    s.usCaliPixelRoiStartX = h.usPixelOutStartRawX;
    s.usCaliPixelRoiStartY = h.usPixelOutStartRawY;
    s.ucCaliFlipMode = h.ucCaliFlipMode;
    s.eCaliBinningMode = h.ucCaliBinningType;
    s.ucCaliPixelLowResoStepX = 1;
    s.ucCaliPixelLowResoStepY = 1;
    s.eCaliPhaseMode = h.ucPixelPhaseMode;

    // The checks run after every field is copied, so a rejected geometry still appears in the log.
    if (s.usCaliWidth < 1 || s.usCaliWidth > CORR_MAX_WIDTH || s.usCaliHeight < 1 || s.usCaliHeight > CORR_MAX_HEIGHT) {
        return fail(CPD3P1_FAIL_INVALID_INCALIPARA, ucLog,
                    "\nCalibration file load failed: usCaliWidth or usCaliHeight invalid\n");
    }
    if (s.usCaliPixelRawResoWidth < 1 || s.usCaliPixelRawResoWidth > CORR_MAX_WIDTH ||
        s.usCaliPixelRawResoHeight < 1 || s.usCaliPixelRawResoHeight > CORR_MAX_HEIGHT) {
        return fail(CPD3P1_FAIL_INVALID_INCALIPARA, ucLog,
                    "\nCalibration file load failed: usCaliPixelRawResoWidth or usCaliPixelRawResoHeight invalid\n");
    }
    // The ROI start must lie inside the raw resolution. Example: a raw width of 640 allows start X
    // values 0 to 639.
    if (s.usCaliPixelRoiStartX >= s.usCaliPixelRawResoWidth || s.usCaliPixelRoiStartY >= s.usCaliPixelRawResoHeight) {
        return fail(CPD3P1_FAIL_INVALID_INCALIPARA, ucLog,
                    "\nCalibration file load failed: usCaliPixelRoiStartX or usCaliPixelRoiStartY invalid\n");
    }
    return 0;
}

const char* loadText(const CaliLoadState& state) { return state.bCaliParaLoadSucc == 1 ? "loaded" : "not loaded"; }

void logCaliParas(const GLB_BUFFERS& g, const CaliParas_CommonParas& h, uint8_t ucLog) {
    // Writes only when the log level is exactly 1.
    if (ucLog != 1) return;
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const GLB_CALI_SENSOR_STATUS& s = fix.stCaliSensorStatus;
    DBG_WriteLog(ucLog, kLog, "\nInput cali parameters:\n------ bLoadCaliParasSuccFlag:    %d\n",
                 fix.bLoadCaliParasSuccFlag);
    switch (fix.eCaliParasVersion) {
        case CALI_PARAS_V3_1: DBG_WriteLog(ucLog, kLog, "------ eCaliParasVersion:         V3.1\n"); break;
        case CALI_PARAS_V3: DBG_WriteLog(ucLog, kLog, "------ eCaliParasVersion:         V3.0\n"); break;
        default: DBG_WriteLog(ucLog, kLog, "------ eCaliParasVersion:         Unknown(%d)\n", fix.eCaliParasVersion);
    }
    DBG_WriteLog(ucLog, kLog,
                 "------ uiLoadCaliParasFlag:       0x%x\n"
                 "------ cCaliArithVersion:         %.16s\n"
                 "------ cSensorID:                 %.24s\n"
                 "------ ucCaliModFreqsNum:         %d\n"
                 "------ usCaliModFreqMHZ:          %d, %d, %d, %d\n"
                 "------ usCaliWidth/Height:        %d, %d\n"
                 "------ usCaliPixelRawReso:        %d, %d\n"
                 "------ usCaliPixelRoiStartX/Y:    %d, %d\n"
                 "------ ucCaliFlipMode:            %d\n"
                 "------ eCaliBinningMode:          %d\n"
                 "------ eCaliPhaseMode:            %d\n"
                 "------ fErrPrecisionMM:           %.6f\n"
                 "------ iMaxFreqFromCali:          %d (loaded %d)\n"
                 "------ cWorkFreq2CaliFreqID:      %d, %d, %d, %d\n",
                 fix.uiLoadCaliParasFlag, fix.cCaliArithVersion, h.cSensorID, h.ucCaliModFreqsNum,
                 h.usCaliModFreqMHZ[0], h.usCaliModFreqMHZ[1], h.usCaliModFreqMHZ[2], h.usCaliModFreqMHZ[3],
                 s.usCaliWidth, s.usCaliHeight, s.usCaliPixelRawResoWidth, s.usCaliPixelRawResoHeight,
                 s.usCaliPixelRoiStartX, s.usCaliPixelRoiStartY, s.ucCaliFlipMode, s.eCaliBinningMode, s.eCaliPhaseMode,
                 static_cast<double>(h.fErrPrecisionMM), fix.iMaxFreqFromCali, fix.bMaxFreqLoadFromCaliParas,
                 fix.cWorkFreq2CaliFreqID[0], fix.cWorkFreq2CaliFreqID[1], fix.cWorkFreq2CaliFreqID[2],
                 fix.cWorkFreq2CaliFreqID[3]);
    const auto single = [&](const char* pcName, const auto* block) {
        if (block == nullptr) return;
        const CaliLoadState& st = block->pstGlbVars->stCaliLoad;
        DBG_WriteLog(ucLog, kLog, "------ %-10s %s (flag 0x%x)\n", pcName, loadText(st), st.uiCaliParaLoadSuccFlag);
    };
    const auto perFreq = [&](const char* pcName, const auto* block) {
        for (int i = 0; i < fix.ucModFreqsNum; ++i) {
            const CaliLoadState& st = block->pstGlbVars->stCaliLoad[i];
            // The padding lines up the columns. Example: "T" gets 6 spaces and "FPPN" gets 3.
            DBG_WriteLog(ucLog, kLog, "------ %s F%d%*s %s (flag 0x%x)\n", pcName, i + 1,
                         static_cast<int>(7 - std::strlen(pcName)), "", loadText(st), st.uiCaliParaLoadSuccFlag);
        }
    };
    single("BP:", g.pGlbBuffer_BP.get());
    single("MASK:", g.pGlbBuffer_MASK.get());
    single("LEN:", g.pGlbBuffer_LEN.get());
    perFreq("T", g.pGlbBuffer_T.get());
    perFreq("OFS", g.pGlbBuffer_OFS.get());
    perFreq("FPPN", g.pGlbBuffer_FPPN.get());
    perFreq("WIG", g.pGlbBuffer_WIG.get());
    single("FPN:", g.pGlbBuffer_FPN.get());
    single("LUMA:", g.pGlbBuffer_LUMA.get());
    single("PHASEFPPN:", g.pGlbBuffer_PhaseFPPN.get());
    single("REG:", g.pGlbBuffer_REG.get());
}

}  // namespace

CALI_PARAS_VERSION CALI_GetCaliParasVersion(const CaliByteView& stBlob) {
    // The text is compared at byte 4, after the length field. Both V3.1 spellings are tried before
    // V3, and anything else is unknown.
    if (stBlob.equals(4, CALI_VERSION_TEXT_V3P1_LONG, 10)) return CALI_PARAS_V3_1;
    if (stBlob.equals(4, CALI_VERSION_TEXT_V3P1, 8)) return CALI_PARAS_V3_1;
    if (stBlob.equals(4, CALI_VERSION_TEXT_V3, 8)) return CALI_PARAS_V3;
    return CALI_PARAS_UNKNOWN;
}

CORR_PIXEL_BINNING_MODE CALI_CalcBinningType(uint16_t usRawWidth, uint16_t usRawHeight, uint16_t usCaliWidth,
                                             uint16_t usCaliHeight) {
    // The steps come from integer division. Example: 640 x 480 raw with 320 x 480 calibration
    // gives stepX 2 and stepY 1, hence 1x2. Any other pair of steps means no binning.
    if (usCaliWidth == 0 || usCaliHeight == 0) return CORR_PIXEL_BINNING_OFF;
    const int stepX = usRawWidth / usCaliWidth;
    const int stepY = usRawHeight / usCaliHeight;
    if (stepX == 2 && stepY == 1) return CORR_PIXEL_BINNING_1x2;
    if (stepX == 1 && stepY == 2) return CORR_PIXEL_BINNING_2x1;
    if (stepX == 2 && stepY == 2) return CORR_PIXEL_BINNING_2x2;
    if (stepX == 4 && stepY == 4) return CORR_PIXEL_BINNING_4x4;
    return CORR_PIXEL_BINNING_OFF;
}

uint16_t CALI_RoundUpFreqMHz(float fFreqMHz) {
    // The negated comparisons also refuse NaN. Example: 59.2 gives 60 and 60.0 gives 60, while 0
    // or 70000 gives 0, which callers treat as no frequency.
    if (!(fFreqMHz > 0.0f) || !(fFreqMHz <= 65535.0f)) return 0;
    return static_cast<uint16_t>(std::ceil(fFreqMHz));
}

int CALI_MatchCaliFreqId(float fFreqMHz, const uint16_t* pusCaliFreqsMHZ, int iFreqs) {
    const uint16_t usRounded = CALI_RoundUpFreqMHz(fFreqMHz);
    // Returns the first calibration frequency equal to the rounded working one, so a duplicate in
    // the list resolves to the lower index.
    if (usRounded == 0) return -1;
    for (int k = 0; k < iFreqs; ++k) {
        if (pusCaliFreqsMHZ[k] == usRounded) return k;
    }
    return -1;
}

bool CALI_LoadCaliParas(GLB_BUFFERS& g, const CORR_FIXPARA& p, uint8_t ucLog) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    CaliParas_CommonParas h;
    uint32_t uiFlag = 0;
    // Everything a load yields starts afresh, so nothing of an earlier load survives.
    fix.eCaliParasVersion = CALI_PARAS_UNKNOWN;
    std::memset(fix.cCaliArithVersion, 0, sizeof(fix.cCaliArithVersion));
    fix.stCaliSensorStatus = GLB_CALI_SENSOR_STATUS{};
    fix.bMaxFreqLoadFromCaliParas = 0;
    fix.iMaxFreqFromCali = 0;
    fix.eTDriverType = T_DRIVER_UNKNOWN;
    if (g.pGlbBuffer_FPPN) {
        g.pGlbBuffer_FPPN->pCaliErrImageMM.clear();
        g.pGlbBuffer_FPPN->pCaliErrImageMMFilter.clear();
        g.pGlbBuffer_FPPN->bHasLoadCaliErrImageMM = 0;
    }
    for (int i = 0; i < 4; ++i) {
        // Working frequencies are rounded even when no blob loads, and the map to calibration
        // frequencies starts unmatched.
        fix.usCaliModFreqsMHZ[i] = CALI_RoundUpFreqMHz(fix.fModFreqsMHZ[i]);
        fix.cWorkFreq2CaliFreqID[i] = -1;
    }

    // The view first spans the caller's byte count. parseCommonParas cuts it to the declared
    // length, and the modules read that cut view.
    CaliByteView blob(p.pcInCaliParas, p.uiInCaliParasBytes);
    if (p.pcInCaliParas == nullptr) {
        uiFlag = fail(CPD3P1_FAIL_INVALID_CALIPARA_POINTER, ucLog,
                      "\nCalibration file load failed: pcInCaliParas = NULL\n");
    } else if (p.uiInCaliParasBytes == 0) {
        uiFlag = fail(CPD3P1_FAIL_INVALID_CALI_FILELEN, ucLog,
                      "\nCalibration file load failed: uiInCaliParasBytes = 0 (blob length not given)\n");
    } else {
        fix.eCaliParasVersion = CALI_GetCaliParasVersion(blob);
        if (fix.eCaliParasVersion == CALI_PARAS_UNKNOWN) {
            uiFlag = fail(CPD3P1_FAIL_INVALID_INCALIPARA, ucLog, "\nCalibration file load failed: unknown version\n");
        } else {
            uiFlag = parseCommonParas(blob, fix.eCaliParasVersion, h, ucLog);
        }
    }

    if (uiFlag == 0) {
        correctBinningType(h, ucLog);
        std::memcpy(fix.cCaliArithVersion, h.cCaliArithVersion, sizeof(fix.cCaliArithVersion));
        // Only a finite maximum frequency within 16 bits is taken from the calibration.
        if (h.eVersion == CALI_PARAS_V3_1 && h.fMaxFreqMHz > 1e-6f && h.fMaxFreqMHz < 65536.0f) {
            fix.bMaxFreqLoadFromCaliParas = 1;
            // The value is truncated. Example: 100.7 gives 100.
            fix.iMaxFreqFromCali = static_cast<int32_t>(h.fMaxFreqMHz);
        }
        for (int i = 0; i < 4; ++i) {
            // A working frequency without a match stays -1; its per-frequency slots will report
            // uiNoFreq.
            fix.cWorkFreq2CaliFreqID[i] =
                static_cast<int8_t>(CALI_MatchCaliFreqId(fix.fModFreqsMHZ[i], h.usCaliModFreqMHZ, h.ucCaliModFreqsNum));
        }
        // Runs last, so a geometry failure turns a parsed header into a failed load.
        uiFlag = fillSensorStatus(h, fix, ucLog);
    }

    // The overall flag covers only the header and geometry. Module failures live in each module's
    // own load state and leave the result true.
    fix.uiLoadCaliParasFlag = uiFlag;
    fix.bLoadCaliParasSuccFlag = uiFlag == 0 ? 1 : 0;
    if (uiFlag == 0) {
        loadModules(LoadContext{g, fix, blob, h, p, ucLog});
    } else {
        markAllLacking(g, p.pcInCaliParas != nullptr);
    }
    // Logs both outcomes, before h is moved away.
    logCaliParas(g, h, ucLog);
    // Moved last because the LoadContext and logCaliParas read h by reference.
    fix.stCaliCommonParas = std::move(h);
    return uiFlag == 0;
}

}  // namespace NAMESPACE_CORR
