// Lens-distortion correction: the interpolation entries of source positions at and beyond
// the image border, the resampling (blend, nearest value across depth edges, zero outside
// with filling off) against a direct evaluation of the entries, vector against scalar and
// one thread against several, and on a handle the map rebuilds: once per status-change
// frame whatever the number of images, and again with zoom 1 when cutting is switched off.
#include <random>
#include <string>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"

namespace correction_test {
namespace {

struct EntryCase {
    const char* name;
    float fX, fY;
    bool bFill;
    LEN_IMAP expected;
};

// A 5 x 4 image.
const EntryCase kEntryCases[] = {
    // Left of the image, filling on: column 0, horizontal weights 128 and 0.
    {"left of the image", -3.2f, 2.25f, true, {10, 10, 11, 15, 16, 96, 0, 32, 0}},
    // Exactly on the last column: the right neighbours are the left ones.
    {"on the last column", 4.0f, 1.5f, true, {14, 9, 9, 14, 14, 64, 0, 64, 0}},
    // On the last row: the bottom neighbours are the top ones.
    {"on the last row", 1.25f, 3.0f, true, {16, 16, 17, 16, 17, 96, 32, 0, 0}},
    // Beyond the bottom-right corner, filling on: the corner pixel alone.
    {"beyond the corner", 9.0f, 7.0f, true, {19, 19, 19, 19, 19, 128, 0, 0, 0}},
    // Inside: weights of the four neighbours, nearest rounded up at one half.
    {"inside", 1.5f, 0.25f, true, {2, 1, 2, 6, 7, 48, 48, 16, 16}},
    // Outside with filling off: no source at all.
    {"outside, filling off", -0.01f, 1.0f, false, {-1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"inside, filling off", 3.75f, 2.5f, false, {19, 13, 14, 18, 19, 16, 48, 16, 48}},
};

TEST(LensInterpolation, EntriesFollowTheBorderRules) {
    for (const EntryCase& c : kEntryCases) {
        const LEN_IMAP e = LEN_InterpEntry(c.fX, c.fY, 5, 4, c.bFill);
        const LEN_IMAP& x = c.expected;
        EXPECT_EQ(e.iMapNearestId, x.iMapNearestId) << c.name;
        EXPECT_EQ((std::vector<int>{e.iMapNearId11, e.iMapNearId12, e.iMapNearId21, e.iMapNearId22}),
                  (std::vector<int>{x.iMapNearId11, x.iMapNearId12, x.iMapNearId21, x.iMapNearId22}))
            << c.name;
        EXPECT_EQ((std::vector<int>{e.ucCoef11, e.ucCoef12, e.ucCoef21, e.ucCoef22}),
                  (std::vector<int>{x.ucCoef11, x.ucCoef12, x.ucCoef21, x.ucCoef22}))
            << c.name;
    }
}

// The resampled value of one entry, evaluated as the entry states it.
uint16_t reference(const std::vector<uint16_t>& img, const LEN_IMAP& e) {
    const int n = e.iMapNearestId < 0 ? 0 : img[e.iMapNearestId];
    const int b = (e.ucCoef11 * img[e.iMapNearId11] + e.ucCoef12 * img[e.iMapNearId12] +
                   e.ucCoef21 * img[e.iMapNearId21] + e.ucCoef22 * img[e.iMapNearId22]) >>
                  7;
    return static_cast<uint16_t>(std::abs(n - b) > 128 ? n : b);
}

struct Resampled {
    std::vector<uint16_t> out;
    std::vector<uint16_t> expected;
};

// Random sources over and beyond a iW x iH image, with values spanning the 16 bits and
// plateaus (edges of up to 65535 between neighbours), resampled through the pass.
Resampled resampleRandom(int iW, int iH, bool bFill, const IP_LOOP_CFG& loop, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-2.0f, 1.0f);
    std::uniform_int_distribution<int> value(0, 65535);
    const size_t n = static_cast<size_t>(iW) * iH;
    std::vector<uint16_t> copy(n + LEN_COPY_PADDING, 0);
    for (size_t i = 0; i < n; ++i) copy[i] = static_cast<uint16_t>(i % 7 < 3 ? value(rng) : 1000 + i % 5);
    std::vector<LEN_PACKED_IMAP> map(n);
    Resampled r{std::vector<uint16_t>(n), std::vector<uint16_t>(n)};
    for (size_t i = 0; i < n; ++i) {
        float fX = pos(rng) * (iW + 2);
        float fY = pos(rng) * (iH + 2);
        if (i % 11 == 0) fX = static_cast<float>(iW - 1);  // exactly on the last column
        if (i % 13 == 0) fY = static_cast<float>(iH - 1);
        const LEN_IMAP e = LEN_InterpEntry(std::fabs(fX), std::fabs(fY), iW, iH, bFill);
        map[i] = LEN_PackEntry(e, iW, iH);
        r.expected[i] = reference(copy, e);
    }
    std::vector<uint32_t> pairs(n + LEN_COPY_PADDING, 0xFFFFFFFFu);
    LEN_BuildPairCopy(copy.data(), iW, iH, pairs.data(), loop);
    LEN_ResampleImage(pairs.data(), map.data(), r.out.data(), iW, iH, loop);
    return r;
}

TEST(LensResampling, EqualsTheEntriesOnEveryPathAndThreadCount) {
    // Widths that leave row tails of 5 to 7 pixels after the 8-pixel steps, and none.
    for (int iW : {13, 22, 7, 640}) {
        for (bool bFill : {true, false}) {
            const Resampled scalar = resampleRandom(iW, 9, bFill, IP_LOOP_CFG{1, false}, 7u + iW);
            EXPECT_EQ(scalar.out, scalar.expected) << "scalar, width " << iW << " fill " << bFill;
            for (const IP_LOOP_CFG loop : {IP_LOOP_CFG{1, true}, IP_LOOP_CFG{3, true}, IP_LOOP_CFG{4, false}}) {
                EXPECT_EQ(resampleRandom(iW, 9, bFill, loop, 7u + iW).out, scalar.out)
                    << "width " << iW << " threads " << loop.iThreads << " vector " << loop.bVector;
            }
        }
    }
}

// The in-place pass copies the source rows a band of output rows reads into rings just
// before it overwrites them. Maps whose sources lie within a few rows of their own (a ring
// smaller than the image, which wraps) and anywhere (a ring of the whole image); every
// subset of depth, amplitude, gray and flags resampled in place equals each image resampled
// from a copy of the whole image, on every path and thread count. A ring row copied too late
// (overwritten already), too early (its slot reused while still read) or a wrong wrap of the
// flag ring shows here.
TEST(LensResampling, InPlacePassEqualsResamplingFromWholeImageCopies) {
    struct MapCase {
        const char* name;
        int iW, iH;
        float fReachRows;  // sources within this many rows of their own; 0: anywhere
        bool bFill;
        float fShiftRows;  // and that many rows further down
    };
    const MapCase kCases[] = {
        {"near rows, wrapping ring", 13, 70, 3.0f, true, 0.0f},
        {"near rows, filling off", 22, 53, 6.0f, false, 0.0f},
        {"sources anywhere", 22, 9, 0.0f, true, 0.0f},
        {"full width", 640, 40, 5.0f, true, 0.0f},
        // The first band reads rows far below it: the ring wraps several times over the rows
        // copied before it.
        {"sources far below", 13, 90, 2.0f, true, 45.0f},
    };
    for (const MapCase& c : kCases) {
        const int iW = c.iW, iH = c.iH;
        const size_t n = static_cast<size_t>(iW) * iH;
        std::mt19937 rng(static_cast<uint32_t>(iW * 1000 + iH));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<uint16_t> images[3];
        std::vector<uint8_t> flags(n);
        std::vector<LEN_PACKED_IMAP> wholeMap(n);
        for (auto& img : images) img.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int x = static_cast<int>(i) % iW, y = static_cast<int>(i) / iW;
            images[0][i] = static_cast<uint16_t>(rng() % 65536);
            images[1][i] = static_cast<uint16_t>(rng() % 3000);
            images[2][i] = static_cast<uint16_t>(i % 3 == 0 ? rng() % 65536 : 500 + i);
            flags[i] = static_cast<uint8_t>(rng() % 256);
            float fX, fY;
            if (c.fReachRows > 0.0f) {
                fX = static_cast<float>(x) + (unit(rng) - 0.5f) * 8.0f;
                fY = static_cast<float>(y) + c.fShiftRows + (unit(rng) - 0.5f) * 2.0f * c.fReachRows;
            } else {
                fX = unit(rng) * (iW + 3) - 1.5f;
                fY = unit(rng) * (iH + 3) - 1.5f;
            }
            wholeMap[i] = LEN_PackEntry(LEN_InterpEntry(fX, fY, iW, iH, c.bFill), iW, iH);
        }
        // The references: each image from a copy of the whole image, the nearest flags.
        std::vector<uint16_t> expected[3];
        for (int k = 0; k < 3; ++k) {
            std::vector<uint32_t> pairs(n + LEN_COPY_PADDING);
            LEN_BuildPairCopy(images[k].data(), iW, iH, pairs.data(), IP_LOOP_CFG{1, false});
            expected[k].resize(n);
            LEN_ResampleImage(pairs.data(), wholeMap.data(), expected[k].data(), iW, iH, IP_LOOP_CFG{1, false});
        }
        std::vector<uint8_t> expectedFlags(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t top = wholeMap[i].uiCode & LEN_CODE_INDEX_MASK;
            expectedFlags[i] = top == n ? 0
                                        : flags[top + ((wholeMap[i].uiCode & LEN_CODE_NEAR_RIGHT) ? 1 : 0) +
                                                ((wholeMap[i].uiCode & LEN_CODE_NEAR_DOWN) ? iW : 0)];
        }
        std::vector<LEN_PACKED_IMAP> ringMap = wholeMap;
        LEN_RING_PLAN plan;
        LEN_PlanInPlace(ringMap.data(), iW, iH, plan);
        if (c.fReachRows > 0.0f) {
            EXPECT_LT(plan.usRingRows, iH) << c.name << ": the ring wraps";
        }

        for (int iImages = 0; iImages <= 3; ++iImages) {
            for (const bool bFlags : {true, false}) {
                if (iImages == 0 && !bFlags) continue;
                for (const IP_LOOP_CFG loop : {IP_LOOP_CFG{1, false}, IP_LOOP_CFG{1, true}, IP_LOOP_CFG{3, true},
                                               IP_LOOP_CFG{8, false}}) {
                    std::vector<uint16_t> out[3] = {images[0], images[1], images[2]};
                    std::vector<uint8_t> outFlags = flags;
                    // Rings filled with garbage: nothing may be read that the pass did not copy.
                    std::vector<uint32_t> rings[3];
                    for (auto& r : rings) r.assign(n + LEN_COPY_PADDING, 0xDEADBEEFu);
                    std::vector<uint8_t> flagRing(n + LEN_COPY_PADDING, 0xA5);
                    LEN_INPLACE_IMAGES im{};
                    for (int k = 0; k < iImages; ++k) {
                        im.pusImages[k] = out[k].data();
                        im.puiRings[k] = rings[k].data();
                    }
                    im.iImages = iImages;
                    im.pucFlag = bFlags ? outFlags.data() : nullptr;
                    im.pucFlagRing = bFlags ? flagRing.data() : nullptr;
                    LEN_ResampleInPlace(im, ringMap.data(), plan, iW, iH, loop);
                    const std::string where = std::string(c.name) + ", images " + std::to_string(iImages) +
                                              ", flags " + std::to_string(bFlags) + ", vector " +
                                              std::to_string(loop.bVector) + ", threads " +
                                              std::to_string(loop.iThreads);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(out[k], k < iImages ? expected[k] : images[k]) << where << ", image " << k;
                    }
                    EXPECT_EQ(outFlags, bFlags ? expectedFlags : flags) << where;
                }
            }
        }
    }
}

TEST(LensResampling, DepthEdgesTakeTheNearestValueAndOutsideSourcesGiveZero) {
    // 8 x 2: a step of 1000 between columns 1 and 2, a step of 100 in row 1.
    const std::vector<uint16_t> img = {1000, 1000, 2000, 2000, 2000, 2000, 2000, 2000,
                                       1100, 1100, 1100, 1100, 1100, 1100, 1100, 1100};
    std::vector<uint32_t> pairs(img.size() + LEN_COPY_PADDING);
    LEN_BuildPairCopy(img.data(), 8, 2, pairs.data(), IP_LOOP_CFG{1, true});
    struct Case {
        float fX, fY;
        bool bFill;
        uint16_t expected;
    } cases[] = {
        {1.6f, 0.0f, true, 2000},  // blend 1600 lies 400 from the nearest 2000: the nearest
        {1.4f, 0.0f, true, 1000},  // blend 1400, nearest 1000
        {0.5f, 0.5f, true, 1050},  // differences up to 128 blend: (1000 + 1000 + 1100 + 1100) / 4
        {-1.0f, 0.0f, false, 0},   // outside, filling off
        {7.0f, 1.0f, false, 1100}, // the last pixel itself
    };
    for (const Case& c : cases) {
        const LEN_PACKED_IMAP e = LEN_PackEntry(LEN_InterpEntry(c.fX, c.fY, 8, 2, c.bFill), 8, 2);
        std::vector<LEN_PACKED_IMAP> map(8, e);  // one row of eight identical entries: the vector step
        std::vector<uint16_t> out(8);
        LEN_ResampleImage(pairs.data(), map.data(), out.data(), 8, 1, IP_LOOP_CFG{1, true});
        EXPECT_EQ(out, std::vector<uint16_t>(8, c.expected)) << c.fX << ", " << c.fY;
    }
}

// A handle with the full calibration of the 16 x 8 output, its lens record loaded.
struct LensHandle {
    FixedParas f;
    std::unique_ptr<Handle> handle;

    LensHandle() {
        f.setBlob(cal::writeCalibrationBlob(fullDescription(cal::BlobVersion::V3_1, {100}, 16, 8)).bytes);
        handle = std::make_unique<Handle>(&f.p);
    }
    GLB_BUFFERS& g() const { return handle->glb(); }
    LEN_GLB_VARS& vars() const { return *g().pGlbBuffer_LEN->pstGlbVars; }
    // What the frame's pre-processing does at the start of every frame.
    void newFrame(BBOOL bStatusChanged) const {
        vars().bHasThisFrmInitOnce = 0;
        handle->fix().bThisWorkStatusChanged = bStatusChanged;
    }
};

TEST(LensModule, AStatusChangeFrameBuildsTheMapsOnceForAllItsImages) {
    LensHandle h;
    ASSERT_EQ(h.handle->uiSucc, 0u);
    ASSERT_EQ(h.vars().stCaliLoad.bCaliParaLoadSucc, 1);
    std::vector<uint16_t> depth(128, 1500), amp(128, 300), gray(128, 700);
    std::vector<FLAG_PIXEL> flags(128, FLAG_PIXEL{0});
    uint32_t uiAbnormal = 0;
    const auto correctFrame = [&] {
        CRR_CorrectDepthAfterFusion_BPLens(h.g(), depth.data(), &uiAbnormal, 0);
        CRR_CorrectAmplitude(h.g(), amp.data(), &uiAbnormal, 0);
        CRR_CorrectFlag(h.g(), flags.data());
        CRR_RunCorrectLens(h.g(), gray.data(), IMAGE_TYPE_GRAY, &uiAbnormal, 0);
    };
    h.newFrame(0);
    correctFrame();
    const uint32_t uiBuilt = h.vars().uiMapBuildCnt;
    EXPECT_GE(uiBuilt, 1u);
    EXPECT_EQ(h.vars().bHasThisMapCreated, 1);

    h.newFrame(1);
    correctFrame();
    EXPECT_EQ(h.vars().uiMapBuildCnt, uiBuilt + 1) << "one rebuild for the four images of the frame";
    h.newFrame(0);
    correctFrame();
    EXPECT_EQ(h.vars().uiMapBuildCnt, uiBuilt + 1);
    EXPECT_EQ(uiAbnormal, 0u);
}

TEST(LensModule, SwitchingCuttingOffRebuildsWithZoomOne) {
    LensHandle h;
    std::vector<uint16_t> depth(128, 1500);
    uint32_t uiAbnormal = 0;
    h.newFrame(0);
    CRR_RunCorrectLens(h.g(), depth.data(), IMAGE_TYPE_DEPTH, &uiAbnormal, 0);
    EXPECT_FLOAT_EQ(h.vars().fFOVZoomCoef, 1.05f);
    const uint32_t uiBuilt = h.vars().uiMapBuildCnt;
    const COOR2D32F corner = h.g().pGlbBuffer_LEN->pstCoor2sUndistortMap[0];

    CORR_DYNPARA d{};
    d.ucEnableCorrLen = 1;
    d.ucEnableLenFillInvalidPixels = 1;
    d.ucEnableLenCutInalidPixels = 0;
    uint32_t uiSucc = 0;
    zetcorrSetDynamicConfig(h.handle->h, &d, &uiSucc, &uiAbnormal, 0);
    h.newFrame(0);
    CRR_RunCorrectLens(h.g(), depth.data(), IMAGE_TYPE_DEPTH, &uiAbnormal, 0);
    EXPECT_EQ(h.vars().uiMapBuildCnt, uiBuilt + 1);
    EXPECT_FLOAT_EQ(h.vars().fFOVZoomCoef, 1.0f);
    EXPECT_FLOAT_EQ(h.vars().fZoomCoefWork, 1.0f);
    // Without the zoom the top-left corner looks less far out.
    EXPECT_GT(h.g().pGlbBuffer_LEN->pstCoor2sUndistortMap[0].fX, corner.fX);
}

TEST(LensModule, FillingOffZeroesOutsideSourcesInEveryImageAndTheFlags) {
    LensHandle h;
    CORR_DYNPARA d{};
    d.ucEnableCorrLen = 1;
    d.ucEnableLenFillInvalidPixels = 0;
    d.ucEnableLenCutInalidPixels = 1;
    uint32_t uiSucc = 0, uiAbnormal = 0;
    zetcorrSetDynamicConfig(h.handle->h, &d, &uiSucc, &uiAbnormal, 0);
    std::vector<uint16_t> depth(128, 1500), amp(128, 300);
    std::vector<FLAG_PIXEL> flags(128, FLAG_PIXEL{0x80});
    h.newFrame(0);
    CRR_CorrectDepthAfterFusion_BPLens(h.g(), depth.data(), &uiAbnormal, 0);
    CRR_CorrectAmplitude(h.g(), amp.data(), &uiAbnormal, 0);
    CRR_CorrectFlag(h.g(), flags.data());
    // The zoom of 1.05 pulls the border in from outside the 16 x 8 image.
    const std::vector<COOR2D32F>& src = h.g().pGlbBuffer_LEN->pstCoor2sUndistortMap;
    int iOutside = 0;
    for (size_t i = 0; i < 128; ++i) {
        const bool bOutside = src[i].fX < 0 || src[i].fY < 0 || src[i].fX > 15 || src[i].fY > 7;
        iOutside += bOutside ? 1 : 0;
        EXPECT_EQ(depth[i], bOutside ? 0 : 1500) << i;
        EXPECT_EQ(amp[i], bOutside ? 0 : 300) << i;
        EXPECT_EQ(flags[i].ucFlagValue, bOutside ? 0 : 0x80) << i;
    }
    EXPECT_GT(iOutside, 0);
}

TEST(LensModule, DepthAmplitudeFlagsAndGrayTogetherEqualTheirCorrectionsInTurn) {
    for (BBOOL bFill : {1, 0}) {
        std::vector<uint16_t> depth[2], amp[2], gray[2];
        std::vector<FLAG_PIXEL> flags[2];
        for (int k = 0; k < 2; ++k) {
            LensHandle h;
            CORR_DYNPARA d{};
            d.ucEnableCorrLen = 1;
            d.ucEnableLenFillInvalidPixels = bFill;
            d.ucEnableLenCutInalidPixels = 1;
            uint32_t uiSucc = 0, uiAbnormal = 0;
            zetcorrSetDynamicConfig(h.handle->h, &d, &uiSucc, &uiAbnormal, 0);
            for (int i = 0; i < 128; ++i) {
                depth[k].push_back(static_cast<uint16_t>(i % 16 < 8 ? 1000 + 7 * i : 3000 + 11 * i));
                amp[k].push_back(static_cast<uint16_t>(200 + 13 * i));
                gray[k].push_back(static_cast<uint16_t>(i % 16 < 5 ? 400 + 3 * i : 2400 - 5 * i));
                flags[k].push_back(FLAG_PIXEL{static_cast<uint8_t>(i % 5 == 0 ? 0x20 : i % 7)});
            }
            h.newFrame(0);
            uiAbnormal = 0;
            BBOOL bGraySucc = 0;
            if (k == 0) {
                CRR_CorrectDepthAfterFusion_BPLens(h.g(), depth[k].data(), &uiAbnormal, 0);
                CRR_CorrectAmplitude(h.g(), amp[k].data(), &uiAbnormal, 0);
                CRR_CorrectFlag(h.g(), flags[k].data());
                CRR_CorrectGray(h.g(), gray[k].data(), nullptr, &uiAbnormal, 0, &bGraySucc);
            } else {
                CRR_CorrectGrayBeforeLens(h.g(), gray[k].data(), nullptr, &uiAbnormal, 0, &bGraySucc);
                CRR_CorrectDepthAmpFlagAfterFusion(h.g(), depth[k].data(), amp[k].data(), flags[k].data(),
                                                   gray[k].data(), &uiAbnormal, 0);
            }
            EXPECT_EQ(uiAbnormal, 0u);
        }
        EXPECT_EQ(depth[1], depth[0]) << "fill " << int(bFill);
        EXPECT_EQ(amp[1], amp[0]) << "fill " << int(bFill);
        EXPECT_EQ(gray[1], gray[0]) << "fill " << int(bFill);
        for (size_t i = 0; i < 128; ++i) ASSERT_EQ(flags[1][i].ucFlagValue, flags[0][i].ucFlagValue) << i;
        std::vector<uint16_t> original;
        for (int i = 0; i < 128; ++i) original.push_back(static_cast<uint16_t>(i % 16 < 8 ? 1000 + 7 * i : 3000 + 11 * i));
        EXPECT_NE(depth[0], original) << "the lens moved the image";
    }
}

TEST(LensModule, AWindowThatMismatchesTheCalibrationIsReportedAndLeavesTheImage) {
    LensHandle h;
    h.vars().eCaliCorrPixelMode = CALI_CORR_DISMATCH;
    std::vector<uint16_t> depth(128);
    for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(i * 100);
    const std::vector<uint16_t> before = depth;
    uint32_t uiAbnormal = 0;
    EXPECT_EQ(CRR_RunCorrectLens(h.g(), depth.data(), IMAGE_TYPE_DEPTH, &uiAbnormal, 0),
              static_cast<uint32_t>(LEN_FAIL_INVALID_CALI_CORR_PIXEL_MODE));
    EXPECT_EQ(uiAbnormal, static_cast<uint32_t>(CORR_ARITH_ABNORMAL_CORRECT_LEN_FAIL));
    EXPECT_EQ(depth, before);
}

}  // namespace
}  // namespace correction_test
