// Denoising and outlier removal inside the post-processing run: the restart rules of the
// temporal histories, the filters' images following the parameters, the medium-class
// repair with outlier removal off, and the internal flag image starting clean each frame.
#include <gtest/gtest.h>

#include <vector>

#include "denoise_oracle.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

using namespace denoise_test;

constexpr int kW = 23;
constexpr int kH = 9;

PP_DYNPARA allOff() {
    PP_DYNPARA p{};
    p.sXR = kW - 1;
    p.sYB = kH - 1;
    p.ucEnableDeFlyPixelStyle = 1;
    p.usValidDistMaxMM = 10000;
    return p;
}

struct Pp {
    void* handle = nullptr;
    uint32_t succ = 0, abnormal = 0;
    Pp() {
        uint32_t init = 1;
        handle = zetppInit(&init, kW, kH, 0, 0);
        EXPECT_EQ(init, 0u);
    }
    ~Pp() { zetppRelease(&handle, 0); }
    Pp(const Pp&) = delete;
    Pp& operator=(const Pp&) = delete;

    NAMESPACE_PP::GLB_BUFFERS& g() const { return *static_cast<NAMESPACE_PP::GLB_BUFFERS*>(handle); }
    void configure(const PP_DYNPARA& p) {
        zetppSetDynamicConfig(handle, &p, kW, kH, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
    }
    // Runs one frame; flags null: the frame has no flag image.
    void run(Image& depth, Image& gray, Flags* flags = nullptr, float unit = 1.0f) {
        PP_IMG d{OIMG_NAME_DEPTH, depth.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        d.stInfo.stDepthInfo.fUnitOfDepthMM = unit;
        PP_IMG gr{OIMG_NAME_GRAY, gray.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        PP_IMG fl{OIMG_NAME_FLAG, flags ? flags->data() : nullptr, kW, kH, OIMG_DTYPE_FLAG, OIMG_DTYPE_FLAG, {}};
        PP_DATAS datas{};
        datas.pstDepth = &d;
        datas.pstGray = &gr;
        datas.pstFlag = flags ? &fl : nullptr;
        zetppRunPostProcess(handle, &datas, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
    }
};

// Frames that differ a little (within every level's reach), so the recursive filter blends.
Image frame(int base, unsigned seed) { return randomImage(kW, kH, base, base + 40, seed); }

// Depth: a changed level restarts the history (that frame passes unchanged); gray: only a
// changed method or a level of 0 last frame does.
TEST(DenoiseRun, TemporalRestartRules) {
    Pp pp;
    PP_DYNPARA p = allOff();
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    pp.configure(p);
    struct Step {
        PP_DENOISE_LEVEL depthLvl, grayLvl;
        bool depthFiltered, grayFiltered;
    };
    const Step steps[] = {{PP_DENOISE_LEVEL_3, PP_DENOISE_LEVEL_3, false, false},  // histories start
                          {PP_DENOISE_LEVEL_3, PP_DENOISE_LEVEL_3, true, true},
                          {PP_DENOISE_LEVEL_4, PP_DENOISE_LEVEL_4, false, true},  // depth restarts
                          {PP_DENOISE_LEVEL_4, PP_DENOISE_LEVEL_4, true, true},
                          {PP_DENOISE_LEVEL_0, PP_DENOISE_LEVEL_0, false, false},  // off
                          {PP_DENOISE_LEVEL_4, PP_DENOISE_LEVEL_4, false, false}};  // both restart
    unsigned seed = 1;
    for (const Step& s : steps) {
        p.eTDenoiseLvl_Depth = s.depthLvl;
        p.eTDenoiseLvl_Gray = s.grayLvl;
        pp.configure(p);
        const Image depth0 = frame(3000, seed++), gray0 = frame(1000, seed++);
        Image depth = depth0, gray = gray0;
        pp.run(depth, gray);
        EXPECT_EQ(depth != depth0, s.depthFiltered) << "step " << seed / 2;
        EXPECT_EQ(gray != gray0, s.grayFiltered) << "step " << seed / 2;
    }
}

// The filters' images exist while their method is in use; switching away and back starts
// the history again from fresh stores.
TEST(DenoiseRun, FilterImagesFollowTheParameters) {
    Pp pp;
    PP_DYNPARA p = allOff();
    pp.configure(p);
    EXPECT_EQ(pp.g().uiDynBufferBytes, 0u);
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    pp.configure(p);
    EXPECT_FALSE(pp.g().pGlbBuffer_FIR->pusHistoryImage.empty());
    EXPECT_FALSE(pp.g().pGlbBuffer_BF->pusLowImg.empty());
    EXPECT_FALSE(pp.g().pGlbBuffer_RDO->pusExpandDepth.empty());
    EXPECT_GT(pp.g().uiDynBufferBytes, 0u);
    Image depth = frame(3000, 1), gray = frame(1000, 2);
    pp.run(depth, gray);

    // Method away and back between two runs: the run sees the same method as last frame,
    // but the stores are new, so the history starts again instead of blending zeros.
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_MF;
    pp.configure(p);
    EXPECT_TRUE(pp.g().pGlbBuffer_FIR->pusHistoryImage.empty());
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eRDOLvl = PP_DENOISE_LEVEL_0;
    p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_0;
    pp.configure(p);
    EXPECT_TRUE(pp.g().pGlbBuffer_BF->pusLowImg.empty());
    EXPECT_TRUE(pp.g().pGlbBuffer_RDO->pusExpandDepth.empty());
    const Image depth0 = frame(3000, 3);
    depth = depth0;
    pp.run(depth, gray);
    EXPECT_EQ(depth, depth0);
}

// With outlier removal off and style 0, pixels the correction library marked with bit 4
// are still snapped to the nearer of the largest and smallest clean neighbour depths.
TEST(DenoiseRun, MediumRepairRunsWithOutlierRemovalOff) {
    Pp pp;
    PP_DYNPARA p = allOff();
    p.ucEnableDeFlyPixelStyle = 0;
    pp.configure(p);
    Image depth(kW * kH, 2000), gray = frame(1000, 1);
    for (int i = 0; i < kW * kH; ++i) {
        if (i % kW >= 12) depth[i] = 2600;
    }
    Flags flags(kW * kH, 0);
    depth[4 * kW + 11] = 2350;  // nearer the far side (2600) than the near one (2000)
    flags[4 * kW + 11] = 0x10;
    depth[4 * kW + 3] = 1700;
    flags[4 * kW + 3] = 0x10;
    pp.run(depth, gray, &flags);
    EXPECT_EQ(depth[4 * kW + 11], 2600);
    EXPECT_EQ(depth[4 * kW + 3], 2000);

    p.ucEnableDeFlyPixelStyle = 1;
    pp.configure(p);
    depth[4 * kW + 11] = 2350;
    pp.run(depth, gray, &flags);
    EXPECT_EQ(depth[4 * kW + 11], 2350) << "style 1 keeps them for the confidence step";
}

// The internal flag image, used when the frame brings none, starts clean every frame: the
// bilateral filter of a frame is not held back by the last frame's flying pixels.
TEST(DenoiseRun, InternalFlagsStartCleanEveryFrame) {
    Pp pp;
    PP_DYNPARA p = allOff();
    p.eRDOLvl = PP_DENOISE_LEVEL_1;
    pp.configure(p);
    Image depth(kW * kH, 2000), gray = frame(1000, 1);
    // A checkerboard patch: its centre ends as a dense flying pixel (0x40) in the image.
    for (int y = 3; y <= 5; ++y) {
        for (int x = 6; x <= 8; ++x) depth[y * kW + x] = (x + y) % 2 ? 1000 : 3000;
    }
    pp.run(depth, gray);
    ASSERT_EQ(pp.g().pstGlbDynBuffers->pucFlag[4 * kW + 7], 0x40);

    p.eRDOLvl = PP_DENOISE_LEVEL_0;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    pp.configure(p);
    depth.assign(kW * kH, 2000);
    depth[4 * kW + 7] = 2300;
    pp.run(depth, gray);
    EXPECT_LT(depth[4 * kW + 7], 2300) << "smoothed, not excluded by a stale flag";
}

// A frame no larger in pixels than the handle's size but wider than it passes the run's
// check; the filters, whose working images are made for the handle's width and height,
// leave it alone instead of writing past them.
TEST(DenoiseRun, FrameWiderThanTheHandleIsLeftAlone) {
    Pp pp;
    PP_DYNPARA p = allOff();
    p.eTDenoiseLvl_Depth = p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    p.ucEnableDeFlyPixelStyle = 0;
    pp.configure(p);
    constexpr int w = 3 * kW, h = 3;  // 207 pixels, as many as the handle's 23 x 9
    for (unsigned seed = 1; seed <= 2; ++seed) {
        const Image depth0 = randomImage(w, h, 2000, 2600, seed);
        Image depth = depth0;
        Flags flags(w * h, 0x10);
        PP_IMG d{OIMG_NAME_DEPTH, depth.data(), w, h, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        d.stInfo.stDepthInfo.fUnitOfDepthMM = 1.0f;
        PP_IMG f{OIMG_NAME_FLAG, flags.data(), w, h, OIMG_DTYPE_FLAG, OIMG_DTYPE_FLAG, {}};
        PP_DATAS datas{};
        datas.pstDepth = &d;
        datas.pstFlag = &f;
        zetppRunPostProcess(pp.handle, &datas, &pp.succ, &pp.abnormal, 0);
        EXPECT_EQ(depth, depth0);
    }
}

// The depth spatial median's threshold is level x integer part of (50 / unit): 600 units at
// level 3 with a unit of 0.25 mm. A spike of 600 above a flat surface is replaced, 601 kept.
TEST(DenoiseRun, SpatialMedianThresholdInDepthUnits) {
    Pp pp;
    PP_DYNPARA p = allOff();
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_MF;
    pp.configure(p);
    for (const int spike : {600, 601}) {
        Image depth(kW * kH, 8000), gray = frame(1000, 1);
        depth[4 * kW + 9] = static_cast<uint16_t>(8000 + spike);
        pp.run(depth, gray, nullptr, 0.25f);
        EXPECT_EQ(depth[4 * kW + 9], spike == 600 ? 8000 : 8601);
    }
}

// The temporal median of depth compares its millimetre threshold in depth units: level 1
// (20 mm) with a unit of 0.5 mm lets a still pixel move by up to 40 units.
TEST(DenoiseRun, TemporalMedianThresholdInDepthUnits) {
    for (const int step : {40, 41}) {
        Pp pp;
        PP_DYNPARA p = allOff();
        p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
        p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_MF;
        pp.configure(p);
        Image gray = frame(1000, 1);
        Image depth(kW * kH, 4000);
        pp.run(depth, gray, nullptr, 0.5f);
        depth.assign(kW * kH, static_cast<uint16_t>(4000 + step));
        pp.run(depth, gray, nullptr, 0.5f);
        // Two frames: the median is the upper value, the current one; the third frame lies
        // between them and is replaced by the median of all three when the motion is small.
        depth.assign(kW * kH, static_cast<uint16_t>(4000 + 2 * step));
        pp.run(depth, gray, nullptr, 0.5f);
        EXPECT_EQ(depth[4 * kW + 9], step == 40 ? 4040 : 4082) << step;
    }
}

// Initialisation fills both control records with their defaults, and the spatial median's
// window follows the denoising record's radius: level 1 with radius 1 is the 3 x 3 plus, which
// removes a spike; with radius 0 the window is the pixel itself and the spike stays.
TEST(DenoiseRun, ControlRecordsAndTheMedianRadius) {
    using namespace NAMESPACE_PP;
    DEN_CTRLPARA den{9, 9};
    DEN_SetDefalutCtrlParas(&den);
    EXPECT_EQ(den.ucMedianFilterRadius, 1);
    EXPECT_EQ(den.bEnableDeStripe, 0);
    RDO_CTRLPARA rdo{};
    RDO_SetDefaultCtrlParas(&rdo);
    EXPECT_EQ(rdo.usThDepthBoxRadiusMaxMM, 300);
    EXPECT_EQ(rdo.usThDepthBoxRadiusMinMM, 30);
    EXPECT_EQ(rdo.usThFPDepthBoxRadius, 1);
    EXPECT_FLOAT_EQ(rdo.fThFPFindDensityMax, 0.4f);
    EXPECT_FLOAT_EQ(rdo.fThFPClassHignThresh, 0.7f);
    EXPECT_FLOAT_EQ(rdo.fThFPClassLowThresh, 0.4f);

    Pp pp;
    const NAMESPACE_PP::GLB_FIX_VARS& v = *pp.g().pstGlbFixVars;
    EXPECT_EQ(v.stDenoiseCtrlParas.ucMedianFilterRadius, den.ucMedianFilterRadius);
    EXPECT_EQ(v.stRDOCtrlParas.usThDepthBoxRadiusMaxMM, rdo.usThDepthBoxRadiusMaxMM);
    PP_DYNPARA p = allOff();
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_1;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_MF;
    pp.configure(p);
    for (const uint8_t radius : {1, 0}) {
        pp.g().pstGlbFixVars->stDenoiseCtrlParas.ucMedianFilterRadius = radius;
        Image depth(kW * kH, 8000), gray = frame(1000, 1);
        depth[4 * kW + 9] = 8040;
        pp.run(depth, gray);
        EXPECT_EQ(depth[4 * kW + 9], radius == 1 ? 8000 : 8040) << int{radius};
    }
}

}  // namespace
