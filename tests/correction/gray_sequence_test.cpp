// The gray corrections in their order on a handle: the fixed pattern, the background as its
// fallback, lens shading, bad pixels; and the coding of the gray they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "correction_fixture.h"
#include "correction_tables_fixture.h"
#include "vga_run.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaDynParas_Corr.h"

namespace correction_test {
namespace {

constexpr uint16_t kW = 16;
constexpr uint16_t kH = 8;
constexpr int kN = kW * kH;

// A single-frequency gray handle with a calibration, its gray records replaced by plain
// values: a per-column pattern, gains of 1.25 in 4 x 4 blocks, one class-2 bad point.
struct GrayFixture : ::testing::Test {
    FixedParas fp{CORR_USECASE_ID_SF_GRAY, 4, kW, kH};
    std::unique_ptr<Handle> h;
    uint32_t abnormal = 0;
    BBOOL succ = 0;

    void SetUp() override {
        fp.setBlob(cal::writeCalibrationBlob(fullDescription(cal::BlobVersion::V3_1, {100}, kW, kH)).bytes);
        h = std::make_unique<Handle>(&fp.p);
        ASSERT_EQ(h->uiSucc, 0u);
        GLB_BUFFERS& g = h->glb();
        GLB_FIX_VARS& fix = h->fix();
        ASSERT_EQ(fix.bLoadCaliParasSuccFlag, 1);
        fix.eCaliCorrPixelMode = CALI_CORR_FULL_OFF;
        *g.pstThis2CalicCoorMap = identityMap(kW, kH);
        CRR_PushCaliCorrPixelMode(g);
        g.pGlbBuffer_FPN->pstCaliParas->ucCaliFileType = FPN_CALI_ERR_TYPE_COLS;
        g.pGlbBuffer_FPN->pstCaliParas->psCaliFPNErr.assign(kW, 2050);
        g.pGlbBuffer_LUMA->pstCaliParas->ucCaliFileType = LUMA_CALI_ERR_TYPE_BLOCK;
        g.pGlbBuffer_LUMA->pstCaliParas->ucBlockXpixel = 4;
        g.pGlbBuffer_LUMA->pstCaliParas->ucBlockYpixel = 4;
        g.pGlbBuffer_LUMA->pstCaliParas->fLumaFitParas.assign(8, 1.25f);
        BP_CALI_PARAS& bp = *g.pGlbBuffer_BP->pstCaliParas;
        bp.pcoor2sBPList = {{5, 2003}};
        bp.psBPRowsList.clear();
        bp.psBPColsList.clear();
        enable(true, false);
    }

    void enable(bool bFPN, bool bLUMA) {
        h->glb().pGlbBuffer_FPN->pstGlbVars->bEnableCorrect = bFPN ? 1 : 0;
        h->glb().pGlbBuffer_LUMA->pstGlbVars->bEnableCorrect = bLUMA ? 1 : 0;
    }

    // Corrects a gray image of `value` (bad point at (5, 3) set to 4000) with an optional
    // background; returns the corrected image.
    std::vector<uint16_t> correct(uint16_t value, const std::vector<uint16_t>* bg = nullptr) {
        std::vector<uint16_t> gray(kN, value);
        gray[3 * kW + 5] = 4000;
        h->fix().eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        abnormal = 0;
        CRR_CorrectGray(h->glb(), gray.data(), bg != nullptr ? bg->data() : nullptr, &abnormal, 0, &succ);
        return gray;
    }
};

TEST_F(GrayFixture, FixedPatternThenShadingThenBadPixels) {
    enable(true, true);
    const std::vector<uint16_t> gray = correct(2050 + 1001);
    EXPECT_EQ(gray[0], 1251);
    EXPECT_EQ(gray[3 * kW + 5], 1251) << "the bad point takes its neighbours' value";
    EXPECT_EQ(succ, 1);
    EXPECT_EQ(abnormal, 0u);
    EXPECT_EQ(h->fix().eOutGrayValueMode, CORR_PIXEL_GRAYBG_MODE_NORMAL);
}

TEST_F(GrayFixture, ShadingAloneWorksOnLightAboveZero) {
    enable(false, true);
    const std::vector<uint16_t> gray = correct(2048 + 1001);
    EXPECT_EQ(gray[0], 1251) << "the 2048 zero level is removed before the gain";
    EXPECT_EQ(succ, 1);
    EXPECT_EQ(h->fix().eOutGrayValueMode, CORR_PIXEL_GRAYBG_MODE_NORMAL);
}

TEST_F(GrayFixture, PatternOfDeviationsStillRemovesTheZeroLevel) {
    h->glb().pGlbBuffer_FPN->pstCaliParas->psCaliFPNErr.assign(kW, 2);
    const std::vector<uint16_t> gray = correct(2100);
    EXPECT_EQ(gray[0], 50);
    EXPECT_EQ(succ, 1);
    EXPECT_EQ(h->fix().eOutGrayValueMode, CORR_PIXEL_GRAYBG_MODE_NORMAL);
}

TEST_F(GrayFixture, BackgroundIsTheFallbackOfTheFixedPattern) {
    enable(false, false);
    const std::vector<uint16_t> bg(kN, 2060);
    std::vector<uint16_t> gray = correct(2100, &bg);
    EXPECT_EQ(gray[0], 40);
    EXPECT_EQ(succ, 1);
    EXPECT_EQ(h->fix().eOutGrayValueMode, CORR_PIXEL_GRAYBG_MODE_NORMAL);

    // An all-zero background is no background: the gray keeps its coding.
    const std::vector<uint16_t> zero(kN, 0);
    gray = correct(2100, &zero);
    EXPECT_EQ(gray[0], 2100);
    EXPECT_EQ(succ, 0);
    EXPECT_EQ(h->fix().eOutGrayValueMode, CORR_PIXEL_GRAYBG_MODE_2048UP);

    // A failing fixed pattern is reported and the background takes over.
    enable(true, false);
    h->glb().pGlbBuffer_FPN->pstCaliParas->ucCaliFileType = 7;
    gray = correct(2100, &bg);
    EXPECT_EQ(gray[0], 40);
    EXPECT_EQ(abnormal & CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL, CORR_ARITH_ABNORMAL_CORRECT_FPN_FAIL);
}

// In the frame run the mask marks the flag image only while switched on (off by default),
// and the calibration's bad row is repaired in depth and amplitude by default.
TEST(ImageCorrectionsInTheFrameRun, MaskOnlyWhenSwitchedOnBadPixelsByDefault) {
    VgaRun run(CORR_USECASE_ID_SF, kW, kH, {120.0f}, true);
    ASSERT_NE(run.handle->h, nullptr);
    VgaFrame frame(4, kW, kH);
    for (int k = 0; k < 4; ++k) {
        for (int p = 0; p < kN; ++p) frame.image(k)[p] = phaseSample(6000, 300, k);
        for (int x = 0; x < kW; ++x) frame.image(k)[3 * kW + x] = static_cast<uint16_t>(100 + 900 * k);  // stuck row
        frame.setEbd(k, encodeEbd(EbdFields{}));
    }
    // The calibration's mask keeps columns r % 3 ... W - 1 - r % 2 of row r.
    const auto masked = [](int x, int y) { return x < y % 3 || x > kW - 1 - y % 2; };
    for (BBOOL mask : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mask switch " << int(mask));
        CORR_DYNPARA dyn = MAINC_DefaultDynParas();
        dyn.ucEnableCorrMask = mask;
        dyn.ucEnableCorrLen = 0;  // the repaired values as the bad-pixel correction leaves them
        run.setDynamic(dyn);
        OutImages out(kN);
        run.run(frame, out);
        ASSERT_EQ(run.succ, 0u);
        int marked = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool bit = (out.flag[y * kW + x] & 4) != 0;
                marked += bit ? 1 : 0;
                if (mask == 1) {
                    EXPECT_EQ(bit, masked(x, y)) << x << ", " << y;
                }
            }
        }
        if (mask == 0) {
            EXPECT_EQ(marked, 0);
        }
        // Row 3 is a class-1 bad row of the calibration: each pixel takes the median of the
        // rows above and below it in its 3 x 3 square.
        for (const std::vector<uint16_t>* img : {&out.depth, &out.amp}) {
            for (int x = 0; x < kW; ++x) {
                std::vector<uint16_t> ring;
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, kW - 1); ++xx) {
                    ring.push_back((*img)[2 * kW + xx]);
                    ring.push_back((*img)[4 * kW + xx]);
                }
                std::sort(ring.begin(), ring.end());
                EXPECT_EQ((*img)[3 * kW + x], ring[ring.size() / 2]) << "x " << x;
            }
        }
        EXPECT_GT(out.amp[0], 250) << "the stuck row's amplitude would be far from its neighbours'";
    }
}

}  // namespace
}  // namespace correction_test
