// The correction library's log and cost-time files: a scripted sequence (init with
// failures and abnormal bits, dynamic configurations with resets, dual- and
// single-frequency frames, release) compared byte for byte with a golden transcript, and
// every failure and abnormal block with a second one, each step provoking one; the
// statistics frozen after 10000 frames and the run cost-time file bounded; nothing written
// and no clock read with both switches off.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "diagnostic_transcript.h"
#include "vc_TofCorrPostprocCode/Common/zeaUsecase_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_run.h"

namespace correction_test {
namespace {

using diagnostic_test::DeterministicDiagnostics;
using diagnostic_test::Transcript;

constexpr int kW = 42;
constexpr int kH = 6;
constexpr int kN = kW * kH;

// A frame of the use case: phases of a ramp of depths at each frequency, gray and
// backgrounds flat, every sub-frame with its embedded lines.
VgaFrame sceneFrame(CORR_USECASE_ID eUsecase, const std::vector<float>& freqs, uint16_t usFrameCount,
                    int iMaxFreqMHz = 960) {
    const UsecaseLayout layout = UC_GetUsecaseLayout(eUsecase, 4);
    VgaFrame frame(layout.ucInSubFrmsNum, kW, kH);
    for (int k = 0; k < layout.ucInSubFrmsNum; ++k) frame.fill(k, 2100);
    for (int f = 0; f < layout.ucModFreqsNum; ++f) {
        const double rangeMM = 150000.0 / freqs[f];
        for (int j = 0; j < 4; ++j) {
            const int k = layout.cIn1stPhaseId[f] + j;
            for (int p = 0; p < kN; ++p) {
                const double mm = 600.0 + 9.0 * p;
                frame.image(k)[p] = phaseSample(std::fmod(mm, rangeMM) / rangeMM * 30000.0, 400.0, j);
            }
        }
    }
    for (int k = 0; k < layout.ucInSubFrmsNum; ++k) {
        EbdFields ebd;
        ebd.frameCount = usFrameCount;
        ebd.tSensorDeg = 41.5f;
        ebd.maxFreqMHz = iMaxFreqMHz;
        int f = 0;
        while (f + 1 < layout.ucModFreqsNum && k >= layout.cIn1stPhaseId[f + 1]) ++f;
        ebd.modFreqMHz = layout.ucModFreqsNum > 0 ? freqs[f] : 120.0f;
        frame.setEbd(k, encodeEbd(ebd));
    }
    return frame;
}

// The fixed parameters the VGA device uses, for a use case and its frequencies.
struct Module {
    FixedParas fixed;
    explicit Module(CORR_USECASE_ID eUsecase, const std::vector<float>& freqs)
        : fixed(eUsecase, 4, static_cast<uint16_t>(kW), static_cast<uint16_t>(kH)) {
        fixed.p.uiEbdBytes = static_cast<uint32_t>(kW * 2 * ebdLines(kW));
        fixed.p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
        fixed.p.eOutBufferType_RegRgb = OIMG_BUFFER_NULL;
        for (size_t i = 0; i < 4; ++i) fixed.frm.fModFreqMHZ[i] = i < freqs.size() ? freqs[i] : 0.0f;
        std::vector<uint16_t> caliFreqs;
        for (float f : freqs) caliFreqs.push_back(static_cast<uint16_t>(std::ceil(f)));
        fixed.setBlob(cal::writeCalibrationBlob(
                          fullDescription(cal::BlobVersion::V3_1, caliFreqs, static_cast<uint16_t>(kW),
                                          static_cast<uint16_t>(kH)))
                          .bytes);
    }
};

struct Flags {
    uint32_t succ = 0xFFFFFFFF;
    uint32_t abnormal = 0xFFFFFFFF;
};

void runFrame(void* h, VgaFrame& frame, uint8_t ucLog, Flags& flags) {
    OutImages out(kN);
    CORR_INDATAS in = frame.inDatas();
    zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
}

// The whole script with the given switches; the transcript (when given) takes the files of
// every step.
void runScript(uint8_t ucLog, uint8_t ucCostTime, Transcript* pTranscript) {
    const auto step = [&](const char* name) {
        if (pTranscript != nullptr) pTranscript->step(name);
    };
    Flags flags;
    {
        // A width beyond the sensor fails init; the byte swap of 2 is only abnormal.
        Module m(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f});
        m.fixed.p.usInImgWidth = m.fixed.p.usOutImgWidth = 700;
        m.fixed.p.ucEnableDataSwapHighLowBits = 2;
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, ucCostTime);
        EXPECT_EQ(h, nullptr);
        step("init failing on the input width");
    }
    {
        // Abnormal bits only: the shift is reset, init goes on with a warning.
        Module m(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f});
        m.fixed.p.ucDataRightShiftBits = 17;
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, ucCostTime);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(flags.succ, 0u);
        EXPECT_NE(flags.abnormal, 0u);
        step("dual-frequency init with abnormal bits");

        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableCorrBP = 3;
        dyn.fFusionErrorExpandMinTsh = 0.9f;
        zetcorrSetDynamicConfig(h, &dyn, &flags.succ, &flags.abnormal, ucLog);
        EXPECT_NE(flags.abnormal, 0u);
        step("dynamic configuration with two fields reset");
        zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, ucLog);
        step("dynamic configuration without a record");

        for (uint16_t frameCount : {7, 8}) {
            VgaFrame frame = sceneFrame(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f}, frameCount);
            runFrame(h, frame, ucLog, flags);
            EXPECT_EQ(flags.succ, 0u);
            step(frameCount == 7 ? "dual-frequency frame 1" : "dual-frequency frame 2");
        }
        zetcorrRelease(&h, ucLog);
        step("release");
    }
    {
        // A new init with cost time starts a new run cost-time file.
        Module m(CORR_USECASE_ID_SF_GRAY, {120.0f});
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, ucCostTime);
        ASSERT_NE(h, nullptr);
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableCorrSingleDepth = 1;
        zetcorrSetDynamicConfig(h, &dyn, &flags.succ, &flags.abnormal, ucLog);
        step("single-frequency init and configuration with de-aliasing");
        VgaFrame frame = sceneFrame(CORR_USECASE_ID_SF_GRAY, {120.0f}, 9);
        runFrame(h, frame, ucLog, flags);
        EXPECT_EQ(flags.succ, 0u);
        step("single-frequency frame");
        // A frame without a handle fails before any stage runs.
        runFrame(nullptr, frame, ucLog, flags);
        EXPECT_NE(flags.succ, 0u);
        step("frame without a handle");
        zetcorrRelease(&h, ucLog);
        zetcorrRelease(&h, ucLog);
        step("second release of the same handle");
    }
    {
        // Without cost time the handle measures nothing and leaves the run cost-time file
        // of the previous handle as it was.
        Module m(CORR_USECASE_ID_SF_GRAY, {120.0f});
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, 0);
        VgaFrame frame = sceneFrame(CORR_USECASE_ID_SF_GRAY, {120.0f}, 10);
        runFrame(h, frame, ucLog, flags);
        zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, ucLog);
        zetcorrRelease(&h, 0);
        step("a handle without cost time");
    }
}

// Memory that is not a handle: its first bytes do not hold its own address (a copy of a
// handle, or anything else passed by mistake).
struct ForeignMemory {
    alignas(void*) unsigned char bytes[64] = {};
};

// Swaps a piece of the handle's state out for the scope (a broken or missing module
// buffer) and back.
template <class T>
class Without {
public:
    explicit Without(T& state) : state_(state), saved_(std::move(state)) { state_ = T{}; }
    ~Without() { state_ = std::move(saved_); }
    Without(const Without&) = delete;
    Without& operator=(const Without&) = delete;

private:
    T& state_;
    T saved_;
};

// The output images with a point cloud and a registered colour image, and the colour
// image that goes with the frame.
struct ColourFrame {
    OutImages out{kN};
    std::vector<float> cloud = std::vector<float>(3 * kN);
    std::vector<uint8_t> rgb = std::vector<uint8_t>(3 * kN);
    std::vector<uint8_t> nv12 = std::vector<uint8_t>(640 * 480 * 3 / 2, 128);
    CORR_OIMG pc{}, reg{};

    ColourFrame() {
        pc.eBufferType = reg.eBufferType = OIMG_BUFFER_USER;
        pc.pcBuffer = reinterpret_cast<char*>(cloud.data());
        reg.pcBuffer = reinterpret_cast<char*>(rgb.data());
        out.out.pstOutPointCloud = &pc;
        out.out.pstOutRegRgb = &reg;
    }
    void run(void* h, VgaFrame& frame, uint8_t ucLog, Flags& flags) {
        CORR_INDATAS in = frame.inDatas();
        in.pucInYuvImg = nv12.data();
        zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
    }
};

// The failure and abnormal blocks, each where it arises: inits without flag words, without
// parameters and with many invalid ones; a handle without calibration whose frames lack
// inputs, outputs or module state, with point cloud and registration; calls on memory that
// is not a handle; corrections that refuse their input; embedded data that disagree with
// the calibration; calibration blobs whose header cannot be used; embedded data missing.
void runFailureScript(uint8_t ucLog, Transcript* pTranscript) {
    const auto step = [&](const char* name) {
        if (pTranscript != nullptr) pTranscript->step(name);
    };
    Flags flags;
    {
        Module m(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f});
        EXPECT_EQ(zetcorrInit(&m.fixed.p, nullptr, nullptr, ucLog, 0), nullptr);
        step("init without flag words");
        EXPECT_EQ(zetcorrInit(nullptr, &flags.succ, &flags.abnormal, ucLog, 0), nullptr);
        EXPECT_EQ(flags.succ, static_cast<uint32_t>(CORR_INIT_FAIL_INVALID_FIXPARA_POINTER));
        step("init without fixed parameters");

        // Checks that fail and checks that only reset their field, all in one call.
        CORR_FIXPARA& p = m.fixed.p;
        std::strncpy(p.cSensorID, "ZEF4400000000000", sizeof(p.cSensorID));
        p.usInImgHeight = p.usOutImgHeight = 481;
        p.usOutImgWidth = kW - 2;
        p.ucDepthPhaseNum = 3;
        p.eHDRMode = static_cast<CORR_HDE_MODE>(4);
        p.eOutBufferType_Amp = static_cast<OUT_IMAGE_BUFFER_TYPE>(3);
        p.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(2);
        p.pcInCaliParas = nullptr;
        p.uiInCaliParasBytes = 0;
        m.fixed.frm.fModFreqMHZ[1] = 400.0f;
        m.fixed.frm.usPixelRoiStartX = 700;
        m.fixed.frm.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(4);
        EXPECT_EQ(zetcorrInit(&p, &flags.succ, &flags.abnormal, ucLog, 0), nullptr);
        EXPECT_NE(flags.abnormal, 0u);
        step("init failing many checks");
    }
    {
        Module m(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f});
        m.fixed.p.pcInCaliParas = nullptr;
        m.fixed.p.uiInCaliParasBytes = 0;
        m.fixed.p.eOutBufferType_PointCloud = OIMG_BUFFER_USER;
        m.fixed.p.eOutBufferType_RegRgb = OIMG_BUFFER_USER;
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(flags.abnormal, static_cast<uint32_t>(CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER));
        zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, ucLog);
        step("init and configuration without a calibration");

        VgaFrame frame = sceneFrame(CORR_USECASE_ID_DF_GRAY, {120.0f, 20.0f}, 21);
        ColourFrame().run(h, frame, ucLog, flags);
        EXPECT_EQ(flags.succ, 0u);
        EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_CALC_POINTCLOUD, 0u);
        step("frame with a point cloud and a colour image, registration off");
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableRegistration = 1;
        zetcorrSetDynamicConfig(h, &dyn, &flags.succ, &flags.abnormal, ucLog);
        ColourFrame().run(h, frame, ucLog, flags);
        step("frame with registration on but no depth in millimetres");

        OutImages out(kN);
        CORR_INDATAS in = frame.inDatas();
        in.pcInDepthMapBuffer = nullptr;
        zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
        EXPECT_NE(flags.succ & CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP, 0u);
        step("frame without its raw data");
        in.ucIsInDatasUsed = 0;
        for (int k = 0; k < in.ucInImagesNum; ++k) in.pcInSubframes[k] = reinterpret_cast<char*>(frame.image(k));
        in.pcInSubframes[3] = nullptr;
        zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
        EXPECT_NE(flags.succ & CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES, 0u);
        step("frame with a sub-frame missing");
        in = frame.inDatas();
        zetcorrRunCorrection(h, nullptr, &out.out, &flags.succ, &flags.abnormal, ucLog);
        step("frame without its input record");
        zetcorrRunCorrection(h, &in, nullptr, &flags.succ, &flags.abnormal, ucLog);
        step("frame without its output record");
        zetcorrRunCorrection(h, &in, &out.out, nullptr, nullptr, ucLog);
        step("frame without flag words");
        out.d.pcBuffer = nullptr;
        zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
        EXPECT_NE(flags.succ & CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER, 0u);
        step("frame whose depth image has no memory");

        GLB_BUFFERS& g = *static_cast<GLB_BUFFERS*>(h);
        {
            Without<std::vector<int16_t>> noPhaseDiff(g.psPhaseDiff[0]);
            runFrame(h, frame, ucLog, flags);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_INVALID_PHASE_DIFF, 0u);
        }
        step("frame whose first frequency has no phase-difference image");
        {
            Without<BBOOL> noArctangent(g.pGlbBuffer_CD->pstGlbVars->bHasAtan2LutCreated);
            runFrame(h, frame, ucLog, flags);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_CALC_DEPTH, 0u);
        }
        step("frame without the arctangent table");
        {
            Without<std::vector<uint8_t>> noTemporary(g.pstGlbDynBuffers->pucTempConfidence);
            OutImages noConfidence(kN);
            noConfidence.out.pstOutConfidence = nullptr;
            CORR_INDATAS frameIn = frame.inDatas();
            zetcorrRunCorrection(h, &frameIn, &noConfidence.out, &flags.succ, &flags.abnormal, ucLog);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_ALLOCATE, 0u);
        }
        step("frame without a confidence image to work in");
        {
            Without<std::unique_ptr<CC_GLBVAR>> noConfidenceState(g.pGlbBuffer_CC->pstGlbVars);
            Without<std::vector<COOR3D32F>> noRays(g.pGlbBuffer_CPC->pcoor3fPointCloudMap);
            ColourFrame().run(h, frame, ucLog, flags);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_CALC_POINTCLOUD, 0u);
        }
        step("frame whose confidence and point-cloud modules lost their state");
        {
            Without<BBOOL> noRays(g.pGlbBuffer_CPC->pstGlbVars->bHasThisMapCreated);
            ColourFrame().run(h, frame, ucLog, flags);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_CALC_POINTCLOUD, 0u);
        }
        step("frame whose point-cloud rays were not built");
        {
            Without<BBOOL> noFusionTable(g.pGlbBuffer_MFF->pstGlbVars->bHasLutCreated);
            runFrame(h, frame, ucLog, flags);
            EXPECT_NE(flags.succ & CORR_ARITH_FAIL_MULTI_FREQ_FUSION, 0u);
        }
        step("frame without the fusion table");
        zetcorrSetDynamicConfig(h, nullptr, nullptr, nullptr, ucLog);
        step("dynamic configuration without flag words");
        {
            Without<BBOOL> notInitialised(g.pstGlbFixVars->bInitSuccFlag);
            zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, ucLog);
            EXPECT_EQ(flags.succ, static_cast<uint32_t>(CORR_ARITH_FAIL_NOT_INITIALIZED));
        }
        step("dynamic configuration of a handle whose init did not complete");

        ForeignMemory foreign;
        zetcorrSetDynamicConfig(foreign.bytes, nullptr, &flags.succ, &flags.abnormal, ucLog);
        step("dynamic configuration on memory that is not a handle");
        zetcorrRunCorrection(foreign.bytes, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
        step("frame on memory that is not a handle");
        void* pForeign = foreign.bytes;
        zetcorrRelease(&pForeign, ucLog);
        EXPECT_EQ(pForeign, static_cast<void*>(foreign.bytes));
        step("release of memory that is not a handle");
        zetcorrRelease(&h, 0);
    }
    {
        // Corrections that refuse their input, embedded data that name another maximum
        // frequency than the calibration, then a modulation frequency the sensor was not set to.
        Module m(CORR_USECASE_ID_SF_GRAY, {120.0f});
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, 0);
        ASSERT_NE(h, nullptr);
        zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, ucLog);
        {
            GLB_BUFFERS& g = *static_cast<GLB_BUFFERS*>(h);
            Without<CALI_CORR_PIXEL_MODE> bpMode(g.pGlbBuffer_BP->pstGlbVars->eCaliCorrPixelMode);
            Without<CALI_CORR_PIXEL_MODE> lensMode(g.pGlbBuffer_LEN->pstGlbVars->eCaliCorrPixelMode);
            Without<CALI_CORR_PIXEL_MODE> fpnMode(g.pGlbBuffer_FPN->pstGlbVars->eCaliCorrPixelMode);
            VgaFrame frame = sceneFrame(CORR_USECASE_ID_SF_GRAY, {120.0f}, 30);
            runFrame(h, frame, ucLog, flags);
            EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_CORRECT_BP_FAIL, 0u);
            EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL, 0u);
            EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL, 0u);
        }
        step("frame whose bad-pixel, lens and gray fixed-pattern corrections refuse the pixel mode");
        VgaFrame otherMax = sceneFrame(CORR_USECASE_ID_SF_GRAY, {120.0f}, 31, 480);
        runFrame(h, otherMax, ucLog, flags);
        EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_DIFFERENT_EBD_AND_CALI_MAX_FREQ, 0u);
        step("frame whose embedded data name another maximum frequency");
        VgaFrame otherFreq = sceneFrame(CORR_USECASE_ID_SF_GRAY, {100.0f}, 32);
        runFrame(h, otherFreq, ucLog, flags);
        EXPECT_NE(flags.abnormal & CORR_ARITH_ABNORMAL_INVALID_EBD, 0u);
        step("frame whose embedded data name a frequency the sensor was not set to");
        zetcorrRelease(&h, 0);
    }
    {
        // Calibration blobs whose header cannot be used: init goes on without calibration.
        const struct {
            const char* pcStep;
            void (*defect)(std::vector<uint8_t>& blob);
        } kDefects[] = {
            {"init with a calibration blob of length 0", [](std::vector<uint8_t>& b) { std::fill_n(b.begin(), 4, 0); }},
            {"init with a calibration blob without frequencies", [](std::vector<uint8_t>& b) { b[53] = 0; }},
            {"init with a calibration blob without module records", [](std::vector<uint8_t>& b) { b[54] = 0; }},
            {"init with a calibration blob of width 0",
             [](std::vector<uint8_t>& b) {
                 const size_t g = 55 + 5 * size_t{b[54]} + 4 * size_t{b[53]};
                 b[g] = b[g + 1] = 0;
             }},
        };
        for (const auto& d : kDefects) {
            Module m(CORR_USECASE_ID_SF_GRAY, {120.0f});
            std::vector<uint8_t> blob = m.fixed.blob;
            d.defect(blob);
            m.fixed.setBlob(std::move(blob));
            void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, ucLog, 0);
            EXPECT_NE(h, nullptr) << d.pcStep;
            EXPECT_NE(flags.abnormal & CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER, 0u) << d.pcStep;
            zetcorrRelease(&h, 0);
            step(d.pcStep);
        }
    }
    {
        // Embedded data in buffers of their own, one of them missing.
        Module m(CORR_USECASE_ID_SF_GRAY, {120.0f});
        m.fixed.p.eIsHasEbd = CORR_EBD_INDEPENDENT;
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, 0, 0);
        ASSERT_NE(h, nullptr);
        VgaFrame frame = sceneFrame(CORR_USECASE_ID_SF_GRAY, {120.0f}, 33);
        CORR_INDATAS in = frame.inDatas();
        std::vector<char> ebd(m.fixed.p.uiEbdBytes);
        for (int k = 0; k < in.ucInImagesNum; ++k) in.pcInEbds[k] = ebd.data();
        in.pcInEbds[2] = nullptr;
        OutImages out(kN);
        zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, ucLog);
        EXPECT_NE(flags.succ & CORR_ARITH_FAIL_INVALID_IN_EBDS, 0u);
        step("frame whose embedded data of sub-frame 2 are missing");
        zetcorrRelease(&h, 0);
    }
}

TEST(CorrectionDiagnosticFiles, FailureBlocksMatchTheGoldenTranscript) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    Transcript transcript(std::filesystem::current_path());
    runFailureScript(1, &transcript);
    diagnostic_test::expectMatchesGolden(transcript.text(),
                                         std::filesystem::path(KORVANE_GOLDEN_DIR) / "correction_failures.txt");
}

TEST(CorrectionDiagnosticFiles, ScriptedSequenceMatchesTheGoldenTranscript) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    Transcript transcript(std::filesystem::current_path());
    runScript(1, 1, &transcript);
    diagnostic_test::expectMatchesGolden(transcript.text(),
                                         std::filesystem::path(KORVANE_GOLDEN_DIR) / "correction_diagnostics.txt");
}

// With both switches off the library writes no file, leaves the working directory as it
// was, and never reads the clock.
TEST(CorrectionDiagnosticFiles, SwitchesOffTouchNothingAndTakeNoTime) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    runScript(0, 0, nullptr);
    runFailureScript(0, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
    EXPECT_EQ(DeterministicDiagnostics::readings(), 0);
}

// The 10001st frame neither counts nor moves the statistics, but its block is written
// with the frozen figures. The frames run here are real; the count is advanced from 3 to
// 9998 (the figures of those frames would equal the first three) so the test does not run
// ten thousand frames of the correction library (the post-processing test does).
TEST(CorrectionDiagnosticFiles, StatisticsStopAt10000Frames) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    Module m(CORR_USECASE_ID_DF, {120.0f, 20.0f});
    Flags flags;
    void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, 0, 1);
    ASSERT_NE(h, nullptr);
    zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, 0);
    VgaFrame frame = sceneFrame(CORR_USECASE_ID_DF, {120.0f, 20.0f}, 1);
    GLB_BUFFERS& g = *static_cast<GLB_BUFFERS*>(h);
    DBG_RUN_STATISTICS<DBG_CTIME_RUN>& s = DBG_CostTimeVars(g)->stRun;
    for (int i = 0; i < 3; ++i) runFrame(h, frame, 0, flags);
    ASSERT_EQ(flags.succ, 0u);
    ASSERT_EQ(s.uiCostTimeRunCnt, 3u);
    const float fFrameMS = s.stCostTimeRun.fCostTimeMS_Total;
    const DBG_CTIME_RUN perFrame = DBG_CalcRunCostTimeMean(s.stCostTimeRun_Sum, 3);
    for (int i = 3; i < 9998; ++i) DBG_CalcRunCostTime(s.stCostTimeRun_Sum, perFrame, DBG_CALC_TYPE_ADD);
    s.uiCostTimeRunCnt = 9998;
    for (int i = 0; i < 2; ++i) runFrame(h, frame, 0, flags);
    ASSERT_EQ(s.uiCostTimeRunCnt, 10000u);
    const DBG_RUN_STATISTICS<DBG_CTIME_RUN> before = s;

    DeterministicDiagnostics::setStep(1.0);  // frame 10001 takes four times as long
    runFrame(h, frame, 0, flags);
    EXPECT_EQ(s.uiCostTimeRunCnt, 10000u);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Sum, &before.stCostTimeRun_Sum, sizeof(DBG_CTIME_RUN)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Max, &before.stCostTimeRun_Max, sizeof(DBG_CTIME_RUN)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Min, &before.stCostTimeRun_Min, sizeof(DBG_CTIME_RUN)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Frm1st, &before.stCostTimeRun_Frm1st, sizeof(DBG_CTIME_RUN)), 0);
    EXPECT_FLOAT_EQ(s.stCostTimeRun.fCostTimeMS_Total, 4 * fFrameMS);

    const std::string file = readFile(DBG_RUN_COSTTIME_FILE);
    const size_t last = file.rfind("\n--------------------------------------------- Frame: 6\n");
    ASSERT_NE(last, std::string::npos);
    const std::string block = file.substr(last);
    EXPECT_NE(block.find("iCostTime_RunCnt  = 10000\n"), std::string::npos);
    // This frame's total beside the frozen mean, maximum, minimum and first frame.
    char line[200];
    std::snprintf(line, sizeof(line),
                  "Total Cost Time:                                %.4f ms  (mean- %.4f ms,  max- %.4f ms,  min- %.4f,  "
                  "Frm1st- %.4f ms)\n",
                  4 * fFrameMS, fFrameMS, fFrameMS, fFrameMS, fFrameMS);
    EXPECT_NE(block.find(line), std::string::npos) << block;
    zetcorrRelease(&h, 0);
}

// The confidence and point-cloud modules report their steps into the run's record: the
// ray table is built in the first frame only, the steps lie within their module's total,
// and the DEPTH16 conversion is timed only when the depth is delivered as DEPTH16.
TEST(CorrectionDiagnosticFiles, ConfidenceAndPointCloudStepsInTheRunRecord) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    for (const DEPTH_DATA_TYPE eDepthType : {DEPTH_TYPE_DEPTH16, DEPTH_TYPE_UINT16}) {
        SCOPED_TRACE(testing::Message() << "depth type " << eDepthType);
        Module m(CORR_USECASE_ID_DF, {120.0f, 20.0f});
        m.fixed.p.eOutBufferType_PointCloud = OIMG_BUFFER_USER;
        m.fixed.p.eOutDepthType = eDepthType;
        Flags flags;
        void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, 0, 1);
        ASSERT_NE(h, nullptr);
        zetcorrSetDynamicConfig(h, nullptr, &flags.succ, &flags.abnormal, 0);
        VgaFrame frame = sceneFrame(CORR_USECASE_ID_DF, {120.0f, 20.0f}, 1);
        std::vector<float> cloud(3 * kN);
        const DBG_GLBVAR_DYN& d = *DBG_CostTimeVars(*static_cast<GLB_BUFFERS*>(h));
        for (int i = 0; i < 2; ++i) {
            OutImages out(kN);
            CORR_OIMG pc{};
            pc.eBufferType = OIMG_BUFFER_USER;
            pc.pcBuffer = reinterpret_cast<char*>(cloud.data());
            out.out.pstOutPointCloud = &pc;
            CORR_INDATAS in = frame.inDatas();
            zetcorrRunCorrection(h, &in, &out.out, &flags.succ, &flags.abnormal, 0);
            ASSERT_EQ(flags.succ, 0u);
            const DBG_CTIME_RUN& t = d.stRun.stCostTimeRun;
            EXPECT_EQ(d.stRunOn.bEnableCostTime_CPC, 1);
            EXPECT_EQ(t.fCostTimeMS_CPC_InitOnce > 0.0f, i == 0) << "frame " << i;
            EXPECT_GT(t.fCostTimeMS_CPC_CalcPC, 0.0f);
            EXPECT_LT(t.fCostTimeMS_CPC_InitOnce + t.fCostTimeMS_CPC_CalcPC, t.fCostTimeMS_CPC_Total);
            EXPECT_GT(t.fCostTimeMS_CC_CalcParas, 0.0f);
            EXPECT_GT(t.fCostTimeMS_CC_CalcConfid, 0.0f);
            EXPECT_LT(t.fCostTimeMS_CC_CalcParas + t.fCostTimeMS_CC_CalcConfid, t.fCostTimeMS_CC_Total);
            EXPECT_EQ(d.stRunOn.bEnableCostTime_DepthToDEPTH16, eDepthType == DEPTH_TYPE_DEPTH16 ? 1 : 0);
            EXPECT_EQ(t.fCostTimeMS_DepthToDEPTH16 > 0.0f, eDepthType == DEPTH_TYPE_DEPTH16);
        }
        zetcorrRelease(&h, 0);
    }
}

// A run cost-time file that has reached its bound starts again with the frame's block
// instead of growing with every frame until the next init.
TEST(CorrectionDiagnosticFiles, RunCostTimeFileRestartsAtItsBound) {
    ScratchDir dir;
    DeterministicDiagnostics deterministic;
    Module m(CORR_USECASE_ID_DF, {120.0f, 20.0f});
    Flags flags;
    void* h = zetcorrInit(&m.fixed.p, &flags.succ, &flags.abnormal, 0, 1);
    ASSERT_NE(h, nullptr);
    VgaFrame frame = sceneFrame(CORR_USECASE_ID_DF, {120.0f, 20.0f}, 1);
    runFrame(h, frame, 0, flags);
    const std::string oneFrame = readFile(DBG_RUN_COSTTIME_FILE);
    {
        // A file just below the bound still takes the next block.
        std::FILE* f = std::fopen(DBG_RUN_COSTTIME_FILE, "wb");
        ASSERT_NE(f, nullptr);
        const std::string filler(DBG_RUN_COSTTIME_FILE_MAX_BYTES - 1, '.');
        std::fwrite(filler.data(), 1, filler.size(), f);
        std::fclose(f);
    }
    runFrame(h, frame, 0, flags);
    const auto grown = std::filesystem::file_size(DBG_RUN_COSTTIME_FILE);
    EXPECT_GT(grown, static_cast<uintmax_t>(DBG_RUN_COSTTIME_FILE_MAX_BYTES));
    runFrame(h, frame, 0, flags);
    const std::string restarted = readFile(DBG_RUN_COSTTIME_FILE);
    const std::string head = "\nThis file has been reset after reaching " + std::to_string(grown) + " bytes !\n";
    EXPECT_EQ(restarted.rfind(head, 0), 0u);
    EXPECT_NE(restarted.find("\n--------------------------------------------- Frame: 3\n"), std::string::npos);
    EXPECT_LT(restarted.size(), oneFrame.size() + head.size() + 16);
    zetcorrRelease(&h, 0);
}

}  // namespace
}  // namespace correction_test
