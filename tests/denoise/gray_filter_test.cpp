// Gray filtering: the unilateral filter against a plain reference on every loop path, the
// weight remapping and detail enhancement on a small fixture worked out by hand, and the
// run's choice of the 3 x 3 unilateral filter when a depth image guides the gray.
#include <gtest/gtest.h>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseBF_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDetailEnhance_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

using namespace denoise_test;
using namespace NAMESPACE_PP;

// Window cut to the region, integer sums: low = sum(w v) / sum(w), weight = sum(w) / count.
void unilateralOracle(const Image& img, int w, const RECT16S& r, int win, int sigma, int len, Image& low,
                      Image& weight) {
    for (int y = r.sYT; y <= r.sYB; ++y) {
        for (int x = r.sXL; x <= r.sXR; ++x) {
            const int c = img[static_cast<size_t>(y) * w + x];
            uint64_t sw = 0, swv = 0, count = 0;
            for (int yy = std::max<int>(y - win / 2, r.sYT); yy <= std::min<int>(y + win - win / 2 - 1, r.sYB); ++yy) {
                for (int xx = std::max<int>(x - win / 2, r.sXL); xx <= std::min<int>(x + win - win / 2 - 1, r.sXR);
                     ++xx) {
                    const int n = img[static_cast<size_t>(yy) * w + xx];
                    const int d = std::abs(n - c);
                    const uint64_t wt = d < len ? gauss(static_cast<double>(d) * d, sigma) : 0;
                    sw += wt, swv += wt * n, ++count;
                }
            }
            low[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(swv / sw);
            weight[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(sw / count);
        }
    }
}

TEST(UnilateralFilter, EqualsTheReferenceOnEveryPathAndThreadCount) {
    struct Case {
        int w, h;
        RECT16S region;
        int win, level;
    };
    const Case cases[] = {{37, 9, {0, 0, 36, 8}, 3, 1}, {37, 9, {3, 2, 31, 7}, 3, 5}, {21, 8, {0, 0, 20, 7}, 4, 3},
                          {19, 9, {1, 1, 17, 8}, 5, 2}};
    const int sigma[] = {50, 100, 150, 200, 250}, len[] = {150, 300, 450, 600, 750};
    for (const Case& c : cases) {
        const Image img = randomImage(c.w, c.h, 300, 700, 51);
        Image low(img.size()), weight(img.size());
        unilateralOracle(img, c.w, c.region, c.win, sigma[c.level - 1], len[c.level - 1], low, weight);
        Image expected = img;
        for (int y = c.region.sYT; y <= c.region.sYB; ++y) {
            for (int x = c.region.sXL; x <= c.region.sXR; ++x) expected[y * c.w + x] = low[y * c.w + x];
        }
        for (const IP_LOOP_CFG& loop : kLoopVariants) {
            BF_GLB_BUFFER b;
            BF_InitGlbVars(b.stGlbVars);
            ASSERT_TRUE(BF_AllocateDynBuffers(b, c.w, c.h));
            Image out = img;
            BF_ImageUnilateralFilterDenoise(b, out.data(), c.w, c.h, c.region, c.win, c.win, DEN_SLOT_GRAY, c.level,
                                            false, 1.2f, loop);
            EXPECT_EQ(out, expected) << c.w << " window " << c.win << " threads " << loop.iThreads << " vector "
                                     << loop.bVector;
            for (int y = c.region.sYT; y <= c.region.sYB; ++y) {
                for (int x = c.region.sXL; x <= c.region.sXR; ++x) {
                    ASSERT_EQ(b.pusWeightImg[y * c.w + x], weight[y * c.w + x]) << x << "," << y;
                }
            }
        }
    }
}

// 10 x 10 weights: 40 at 1000, 30 at 2000, 30 at 4096. First occupied bin b = 1000; the
// peak is searched again from b + 500 and is the last fullest bin, 4096 (30 counts); the
// foot below it is 4095; 30 % of the image is passed at bin 1000; the cut is
// min(4095, max(1500, 1000), 0.98 x 3096 + 1000) = 1500. So 1000 maps to 0 (detail comes
// back, amplified 1.2 times) and 2000 and 4096 to 4096 (the smoothed value stays).
TEST(DetailEnhancement, WeightRemapAndRestoredDetail) {
    constexpr int w = 10, h = 10;
    Image weight(w * h), image(w * h), low(w * h);
    for (int i = 0; i < w * h; ++i) {
        weight[i] = i < 40 ? 1000 : (i < 70 ? 2000 : 4096);
        image[i] = static_cast<uint16_t>(500 + i % 7 * 10);
        low[i] = 520;
    }
    for (const IP_LOOP_CFG& loop : kLoopVariants) {
        Image out = image, wt = weight;
        std::vector<uint32_t> hist(IF_ENHANCE_HIST_BINS);
        IF_ImageEnhance(out.data(), low.data(), wt.data(), w, h, {0, 0, w - 1, h - 1}, 1.2f, hist.data(), loop);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(wt[i], i < 40 ? 0 : 4096) << i;
            const int l = static_cast<int>(4096 * 1.2f);
            const int expected = i < 40 ? ((520 << 12) + (image[i] - 520) * l) >> 12 : 520;
            ASSERT_EQ(out[i], expected) << i;
        }
    }
}

// Random images and weights (odd width, a region inside the image): every loop path gives
// the scalar single-thread result, and textured pixels do get detail back.
TEST(DetailEnhancement, EveryLoopPathGivesTheSameResult) {
    constexpr int w = 29, h = 7;
    const Image image = randomImage(w, h, 0, 65535, 71), low = randomImage(w, h, 0, 65535, 72);
    const Image weight = randomImage(w, h, 0, 4096, 73);
    const RECT16S region{1, 1, 27, 6};
    Image reference;
    for (const IP_LOOP_CFG& loop : kLoopVariants) {
        Image out = image, wt = weight;
        std::vector<uint32_t> hist(IF_ENHANCE_HIST_BINS);
        IF_ImageEnhance(out.data(), low.data(), wt.data(), w, h, region, 1.2f, hist.data(), loop);
        if (reference.empty()) {
            reference = out;
            int restored = 0;
            for (int i = 0; i < w * h; ++i) restored += out[i] != low[i] && inside(region, i % w, i / w);
            EXPECT_GT(restored, 0);
        }
        EXPECT_EQ(out, reference) << "threads " << loop.iThreads << " vector " << loop.bVector;
    }
}

// With a depth image present, gray is filtered by the unilateral filter over 3 x 3 at every
// level (with detail enhancement); the bilateral filter of the level's window serves only
// when there is none.
TEST(GrayRun, DepthGuidedGrayUsesTheThreeByThreeUnilateralFilter) {
    constexpr int w = 23, h = 11;
    const Image gray0 = randomImage(w, h, 300, 500, 61);
    for (const int level : {1, 5}) {
        uint32_t init = 1, succ = 1, abnormal = 0;
        void* pp = zetppInit(&init, w, h, 0, 0);
        ASSERT_EQ(init, 0u);
        PP_DYNPARA p{};
        p.sXR = w - 1, p.sYB = h - 1, p.usValidDistMaxMM = 10000, p.ucEnableDeFlyPixelStyle = 1;
        p.eSDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(level);
        p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
        zetppSetDynamicConfig(pp, &p, w, h, &succ, &abnormal, 0);
        Image depth(w * h, 3000), gray = gray0;
        PP_IMG d{OIMG_NAME_DEPTH, depth.data(), w, h, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        d.stInfo.stDepthInfo.fUnitOfDepthMM = 1.0f;
        PP_IMG g{OIMG_NAME_GRAY, gray.data(), w, h, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_DATAS datas{};
        datas.pstDepth = &d;
        datas.pstGray = &g;
        zetppRunPostProcess(pp, &datas, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
        zetppRelease(&pp, 0);

        BF_GLB_BUFFER b;
        BF_InitGlbVars(b.stGlbVars);
        ASSERT_TRUE(BF_AllocateDynBuffers(b, w, h));
        Image three = gray0;
        BF_ImageUnilateralFilterDenoise(b, three.data(), w, h, {0, 0, w - 1, h - 1}, 3, 3, DEN_SLOT_GRAY, level, true,
                                        1.2f);
        EXPECT_EQ(gray, three) << "level " << level;
        Image five = gray0;
        BF_ImageUnilateralFilterDenoise(b, five.data(), w, h, {0, 0, w - 1, h - 1}, 5, 5, DEN_SLOT_GRAY, level, true,
                                        1.2f);
        EXPECT_NE(gray, five) << "level " << level;
    }
}

}  // namespace
