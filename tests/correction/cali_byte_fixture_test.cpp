// Calibration blobs assembled byte by byte from the record tables (offsets, types and
// little-endian order written out here, not produced by the calibration writer, which
// shares the parser's reading of them). Each record kind must load with exactly the values
// placed at its offsets: one V3.1 blob with every V3.1 record, one V3 blob with the
// records whose V3 layout differs.
#include <cstring>
#include <string>
#include <vector>

#include "correction_fixture.h"

namespace correction_test {
namespace {

// Little-endian bytes appended field by field; `at` patches a 32-bit value later.
class Bytes {
public:
    size_t size() const { return b_.size(); }
    const std::vector<uint8_t>& bytes() const { return b_; }

    Bytes& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Bytes& i8(int8_t v) { return u8(static_cast<uint8_t>(v)); }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& f32s(const std::vector<float>& v) {
        for (float x : v) f32(x);
        return *this;
    }
    // Exactly n bytes: the text, then zeros.
    Bytes& text(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < std::strlen(s) ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    void at(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    std::vector<uint8_t> b_;
};

// The first n values of a fixed array.
template <size_t N>
std::vector<float> asVector(const float (&values)[N], size_t n = N) {
    return std::vector<float>(values, values + n);
}

constexpr uint16_t kW = 8;  // calibration image 8 x 4
constexpr uint16_t kH = 4;

const std::vector<float> kTofK = {500, 0, 4, 0, 501, 2, 0, 0, 1};
const std::vector<float> kRgbK = {600, 0, 320, 0, 601, 240, 0, 0, 1};
const std::vector<float> kRot = {1, 0, 0, 0, 0.5f, -0.25f, 0, 0.25f, 0.5f};
const std::vector<float> kTrans = {-25.5f, 1.25f, 0.5f};
const std::vector<float> kLens = {210.5f, 211.25f, 4.5f, 2.5f, -0.125f, 0.0625f, 0.001f, -0.002f, 0.03125f};
const std::vector<float> kTFit = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5f};
const std::vector<float> kFppnFit = {0.5f, -1, 2, -3, 4, -5, 6, -7, 8, -9};
const std::vector<int16_t> kFpnCols = {-4, -3, -2, -1, 1, 2, 3, 400};

void registrationRecord(Bytes& b) {  // 121 bytes: three matrices, the translation, the side
    b.f32s(kTofK).f32s(kRgbK).f32s(kRot).f32s(kTrans).u8(1);
}

void expectRegistration(const GLB_BUFFERS& g) {
    ASSERT_EQ(g.pGlbBuffer_REG->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const REG_CALI_PARAS& reg = *g.pGlbBuffer_REG->pstCaliParas;
    EXPECT_EQ(asVector(reg.fTofIntrinsicMatrix), kTofK);
    EXPECT_EQ(asVector(reg.fRgbIntrinsicMatrix), kRgbK);
    EXPECT_EQ(asVector(reg.fRotationMatrix), kRot);
    EXPECT_EQ(asVector(reg.fTranslationMatrix), kTrans);
    EXPECT_EQ(reg.bIsRgbCameraLeft, 1);
}

void badPixelRecord(Bytes& b) {  // a point, a whole row, a whole column, then (-1, 0) ends the list
    b.u16(4).i16(7).i16(3).i16(-2).i16(1).i16(-3).i16(6).i16(-1).i16(0);
}

void expectBadPixels(const GLB_BUFFERS& g) {
    ASSERT_EQ(g.pGlbBuffer_BP->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const BP_CALI_PARAS& bp = *g.pGlbBuffer_BP->pstCaliParas;
    ASSERT_EQ(bp.pcoor2sBPList.size(), 1u);
    EXPECT_EQ(bp.pcoor2sBPList[0].sX, 7);
    EXPECT_EQ(bp.pcoor2sBPList[0].sY, 3);
    EXPECT_EQ(bp.psBPRowsList, std::vector<int16_t>{1});
    EXPECT_EQ(bp.psBPColsList, std::vector<int16_t>{6});
    EXPECT_EQ(bp.uiValidBPCnt + bp.uiValidBPRowsCnt + bp.uiValidBPColsCnt, 3u);
}

void expectGeometry(const GLB_FIX_VARS& fix) {
    const GLB_CALI_SENSOR_STATUS& s = fix.stCaliSensorStatus;
    EXPECT_EQ(s.usCaliWidth, kW);
    EXPECT_EQ(s.usCaliHeight, kH);
    EXPECT_EQ(s.usCaliPixelRawResoWidth, kW);
    EXPECT_EQ(s.usCaliPixelRawResoHeight, kH);
    EXPECT_EQ(s.usCaliPixelRoiStartX, 0);
    EXPECT_EQ(s.usCaliPixelRoiStartY, 0);
    EXPECT_EQ(fix.cWorkFreq2CaliFreqID[0], 0);
}

// V3.1, one frequency (100 MHz), eleven records in their slots: BP 0, MASK 1, FPN 2,
// LEN 3, T 4, OFS 5, FPPN 6, WIG 7, REG 8, LUMA 9, PHASE_FPPN 10.
std::vector<uint8_t> v31Blob() {
    constexpr int P = 11;
    Bytes b;
    b.u32(0);                                  // 0: total length, patched below
    b.text("CALI0301", 9);                     // 4: version
    b.text("arith 3.1.7", 16);                 // 13: calibration tool version
    b.text("ZEF4471001001001", 24);            // 29: sensor id
    b.u8(1);                                   // 53: F
    b.u8(P);                                   // 54: P
    const size_t offsetsAt = b.size();         // 55: record offsets
    for (int i = 0; i < P; ++i) b.u32(0);
    for (int i = 0; i < P; ++i) b.u8(1);       // 55 + 4P: valid flags
    b.u16(100);                                // frequency, MHz
    b.u16(750);                                // integration time, us
    b.u16(kW).u16(kH);                         // G: calibration size
    b.u16(kW).u16(kH);                         // G+4: raw size
    b.u16(0).u16(0);                           // G+8: window start
    b.u8(0);                                   // G+12: flip
    b.u8(0);                                   // G+13: binning (matches 8 x 4 over 8 x 4)
    b.u8(0xEE).u8(0xEE);                       // G+14: not read
    b.u8(2);                                   // G+16: phase mode
    b.f32(0.25f);                              // G+17: error precision, mm
    b.f32(120.75f);                            // G+21: maximum frequency
    b.u8(3);                                   // G+25: wiggling type
    b.u8(1);                                   // G+26: pulse mode
    b.u8(1);                                   // G+27: two-phase mode
    const auto record = [&](int slot) { b.at(offsetsAt + 4 * slot, static_cast<uint32_t>(b.size())); };

    record(0);
    badPixelRecord(b);
    record(1);  // MASK, rows: x minima 1, 2, 1, 1 and maxima 6, 6, 7, 5 as first value and steps
    b.u8(1).u16(1).i8(1).i8(-1).i8(0).u16(6).i8(0).i8(1).i8(-2);
    record(2);  // gray FPN, one value per column
    b.u8(1);
    for (int16_t v : kFpnCols) b.i16(v);
    record(3);  // LEN: nine parameters, zoom, skew
    b.f32s(kLens).f32(1.5f).f32(0.75f);
    record(4);  // T: sensor ZEF4471, driver 2, temperatures, fit mode 3, ten coefficients
    b.u8(1).u8(2).f32(35.5f).f32(41.25f).u8(3).f32s(kTFit);
    record(5);  // OFS: global offset and three block offsets
    b.f32(-12.5f).u8(3).f32(1.5f).f32(-2.5f).f32(3.25f);
    record(6);  // FPPN: type 1, image in this record, entry of the one frequency, zoom, int16 image
    b.u8(1).u8(0).u8(2).f32s(kFppnFit).u8(4).u8(1);
    for (int p = 0; p < kW * kH; ++p) b.i16(static_cast<int16_t>(p * 3 - 40));
    record(7);  // WIG: table of three errors from 300 mm in 50 mm steps
    b.u8(1).u16(3).u8(2).u8(4).u16(300).u8(50).i16(-7).i16(0).i16(9);
    record(8);
    registrationRecord(b);
    record(9);  // LUMA: blocks of 4 x 2 pixels, (8 / 4) x (4 / 2) gains
    b.u8(1).u8(4).u8(2).f32(1.0f).f32(1.125f).f32(0.875f).f32(1.25f);
    record(10);  // PHASE_FPPN: one uint16 per calibration pixel
    for (int p = 0; p < kW * kH; ++p) b.u16(static_cast<uint16_t>(1000 + p));
    b.at(0, static_cast<uint32_t>(b.size()));
    return b.bytes();
}

TEST(CaliByteFixture, EveryV31RecordReadsAsLaidOut) {
    FixedParas f(CORR_USECASE_ID_SF, 2, kW, kH);
    f.setBlob(v31Blob());
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    ASSERT_EQ(h.uiSucc, 0u);
    const GLB_BUFFERS& g = h.glb();
    const GLB_FIX_VARS& fix = h.fix();
    ASSERT_EQ(fix.bLoadCaliParasSuccFlag, 1);
    EXPECT_EQ(fix.eCaliParasVersion, CALI_PARAS_V3_1);
    EXPECT_EQ(std::string(fix.cCaliArithVersion, strnlen(fix.cCaliArithVersion, 16)), "arith 3.1.7");
    expectGeometry(fix);
    EXPECT_EQ(fix.stCaliSensorStatus.eCaliPhaseMode, 2);
    EXPECT_EQ(fix.iMaxFreqFromCali, 120);
    const CaliParas_CommonParas& head = fix.stCaliCommonParas;
    EXPECT_EQ(head.usCaliExpoTimeUS[0], 750);
    EXPECT_EQ(head.ucCaliWigType, 3);
    EXPECT_EQ(head.ucIsPluseMode, 1);
    EXPECT_EQ(head.ucIs2PhaseMode, 1);

    expectBadPixels(g);

    ASSERT_EQ(g.pGlbBuffer_MASK->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const MASK_CALI_PARAS& mask = *g.pGlbBuffer_MASK->pstCaliParas;
    EXPECT_EQ(mask.eMaskCaliFileType, MASK_CALI_FILE_TYPE_ROWS);
    EXPECT_EQ(mask.pusMaskValidCoorXMinList, (std::vector<uint16_t>{1, 2, 1, 1}));
    EXPECT_EQ(mask.pusMaskValidCoorXMaxList, (std::vector<uint16_t>{6, 6, 7, 5}));

    ASSERT_EQ(g.pGlbBuffer_FPN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    EXPECT_EQ(g.pGlbBuffer_FPN->pstCaliParas->ucCaliFileType, 1);
    EXPECT_EQ(g.pGlbBuffer_FPN->pstCaliParas->psCaliFPNErr, kFpnCols);

    ASSERT_EQ(g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const LEN_CALI_PARAS& len = *g.pGlbBuffer_LEN->pstCaliParas;
    EXPECT_EQ(asVector(len.fLenParasOut), kLens);
    EXPECT_EQ(len.fLenParas[2], 3.5f) << "principal point made 0-based";
    EXPECT_EQ(len.fLenParas[3], 1.5f);
    EXPECT_EQ(len.fZoomCoef, 1.5f);
    EXPECT_EQ(len.fSkew, 0.75f);

    ASSERT_EQ(g.pGlbBuffer_T->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const T_CALI_PARAS& t = *g.pGlbBuffer_T->pstCaliParas[0];
    EXPECT_EQ(t.usCaliModFreqMHZ, 100);
    EXPECT_EQ(t.eTSensorType, T_SENSOR_ZEF4471);
    EXPECT_EQ(t.eTDriverType, T_DRIVER_JUYOUOPN7011);
    EXPECT_EQ(t.fTSensor, 35.5f);
    EXPECT_EQ(t.fTDriver, 41.25f);
    EXPECT_EQ(t.fErrPrecisionMM, 0.25f) << "the header's precision";
    EXPECT_EQ(t.ucFitMode, 3);
    EXPECT_EQ(asVector(t.fTempFitParas), kTFit);

    ASSERT_EQ(g.pGlbBuffer_OFS->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const OFS_CALI_PARAS& ofs = *g.pGlbBuffer_OFS->pstCaliParas[0];
    EXPECT_EQ(ofs.fOffsetGlobalMM, -12.5f);
    EXPECT_EQ(asVector(ofs.fOffsetBlocksMM, ofs.ucBlockOffsetLen), (std::vector<float>{1.5f, -2.5f, 3.25f}));

    ASSERT_EQ(g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const FPPN_CALI_PARAS& fppn = *g.pGlbBuffer_FPPN->pstCaliParas[0];
    EXPECT_EQ(fppn.ucCaliFileType, 1);
    EXPECT_EQ(fppn.ucErrImgSource, FPPN_CALI_ERR_IMG_IN_RECORD);
    EXPECT_EQ(fppn.ucFitMode, 2);
    EXPECT_EQ(asVector(fppn.fFPPNFitParas), kFppnFit);
    EXPECT_EQ(fppn.ucIntZoomMultiple, 4);
    EXPECT_EQ(fppn.eFPPNErrImgType, FPPN_CALI_ERR_IMG_TYPE_SHORT);
    EXPECT_EQ(fppn.fErrPrecisionMM, 0.25f);
    ASSERT_NE(fppn.pFPPNErrImgMM, nullptr);
    for (int p = 0; p < kW * kH; ++p) {
        ASSERT_EQ(FPPN_ErrImgValue(fppn.pFPPNErrImgMM, fppn.eFPPNErrImgType, p), p * 3 - 40) << "pixel " << p;
    }

    ASSERT_EQ(g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const WIG_CALI_PARAS& wig = *g.pGlbBuffer_WIG->pstCaliParas[0];
    EXPECT_EQ(wig.ucCaliFileType, 1);
    EXPECT_EQ(wig.usLUTLen, 3);
    EXPECT_EQ(wig.ucDistIntZoomMultiple, 2);
    EXPECT_EQ(wig.ucErrIntZoomMultiple, 4);
    EXPECT_EQ(wig.usLUT_StartDistMM, 300);
    EXPECT_EQ(wig.ucLUT_StepDistMM, 50);
    EXPECT_EQ(wig.psLUT_ErrMM, (std::vector<int16_t>{-7, 0, 9}));

    expectRegistration(g);

    ASSERT_EQ(g.pGlbBuffer_LUMA->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const LUMA_CALI_PARAS& luma = *g.pGlbBuffer_LUMA->pstCaliParas;
    EXPECT_EQ(luma.ucCaliFileType, 1);
    EXPECT_EQ(luma.ucBlockXpixel, 4);
    EXPECT_EQ(luma.ucBlockYpixel, 2);
    EXPECT_EQ(luma.fLumaFitParas, (std::vector<float>{1.0f, 1.125f, 0.875f, 1.25f}));

    ASSERT_TRUE(g.pGlbBuffer_PhaseFPPN);
    ASSERT_EQ(g.pGlbBuffer_PhaseFPPN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    const PHASE_FPPN_CALI_PARAS& phase = *g.pGlbBuffer_PhaseFPPN->pstCaliParas;
    ASSERT_EQ(phase.usPhaseFPPNParas.size(), static_cast<size_t>(kW * kH));
    EXPECT_EQ(phase.usPhaseFPPNParas.front(), 1000);
    EXPECT_EQ(phase.usPhaseFPPNParas.back(), 1000 + kW * kH - 1);
    EXPECT_EQ(phase.ucIs2PhaseMode, 1);
}

// V3, one frequency: BP 0, LEN 1, T 2, OFS 3, FPPN 4, WIG 5, FPN 6, AE 7, REG 8. The
// precision lies in each record; T packs both types in one byte; OFS has sixteen blocks;
// the FPPN image is int8; FPN has no type byte; LEN ends before the skew.
std::vector<uint8_t> v3Blob() {
    constexpr int P = 9;
    Bytes b;
    b.u32(0);                         // 0: total length
    b.text("CALI0300", 9);            // 4: version
    b.text("ZEF4471001001001", 24);   // 13: sensor id
    b.u8(1);                          // 37: F
    b.u8(P);                          // 38: P
    const size_t offsetsAt = b.size();  // 39: record offsets
    for (int i = 0; i < P; ++i) b.u32(0);
    for (int i = 0; i < P; ++i) b.u8(1);  // valid flags
    b.u8(1).u8(0).u8(2);                  // order flags of the calibration process
    b.u16(100);                           // frequency
    b.u16(600);                           // integration time
    b.u16(kW).u16(kH).u16(kW).u16(kH).u16(0).u16(0).u8(0).u8(0);  // geometry
    const auto record = [&](int slot) { b.at(offsetsAt + 4 * slot, static_cast<uint32_t>(b.size())); };

    record(0);
    badPixelRecord(b);
    record(1);  // LEN: 40 bytes, no skew
    b.f32s(kLens).f32(2.0f);
    record(2);  // T: types in bits 0 and 1, temperatures, 4 bytes not read, precision, fit
    b.u8(0x3).f32(30.0f).f32(45.5f).u32(0xDEADBEEF).f32(0.5f).u8(1).f32s(kTFit);
    record(3);  // OFS: global and exactly sixteen blocks
    b.f32(7.5f);
    for (int k = 0; k < 16; ++k) b.f32(static_cast<float>(k) - 8.0f);
    record(4);  // FPPN: type 1, precision, the frequency's entry, zoom, int8 image
    b.u8(1).f32(0.125f).u8(1).f32s(kFppnFit).u8(2);
    for (int p = 0; p < kW * kH; ++p) b.i8(static_cast<int8_t>(p - 16));
    record(5);  // WIG: type 2 (fit), precision, fit mode 2, three parameters
    b.u8(2).f32(0.0625f).u8(2).u8(3).f32(0.5f).f32(-1.5f).f32(2.5f);
    record(6);  // FPN: one value per column, no type byte
    for (int16_t v : kFpnCols) b.i16(v);
    record(7);  // AE: not read
    b.u32(0x12345678);
    record(8);
    registrationRecord(b);
    b.at(0, static_cast<uint32_t>(b.size()));
    return b.bytes();
}

TEST(CaliByteFixture, EveryV3RecordReadsAsLaidOut) {
    FixedParas f(CORR_USECASE_ID_SF, 4, kW, kH);
    f.setBlob(v3Blob());
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    ASSERT_EQ(h.uiSucc, 0u);
    const GLB_BUFFERS& g = h.glb();
    const GLB_FIX_VARS& fix = h.fix();
    ASSERT_EQ(fix.bLoadCaliParasSuccFlag, 1);
    EXPECT_EQ(fix.eCaliParasVersion, CALI_PARAS_V3);
    expectGeometry(fix);
    EXPECT_EQ(fix.stCaliCommonParas.ucIsLenCaliFirst, 1);
    EXPECT_EQ(fix.stCaliCommonParas.ucOrderOfsWigFppn, 2);
    EXPECT_EQ(fix.stCaliCommonParas.usCaliExpoTimeUS[0], 600);

    expectBadPixels(g);

    ASSERT_EQ(g.pGlbBuffer_LEN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    EXPECT_EQ(asVector(g.pGlbBuffer_LEN->pstCaliParas->fLenParasOut), kLens);
    EXPECT_EQ(g.pGlbBuffer_LEN->pstCaliParas->fZoomCoef, 2.0f);
    EXPECT_EQ(g.pGlbBuffer_LEN->pstCaliParas->fSkew, 0.0f);

    ASSERT_EQ(g.pGlbBuffer_T->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const T_CALI_PARAS& t = *g.pGlbBuffer_T->pstCaliParas[0];
    EXPECT_EQ(t.eTSensorType, T_SENSOR_ZEF4471);
    EXPECT_EQ(t.eTDriverType, T_DRIVER_GUANGZI3021);
    EXPECT_EQ(t.fTSensor, 30.0f);
    EXPECT_EQ(t.fTDriver, 45.5f);
    EXPECT_EQ(t.fErrPrecisionMM, 0.5f) << "the record's own precision";
    EXPECT_EQ(t.ucFitMode, 1);
    EXPECT_EQ(asVector(t.fTempFitParas), kTFit);

    ASSERT_EQ(g.pGlbBuffer_OFS->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const OFS_CALI_PARAS& ofs = *g.pGlbBuffer_OFS->pstCaliParas[0];
    EXPECT_EQ(ofs.fOffsetGlobalMM, 7.5f);
    ASSERT_EQ(ofs.ucBlockOffsetLen, 16);
    EXPECT_EQ(ofs.fOffsetBlocksMM[0], -8.0f);
    EXPECT_EQ(ofs.fOffsetBlocksMM[15], 7.0f);

    ASSERT_EQ(g.pGlbBuffer_FPPN->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const FPPN_CALI_PARAS& fppn = *g.pGlbBuffer_FPPN->pstCaliParas[0];
    EXPECT_EQ(fppn.ucCaliFileType, 1);
    EXPECT_EQ(fppn.fErrPrecisionMM, 0.125f);
    EXPECT_EQ(fppn.ucFitMode, 1);
    EXPECT_EQ(asVector(fppn.fFPPNFitParas), kFppnFit);
    EXPECT_EQ(fppn.ucIntZoomMultiple, 2);
    EXPECT_EQ(fppn.eFPPNErrImgType, FPPN_CALI_ERR_IMG_TYPE_CHAR);
    ASSERT_NE(fppn.pFPPNErrImgMM, nullptr);
    for (int p = 0; p < kW * kH; ++p) {
        ASSERT_EQ(FPPN_ErrImgValue(fppn.pFPPNErrImgMM, fppn.eFPPNErrImgType, p), p - 16) << "pixel " << p;
    }

    ASSERT_EQ(g.pGlbBuffer_WIG->pstGlbVars->stCaliLoad[0].bCaliParaLoadSucc, 1);
    const WIG_CALI_PARAS& wig = *g.pGlbBuffer_WIG->pstCaliParas[0];
    EXPECT_EQ(wig.ucCaliFileType, 2);
    EXPECT_EQ(wig.fErrPrecisionMM, 0.0625f);
    EXPECT_EQ(wig.ucFitMode, 2);
    ASSERT_EQ(wig.ucFitParasLen, 3);
    EXPECT_EQ(asVector(wig.fWigFitParas, 3), (std::vector<float>{0.5f, -1.5f, 2.5f}));

    ASSERT_EQ(g.pGlbBuffer_FPN->pstGlbVars->stCaliLoad.bCaliParaLoadSucc, 1);
    EXPECT_EQ(g.pGlbBuffer_FPN->pstCaliParas->psCaliFPNErr, kFpnCols);

    expectRegistration(g);
}

}  // namespace
}  // namespace correction_test
