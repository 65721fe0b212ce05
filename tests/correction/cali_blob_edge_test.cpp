// The calibration parser on edge cases and bad input: version texts, short headers,
// frequency matching, binning correction, bad-pixel lists, and blobs whose claims do not
// match their bytes. A bad blob never fails init; it leaves the affected modules (or all
// of them) without calibration and says why.
#include <cmath>
#include <functional>
#include <limits>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCaliParas_Corr.h"

namespace correction_test {
namespace {

// Byte positions in a V3.1 header.
constexpr size_t kFreqsAt = 53;
// Byte 54 holds the number of records. The record offset table starts right after it, at byte 55.
constexpr size_t kModulesAt = 54;
// Each slot's record offset is four bytes wide. Slot 2, for example, sits at 55 + 8 = 63.
size_t slotOffsetAt(size_t slot) { return 55 + 4 * slot; }

// Little-endian read. The top byte is widened before the 24-bit shift so that a byte of 0x80 or
// more cannot shift into an int's sign bit. The caller must keep at + 3 inside the vector.
uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Little-endian write over existing bytes; the vector is never resized.
void writeU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Two-byte little-endian write, low byte first.
void writeU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Looks up module m's slot for the given number of frequencies and returns that slot's stored
// record offset. The default of 1 matches the single-frequency blobs most tests build.
size_t recordAt(const std::vector<uint8_t>& b, CALI_MODULE m, int freqs = 1) {
    return readU32(b, slotOffsetAt(CPD3P1_GetCaliParasSlot(freqs, m)));
}

// A writer error is recorded as a test failure, but the bytes are returned anyway.
std::vector<uint8_t> blobOf(const cal::CalibrationDescription& d) {
    cal::CalibrationBlob blob = cal::writeCalibrationBlob(d);
    EXPECT_TRUE(blob.ok()) << blob.error;
    return blob.bytes;
}

// Initialises a single-frequency handle at 100 MHz on the given bytes (handed over with
// their exact length).
struct Loaded {
    // Single-frequency use case; FixedParas owns the parameter block that the handle reads.
    FixedParas f{CORR_USECASE_ID_SF, 2};
    std::unique_ptr<Handle> h;

    // The working frequency and the blob are set before the handle exists, because init reads
    // both.
    explicit Loaded(std::vector<uint8_t> bytes, float fWorkFreqMHz = 100.0f) {
        f.frm.fModFreqMHZ[0] = fWorkFreqMHz;
        f.setBlob(std::move(bytes));
        h = std::make_unique<Handle>(&f.p);
        EXPECT_NE(h->h, nullptr);
        // Every blob in this file must let init succeed. Faults show up only as abnormal bits and
        // load flags.
        EXPECT_EQ(h->uiSucc, 0u) << "a calibration blob never fails init";
    }
    const GLB_BUFFERS& g() const { return h->glb(); }
    const GLB_FIX_VARS& fix() const { return h->fix(); }
};

TEST(CaliVersion, DecidedByTheBytesAtOffsetFour) {
    struct VersionCase {
        std::string bytes;
        CALI_PARAS_VERSION expected;
    };
    // Only the text at byte 4, after the four-byte length, decides the version. "CALI0300"
    // followed by " V", or "CALI0301", gives V3.1. "CALI0300" followed by anything else gives V3.
    // Older or truncated texts, and empty bytes, are unknown.
    const VersionCase cases[] = {
        {std::string("\x10\0\0\0", 4) + "CALI0300 V" + "anything", CALI_PARAS_V3_1},
        {std::string("\x10\0\0\0", 4) + "CALI0301" + "xx", CALI_PARAS_V3_1},
        {std::string("\x10\0\0\0", 4) + "CALI0300" + std::string(1, '\0') + "x", CALI_PARAS_V3},
        {std::string("\x10\0\0\0", 4) + "CALI0300 X", CALI_PARAS_V3},
        {std::string("\x10\0\0\0", 4) + "CALI0299" + "xx", CALI_PARAS_UNKNOWN},
        {std::string("\x10\0\0\0", 4) + "CALI030", CALI_PARAS_UNKNOWN},  // shorter than the text
        {"", CALI_PARAS_UNKNOWN},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(CALI_GetCaliParasVersion(CaliByteView(c.bytes.data(), c.bytes.size())), c.expected) << c.bytes;
    }
}

TEST(CaliVersion, LongV31TextLoadsAsV31AndUnknownVersionsDisableEveryCorrection) {
    cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {100});
    d.versionText = "CALI0300 ";
    d.caliArithVersion = "V3.1-tool";  // its first byte completes "CALI0300 V"
    Loaded v31(blobOf(d));
    EXPECT_EQ(v31.h->uiAbnormal, 0u);
    expectRecordsMatch(d, *v31.h, {0});

    // An unknown version refuses the whole blob: the handle is marked abnormal, and both single
    // and per-frequency modules are left without calibration.
    d.versionText = "CALI0299";
    Loaded unknown(blobOf(d));
    EXPECT_EQ(unknown.h->uiAbnormal, CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER);
    EXPECT_EQ(unknown.fix().eCaliParasVersion, CALI_PARAS_UNKNOWN);
    EXPECT_EQ(unknown.fix().bLoadCaliParasSuccFlag, 0);
    EXPECT_EQ(unknown.g().pGlbBuffer_BP->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag, BP_FAIL_INVALID_INCALIPARA);
    EXPECT_EQ(unknown.g().pGlbBuffer_T->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag, T_FAIL_INVALID_INCALIPARA);
    EXPECT_FALSE(unknown.g().pGlbBuffer_LEN->pstCaliParas);
    EXPECT_FALSE(unknown.g().pGlbBuffer_WIG->pstCaliParas[0]);
}

// The trailing header fields are read only up to the first record; the others read 0.
TEST(CaliHeader, TrailingFieldsExistOnlyUpToTheFirstRecord) {
    // Each case ends the header after a later optional field. Fields past the end read 0.
    struct TailCase {
        cal::HeaderTail tail;
        BBOOL maxFreqLoaded;
        uint8_t wigType, pulse, twoPhase;
    };
    const TailCase cases[] = {
        {cal::HeaderTail::ErrPrecision, 0, 0, 0, 0},
        {cal::HeaderTail::MaxFreq, 1, 0, 0, 0},
        {cal::HeaderTail::WigType, 1, 5, 0, 0},
        {cal::HeaderTail::TwoPhaseMode, 1, 5, 1, 1},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tail));
        cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {100});
        d.headerTail = c.tail;
        // Stored as 960.7 and read back as the integer 960.
        d.maxFreqMHz = 960.7f;
        d.wigType = 5;
        d.pulseMode = 1;
        d.twoPhaseMode = 1;
        Loaded l(blobOf(d));
        EXPECT_EQ(l.h->uiAbnormal, 0u);
        EXPECT_EQ(l.fix().bMaxFreqLoadFromCaliParas, c.maxFreqLoaded);
        EXPECT_EQ(l.fix().iMaxFreqFromCali, c.maxFreqLoaded ? 960 : 0);
        EXPECT_EQ(l.fix().stCaliCommonParas.ucCaliWigType, c.wigType);
        EXPECT_EQ(l.fix().stCaliCommonParas.ucIsPluseMode, c.pulse);
        EXPECT_EQ(l.fix().stCaliCommonParas.ucIs2PhaseMode, c.twoPhase);
        EXPECT_EQ(l.g().pGlbBuffer_PhaseFPPN->pstCaliParas->ucIs2PhaseMode, c.twoPhase);
        // Records still load when the header stops early, because their offsets come from the
        // table.
        EXPECT_EQ(l.g().pGlbBuffer_LEN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1) << "records follow the short header";
    }
}

TEST(CaliFrequencies, WorkingFrequencyRoundsUpToWholeMHz) {
    const uint16_t cali[] = {20, 100, 60};
    // The working frequency is rounded up to whole MHz before it is compared. 99.6 and 100.0 both
    // become 100 and match index 1. 19.01 becomes 20 and matches index 0.
    EXPECT_EQ(CALI_MatchCaliFreqId(99.6f, cali, 3), 1);
    EXPECT_EQ(CALI_MatchCaliFreqId(100.0f, cali, 3), 1);
    EXPECT_EQ(CALI_MatchCaliFreqId(100.2f, cali, 3), -1) << "100.2 looks for 101";
    EXPECT_EQ(CALI_MatchCaliFreqId(19.01f, cali, 3), 0);
    // With a count of 2, the 60 at index 2 is never compared.
    EXPECT_EQ(CALI_MatchCaliFreqId(60.0f, cali, 2), -1) << "only the F calibrated frequencies count";
    // Zero, NaN and a value far above any calibrated frequency all find no match.
    EXPECT_EQ(CALI_MatchCaliFreqId(0.0f, cali, 3), -1);
    EXPECT_EQ(CALI_MatchCaliFreqId(std::nanf(""), cali, 3), -1);
    EXPECT_EQ(CALI_MatchCaliFreqId(1e30f, cali, 3), -1);
}

TEST(CaliFrequencies, UnmatchedWorkingFrequencyGetsNoPerFrequencyRecords) {
    const std::vector<uint8_t> bytes = blobOf(fullDescription(cal::BlobVersion::V3_1, {100}));
    Loaded matched(bytes, 99.6f);
    EXPECT_EQ(matched.fix().cWorkFreq2CaliFreqID[0], 0);
    EXPECT_EQ(matched.g().pGlbBuffer_T->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);

    Loaded unmatched(bytes, 100.2f);
    EXPECT_EQ(unmatched.fix().cWorkFreq2CaliFreqID[0], -1);
    // The rounded-up value, 101, is stored even though no calibrated frequency matches it.
    EXPECT_EQ(unmatched.fix().usCaliModFreqsMHZ[0], 101);
    const GLB_BUFFERS& g = unmatched.g();
    // Every per-frequency module reports that its frequency is missing and gets no parameters.
    EXPECT_EQ(g.pGlbBuffer_T->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag, T_FAIL_INVALID_CALI_FREQ);
    EXPECT_EQ(g.pGlbBuffer_OFS->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag, OFS_FAIL_INVALID_CALI_FREQ);
    EXPECT_EQ(g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag, FPPN_FAIL_INVALID_CALI_FREQ);
    EXPECT_EQ(g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag, WIG_FAIL_INVALID_CALI_FREQ);
    EXPECT_FALSE(g.pGlbBuffer_T->pstCaliParas[0]);
    EXPECT_EQ(g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1) << "single records still load";
}

TEST(CaliBinning, StoredTypeContradictingTheGeometryIsCorrected) {
    // Dividing the raw size by the calibrated size gives the mode. Half the width gives 1x2, half
    // the height gives 2x1, and both halves give 2x2. A ratio that is not whole (640 / 213) or a
    // zero width gives OFF.
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 320, 480), CORR_PIXEL_BINNING_1x2);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 640, 240), CORR_PIXEL_BINNING_2x1);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 320, 240), CORR_PIXEL_BINNING_2x2);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 160, 120), CORR_PIXEL_BINNING_4x4);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 640, 480), CORR_PIXEL_BINNING_OFF);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 213, 480), CORR_PIXEL_BINNING_OFF);
    EXPECT_EQ(CALI_CalcBinningType(640, 480, 0, 480), CORR_PIXEL_BINNING_OFF) << "no division by a zero width";

    // A 320 x 480 calibration taken from a 640 x 480 raw sensor, whose stored type 0 is overridden
    // by the geometry.
    cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {100}, 320, 480);
    d.rawWidth = 640;
    d.rawHeight = 480;
    d.binningType = 0;
    Loaded l(blobOf(d));
    EXPECT_EQ(l.fix().stCaliSensorStatus.eCaliBinningMode, CORR_PIXEL_BINNING_1x2);
}

TEST(CaliBadPixels, ListStopsAtTheFirstEntryItCannotUse) {
    struct BpCase {
        const char* name;
        std::vector<cal::BadPixelEntry> entries;
        size_t points, rows, cols;
    };
    // BP_MAX_POINTS + 5 point entries followed by a row entry. Reading stops at the cap, so the
    // row is never reached.
    std::vector<cal::BadPixelEntry> many(BP_MAX_POINTS + 5, cal::BadPixelEntry{2, 3});
    many.push_back({-2, 1});
    // The expected counts show that a pair starting with -2 adds a row and one starting with -3
    // adds a column. In each case, reading stops at the first unusable pair, so the {2, 2} entries
    // after it never count.
    const BpCase cases[] = {
        {"unknown kind (-1, 5)", {{1, 1}, {-2, 3}, {-1, 5}, {2, 2}}, 1, 1, 0},
        {"negative b", {{1, 1}, {-3, 4}, {3, -1}, {2, 2}}, 1, 0, 1},
        {"column beyond the calibration width", {{1, 1}, {16, 0}, {2, 2}}, 1, 0, 0},
        {"more than 4096 points", many, BP_MAX_POINTS, 0, 0},
    };
    for (const BpCase& c : cases) {
        SCOPED_TRACE(c.name);
        cal::CalibrationDescription d = fullDescription(cal::BlobVersion::V3_1, {100});  // 16 columns
        d.badPixels = c.entries;
        Loaded l(blobOf(d));
        ASSERT_TRUE(l.g().pGlbBuffer_BP->pstCaliParas);
        const BP_CALI_PARAS& bp = *l.g().pGlbBuffer_BP->pstCaliParas;
        EXPECT_EQ(bp.pcoor2sBPList.size(), c.points);
        EXPECT_EQ(bp.psBPRowsList.size(), c.rows);
        EXPECT_EQ(bp.psBPColsList.size(), c.cols);
        EXPECT_EQ(bp.uiValidBPCnt, c.points);
    }
}

struct BlobFault {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // The blob-wide CPD3P1 flag expected in uiLoadCaliParasFlag.
    uint32_t loadFlag;  // CPD3P1 bits of the refused blob
};

// Blobs whose header cannot be trusted are refused as a whole.
const BlobFault kRefused[] = {
    {"total length beyond the bytes handed over", [](std::vector<uint8_t>& b) { b.pop_back(); },
     CPD3P1_FAIL_INVALID_CALI_FILELEN},
    {"total length 0", [](std::vector<uint8_t>& b) { writeU32(b, 0, 0); }, CPD3P1_FAIL_INVALID_CALI_FILELEN},
    {"no frequencies", [](std::vector<uint8_t>& b) { b[kFreqsAt] = 0; }, CPD3P1_FAIL_INVALID_CALI_FREQNUM},
    {"five frequencies", [](std::vector<uint8_t>& b) { b[kFreqsAt] = 5; }, CPD3P1_FAIL_INVALID_CALI_FREQNUM},
    {"no records", [](std::vector<uint8_t>& b) { b[kModulesAt] = 0; }, CPD3P1_FAIL_INVALID_CALI_MODULENUM},
    {"shorter than its header", [](std::vector<uint8_t>& b) { b.resize(60); writeU32(b, 0, 60); },
     CPD3P1_FAIL_INVALID_CALI_FILELEN},
    {"record table beyond the blob",
     [](std::vector<uint8_t>& b) {
         // The length field agrees with the 300 bytes, but 255 records would put the offset table
         // at 55 + 4 * 255 = 1075 bytes, past the end.
         b.resize(300);
         writeU32(b, 0, 300);
         b[kModulesAt] = 255;
     },
     CPD3P1_FAIL_INVALID_CALI_FILELEN},
    {"calibration width 0",
     [](std::vector<uint8_t>& b) {
         // The geometry starts after the offset table, one valid-flag byte per record, and four
         // bytes per frequency. Its first two bytes are the calibration width.
         const size_t g = 55 + 5 * b[kModulesAt] + 4 * b[kFreqsAt];
         writeU16(b, g, 0);
     },
     CPD3P1_FAIL_INVALID_INCALIPARA},
    {"window start beyond the raw width",
     [](std::vector<uint8_t>& b) {
         const size_t g = 55 + 5 * b[kModulesAt] + 4 * b[kFreqsAt];
         // The window start, eight bytes into the geometry, is set to 16, past the 16-column raw
         // width.
         writeU16(b, g + 8, 16);
     },
     CPD3P1_FAIL_INVALID_INCALIPARA},
};

TEST(CaliBadInput, UntrustworthyHeadersRefuseTheWholeBlob) {
    // Each fault is applied to a fresh copy of one good single-frequency blob.
    const std::vector<uint8_t> good = blobOf(fullDescription(cal::BlobVersion::V3_1, {100}));
    for (const BlobFault& c : kRefused) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Loaded l(bytes);
        EXPECT_EQ(l.h->uiAbnormal, CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER);
        EXPECT_EQ(l.fix().bLoadCaliParasSuccFlag, 0);
        EXPECT_EQ(l.fix().uiLoadCaliParasFlag, c.loadFlag);
        EXPECT_FALSE(l.g().pGlbBuffer_BP->pstCaliParas);
        EXPECT_EQ(l.g().pGlbBuffer_BP->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag, BP_FAIL_INVALID_INCALIPARA);
    }

    FixedParas noLength;
    noLength.setBlob(good);
    // The bytes are present, but their stated length is 0.
    noLength.p.uiInCaliParasBytes = 0;
    Handle h(&noLength.p);
    EXPECT_EQ(h.uiAbnormal, CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER) << "a blob without its length is not read";
    EXPECT_EQ(h.fix().uiLoadCaliParasFlag, CPD3P1_FAIL_INVALID_CALI_FILELEN);
}

struct RecordFault {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Picks the load flag of the module that the damage should disable.
    std::function<uint32_t(const GLB_BUFFERS&)> flagOf;
    uint32_t expected;
};

// A damaged record only disables its own module.
const RecordFault kRecordFaults[] = {
    {"BP offset beyond the blob",
     [](std::vector<uint8_t>& b) { writeU32(b, slotOffsetAt(0), static_cast<uint32_t>(b.size())); },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     BP_FAIL_INVALID_CALI_FIRSTBYTEID},
    {"BP marked invalid", [](std::vector<uint8_t>& b) { b[55 + 4 * b[kModulesAt]] = 0; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     BP_FAIL_INVALID_CALI_VALIDFLAG},
    {"BP count running past the end",
     [](std::vector<uint8_t>& b) { writeU16(b, recordAt(b, CALI_MODULE_BP), 0xFFFF); },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     BP_FAIL_INVALID_INCALIPARA},
    {"lens focal length 0", [](std::vector<uint8_t>& b) { writeU32(b, recordAt(b, CALI_MODULE_LEN), 0); },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     LEN_FAIL_INVALID_CALIPARA},
    {"mask type 3", [](std::vector<uint8_t>& b) { b[recordAt(b, CALI_MODULE_MASK)] = 3; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_MASK->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     MASK_FAIL_INVALID_CALIPARA},
    {"gray FPN type 3", [](std::vector<uint8_t>& b) { b[recordAt(b, CALI_MODULE_FPN)] = 3; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_FPN->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     FPN_FAIL_INVALID_CALI_FILETYPE},
    {"temperature driver type 4", [](std::vector<uint8_t>& b) { b[recordAt(b, CALI_MODULE_T) + 1] = 4; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_T->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag; },
     T_FAIL_INVALID_CALIPARA},
    {"wiggling table length 0", [](std::vector<uint8_t>& b) { writeU16(b, recordAt(b, CALI_MODULE_WIG) + 1, 0); },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag; },
     WIG_FAIL_INVALID_CALIPARA},
    {"wiggling table longer than the blob",
     [](std::vector<uint8_t>& b) { writeU16(b, recordAt(b, CALI_MODULE_WIG) + 1, 60000); },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag; },
     WIG_FAIL_INVALID_INCALIPARA},
    {"FPPN image type 3", [](std::vector<uint8_t>& b) { b[recordAt(b, CALI_MODULE_FPPN) + 2 + 41 + 1] = 3; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[0].uiCaliParaLoadSuccFlag; },
     FPPN_FAIL_INVALID_CALIPARA},
    {"luma block width 0", [](std::vector<uint8_t>& b) { b[recordAt(b, CALI_MODULE_LUMA) + 1] = 0; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_LUMA->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     LUMA_FAIL_INVALID_CALI_BLOCK_X},
    {"luma blocks of one pixel need more gains than the blob has",
     [](std::vector<uint8_t>& b) {
         // Block width and height of 1 ask for one gain per pixel, more than the record holds.
         b[recordAt(b, CALI_MODULE_LUMA) + 1] = 1;
         b[recordAt(b, CALI_MODULE_LUMA) + 2] = 1;
     },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_LUMA->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; },
     LUMA_FAIL_INVALID_INCALIPARA},
    // The registration module's load bits are its own (8192, 32768): the shared values
    // (1024, 2048) are two of its run-time bits.
    {"REG offset beyond the blob",
     [](std::vector<uint8_t>& b) {
         // The REG slot is looked up for one frequency, as in the blob.
         writeU32(b, slotOffsetAt(CPD3P1_GetCaliParasSlot(1, CALI_MODULE_REG)), static_cast<uint32_t>(b.size()));
     },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_REG->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; }, 8192u},
    {"REG marked invalid",
     [](std::vector<uint8_t>& b) { b[55 + 4 * b[kModulesAt] + CPD3P1_GetCaliParasSlot(1, CALI_MODULE_REG)] = 0; },
     [](const GLB_BUFFERS& g) { return g.pGlbBuffer_REG->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag; }, 32768u},
};

// Each damaged record must leave the blob accepted as a whole (bLoadCaliParasSuccFlag 1) while its
// own module reports the expected flag.
TEST(CaliBadInput, DamagedRecordDisablesOnlyItsModule) {
    const std::vector<uint8_t> good = blobOf(fullDescription(cal::BlobVersion::V3_1, {100}));
    for (const RecordFault& c : kRecordFaults) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Loaded l(bytes);
        // A damaged per-frequency record also reports its correction as off for the frequency.
        constexpr uint32_t kCorrectionOff = CORR_INIT_ABNORMAL_CORRECT_T_FAIL | CORR_INIT_ABNORMAL_CORRECT_OFS_FAIL |
                                            CORR_INIT_ABNORMAL_CORRECT_FPPN_FAIL | CORR_INIT_ABNORMAL_CORRECT_WIG_FAIL;
        // uiAbnormal may carry only the four per-frequency correction-off bits.
        EXPECT_EQ(l.h->uiAbnormal & ~kCorrectionOff, 0u);
        EXPECT_EQ(l.fix().bLoadCaliParasSuccFlag, 1);
        EXPECT_EQ(c.flagOf(l.g()), c.expected);
        // Names starting with "REG" damage the registration record, so BP is checked as the
        // untouched module. For every other fault, REG is checked.
        const bool registration = std::string(c.name).rfind("REG", 0) == 0;
        const GLB_BUFFERS& g = l.g();
        EXPECT_EQ(registration ? g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.bCaliParaLoadSucc
                               : g.pGlbBuffer_REG->pstGlbVars->stCaliLoad.bCaliParaLoadSucc,
                  1)
            << "other modules still load";
    }
}

// Without a blob the registration module says so with its own "no calibration" bit.
TEST(CaliBadInput, RegistrationWithoutBlobHasItsOwnNoCalibrationBit) {
    FixedParas f(CORR_USECASE_ID_SF, 2);
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    // 2048, the shared run-time value, is the registration module's own "no calibration" bit.
    EXPECT_EQ(h.glb().pGlbBuffer_REG->pstGlbVars->stCaliLoad.uiCaliParaLoadSuccFlag, 2048u);
    EXPECT_EQ(h.glb().pGlbBuffer_REG->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 0);
}

// Every prefix of a blob, handed over with its exact length, once with the original total
// length (refused) and once with the total cut to the prefix: nothing is read outside the
// bytes (the sanitizer build checks), and more bytes never load fewer modules. One handle
// serves every load; each load starts afresh.
TEST(CaliBadInput, EveryTruncationStaysInsideTheBytes) {
    // A two-frequency 8 x 4 blob, so the per-frequency modules load twice.
    const std::vector<uint8_t> full = blobOf(fullDescription(cal::BlobVersion::V3_1, {100, 20}, 8, 4));
    FixedParas f(CORR_USECASE_ID_DF, 2, 8, 4);
    f.frm.fModFreqMHZ[0] = 100.0f;
    f.frm.fModFreqMHZ[1] = 20.0f;
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    const GLB_BUFFERS& g = h.glb();
    // Counts every load success: seven single modules plus four per-frequency modules for each of
    // the two frequencies, 15 in all for the full blob.
    const auto loadedCount = [&g]() {
        int n = g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_MASK->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_FPN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_LUMA->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_PhaseFPPN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc +
                g.pGlbBuffer_REG->pstGlbVars->stCaliLoad.bCaliParaLoadSucc;
        for (int i = 0; i < 2; ++i) {
            n += g.pGlbBuffer_T->pstGlbVars->stCaliLoad[i].bCaliParaLoadSucc +
                 g.pGlbBuffer_OFS->pstGlbVars->stCaliLoad[i].bCaliParaLoadSucc +
                 g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[i].bCaliParaLoadSucc +
                 g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[i].bCaliParaLoadSucc;
        }
        return n;
    };
    int previous = 0;
    // Covers every length from the empty prefix up to the whole blob.
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE("prefix " + std::to_string(len));
        for (bool cutTotal : {false, true}) {
            std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            // The total can only be rewritten once the four-byte length field is present. Shorter
            // prefixes keep their partial bytes.
            if (cutTotal && len >= 4) writeU32(prefix, 0, static_cast<uint32_t>(len));
            f.setBlob(std::move(prefix));
            // Reloads on the same handle. Earlier loads must not leave modules marked as loaded.
            const bool loaded = CALI_LoadCaliParas(h.glb(), f.p, 0);
            const int modules = loadedCount();
            if (!cutTotal) {
                // With the original total, every prefix but the whole blob disagrees with its
                // length, so it is refused and loads nothing.
                EXPECT_EQ(loaded, len == full.size());
                EXPECT_EQ(modules, len == full.size() ? 15 : 0);
            } else {
                // With the total cut to match, a longer prefix may only add modules. previous
                // carries the count from the last cut load.
                EXPECT_GE(modules, previous);
                previous = modules;
            }
        }
    }
    // The final cut load is the whole blob, whose total is unchanged, so all 15 modules load.
    EXPECT_EQ(previous, 15);
}

}  // namespace
}  // namespace correction_test
