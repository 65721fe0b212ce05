// The post-processing library's log and cost-time files: a scripted sequence (init
// without a flag word, init with cost time, dynamic configurations with resets and without
// a record, frames with every step, with unusable images and without flag words, release)
// compared byte for byte with a golden transcript; 10001 frames, of which the last neither
// counts nor moves the statistics, in a run cost-time file that stays bounded; nothing
// written and no clock read with both switches off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostic_transcript.h"
#include "scratch_dir.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

using diagnostic_test::DeterministicDiagnostics;
using diagnostic_test::Transcript;

// A 21 x 7 image (kN = 147 pixels) keeps each frame small, so that 10001 frames and the
// byte-for-byte transcript stay quick to produce.
constexpr int kW = 21;
constexpr int kH = 7;
constexpr int kN = kW * kH;

// Every step of the run: denoising, outliers, confidence, distance limit, point cloud and
// gray mapping.
PP_DYNPARA everyStep() {
    // sXR and sYB are the last column and row (20 and 6), so the region covers the whole image;
    // the rest turns on denoising of depth and gray, outlier removal, the distance limit and the
    // point cloud.
    PP_DYNPARA p{};
    p.sXR = kW - 1;
    p.sYB = kH - 1;
    p.ucEnableOutPointCloud = 1;
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_4;
    p.usValidDistMinMM = 100;
    p.usValidDistMaxMM = 4500;
    return p;
}

struct Frame {
    // Depth is filled in the constructor with 1000 + 3 i, from 1000 to 1438 mm; amplitude and gray
    // are constant, and confidence, flag and cloud start zeroed for the library to write. The
    // cloud holds four floats per pixel.
    std::vector<uint16_t> depth = std::vector<uint16_t>(kN);
    std::vector<uint16_t> amp = std::vector<uint16_t>(kN, 300);
    std::vector<uint16_t> gray = std::vector<uint16_t>(kN, 700);
    std::vector<uint8_t> confidence = std::vector<uint8_t>(kN);
    std::vector<uint8_t> flag = std::vector<uint8_t>(kN);
    std::vector<float> cloud = std::vector<float>(4 * kN);
    // These images point into this Frame's own vectors, so a copy would still point at the
    // original's buffers; every test builds its Frame in place and keeps it there.
    PP_IMG depthImg{}, ampImg{}, grayImg{}, confidenceImg{}, flagImg{}, cloudImg{};
    PP_DATAS datas{};

    Frame() {
        for (int i = 0; i < kN; ++i) depth[i] = static_cast<uint16_t>(1000 + 3 * i);
        depthImg = {OIMG_NAME_DEPTH, depth.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_DEPTH_INFO& info = depthImg.stInfo.stDepthInfo;
        info.fUnitOfDepthMM = 1.0f;
        info.fModFreqMHZ[0] = 120.0f;
        info.fModFreqMHZ[1] = 20.0f;
        const float lens[5] = {60.0f, 60.0f, 10.0f, 3.0f, 1.0f};
        std::memcpy(info.fLensParas, lens, sizeof(lens));
        ampImg = {OIMG_NAME_AMP, amp.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        grayImg = {OIMG_NAME_GRAY, gray.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT8, {}};
        confidenceImg = {OIMG_NAME_CONFIDENCE, confidence.data(), kW, kH, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
        flagImg = {OIMG_NAME_FLAG, flag.data(), kW, kH, OIMG_DTYPE_FLAG, OIMG_DTYPE_FLAG, {}};
        cloudImg = {OIMG_NAME_POINTCLOUD, cloud.data(), kW, kH, OIMG_DTYPE_PC32F, OIMG_DTYPE_PC32F, {}};
        datas.pstDepth = &depthImg;
        datas.pstAmp = &ampImg;
        datas.pstGray = &grayImg;
        datas.pstConfidence = &confidenceImg;
        datas.pstFlag = &flagImg;
        datas.pstPointCloud = &cloudImg;
    }
};

// The call sequence is the same whatever the switches, so the golden transcript and the
// switches-off test exercise identical paths; after each call a named step goes to the transcript,
// and a null transcript records nothing.
void runScript(uint8_t ucLog, uint8_t ucCostTime, Transcript* pTranscript) {
    const auto step = [&](const char* name) {
        if (pTranscript != nullptr) pTranscript->step(name);
    };
    // With no flag word to report into, init refuses and returns no handle.
    EXPECT_EQ(zetppInit(nullptr, kW, kH, ucLog, ucCostTime), nullptr);
    step("init without the flag word");

    // All-ones starting values show that each call really writes its flag words: init must clear
    // its word to 0.
    uint32_t init = 0xFFFFFFFF, succ = 0xFFFFFFFF, abnormal = 0xFFFFFFFF;
    void* h = zetppInit(&init, kW, kH, ucLog, ucCostTime);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(init, 0u);
    step("init");

    PP_DYNPARA bad = everyStep();
    bad.sXR = kW;                 // outside the image: the whole image is used
    bad.eSDenoiseMethod_Gray = static_cast<PP_SDENOISE_METHOD>(3);
    bad.usValidDistMinMM = 5000;  // above the maximum: 0 ... 10000
    zetppSetDynamicConfig(h, &bad, kW, kH, &succ, &abnormal, ucLog);
    // Each of the three bad fields above is reset by the library, and the call reports this as
    // abnormal.
    EXPECT_NE(abnormal, 0u);
    step("dynamic configuration with three resets");
    zetppSetDynamicConfig(h, nullptr, kW, kH, &succ, &abnormal, ucLog);
    step("dynamic configuration without a record");
    const PP_DYNPARA good = everyStep();
    zetppSetDynamicConfig(h, &good, kW, kH, &succ, &abnormal, ucLog);
    // A valid configuration after the bad and missing ones must succeed, so the earlier resets
    // leave no lasting error.
    EXPECT_EQ(succ, 0u);
    step("dynamic configuration with every step");

    // Each frame gets a fresh Frame, so both runs see identical input and only the temporal
    // history differs.
    for (int i = 0; i < 2; ++i) {
        Frame f;
        zetppRunPostProcess(h, &f.datas, &succ, &abnormal, ucLog);
        EXPECT_EQ(succ, 0u);
        EXPECT_EQ(abnormal, 0u);
        step(i == 0 ? "frame 1" : "frame 2");
    }
    {
        Frame f;
        f.grayImg.pcBuffer = nullptr;
        f.grayImg.usHeight = 0;
        f.ampImg.usWidth = kW - 1;
        f.flagImg.pcBuffer = nullptr;
        f.datas.pstPointCloud = nullptr;
        zetppRunPostProcess(h, &f.datas, &succ, &abnormal, ucLog);
        // Exactly these two bits are expected: the missing flag buffer and point cloud raise none,
        // and the narrower amplitude counts as a width or height mismatch.
        EXPECT_EQ(abnormal, PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY | PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT);
        step("frame with unusable gray, amplitude and flags");
        f.datas.pstDepth = nullptr;
        zetppRunPostProcess(h, &f.datas, &succ, &abnormal, ucLog);
        step("frame without depth");
        // Null flag words must be accepted; the step still goes into the log and cost-time files.
        zetppRunPostProcess(h, &f.datas, nullptr, nullptr, ucLog);
        step("frame without flag words");
    }
    // The second release with the same handle variable is part of the recorded sequence and must
    // leave the files as the golden transcript expects.
    zetppRelease(&h, ucLog);
    zetppRelease(&h, ucLog);
    step("release twice");
}

TEST(PostProcDiagnosticFiles, ScriptedSequenceMatchesTheGoldenTranscript) {
    ze4c_test::ScratchDir dir;
    // Moving the working directory into the scratch directory makes the library's relative file
    // names land where the test can read and later remove them.
    ze4c_test::WorkingDirectory cwd(dir.path());
    DeterministicDiagnostics deterministic;
    Transcript transcript(dir.path());
    runScript(1, 1, &transcript);
    diagnostic_test::expectMatchesGolden(transcript.text(),
                                         std::filesystem::path(KORVANE_GOLDEN_DIR) / "postproc_diagnostics.txt");
}

TEST(PostProcDiagnosticFiles, SwitchesOffTouchNothingAndTakeNoTime) {
    ze4c_test::ScratchDir dir;
    ze4c_test::WorkingDirectory cwd(dir.path());
    DeterministicDiagnostics deterministic;
    // With both switches off, nothing may be created in the directory and the deterministic clock
    // must not be read even once.
    runScript(0, 0, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(DeterministicDiagnostics::readings(), 0);
}

// Without a buffer the version text goes to its file, which every call empties first.
TEST(PostProcDiagnosticFiles, VersionGoesToItsFileWithoutABuffer) {
    ze4c_test::ScratchDir dir;
    ze4c_test::WorkingDirectory cwd(dir.path());
    // The first call fills the buffer; the next two have no buffer and write to the file, which
    // must hold a single copy afterwards, proving that each call empties it before writing.
    char text[PP_VERSION_TEXT_BYTES] = {};
    zetppGetVersion(text);
    zetppGetVersion(nullptr);
    zetppGetVersion(nullptr);
    EXPECT_EQ(diagnostic_test::readBytes("zealib_tofpostproc_version.txt"),
              std::string("\nCurrent dll_TofPostProcess.dll/lib/so/a Version is:\n\n") + text + "\n");
}

// Outlier removal reports its own steps into the run record; together they lie within the
// step's time in the run, and a handle without cost time records nothing.
TEST(PostProcDiagnosticFiles, OutlierRemovalStepsInTheRunRecord) {
    ze4c_test::ScratchDir dir;
    ze4c_test::WorkingDirectory cwd(dir.path());
    DeterministicDiagnostics deterministic;
    // The same run is made once with cost time on and once off, each with its own handle.
    for (const uint8_t ucCostTime : {1, 0}) {
        uint32_t init = 0, succ = 0, abnormal = 0;
        void* h = zetppInit(&init, kW, kH, 0, ucCostTime);
        ASSERT_NE(h, nullptr);
        const PP_DYNPARA p = everyStep();
        zetppSetDynamicConfig(h, &p, kW, kH, &succ, &abnormal, 0);
        Frame f;
        zetppRunPostProcess(h, &f.datas, &succ, &abnormal, 0);
        ASSERT_EQ(succ, 0u);
        // The run record is read straight from the handle's global buffers, so the test depends on
        // that handle being a GLB_BUFFERS.
        const NAMESPACE_PP::DBG_CTIME_RUN& t =
            static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h)->pGlbBuffer_DBG->stRun.stCostTimeRun;
        const float steps[] = {t.fCostTimeMS_RDO_ExpandImage, t.fCostTimeMS_RDO_FindOutliers,
                               t.fCostTimeMS_RDO_FileterOutliers, t.fCostTimeMS_RDO_RepairOutliers};
        float sum = 0.0f;
        for (const float ms : steps) {
            // Each outlier step time is positive exactly when cost time is on, and stays 0
            // otherwise.
            EXPECT_EQ(ms > 0.0f, ucCostTime == 1);
            sum += ms;
        }
        EXPECT_EQ(t.fCostTimeMS_RDO_UpdataOutFlag, 0.0f);
        if (ucCostTime == 1) {
            // The four steps run inside the depth outlier repair step, so their sum has to stay
            // below that step's recorded time.
            EXPECT_LT(sum, t.fCostTimeMS_Depth_RepairDepthOutliers);
        }
        zetppRelease(&h, 0);
    }
}

// 10001 frames: the last neither counts nor moves the statistics but is written with the
// frozen figures, and the run cost-time file restarts at its bound instead of growing.
TEST(PostProcDiagnosticFiles, Frame10001KeepsTheStatisticsAndTheRunFileStaysBounded) {
    ze4c_test::ScratchDir dir;
    ze4c_test::WorkingDirectory cwd(dir.path());
    DeterministicDiagnostics deterministic;
    uint32_t init = 0, succ = 0, abnormal = 0;
    void* h = zetppInit(&init, kW, kH, 0, 1);
    ASSERT_NE(h, nullptr);
    PP_DYNPARA p = everyStep();
    // Every denoising and outlier level is set to 0; the other settings stay as in everyStep.
    p.eTDenoiseLvl_Depth = p.eSDenoiseLvl_Depth = p.eRDOLvl = PP_DENOISE_LEVEL_0;
    p.eTDenoiseLvl_Gray = p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_0;
    zetppSetDynamicConfig(h, &p, kW, kH, &succ, &abnormal, 0);
    const auto& s = static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h)->pGlbBuffer_DBG->stRun;
    Frame f;
    // The file size is sampled after every frame, so a file that grows past its bound between
    // resets is caught, not only its final size.
    uintmax_t largest = 0;
    for (int i = 0; i < 10000; ++i) {
        zetppRunPostProcess(h, &f.datas, &succ, &abnormal, 0);
        largest = std::max(largest, std::filesystem::file_size(NAMESPACE_PP::DBG_PP_RUN_COSTTIME_FILE));
    }
    ASSERT_EQ(succ, 0u);
    ASSERT_EQ(s.uiCostTimeRunCnt, 10000u);
    const float fFrameMS = s.stCostTimeRun.fCostTimeMS_Total;
    // A full copy of the statistics taken after frame 10000 lets each aggregate be compared byte
    // for byte after frame 10001.
    const auto before = s;

    DeterministicDiagnostics::setStep(1.0);  // frame 10001 takes four times as long
    zetppRunPostProcess(h, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(s.uiCostTimeRunCnt, 10000u);
    using Times = NAMESPACE_PP::DBG_CTIME_RUN;
    // Sum, maximum, minimum and first-frame times must all be unchanged, so frame 10001 is timed
    // but not folded into the statistics.
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Sum, &before.stCostTimeRun_Sum, sizeof(Times)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Max, &before.stCostTimeRun_Max, sizeof(Times)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Min, &before.stCostTimeRun_Min, sizeof(Times)), 0);
    EXPECT_EQ(std::memcmp(&s.stCostTimeRun_Frm1st, &before.stCostTimeRun_Frm1st, sizeof(Times)), 0);
    EXPECT_FLOAT_EQ(s.stCostTimeRun.fCostTimeMS_Total, 4 * fFrameMS);

    const std::string file = diagnostic_test::readBytes(NAMESPACE_PP::DBG_PP_RUN_COSTTIME_FILE);
    // rfind with start position 0 only matches at the beginning, so this checks that the file
    // starts with the reset note.
    EXPECT_EQ(file.rfind("\nThis file has been reset after reaching ", 0), 0u) << "the file restarted at its bound";
    EXPECT_LT(largest, static_cast<uintmax_t>(NAMESPACE_CORR::DBG_RUN_COSTTIME_FILE_MAX_BYTES + 8192));
    // The block from frame 10001's separator to the end of the file is the last frame's report.
    const size_t last = file.rfind("\n--------------------------------------------- Frame: 10001\n");
    ASSERT_NE(last, std::string::npos);
    const std::string block = file.substr(last);
    EXPECT_NE(block.find("iCostTime_RunCnt  = 10000\n"), std::string::npos);
    char line[200];
    // All 10000 counted frames took the same deterministic time, so mean, max, min and first frame
    // each equal fFrameMS, while the current total is four times it; the format must match the
    // library's line exactly, including min without a unit.
    std::snprintf(line, sizeof(line),
                  "Total Cost Time:                                %.4f ms  (mean- %.4f ms,  max- %.4f ms,  min- %.4f,  "
                  "Frm1st- %.4f ms)\n",
                  4 * fFrameMS, fFrameMS, fFrameMS, fFrameMS, fFrameMS);
    EXPECT_NE(block.find(line), std::string::npos) << block;
    zetppRelease(&h, 0);
}

}  // namespace
