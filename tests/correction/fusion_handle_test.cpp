// Fusion and de-aliasing behind a correction handle: which use cases carry the modules,
// how the dynamic parameters reach them, the frame steps the run calls, and whole runs of
// two to four frequencies and of a failed fusion.
#include "correction_fixture.h"
#include "fusion_rig.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionStep_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_run.h"

namespace correction_test {
namespace {

struct DualFrequencyHandle {
    FixedParas paras{CORR_USECASE_ID_DF, 4, 24, 10};
    std::unique_ptr<Handle> handle;

    DualFrequencyHandle() {
        paras.frm.fModFreqMHZ[0] = 120.0f;
        paras.frm.fModFreqMHZ[1] = 20.0f;
        handle = std::make_unique<Handle>(&paras.p);
    }
    MFF_FRAME_FREQS freqs() const {
        MFF_FRAME_FREQS f = {};
        f.ucFreqsNum = 2;
        f.iMaxFreqMHz = 960;
        f.fFreqsMHZ[0] = 120.0f;
        f.fFreqsMHZ[1] = 20.0f;
        f.fSortedFreqsMHZ[0] = 20.0f;
        f.fSortedFreqsMHZ[1] = 120.0f;
        f.iSortedFreqsID[0] = 1;
        f.iSortedFreqsID[1] = 0;
        f.ucFusionBaseFreqID = 0;
        return f;
    }
};

TEST(FusionHandle, ModulesFollowTheFrequencyCountAndTheDynamicParameters) {
    DualFrequencyHandle df;
    ASSERT_EQ(df.handle->uiSucc, 0u);
    GLB_BUFFERS& g = df.handle->glb();
    ASSERT_TRUE(g.pGlbBuffer_MFF);
    CORR_DYNPARA d = MAINC_DefaultDynParas();
    d.usPresetMaxDist = 6000;
    d.fFusionErrorExpandMinTsh = 0.2f;
    uint32_t succ = 1, abnormal = 1;
    zetcorrSetDynamicConfig(df.handle->h, &d, &succ, &abnormal, 0);
    EXPECT_EQ(g.pGlbBuffer_MFF->pstGlbVars->usPresetMaxDist, 6000);
    EXPECT_EQ(g.pGlbBuffer_MFF->pstGlbVars->fFusionErrorExpandMinTsh, 0.2f);
    EXPECT_FALSE(g.pGlbBuffer_SDA) << "de-aliasing is for one frequency only";

    FixedParas sfParas(CORR_USECASE_ID_SF, 4, 24, 10);
    Handle sf(&sfParas.p);
    ASSERT_EQ(sf.uiSucc, 0u);
    EXPECT_FALSE(sf.glb().pGlbBuffer_MFF);
    // The first configuration also settles the other switchable modules' buffers.
    d.ucEnableCorrSingleDepth = 0;
    zetcorrSetDynamicConfig(sf.h, &d, &succ, &abnormal, 0);
    const uint32_t bytesOff = sf.glb().uiDynBufferBytes;
    d.ucEnableCorrSingleDepth = 1;
    zetcorrSetDynamicConfig(sf.h, &d, &succ, &abnormal, 0);
    ASSERT_TRUE(sf.glb().pGlbBuffer_SDA);
    EXPECT_EQ(sf.glb().pGlbBuffer_SDA->pstGlbVars->bEnableCorrSingleDepth, 1);
    EXPECT_EQ(sf.glb().uiDynBufferBytes, bytesOff + sf.glb().pGlbBuffer_SDA->uiDynBufferBytes);
    d.ucEnableCorrSingleDepth = 0;
    zetcorrSetDynamicConfig(sf.h, &d, &succ, &abnormal, 0);
    EXPECT_FALSE(sf.glb().pGlbBuffer_SDA);
    EXPECT_EQ(sf.glb().uiDynBufferBytes, bytesOff);
}

// A plane at 5000 mm; one pixel of the lowest frequency reads a spike that alone would put
// it a period away. The median removes it before the unwrapping.
TEST(FusionHandle, FrameFusionMediansTheLowestFrequencyFirst) {
    DualFrequencyHandle df;
    ASSERT_EQ(df.handle->uiSucc, 0u);
    GLB_BUFFERS& g = df.handle->glb();
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    const size_t n = 24 * 10;
    for (size_t i = 0; i < n; ++i) {
        dyn.piDepths[0][i] = fusion_test::unitsFor(5000, 120);
        dyn.piDepths[1][i] = fusion_test::unitsFor(5000, 20);
        dyn.pusAmps[0][i] = 200;
        dyn.pusAmps[1][i] = 300;
        dyn.pucFlags[0][i] = 0;
        dyn.pucFlags[1][i] = 0;
    }
    const size_t spike = 5 * 24 + 7;
    dyn.piDepths[1][spike] = fusion_test::unitsFor(5000 - 1250, 20);
    std::vector<uint16_t> amp(n);
    std::vector<FLAG_PIXEL> flag(n);
    float unit = 0.0f;
    uint32_t succ = 0;
    ASSERT_TRUE(MFF_RunFrameFusion(g, df.freqs(), amp.data(), flag.data(), &unit, &succ, 0));
    EXPECT_EQ(succ, 0u);
    EXPECT_NEAR(unit, 7500.0f / 65535, 1e-6f);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(dyn.piDepthFusion[i] * unit, 5000.0, unit) << "pixel " << i;
        ASSERT_EQ(amp[i], 300);
    }
}

// A frame whose fusion cannot run must reach the caller as failed, never as depth.
TEST(FusionHandle, FailedFusionSetsTheFrameFailureBit) {
    DualFrequencyHandle df;
    ASSERT_EQ(df.handle->uiSucc, 0u);
    std::vector<uint16_t> amp(240);
    std::vector<FLAG_PIXEL> flag(240);
    struct Case {
        const char* what;
        void (*spoil)(MFF_FRAME_FREQS&);
    } const cases[] = {
        {"zero frequencies", [](MFF_FRAME_FREQS& f) { f.fSortedFreqsMHZ[0] = f.fSortedFreqsMHZ[1] = 0; }},
        {"slot index out of range", [](MFF_FRAME_FREQS& f) { f.iSortedFreqsID[1] = 3; }},
        {"one frequency", [](MFF_FRAME_FREQS& f) { f.ucFreqsNum = 1; }},
    };
    for (const Case& c : cases) {
        MFF_FRAME_FREQS f = df.freqs();
        c.spoil(f);
        float unit = -1.0f;
        uint32_t succ = 0;
        EXPECT_FALSE(MFF_RunFrameFusion(df.handle->glb(), f, amp.data(), flag.data(), &unit, &succ, 0)) << c.what;
        EXPECT_EQ(succ, static_cast<uint32_t>(CORR_ARITH_FAIL_MULTI_FREQ_FUSION)) << c.what;
        EXPECT_EQ(unit, -1.0f) << c.what;
    }
}

constexpr int kW = 24;
constexpr int kH = 10;

// A dual-frequency frame (use case 16: 120 MHz, 20 MHz, gray) of a wall at 5000 mm.
VgaFrame wallFrame() {
    VgaFrame frame(9, kW, kH);
    EbdFields ebd;
    for (int k = 0; k < 9; ++k) {
        ebd.modFreqMHz = k < 4 ? 120.0f : 20.0f;
        frame.setEbd(k, encodeEbd(ebd));
    }
    for (int p = 0; p < kW * kH; ++p) {
        for (int k = 0; k < 4; ++k) {
            frame.image(k)[p] = phaseSample(fusion_test::unitsFor(5000, 120), 400, k);
            frame.image(4 + k)[p] = phaseSample(fusion_test::unitsFor(5000, 20), 400, k);
        }
    }
    frame.fill(8, 2300);
    return frame;
}

// A frame whose fusion cannot run (here: the module is gone) reaches the caller as a
// failed frame with cleared images, never as an all-zero depth frame reported as success.
TEST(FusionRun, FailedFusionReachesTheCallerAsAFailedFrame) {
    VgaRun run(CORR_USECASE_ID_DF_GRAY, kW, kH, {120.0f, 20.0f});
    ASSERT_NE(run.handle->h, nullptr);
    VgaFrame frame = wallFrame();
    OutImages out(kW * kH);
    run.run(frame, out);
    ASSERT_EQ(run.succ, 0u);
    ASSERT_NE(out.depth[0], 0);
    run.handle->glb().pGlbBuffer_MFF.reset();
    run.run(frame, out);
    EXPECT_TRUE(run.succ & CORR_ARITH_FAIL_MULTI_FREQ_FUSION);
    for (int p = 0; p < kW * kH; ++p) {
        ASSERT_EQ(out.depth[p], 0) << "pixel " << p;
        ASSERT_EQ(out.confidence[p], 0) << "pixel " << p;
        ASSERT_EQ(out.gray[p], 0) << "pixel " << p;
    }
}

// Two, three and four frequencies through the run: every pixel of a frame sees its own
// distance between 0.3 m and 7.4 m, and the fused depth returns it.
TEST(FusionRun, TwoToFourFrequenciesFuseEveryDistance) {
    struct Case {
        CORR_USECASE_ID eUsecase;
        std::vector<float> freqs;
    } const cases[] = {
        {CORR_USECASE_ID_DF, {120.0f, 20.0f}},
        {CORR_USECASE_ID_TF, {120.0f, 80.0f, 20.0f}},
        {CORR_USECASE_ID_FF, {120.0f, 96.0f, 80.0f, 20.0f}},
    };
    for (const Case& c : cases) {
        const int M = static_cast<int>(c.freqs.size());
        VgaRun run(c.eUsecase, kW, kH, c.freqs);
        ASSERT_NE(run.handle->h, nullptr) << M << " frequencies";
        CORR_DYNPARA d = MAINC_DefaultDynParas();
        d.fFusionErrorExpandMinTsh = 0.3f;
        run.setDynamic(d);
        VgaFrame frame(4 * M, kW, kH);
        EbdFields ebd;
        const auto truthMM = [](int p) { return 300.0 + 7100.0 * p / (kW * kH - 1); };
        for (int k = 0; k < 4 * M; ++k) {
            const float f = c.freqs[k / 4];
            ebd.modFreqMHz = f;
            frame.setEbd(k, encodeEbd(ebd));
            for (int p = 0; p < kW * kH; ++p) {
                frame.image(k)[p] = phaseSample(fusion_test::unitsFor(truthMM(p), f), 400, k % 4);
            }
        }
        OutImages out(kW * kH);
        run.run(frame, out);
        ASSERT_EQ(run.succ, 0u) << M << " frequencies";
        const double unit = out.d.stInfo.stDepthInfo.fUnitOfDepth;
        for (int p = 0; p < kW * kH; ++p) {
            ASSERT_NEAR(out.depth[p] * unit, truthMM(p), 0.5) << M << " frequencies, pixel " << p;
        }
    }
}

TEST(FusionHandle, DeAliasingStepRunsOnlyOnAnUnfailedFrameWithItsSwitchOn) {
    FixedParas paras(CORR_USECASE_ID_SF, 4, 24, 10);
    Handle sf(&paras.p);
    CORR_DYNPARA d = MAINC_DefaultDynParas();
    uint32_t succ = 0, abnormal = 0;
    zetcorrSetDynamicConfig(sf.h, &d, &succ, &abnormal, 0);
    ASSERT_TRUE(sf.glb().pGlbBuffer_SDA);
    std::vector<uint16_t> depth(240, 100), amp(240, 50);

    succ = CORR_ARITH_FAIL_CALC_DEPTH;
    SDA_RunFrameDeAliasing(sf.glb(), depth.data(), amp.data(), 0.0f, &succ, 0);
    EXPECT_EQ(succ, static_cast<uint32_t>(CORR_ARITH_FAIL_CALC_DEPTH)) << "skipped after an earlier failure";
    EXPECT_EQ(sf.glb().pGlbBuffer_SDA->pstGlbVars->iDepthAliasCorrFrmCnt, 0);

    succ = 0;
    SDA_RunFrameDeAliasing(sf.glb(), depth.data(), amp.data(), 0.0f, &succ, 0);
    EXPECT_EQ(succ, static_cast<uint32_t>(CORR_ARITH_FAIL_CORR_SINGLE_DEPTH)) << "unit 0";

    succ = 0;
    SDA_RunFrameDeAliasing(sf.glb(), depth.data(), amp.data(), 1250.0f / 30000, &succ, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(sf.glb().pGlbBuffer_SDA->pstGlbVars->iDepthAliasCorrFrmCnt, 1);
}

}  // namespace
}  // namespace correction_test
