// The diagnostics of the per-frequency depth corrections: stage times measured only when
// the handle was created with its cost-time switch, and the monitor point, one pixel
// followed through wiggling, fixed pattern, temperature and manual offset (and the second
// wiggling correction of the fused depth). One frame of the simulated module with its depth
// errors and calibration runs through zetcorrRunCorrection.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"
#include "vga_calibration.h"
#include "vga_sensor.h"

namespace correction_test {
namespace {

namespace sim = Korvane::Sim;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

struct DiagnosedRun {
    sim::VgaSensor sensor;
    FixedParas fp{CORR_USECASE_ID_DF_GRAY_BG, 4, kW, kH};
    std::unique_ptr<Handle> h;
    std::vector<uint16_t> depth = std::vector<uint16_t>(kPixels), amp = depth, gray = depth, bg = depth;
    std::vector<uint8_t> confidence = std::vector<uint8_t>(kPixels), flag = confidence;

    static sim::VgaSensorConfig config() {
        sim::VgaSensorConfig c;
        c.scene.add(sim::Plane{sim::normalized({0.3, 0.0, 1.0}), 1.7, 0.7});
        c.errors.on.fixedPatternPhaseNoise = c.errors.on.wiggling = true;
        c.errors.on.temperatureDrift = c.errors.on.offsets = true;
        c.footprintSamples = 1;
        return c;
    }

    explicit DiagnosedRun(uint8_t ucCostTime) : sensor(config()) {
        const auto blob = Korvane::Calibration::writeCalibrationBlob(Korvane::Calibration::describeVgaCalibration(
            sensor.config(), sensor.errorMaps(), Korvane::Calibration::BlobVersion::V3_1));
        fp.p.uiEbdBytes = 2 * kW;
        fp.p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
        fp.p.eOutBufferType_RegRgb = OIMG_BUFFER_NULL;
        fp.frm.fModFreqMHZ[0] = 120.0f;
        fp.frm.fModFreqMHZ[1] = 20.0f;
        fp.frm.fModFreqMHZ[2] = fp.frm.fModFreqMHZ[3] = 0.0f;
        fp.setBlob(blob.bytes);
        h = std::make_unique<Handle>(&fp.p, 0, ucCostTime);
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.fFusionErrorExpandMinTsh = 0.3f;
        dyn.ucEnableCorrOffset = 1;
        dyn.sOffsetCorretion[0] = 3;  // mm, so the manual stage shows too
        uint32_t succ = 0, abnormal = 0;
        zetcorrSetDynamicConfig(h->h, &dyn, &succ, &abnormal, 0);
    }

    DBG_GLBVAR& dbg() const { return *h->glb().pGlbBuffer_DBG->pstGlbVars; }

    uint32_t run() {
        std::vector<uint16_t> samples(sensor.layout().samplesPerFrame());
        sensor.render(0, samples.data());
        CORR_OIMG d{}, a{}, g{}, b{}, c{}, f{};
        const std::pair<CORR_OIMG*, void*> images[] = {{&d, depth.data()}, {&a, amp.data()},        {&g, gray.data()},
                                                       {&b, bg.data()},    {&c, confidence.data()}, {&f, flag.data()}};
        for (const auto& [img, mem] : images) {
            img->eBufferType = OIMG_BUFFER_USER;
            img->pcBuffer = static_cast<char*>(mem);
        }
        CORR_OUTDATAS out{};
        out.pstOutDepth = &d;
        out.pstOutAmp = &a;
        out.pstOutGray = &g;
        out.pstOutBg[0] = &b;
        out.pstOutConfidence = &c;
        out.pstOutFlag = &f;
        CORR_INDATAS in{};
        in.ucIsInDatasUsed = 1;
        in.pcInDepthMapBuffer = reinterpret_cast<char*>(samples.data());
        in.ucInImagesNum = 10;
        uint32_t succ = 0, abnormal = 0;
        zetcorrRunCorrection(h->h, &in, &out, &succ, &abnormal, 0);
        return succ;
    }
};

// The monitor pixel's record adds up stage by stage to the depth the pipeline produced for
// it, every stage carries its own correction, and the fused depth after the second
// wiggling correction is the one the frame run kept.
TEST(CorrectionDiagnostics, MonitorPointFollowsOnePixelThroughTheCorrections) {
    DiagnosedRun r(0);
    const int x = 411, y = 173;
    r.dbg().stMonitorPntCtrl = CORR_DEBUG_MONITOR{1, x, y};
    ASSERT_EQ(r.run(), 0u);
    const size_t p = static_cast<size_t>(y) * kW + x;
    const GLB_BUFFERS& g = r.h->glb();
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "frequency " << f);
        const DBG_MONITOR_FREQ& m = r.dbg().stMonitorPntInfo.stFreq[f];
        ASSERT_EQ(m.bRecorded, 1);
        EXPECT_GT(m.iRawDepth, 0);
        EXPECT_EQ(m.iAfterWig, m.iRawDepth - m.iWigErr);
        EXPECT_EQ(m.iAfterFPPN, m.iAfterWig - m.iFPPNErr);
        EXPECT_EQ(m.iAfterTemp, m.iAfterFPPN - m.iTempErr);
        EXPECT_EQ(m.iFPPNErr, g.pGlbBuffer_FPPN->piErrImageLSB32I[fix.ucEBD2CaliFreqID[f]][p]);
        EXPECT_EQ(m.iTempErr, g.pGlbBuffer_T->pstGlbVars->sThisTempOffsetLSB[f]);
        EXPECT_NE(m.iWigErr, 0);
        EXPECT_NE(m.iFPPNErr, 0);
        EXPECT_NE(m.iTempErr, 0);
    }
    const DBG_MONITOR_FREQ& base = r.dbg().stMonitorPntInfo.stFreq[fix.ucFusionBaseFreqID];
    EXPECT_EQ(base.iCorrected, g.pstGlbDynBuffers->piDepths[fix.ucFusionBaseFreqID][p]);
    EXPECT_NE(base.iManualOffset, 0);
    const DBG_MONITOR_INFO& info = r.dbg().stMonitorPntInfo;
    ASSERT_EQ(info.bSecWigRecorded, 1);
    EXPECT_EQ(info.iAfterSecWig, g.pstGlbDynBuffers->piDepthFusion[p]);
    EXPECT_FLOAT_EQ(info.fAfterSecWigMM, info.iAfterSecWig * fix.fUnitOfOutDepth);
}

// Stage times are measured only on a handle created with the cost-time switch; without it
// the record stays zero and the monitor point, off by default, records nothing. (The
// cost-time files land in a scratch directory.)
TEST(CorrectionDiagnostics, StageTimesOnlyWithTheCostTimeSwitch) {
    ScratchDir dir;
    for (uint8_t ucCostTime : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "cost time " << int(ucCostTime));
        DiagnosedRun r(ucCostTime);
        ASSERT_EQ(r.run(), 0u);
        const DBG_CTIME_CORR& t = r.dbg().stCostTimeCorr;
        for (int f = 0; f < 2; ++f) {
            for (float ms : {t.fCostTimeMS_TableWIG[f], t.fCostTimeMS_TableOFS[f], t.fCostTimeMS_TableFPPN[f],
                             t.fCostTimeMS_DepthCorrection[f]}) {
                if (ucCostTime == 1) {
                    EXPECT_GT(ms, 0.0f);
                } else {
                    EXPECT_EQ(ms, 0.0f);
                }
            }
            EXPECT_EQ(r.dbg().stMonitorPntInfo.stFreq[f].bRecorded, 0);
        }
        EXPECT_EQ(t.fCostTimeMS_SecWig > 0.0f, ucCostTime == 1);
        EXPECT_EQ(r.dbg().bEnableCalcCostTime, ucCostTime);
    }
}

}  // namespace
}  // namespace correction_test
