// The embedded status block and the per-frame pre-processing: decoding, where sub-frames
// and their blocks lie, the valid background, implausible blocks, the maximum-frequency
// arbitration, change detection and coordinate maps, and the sample preparation.
#include <functional>
#include <random>

#include "vc_TofCorrPostprocCode/PreProcess/zeaEmbeddedData_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_run.h"

namespace correction_test {
namespace {

// Each case edits a few bytes of a default encoded block and checks the decoded values. Driver and
// binning are passed to PRE_DecodeEbdBlock and default to the GUANGZI driver without binning, so
// only the temperature and step cases set them.
struct DecodeCase {
    const char* name;
    std::function<void(EbdBlock&)> edit;
    std::function<void(const PRE_EBD_VALUES&)> check;
    T_DRIVER_TYPE driver = T_DRIVER_GUANGZI3021;
    CORR_PIXEL_BINNING_MODE binning = CORR_PIXEL_BINNING_OFF;
};

// Worked numbers from the cases. Byte 21 holds the selector in its high nibble and the divider in
// its low one, so 0x34 gives 3 and 4, and 240 / 4 = 60. The PLL case gives 24 * 21 * 2 = 1008 MHz.
// The integration word 24012 at 960 MHz gives 40 / 960 * 24012 = 1000.5, plus 0.5 is 1001. The
// phase mode sits in the top three bits of byte 40, so the low bits set in the off case do not
// change it.
TEST(EmbeddedData, DecodesEveryField) {
    const DecodeCase cases[] = {
        {"selector 0 at 960 MHz is 240 MHz", [](EbdBlock& b) { b[21] = 0x00; },
         [](const PRE_EBD_VALUES& v) { EXPECT_FLOAT_EQ(v.fModFreqMHZ, 240.0f); }},
        {"selector 3, divider 4 is 60 MHz", [](EbdBlock& b) { b[21] = 0x34; },
         [](const PRE_EBD_VALUES& v) { EXPECT_FLOAT_EQ(v.fModFreqMHZ, 60.0f); }},
        {"selector 3, divider 0 names none", [](EbdBlock& b) { b[21] = 0x30; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.fModFreqMHZ, 0.0f); }},
        {"a sequence work mode other than 0 names none", [](EbdBlock& b) { b[17] = 1; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.fModFreqMHZ, 0.0f); }},
        {"PLL 24 MHz * 21 * 2", [](EbdBlock& b) { b[2] = 21; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.iMaxFreqMHZ, 1008); }},
        {"a zero reference clock means 960 MHz", [](EbdBlock& b) { b[86] = b[87] = 0; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.iMaxFreqMHZ, 960); }},
        {"pre-divider 2 halves", [](EbdBlock& b) { b[1] = 0x20; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.iMaxFreqMHZ, 480); }},
        {"integration time 40 / 960 * 24012 + 0.5", [](EbdBlock& b) { b[19] = 24012 & 0xFF, b[20] = 24012 >> 8; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.usIntTimeUS, 1001); }},
        {"out_mode 2 is the 4-phase mode", [](EbdBlock& b) { b[40] = 2 << 5; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.ePhaseMode, CORR_PIXEL_PHASE_MODE_4); }},
        {"out_mode 0 is 16, 5 is off", [](EbdBlock& b) { b[40] = 5 << 5 | 0x1F; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.ePhaseMode, CORR_PIXEL_PHASE_MODE_OFF); }},
        {"GUANGZI word 0x0200 is 65.0 C", [](EbdBlock& b) { b[84] = 0x02, b[85] = 0x00; },
         [](const PRE_EBD_VALUES& v) { EXPECT_NEAR(v.fTDriverDEG, 65.0f, 0.01f); }},
        {"iC-Haus: (20 b + 5 * top bits) / 10", [](EbdBlock& b) { b[84] = 25, b[85] = 0xC0; },
         [](const PRE_EBD_VALUES& v) { EXPECT_FLOAT_EQ(v.fTDriverDEG, 51.5f); }, T_DRIVER_ICHAUSTMP122},
        {"iC-Haus with bit 7 set reads 0", [](EbdBlock& b) { b[84] = 0x85; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.fTDriverDEG, 0.0f); }, T_DRIVER_ICHAUSTMP122},
        {"JUYOU: the byte itself", [](EbdBlock& b) { b[84] = 47; },
         [](const PRE_EBD_VALUES& v) { EXPECT_EQ(v.fTDriverDEG, 47.0f); }, T_DRIVER_JUYOUOPN7011},
        {"steps of 0 are 32; binned rows halve the row step",
         [](EbdBlock& b) { b[29] = 0, b[34] = 0; },
         [](const PRE_EBD_VALUES& v) {
             // With step fields of 0 both steps read 32, and 2x1 binning halves only the row step,
             // to 16.
             EXPECT_EQ(v.ucStepX, 32);
             EXPECT_EQ(v.ucStepY, 16);
         },
         T_DRIVER_GUANGZI3021, CORR_PIXEL_BINNING_2x1},
        {"window, mirror and frame counter",
         [](EbdBlock& b) { b[26] = 0x34, b[27] = 0x01, b[30] = 7, b[35] = 0xFE, b[4] = 0xCD, b[5] = 0xAB; },
         [](const PRE_EBD_VALUES& v) {
             // The start column is little-endian across bytes 26 and 27 (0x134) and the frame
             // counter across bytes 4 and 5 (0xABCD). The value 0xFE in byte 35 is expected to
             // decode as the left-right mirror.
             EXPECT_EQ(v.usRoiStartX, 0x134);
             EXPECT_EQ(v.usRoiStartY, 7);
             EXPECT_EQ(v.eMirrorMode, CORR_PIXEL_MIRROR_LR);
             EXPECT_EQ(v.usFrameID, 0xABCD);
         }},
        {"sensor thermometer: 12 bits of the word", [](EbdBlock& b) { b[36] = 0xFF, b[37] = 0xFF; },
         [](const PRE_EBD_VALUES& v) {
             // Only the low 12 bits of the word in bytes 36 and 37 are kept, so 0xFFFF reads 4095.
             // At 1/16 degree per code above -40, 4095 / 16 - 40 = 215.9375.
             EXPECT_EQ(v.usTSensorCode, 4095);
             EXPECT_FLOAT_EQ(PRE_TSensorCodeToDEG(v.usTSensorCode), 215.9375f);
         }},
    };
    // Every case starts from the same default block, so a failure points only at the bytes that
    // case edits.
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EbdBlock b = encodeEbd(EbdFields{});
        c.edit(b);
        c.check(PRE_DecodeEbdBlock(b.data(), c.driver, c.binning));
    }
    // The two fixed points set the scale: 1040 codes span the 65 degrees from -40 C to 25 C, which
    // is 1/16 degree per code.
    EXPECT_FLOAT_EQ(PRE_TSensorCodeToDEG(0), -40.0f);
    EXPECT_FLOAT_EQ(PRE_TSensorCodeToDEG(1040), 25.0f);
}

// With additional info, each byte is the low byte of a word; swapped words are swapped back.
TEST(EmbeddedData, PackingOfAdditionalInfoAndShortBlocks) {
    const EbdBlock block = encodeEbd(EbdFields{});
    std::vector<uint16_t> words(116);
    // Each byte becomes the low byte of a word shifted left by 4, and then the word's two bytes
    // are swapped.
    for (int i = 0; i < 116; ++i) words[i] = static_cast<uint16_t>(__builtin_bswap16(static_cast<uint16_t>(block[i] << 4)));
    uint8_t packed[116];
    // 232 bytes are the 116 words. With the arguments 1 and 4 the packing must undo both the swap
    // and the shift, so the packed bytes equal the block.
    PRE_PackEbdBlock(reinterpret_cast<const char*>(words.data()), 232, CORR_ADDINFO_AFTER_IMG, 1, 4, packed);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), packed));
    // Bytes beyond the embedded data read as 0 rather than past it.
    PRE_PackEbdBlock(reinterpret_cast<const char*>(block.data()), 10, CORR_EBD_AFTER_IMG, 0, 0, packed);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 10, packed));
    EXPECT_TRUE(std::all_of(packed + 10, packed + 116, [](uint8_t b) { return b == 0; }));
}

TEST(SubFrameLayout, ImageAndEmbeddedDataOfEveryLayout) {
    struct Case {
        const char* name;
        uint8_t oneBuffer;
        CORR_EBD_TYPE ebd;
        uint32_t ebdBytes;
        size_t image1, ebd1;  // byte offsets of sub-frame 1 in its buffer
    };
    // S is the byte size of one 640 x 480 image of 16-bit samples, 614400.
    constexpr size_t S = 640 * 480 * 2;
    // Tracing the offsets: before-image in one buffer lays out each sub-frame as 128 embedded
    // bytes and then S image bytes. Sub-frame 1's embedded data therefore starts at S + 128 and
    // its image at S + 2 * 128 = 614656. After-image puts image 1 at S + 128 and its embedded data
    // at 2 * S + 128. With own buffers, the image starts after the 128 bytes placed before it, or
    // at 0.
    const Case cases[] = {
        {"before, one buffer", 1, CORR_EBD_BEFORE_IMG, 128, 614656, S + 128},
        {"after, one buffer", 1, CORR_EBD_AFTER_IMG, 128, S + 128, 2 * S + 128},
        {"none, one buffer", 1, CORR_NO_EBD, 0, S, SIZE_MAX},
        {"independent, one buffer", 1, CORR_EBD_INDEPENDENT, 128, S, 0},
        {"before, own buffers", 0, CORR_EBD_BEFORE_IMG, 128, 128, 0},
        {"after, own buffers", 0, CORR_ADDINFO_AFTER_IMG, 1280, 0, S},
        {"independent, own buffers", 0, CORR_EBD_INDEPENDENT, 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedParas f(CORR_USECASE_ID_GRAY_BG, 4, 640, 480);
        f.p.eIsHasEbd = c.ebd;
        f.p.uiEbdBytes = c.ebdBytes;
        Handle h(&f.p);
        ASSERT_NE(h.h, nullptr);
        // Both buffers are sized for two sub-frames carrying the largest embedded data of the
        // cases, 1280 bytes, so no layout reads past them.
        std::vector<uint16_t> memory(2 * (S + 1280) / 2 + 64);
        std::vector<uint16_t> own(2 * (S + 1280) / 2);
        std::vector<uint8_t> ebds(2 * 128);
        char* base = reinterpret_cast<char*>(memory.data());
        CORR_INDATAS in{};
        in.ucIsInDatasUsed = c.oneBuffer;
        in.ucInImagesNum = 2;
        in.pcInDepthMapBuffer = base;
        in.pcInSubframes[0] = base;
        in.pcInSubframes[1] = reinterpret_cast<char*>(own.data());
        in.pcInEbds[0] = reinterpret_cast<char*>(ebds.data());
        in.pcInEbds[1] = reinterpret_cast<char*>(ebds.data()) + 128;
        OutImages out(640 * 480);
        uint32_t succ = 0, abnormal = 0;
        // The run matters here for the image and embedded-data pointers it leaves in the fixed
        // state, which are checked next.
        zetcorrRunCorrection(h.h, &in, &out.out, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
        // With one buffer, sub-frame 1 lies in the depth-map buffer; otherwise it lies in its own
        // sub-frame buffer.
        const char* buffer1 = c.oneBuffer ? base : in.pcInSubframes[1];
        EXPECT_EQ(reinterpret_cast<const char*>(h.fix().pusInImgs[1]), buffer1 + c.image1);
        if (c.ebd == CORR_NO_EBD) {
            EXPECT_EQ(h.fix().pcInEbds[1], nullptr);
        } else if (c.ebd == CORR_EBD_INDEPENDENT) {
            EXPECT_EQ(h.fix().pcInEbds[1], in.pcInEbds[1]);
        } else {
            EXPECT_EQ(h.fix().pcInEbds[1], buffer1 + c.ebd1);
        }
        EXPECT_EQ(h.fix().pusInImgs[2], nullptr) << "entries beyond the use case stay empty";

        // Missing buffers, each with its own bit.
        CORR_INDATAS missing = in;
        // All three pointers are cleared at once, yet only the image-buffer failure is expected.
        // This holds even for the independent layouts, where the embedded pointer is missing too.
        missing.pcInDepthMapBuffer = nullptr;
        missing.pcInSubframes[1] = nullptr;
        missing.pcInEbds[1] = nullptr;
        zetcorrRunCorrection(h.h, &missing, &out.out, &succ, &abnormal, 0);
        // With one buffer the missing depth-map buffer is reported; with own buffers it is the
        // missing sub-frame 1.
        EXPECT_EQ(succ, c.oneBuffer ? CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP : CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES);
        // Once the image buffers are present again, a missing independent embedded block is
        // reported with its own bit.
        if (c.ebd == CORR_EBD_INDEPENDENT) {
            missing = in;
            missing.pcInEbds[1] = nullptr;
            zetcorrRunCorrection(h.h, &missing, &out.out, &succ, &abnormal, 0);
            EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_IN_EBDS);
        }
    }
}

// 16-bit samples behind an odd embedded-data size cannot be read in place: refused.
TEST(SubFrameLayout, OddImageStartIsRefused) {
    FixedParas f(CORR_USECASE_ID_GRAY, 4, 16, 8);
    f.p.eIsHasEbd = CORR_EBD_BEFORE_IMG;
    // 117 bytes before the image put its first 16-bit sample at an odd byte offset from the buffer
    // start.
    f.p.uiEbdBytes = 117;
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    std::vector<uint16_t> memory(256);
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.ucInImagesNum = 1;
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(memory.data());
    OutImages out(16 * 8);
    uint32_t succ = 0, abnormal = 0;
    zetcorrRunCorrection(h.h, &in, &out.out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES);
}

constexpr int kW = 21;
constexpr int kH = 4;

// Use case 10 (background, gray, background, four phases): the valid background is the one
// exposed like the gray image; a use case with one background uses it.
TEST(ValidBackground, ChosenByTheGrayExposure) {
    struct Case {
        int bg0, bg1, gray, valid;
    };
    // Each case gives the background 0, background 1 and gray integration times and the expected
    // valid background. The background exposed like the gray image wins, and none matching gives
    // -1. A gray time of 0 gives background 0, unless that background's time is 0 too, which gives
    // -1.
    const Case cases[] = {{100, 400, 400, 1}, {400, 100, 400, 0}, {100, 200, 400, -1}, {100, 400, 0, 0}, {0, 400, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bg0 << "/" << c.bg1 << "/" << c.gray);
        VgaRun run(CORR_USECASE_ID_BG_GRAY_BG_SF, kW, kH, {120.0f});
        VgaFrame frame(7, kW, kH);
        // Sub-frames follow the use case's order: background 0, gray, background 1, then the four
        // phases at 1000 us each.
        const int intTimes[7] = {c.bg0, c.gray, c.bg1, 1000, 1000, 1000, 1000};
        for (int k = 0; k < 7; ++k) {
            EbdFields e;
            e.intTimeUs = intTimes[k];
            frame.setEbd(k, encodeEbd(e));
        }
        OutImages out(kW * kH);
        run.run(frame, out);
        EXPECT_EQ(run.fix().ucValidBgId, c.valid);
    }
    // With a single background, its id 0 is valid although every sub-frame carries the same
    // default block.
    VgaRun single(CORR_USECASE_ID_SF_GRAY_BG, kW, kH, {120.0f});
    VgaFrame frame(6, kW, kH);
    for (int k = 0; k < 6; ++k) frame.setEbd(k, encodeEbd(EbdFields{}));
    OutImages out(kW * kH);
    single.run(frame, out);
    EXPECT_EQ(single.fix().ucValidBgId, 0);
}

// An all-zero block, or one naming a frequency the sensor was not set to, is not used: the
// frame keeps the previous values and says so.
TEST(EmbeddedData, ImplausibleBlocksAreReportedNotUsed) {
    VgaRun run(CORR_USECASE_ID_SF, kW, kH, {120.0f});
    VgaFrame frame(4, kW, kH);
    EbdFields good;
    good.intTimeUs = 700;
    // The first frame sets the values the implausible frames must fall back to: 120 MHz and 700
    // us.
    for (int k = 0; k < 4; ++k) frame.setEbd(k, encodeEbd(good));
    OutImages out(kW * kH);
    run.run(frame, out);
    ASSERT_EQ(run.abnormal, 0u);
    ASSERT_EQ(run.fix().usPhIntTimeUS[0], 700);

    for (const char* what : {"all zero", "240 MHz"}) {
        SCOPED_TRACE(what);
        EbdFields other;
        // Both implausible frames carry 300 us. Reading 700 afterwards shows nothing from them was
        // used, and 240 MHz differs from the configured 120 MHz.
        other.modFreqMHz = 240.0f;
        other.intTimeUs = 300;
        for (int k = 0; k < 4; ++k) frame.setEbd(k, std::string(what) == "all zero" ? EbdBlock{} : encodeEbd(other));
        run.run(frame, out);
        EXPECT_EQ(run.succ, 0u) << "the frame still runs with the previous values";
        EXPECT_EQ(run.abnormal, CORR_ARITH_ABNORMAL_INVALID_EBD);
        EXPECT_FLOAT_EQ(run.fix().fModFreqsMHZ[0], 120.0f);
        EXPECT_EQ(run.fix().usPhIntTimeUS[0], 700);
    }
}

// A calibrated maximum frequency yields to a differing embedded one only when the embedded
// value holds for three frames in a row; a glitched frame changes nothing.
TEST(MaxFreqArbitration, OneGlitchNeverSwitchesTheSource) {
    VgaRun run(CORR_USECASE_ID_SF, kW, kH, {120.0f}, true, false);
    ASSERT_NE(run.handle->h, nullptr);
    ASSERT_EQ(run.fix().bMaxFreqLoadFromCaliParas, 1);
    ASSERT_EQ(run.fix().iMaxFreqOfRealTable, 960);
    EbdFields normal;
    EbdFields odd;
    // The odd block agrees with itself: 126 MHz is 120 * 1008 / 960, so after a switch the real
    // modulation frequency reads 126.
    odd.maxFreqMHz = 1008;
    odd.modFreqMHz = 126.0f;
    VgaFrame frame(4, kW, kH);
    const auto frameWith = [&](const EbdFields& e) {
        for (int k = 0; k < 4; ++k) frame.setEbd(k, encodeEbd(e));
        OutImages out(kW * kH);
        run.run(frame, out);
    };
    frameWith(normal);
    EXPECT_EQ(run.abnormal & CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ, 0u);
    // One differing frame only raises the abnormal bit; the source stays the calibration.
    frameWith(odd);
    EXPECT_NE(run.abnormal & CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ, 0u);
    // The normal frame in between restarts the count, so the next two odd frames make only two in
    // a row.
    frameWith(normal);
    frameWith(odd);
    frameWith(odd);
    EXPECT_EQ(run.fix().bMaxFreqLoadFromCaliParas, 1) << "two frames in a row are not enough";
    EXPECT_EQ(run.fix().iMaxFreqOfRealTable, 960);
    // The third odd frame in a row switches the source to the embedded value.
    frameWith(odd);
    EXPECT_EQ(run.fix().bMaxFreqLoadFromCaliParas, 0);
    EXPECT_EQ(run.fix().iMaxFreqOfRealTable, 1008);
    EXPECT_FLOAT_EQ(run.fix().fModFreqsRealMHZ[0], 126.0f);
}

TEST(ChangeDetection, StepChangeRecomputesMapsAndMirrorChangeToo) {
    VgaRun run(CORR_USECASE_ID_SF, kW, kH, {120.0f}, true);
    ASSERT_NE(run.handle->h, nullptr);
    ASSERT_EQ(run.fix().eCaliCorrPixelMode, CALI_CORR_FULL_OFF);
    ASSERT_EQ(run.fix().bCoorMapValid, 1);
    VgaFrame frame(4, kW, kH);
    OutImages out(kW * kH);
    const auto frameWith = [&](const EbdFields& e) {
        for (int k = 0; k < 4; ++k) frame.setEbd(k, encodeEbd(e));
        run.run(frame, out);
    };
    // The default block matches the state set up by the run, so no change is reported.
    frameWith(EbdFields{});
    EXPECT_EQ(run.fix().bThisWorkStatusChanged, 0);

    EbdFields stepped;
    stepped.xStep = 2;
    // Only the column step differs, so the change is flagged as the OnlyRRXY kind.
    frameWith(stepped);
    EXPECT_EQ(run.fix().bThisWorkStatusChanged, 1);
    EXPECT_EQ(run.fix().bThisWorkStatusChangedOnlyRRXY, 1);
    // A full-resolution calibration read every second column has too few columns for the
    // output: the map is refused rather than built short.
    EXPECT_EQ(run.fix().eCaliCorrPixelMode, CALI_CORR_DISMATCH);
    EXPECT_EQ(run.fix().bCoorMapValid, 0);
    EXPECT_NE(run.abnormal & CORR_ARITH_ABNORMAL_INVALID_COOR_MAP, 0u);

    EbdFields mirrored;
    mirrored.mirror = CORR_PIXEL_MIRROR_UD;
    // The step returns to its default while the mirror changes, a change that is not only of the
    // OnlyRRXY kind. With full-resolution columns again, both maps are built.
    frameWith(mirrored);
    EXPECT_EQ(run.fix().bThisWorkStatusChanged, 1);
    EXPECT_EQ(run.fix().bThisWorkStatusChangedOnlyRRXY, 0);
    EXPECT_EQ(run.fix().bCoorMapValid, 1);
    EXPECT_EQ(run.fix().bOut2PhaseMapValid, 1);
    // Under the up-down mirror, output sample 0 maps to the start of the last row: (kH - 1) * kW =
    // 63.
    EXPECT_EQ(run.handle->glb().pstGlbDynBuffers->piOut2PhaseCoorMap[0], (kH - 1) * kW);

    // A window starting beyond the calibration is refused as well.
    EbdFields outside;
    // The mirror stays as in the previous frame, so only the window start differs.
    outside.mirror = CORR_PIXEL_MIRROR_UD;
    outside.xStart = 600;
    frameWith(outside);
    EXPECT_EQ(run.fix().bCoorMapValid, 0);
    EXPECT_NE(run.abnormal & CORR_ARITH_ABNORMAL_INVALID_COOR_MAP, 0u);
}

// Use case 13 with background phases switched on: phases 0-3 and their background phases 4-7.
struct BackgroundPhaseRun {
    // Eight sub-frames: four phases and their four background phases, each given a default block.
    VgaRun run{CORR_USECASE_ID_SF_BGPH, kW, kH, {120.0f}};
    VgaFrame frame{8, kW, kH};
    BackgroundPhaseRun() {
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        // This switches the background-phase subtraction on.
        dyn.ucEnableDeALI = 1;
        run.setDynamic(dyn);
        for (int k = 0; k < 8; ++k) frame.setEbd(k, encodeEbd(EbdFields{}));
    }
};

// Use case 13 with background phases: phase := clamp(2055 + phase - background phase).
TEST(SamplePreparation, BackgroundPhasesAreSubtractedWhenSwitchedOn) {
    BackgroundPhaseRun bg;
    VgaRun& run = bg.run;
    VgaFrame& frame = bg.frame;
    // Traced at sample 3: phase 0 gives 2055 + 100 - 3000 = -845, clamped to 0. Phase 3 gives 2055
    // + 60000 - 1 = 62054, which is inside 16 bits and not clamped.
    frame.fill(0, 100);
    frame.fill(4, 3000);   // background phase of phase 0
    frame.fill(1, 2500);
    frame.fill(5, 1000);
    frame.fill(2, 2000);   // its background phase (6) is all zero: skipped
    frame.fill(3, 60000);
    frame.fill(7, 1);
    OutImages out(kW * kH);
    run.run(frame, out);
    EXPECT_EQ(frame.image(0)[3], 0);
    EXPECT_EQ(frame.image(1)[3], 2055 + 2500 - 1000);
    EXPECT_EQ(frame.image(2)[3], 2000);
    EXPECT_EQ(frame.image(3)[3], 62054);

    // Each word's bytes are swapped and then shifted right by 4: 0x3412 becomes 0x1234 and then
    // 0x123, and 0x0001 becomes 0x0100 and then 0x10.
    uint16_t swapped[3] = {0x3412, 0xF0FF, 0x0001};
    PRE_SwapBytesShift(swapped, 3, 4);
    EXPECT_EQ(swapped[0], 0x1234 >> 4);
    EXPECT_EQ(swapped[1], 0xFFF0 >> 4);
    EXPECT_EQ(swapped[2], 0x0100 >> 4);
}

// With background phases the clipped samples are judged before the subtraction moves them:
// a raw 4095 or 0 that lands inside the range is still marked ucIsDepthAbnormal (and its
// confidence is 0), and a good sample the subtraction drives to 0 is not.
TEST(SamplePreparation, ClippedRawSamplesAreMarkedBeforeTheBackgroundIsSubtracted) {
    BackgroundPhaseRun bg;
    VgaRun& run = bg.run;
    VgaFrame& frame = bg.frame;
    const uint16_t levels[4] = {2000, 1900, 1500, 2100};  // 3955 ... 4055 after the subtraction
    for (int k = 0; k < 4; ++k) {
        frame.fill(k, levels[k]);
        frame.fill(4 + k, 100);
    }
    // Three test pixels in rows 1, 2 and 3, each checked in a different phase.
    const int high = kW + 5, low = 2 * kW + 20, good = 3 * kW + 13;
    frame.image(1)[high] = 4095, frame.image(5)[high] = 2500;  // 2055 + 4095 - 2500 = 3650
    frame.image(2)[low] = 0;                                     // 2055 + 0 - 100 = 1955
    frame.image(3)[good] = 1000, frame.image(7)[good] = 3100;   // clamps to 0
    OutImages out(kW * kH);
    run.run(frame, out);
    ASSERT_EQ(run.succ, 0u);
    ASSERT_EQ(frame.image(3)[good], 0) << "the subtraction ran";
    for (int i : {high, low}) {
        // 0x80 is the flag bit the comment above names ucIsDepthAbnormal.
        EXPECT_NE(out.flag[i] & 0x80, 0) << i;
        EXPECT_EQ(out.confidence[i], 0) << i;
    }
    EXPECT_EQ(out.flag[good] & 0x80, 0);
    // Pixel (1, 1) carries only the ordinary levels, none of them clipped.
    EXPECT_EQ(out.flag[kW + 1] & 0x80, 0);
    EXPECT_GT(out.confidence[kW + 1], 0) << "an unclipped pixel keeps its confidence";
}

TEST(ImageUtilities, FlipsAndBinnedCopy) {
    const uint16_t in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
    struct Case {
        CORR_PIXEL_MIRROR_MODE mode;
        uint16_t out[12];
    };
    // Mode 7 is no known mirror mode and leaves the copy unchanged.
    const Case cases[] = {
        {CORR_PIXEL_MIRROR_OFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {CORR_PIXEL_MIRROR_UD, {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
        {CORR_PIXEL_MIRROR_LR, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}},
        {CORR_PIXEL_MIRROR_UDLR, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {static_cast<CORR_PIXEL_MIRROR_MODE>(7), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uint16_t img[12];
        PRE_ProcessInToOut(in, 4, img, 4, 3, CORR_PIXEL_BINNING_OFF, c.mode);
        EXPECT_TRUE(std::equal(img, img + 12, c.out));
    }
    uint16_t binned[6];
    // 1x2 binning keeps the first column of each pair, so row 0 gives 1 and 3, and the left-right
    // mirror turns them into 3, 1.
    PRE_ProcessInToOut(in, 4, binned, 2, 3, CORR_PIXEL_BINNING_1x2, CORR_PIXEL_MIRROR_LR);
    const uint16_t expected[6] = {3, 1, 7, 5, 11, 9};
    EXPECT_TRUE(std::equal(binned, binned + 6, expected));
}

// Every per-sample utility gives the same samples with the vector loop on several threads
// as with the scalar routine on one: lengths over one thread block with a remainder that
// is not a multiple of the vector width, and a length shorter than one vector step.
// Random samples over the whole 16-bit range reach every clamp.
TEST(ImageUtilities, VectorLoopsOnSeveralThreadsEqualTheScalarRoutine) {
    const IP_LOOP_CFG reference{1, false};
    // The reference runs the scalar routine on one thread; this configuration runs the vector loop
    // on three.
    const IP_LOOP_CFG vector{3, true};
    // Each pass rewrites img; other is a second image (background phases, depth offsets).
    using Pass = std::function<void(uint16_t* img, const uint16_t* other, int n, const IP_LOOP_CFG& loop)>;
    const struct {
        const char* name;
        Pass pass;
    } passes[] = {
        {"invert about 2048", [](uint16_t* img, const uint16_t*, int n, const IP_LOOP_CFG& loop) {
             PRE_InvertAboutZero(img, n, 2048, loop);
         }},
        {"subtract 2048", [](uint16_t* img, const uint16_t*, int n, const IP_LOOP_CFG& loop) {
             PRE_SubtractZero(img, n, 2048, loop);
         }},
        {"swap bytes", [](uint16_t* img, const uint16_t*, int n, const IP_LOOP_CFG& loop) {
             PRE_SwapBytesShift(img, n, 0, loop);
         }},
        {"swap bytes, shift 4", [](uint16_t* img, const uint16_t*, int n, const IP_LOOP_CFG& loop) {
             PRE_SwapBytesShift(img, n, 4, loop);
         }},
        {"swap bytes, shift 16", [](uint16_t* img, const uint16_t*, int n, const IP_LOOP_CFG& loop) {
             PRE_SwapBytesShift(img, n, 16, loop);
         }},
        {"background phase", [](uint16_t* img, const uint16_t* other, int n, const IP_LOOP_CFG& loop) {
             PRE_SubtractBgPhase(img, other, n, loop);
         }},
        {"saturate depth", [](uint16_t* img, const uint16_t* other, int n, const IP_LOOP_CFG& loop) {
             std::vector<int32_t> depth(n);
             // Depths span from (0 - 20000) * 3 = -60000 up to (65535 - 20000) * 3 + 65535 =
             // 202140, so both ends of the 16-bit saturation are reached.
             for (int i = 0; i < n; ++i) depth[i] = (int32_t{img[i]} - 20000) * 3 + other[i];
             PRE_SaturateToU16(depth.data(), img, n, loop);
         }},
    };
    // A fixed seed keeps the samples, and any failure, the same from run to run.
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int n : {2 * IP_LOOP_BLOCK + 13, 7}) {
        std::vector<uint16_t> in(n), other(n);
        for (int i = 0; i < n; ++i) in[i] = uint16_t(any(rng)), other[i] = uint16_t(any(rng));
        for (const auto& p : passes) {
            std::vector<uint16_t> a = in, b = in;
            p.pass(a.data(), other.data(), n, reference);
            p.pass(b.data(), other.data(), n, vector);
            EXPECT_EQ(a, b) << p.name << ", " << n << " samples";
            // Equal outputs would prove nothing if a pass left the samples untouched.
            EXPECT_NE(a, in) << p.name << ": the pass changed nothing";
        }
    }
    // The binned copy: even columns of rows of an odd output width.
    const int w = 37, h = 5;
    // The input has h rows of 2 * w samples, and the output h rows of w.
    std::vector<uint16_t> in(2 * w * h), a(w * h), b(w * h);
    for (auto& v : in) v = uint16_t(any(rng));
    PRE_ProcessInToOut(in.data(), 2 * w, a.data(), w, h, CORR_PIXEL_BINNING_2x2, CORR_PIXEL_MIRROR_OFF, reference);
    PRE_ProcessInToOut(in.data(), 2 * w, b.data(), w, h, CORR_PIXEL_BINNING_2x2, CORR_PIXEL_MIRROR_OFF, vector);
    EXPECT_EQ(a, b);
    // Output (3, 1) reads input row 1, column 6, the even column 2 * 3 of the same row.
    EXPECT_EQ(a[w + 3], in[2 * w + 6]);
}

}  // namespace
}  // namespace correction_test
