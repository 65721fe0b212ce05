// The post-processing library's interface: handle checks, validation of the dynamic
// parameters, the run order with its absent modules, the valid-distance limit and the
// depth formats; and the per-pixel routines (vector loops equal to their scalar references).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "depth_scaling.h"
#include "vc_TofCorrPostprocCode/Common/zeaDepth16.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaValidDistance_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace {

// The 21 x 7 image has 147 pixels, so each vector loop leaves a remainder that its scalar path
// must handle.
constexpr int kW = 21;  // not a multiple of any vector width
constexpr int kH = 7;

// Owns one library handle for a test: the constructor creates it and records the init status in
// initFlag, and the destructor releases it through its address. Copying is deleted so each handle
// is released exactly once.
class PpHandle {
public:
    explicit PpHandle(int w = kW, int h = kH) { handle = zetppInit(&initFlag, w, h, 0, 0); }
    ~PpHandle() { zetppRelease(&handle, 0); }
    PpHandle(const PpHandle&) = delete;
    PpHandle& operator=(const PpHandle&) = delete;

    // Casts the opaque handle to its buffer struct to read the record the library actually stored
    // after validation. This can differ from the record the caller passed in.
    const PP_DYNPARA& inForce() const {
        return static_cast<NAMESPACE_PP::GLB_BUFFERS*>(handle)->pstGlbFixVars->stDynParas;
    }
    // Always passes the kW x kH size, whatever size the constructor used. The success and abnormal
    // words land in succ and abnormal.
    void configure(const PP_DYNPARA* p) { zetppSetDynamicConfig(handle, p, kW, kH, &succ, &abnormal, 0); }

    void* handle = nullptr;
    // Each status starts as all ones, so an EXPECT of 0 proves the library wrote the word.
    uint32_t initFlag = 0xFFFFFFFF;
    uint32_t succ = 0xFFFFFFFF;
    uint32_t abnormal = 0xFFFFFFFF;
};

// Builds a record that passes validation. The region covers the whole image: sXL and sYT stay 0
// from value-initialisation, sXR is 20 and sYB is 6. The distance limit is 100 to 4500 mm.
PP_DYNPARA validParams() {
    PP_DYNPARA p{};
    p.sXR = kW - 1;
    p.sYB = kH - 1;
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_5;
    p.usValidDistMinMM = 100;
    p.usValidDistMaxMM = 4500;
    return p;
}

// Valid parameters with denoising and outlier removal off: the run tests below follow the
// depth by its values through confidence, the distance limit and the formats.
PP_DYNPARA unfilteredParams() {
    // Level 0 for both depth denoisers and the outlier removal keeps each depth value as given, so
    // the run tests can predict the confidence and format results from the raw ramp.
    PP_DYNPARA p = validParams();
    p.eTDenoiseLvl_Depth = p.eSDenoiseLvl_Depth = p.eRDOLvl = PP_DENOISE_LEVEL_0;
    // Style 1 is accepted by validation, whereas style 2 is replaced by 0.
    p.ucEnableDeFlyPixelStyle = 1;
    return p;
}

// A null record is not a failure. succ stays 0, abnormal carries the pointer bit, and the handle
// falls back to the default record checked below.
TEST(PostProcInterfaceTest, NullRecordGivesTheDefaults) {
    PpHandle h;
    ASSERT_EQ(h.initFlag, 0u);
    h.configure(nullptr);
    EXPECT_EQ(h.succ, 0u);
    EXPECT_EQ(h.abnormal, PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER);
    const PP_DYNPARA& p = h.inForce();
    // The OR of the four corners is 0 only when every corner is 0.
    EXPECT_EQ(p.sXL | p.sYT | p.sXR | p.sYB, 0);
    EXPECT_EQ(p.eTDenoiseLvl_Depth, PP_DENOISE_LEVEL_3);
    EXPECT_EQ(p.eSDenoiseLvl_Depth, PP_DENOISE_LEVEL_3);
    EXPECT_EQ(p.eTDenoiseMethod_Depth, PP_TDENOISE_METHOD_FIR);
    EXPECT_EQ(p.eSDenoiseMethod_Depth, PP_SDENOISE_METHOD_BF);
    EXPECT_EQ(p.eTDenoiseLvl_Gray, PP_DENOISE_LEVEL_1);
    EXPECT_EQ(p.eSDenoiseLvl_Gray, PP_DENOISE_LEVEL_1);
    EXPECT_EQ(p.eRDOLvl, PP_DENOISE_LEVEL_3);
    EXPECT_EQ(p.usValidDistMinMM, 0);
    EXPECT_EQ(p.usValidDistMaxMM, 10000);
}

// Each case pairs an edit of the valid record with the abnormal bits it must raise. It also holds
// a predicate that the record in force must satisfy.
struct ValidationCase {
    const char* name;
    std::function<void(PP_DYNPARA&)> change;
    uint32_t abnormal;
    std::function<bool(const PP_DYNPARA&)> inForce;
};

TEST(PostProcInterfaceTest, InvalidFieldsAreReplacedAndReported) {
    // Bad enum values fall back to the defaults (level 3, method 1, switches 0). Bad region
    // corners yield a region inside the image, and a min above the max restores both limits to 0
    // and 10000. Two bad switches in one record OR their bits together, while swapped corners and
    // equal limits are accepted unchanged.
    const std::vector<ValidationCase> cases = {
        {"valid", [](PP_DYNPARA&) {}, 0, [](const PP_DYNPARA& p) { return p.sXR == kW - 1 && p.eRDOLvl == 5; }},
        {"region corners in either order", [](PP_DYNPARA& p) { p.sXL = 10, p.sYT = 5, p.sXR = 5, p.sYB = 2; }, 0,
         [](const PP_DYNPARA& p) { return p.sXL == 10 && p.sXR == 5; }},
        {"region all zero", [](PP_DYNPARA& p) { p.sXR = 0, p.sYB = 0; }, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI,
         [](const PP_DYNPARA& p) { return p.sXL == 0 && p.sYT == 0 && p.sXR == kW - 1 && p.sYB == kH - 1; }},
        {"region outside the image", [](PP_DYNPARA& p) { p.sXR = kW; }, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI,
         [](const PP_DYNPARA& p) { return p.sXR == kW - 1; }},
        {"negative corner", [](PP_DYNPARA& p) { p.sYT = -1; }, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI,
         [](const PP_DYNPARA& p) { return p.sYT == 0; }},
        {"temporal level 6", [](PP_DYNPARA& p) { p.eTDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(6); },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL, [](const PP_DYNPARA& p) { return p.eTDenoiseLvl_Gray == 3; }},
        {"spatial level 9", [](PP_DYNPARA& p) { p.eSDenoiseLvl_Depth = static_cast<PP_DENOISE_LEVEL>(9); },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL, [](const PP_DYNPARA& p) { return p.eSDenoiseLvl_Depth == 3; }},
        {"gray temporal method 2", [](PP_DYNPARA& p) { p.eTDenoiseMethod_Gray = static_cast<PP_TDENOISE_METHOD>(2); },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD,
         [](const PP_DYNPARA& p) { return p.eTDenoiseMethod_Gray == 1; }},
        {"gray spatial method 3", [](PP_DYNPARA& p) { p.eSDenoiseMethod_Gray = static_cast<PP_SDENOISE_METHOD>(3); },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD,
         [](const PP_DYNPARA& p) { return p.eSDenoiseMethod_Gray == 1; }},
        {"outlier level 6", [](PP_DYNPARA& p) { p.eRDOLvl = static_cast<PP_DENOISE_LEVEL>(6); },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_LVL, [](const PP_DYNPARA& p) { return p.eRDOLvl == 3; }},
        {"fly-pixel style 2", [](PP_DYNPARA& p) { p.ucEnableDeFlyPixelStyle = 2; },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_STYLE,
         [](const PP_DYNPARA& p) { return p.ucEnableDeFlyPixelStyle == 0; }},
        {"de-holes 2", [](PP_DYNPARA& p) { p.ucEnableDeHoles = 2; }, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES,
         [](const PP_DYNPARA& p) { return p.ucEnableDeHoles == 0; }},
        {"anti-ALI and anti-MCI 7", [](PP_DYNPARA& p) { p.ucEnableAntiALI = 7, p.ucEnableAntiMCI = 7; },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIALI | PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI,
         [](const PP_DYNPARA& p) { return p.ucEnableAntiALI == 0 && p.ucEnableAntiMCI == 0; }},
        {"min equal to max", [](PP_DYNPARA& p) { p.usValidDistMinMM = p.usValidDistMaxMM = 900; }, 0,
         [](const PP_DYNPARA& p) { return p.usValidDistMinMM == 900 && p.usValidDistMaxMM == 900; }},
        {"min above max", [](PP_DYNPARA& p) { p.usValidDistMinMM = 901, p.usValidDistMaxMM = 900; },
         PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM,
         [](const PP_DYNPARA& p) { return p.usValidDistMinMM == 0 && p.usValidDistMaxMM == 10000; }},
    };
    // A fresh handle per case keeps a record accepted in one case from becoming the fallback in
    // the next.
    for (const ValidationCase& c : cases) {
        PpHandle h;
        PP_DYNPARA p = validParams();
        c.change(p);
        // A byte copy taken before the call lets the memcmp prove the library left the caller's
        // record untouched.
        const PP_DYNPARA given = p;
        h.configure(&p);
        EXPECT_EQ(h.succ, 0u) << c.name;
        EXPECT_EQ(h.abnormal, c.abnormal) << c.name;
        EXPECT_TRUE(c.inForce(h.inForce())) << c.name;
        EXPECT_EQ(std::memcmp(&p, &given, sizeof p), 0) << c.name << ": the caller's record is never modified";
    }
}

TEST(PostProcInterfaceTest, HandleChecks) {
    uint32_t succ = 0, abnormal = 0;
    // A null handle is rejected before the record is read.
    zetppSetDynamicConfig(nullptr, nullptr, kW, kH, &succ, &abnormal, 0);
    EXPECT_EQ(succ, PP_ARITH_FAIL_INVALID_OUTER_BUFFER);
    // With no place to report its status, init returns no handle.
    EXPECT_EQ(zetppInit(nullptr, kW, kH, 0, 0), nullptr);

    PpHandle h;
    // A copy of the handle's memory somewhere else is not the handle.
    std::vector<unsigned char> copy(sizeof(NAMESPACE_PP::GLB_BUFFERS));
    // The copy has the same bytes as the handle but a different address. The run reports both the
    // invalid-buffer and the buffer-changed bits, so content alone does not make a handle.
    std::memcpy(copy.data(), h.handle, copy.size());
    PP_DATAS datas{};
    zetppRunPostProcess(copy.data(), &datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, PP_ARITH_FAIL_INVALID_OUTER_BUFFER | PP_ARITH_FAIL_OUTER_BUFFER_CHANGED);
    void* moved = copy.data();
    // Release is handed a pointer to the copy, and the pointer must come back unchanged.
    zetppRelease(&moved, 0);
    EXPECT_EQ(moved, copy.data()) << "memory that is not a handle is never freed";
    // A real handle with no data record reports the in/out data pointer bit.
    zetppRunPostProcess(h.handle, nullptr, &succ, &abnormal, 0);
    EXPECT_EQ(succ, PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER);

    // The zeroed buffer makes strlen stop at the text the library wrote. The text must be the
    // fixed prefix followed by exactly six more characters.
    char version[PP_VERSION_TEXT_BYTES] = {};
    zetppGetVersion(version);
    EXPECT_EQ(std::string(version).rfind("zealib_TofPostProc_V2.0.5.3_", 0), 0u);
    EXPECT_EQ(std::strlen(version), std::strlen("zealib_TofPostProc_V2.0.5.3_") + 6);
}

// One frame of images the caller owns.
struct Frame {
    // Depth i * 97 runs from 0 to 14162 across the 147 pixels, so one frame has pixels below,
    // inside and above any distance limit used here.
    std::vector<uint16_t> depth = std::vector<uint16_t>(kW * kH);
    std::vector<uint16_t> gray = std::vector<uint16_t>(kW * kH, 700);
    // Confidence starts at 9, so any pixel the library writes or clears shows up as a change.
    std::vector<uint8_t> confidence = std::vector<uint8_t>(kW * kH, 9);
    PP_IMG depthImg{}, grayImg{}, confidenceImg{};
    PP_DATAS datas{};

    explicit Frame(float unit) {
        for (int i = 0; i < kW * kH; ++i) depth[i] = static_cast<uint16_t>(i * 97);
        depthImg = {OIMG_NAME_DEPTH, depth.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        depthImg.stInfo.stDepthInfo.fUnitOfDepthMM = unit;
        // The library writes this type back. After a run without a point cloud it reads XYR,
        // whatever was set here.
        depthImg.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYZ;
        grayImg = {OIMG_NAME_GRAY, gray.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
        confidenceImg = {OIMG_NAME_CONFIDENCE, confidence.data(), kW, kH, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
        datas.pstDepth = &depthImg;
        datas.pstGray = &grayImg;
        datas.pstConfidence = &confidenceImg;
    }
};

// Without the filter modules the depth and gray pass unchanged; the confidence is computed
// from depth alone (no amplitude or flags in this frame: at least the floor 40), and the
// valid-distance limit clears it outside the range.
TEST(PostProcRunTest, DistanceLimitOnTheComputedConfidence) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    Frame f(2.0f);  // min 100 mm = 50 units, max 4500 mm = 2250 units
    const std::vector<uint16_t> depthBefore = f.depth;
    char parasLine[PP_PARAS_LINE_BYTES];
    // The 0x55 fill shows that the run writes the whole parameter line, which is expected to come
    // back all zero.
    std::memset(parasLine, 0x55, sizeof parasLine);
    f.datas.pcParasLn = parasLine;
    // Sentinel 9 in both words proves the run stored 0.
    uint32_t succ = 9, abnormal = 9;
    zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(abnormal, 0u);
    EXPECT_EQ(f.depth, depthBefore);
    EXPECT_EQ(f.gray, std::vector<uint16_t>(kW * kH, 700));
    for (int i = 0; i < kW * kH; ++i) {
        // Both limits are inclusive. For example, pixel 23 with depth 2231 keeps its confidence,
        // while pixel 24 with depth 2328 exceeds 2250 and must read 0. Pixel 0 with depth 0 is
        // below 50.
        const bool inRange = f.depth[i] >= 50 && f.depth[i] <= 2250;
        if (inRange) {
            EXPECT_GE(f.confidence[i], 40) << "pixel " << i << " depth " << f.depth[i];
        } else {
            EXPECT_EQ(f.confidence[i], 0) << "pixel " << i << " depth " << f.depth[i];
        }
    }
    // The run publishes the factor that turns the 8-bit confidence into 0 to 1.
    EXPECT_FLOAT_EQ(f.confidenceImg.stInfo.stConfidInfo.fConfidenceInt2Float, 1.0f / 255.0f);
    EXPECT_EQ(f.depthImg.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYR)
        << "radial depth becomes Z only through a point cloud";
    EXPECT_EQ(std::vector<char>(parasLine, parasLine + sizeof parasLine), std::vector<char>(sizeof parasLine, 0));
    const auto& v = *static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h.handle)->pstGlbFixVars;
    // One run counts one frame, and afterwards the previous-frame record equals the record in
    // force.
    EXPECT_EQ(v.uiArithFrmCnt, 1u);
    EXPECT_EQ(std::memcmp(&v.stDynParasLastFrm, &v.stDynParas, sizeof p), 0);
}

TEST(PostProcRunTest, InvalidImagesAreSkippedAndReported) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    uint32_t succ = 0, abnormal = 0;
    {
        Frame f(1.0f);
        // Without depth, the whole depth branch is skipped, so the caller's confidence keeps its
        // sentinel 9.
        f.datas.pstDepth = nullptr;
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        EXPECT_EQ(abnormal, PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH);
        EXPECT_EQ(f.confidence, std::vector<uint8_t>(kW * kH, 9)) << "no depth part without depth";
    }
    {
        Frame f(1.0f);
        // The larger buffer keeps any read of the wider image inside caller memory. The handle's
        // scratch was sized for kW at init, so the width is rejected.
        std::vector<uint16_t> larger((kW + 1) * kH);
        f.depthImg.pcBuffer = larger.data();
        f.depthImg.usWidth = kW + 1;  // larger than the handle's scratch images
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        EXPECT_EQ(abnormal, PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH);
    }
    {
        Frame f(1.0f);
        // A wrong size on one image is abnormal, not a failure. succ stays 0 and the caller's
        // confidence is left as it was.
        f.confidenceImg.usHeight = kH - 1;  // too small: the internal image is used instead
        f.grayImg.eOutDataType = OIMG_DTYPE_UINT8;  // asks for gray mapping
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        EXPECT_EQ(abnormal, PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT);
        EXPECT_EQ(succ, 0u);
        EXPECT_EQ(f.confidence, std::vector<uint8_t>(kW * kH, 9));
        const auto* bytes = reinterpret_cast<const uint8_t*>(f.gray.data());
        // The 8-bit result fills the first kW * kH bytes of the 16-bit gray buffer.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kW * kH), std::vector<uint8_t>(kW * kH, 240))
            << "gray 700 mapped to 8 bits in its own buffer: 256 (680 / 780)^(1 / 2.2) = 240.5";
    }
}

// DEPTH16 output: millimetres in the low 13 bits (8191 above), the published confidence code
// in the top 3 (0 full confidence, 1 none, 2 ... 7 rising), unit 1 afterwards.
TEST(PostProcRunTest, Depth16Output) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    // The limit is widened to 0 to 10000 mm, so pixel 1 at 15000 mm is cleared by the limit. Below
    // 10000 mm, the ramp pixels keep their confidence.
    p.usValidDistMinMM = 0;
    p.usValidDistMaxMM = 10000;
    h.configure(&p);
    Frame f(0.75f);
    f.depthImg.eOutDataType = OIMG_DTYPE_DEPTH16;
    f.depth[0] = 3;      // 2.25 mm
    f.depth[1] = 20000;  // 15000 mm: outside the range, confidence 0
    uint32_t succ = 0, abnormal = 0;
    zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    // 3 units * 0.75 = 2.25 mm, which truncates to 2.
    EXPECT_EQ(f.depth[0] & 0x1FFF, 2);
    // A distance beyond the 13-bit range is stored as 8191.
    EXPECT_EQ(f.depth[1] & 0x1FFF, 8191);
    // 194 units * 0.75 = 145.5 mm, stored as 145.
    EXPECT_EQ(f.depth[2] & 0x1FFF, static_cast<uint16_t>(2 * 97 * 0.75f));
    EXPECT_EQ(f.depthImg.stInfo.stDepthInfo.fUnitOfDepthMM, 1.0f);
    EXPECT_EQ(f.confidence[1], 0);
    EXPECT_EQ(f.depth[1] >> 13, 1) << "no confidence is code 1, never a code that reads as confident";
    for (int i = 0; i < kW * kH; ++i) {
        // The top three confidence bits give the eighth, from 0 to 7. Eighth 7 maps to code 0 and
        // any other eighth to eighth + 1. For example, confidence 100 is eighth 3 and therefore
        // code 4.
        const int eighth = f.confidence[i] >> 5;
        ASSERT_EQ(f.depth[i] >> 13, eighth == 7 ? 0 : eighth + 1) << "pixel " << i << " confidence "
                                                                  << int(f.confidence[i]);
    }
}

// The confidence code of every confidence eighth; and a DEPTH16 input, whose processed
// depth is written back into the caller's image: its 13 depth bits alone for 16-bit output,
// with a code made anew for DEPTH16 output.
TEST(PostProcRunTest, Depth16CodingAndDepth16Input) {
    // Each pair is (confidence, code). 223 >> 5 is 6, so 223 gets code 7, while 224 is the first
    // confidence with code 0. Confidence 0 to 31 share code 1.
    const int cases[][2] = {{255, 0}, {224, 0}, {223, 7}, {100, 4}, {64, 3}, {32, 2}, {31, 1}, {0, 1}};
    for (const auto& [confidence, code] : cases) {
        EXPECT_EQ(IP_Depth16ConfidenceCode(static_cast<uint8_t>(confidence)), code) << "confidence " << confidence;
    }
    for (const OUT_IMAGE_DATA_TYPE out : {OIMG_DTYPE_UINT16, OIMG_DTYPE_DEPTH16}) {
        PpHandle h;
        PP_DYNPARA p = unfilteredParams();
        p.usValidDistMinMM = 0;
        p.usValidDistMaxMM = 10000;
        h.configure(&p);
        Frame f(0.0f);  // a DEPTH16 input without a unit is in millimetres
        // 1500 mm carries code 5 in the top bits. The expected output has those bits stripped or
        // replaced, never kept.
        std::fill(f.depth.begin(), f.depth.end(), static_cast<uint16_t>(1500 | (5 << 13)));
        // 9000 & 0x1FFF is 808. It has no code bits, and 808 must come through as the depth.
        f.depth[4] = static_cast<uint16_t>(9000 & 0x1FFF);
        f.depthImg.eInDataType = OIMG_DTYPE_DEPTH16;
        f.depthImg.eOutDataType = out;
        uint32_t succ = 9, abnormal = 9;
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        ASSERT_EQ(succ, 0u);
        EXPECT_EQ(f.depthImg.stInfo.stDepthInfo.fUnitOfDepthMM, 1.0f);
        for (int i = 0; i < kW * kH; ++i) {
            const uint16_t mm = i == 4 ? (9000 & 0x1FFF) : 1500;
            // For 16-bit output only the millimetres remain. For DEPTH16 output the code is
            // rebuilt from the confidence this frame produced.
            const uint16_t want =
                out == OIMG_DTYPE_UINT16 ? mm : static_cast<uint16_t>(mm | IP_Depth16ConfidenceCode(f.confidence[i]) << 13);
            ASSERT_EQ(f.depth[i], want) << "pixel " << i << " output type " << out;
        }
    }
}

// A frame without a flag image uses the handle's internal one, which is cleared for every
// frame: bits left in it (by an earlier frame's steps) never clear this frame's confidence.
TEST(PostProcRunTest, InternalFlagImageIsClearedForEachFrame) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    auto& scratch = *static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h.handle)->pstGlbDynBuffers;
    // 0x64 is 0x40 | 0x20 | 0x04, exactly the three flag bits that zero confidence in the
    // amplitude-and-flags test.
    std::fill(scratch.pucFlag.begin(), scratch.pucFlag.end(), uint8_t{0x64});
    Frame f(1.0f);
    // 1000 units at unit 1 lie inside 100 to 4500 mm. Without amplitude, each pixel is expected at
    // full confidence unless a stale flag survives.
    std::fill(f.depth.begin(), f.depth.end(), uint16_t{1000});
    uint32_t succ = 9, abnormal = 9;
    zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(f.confidence, std::vector<uint8_t>(kW * kH, 255));
}

// The frame's amplitude and flags reach the confidence: a failed fusion, a mask or a flying
// pixel gives 0, a weak amplitude less than a strong one at the same depth.
TEST(PostProcRunTest, AmplitudeAndFlagsShapeTheConfidence) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    Frame f(1.0f);
    std::fill(f.depth.begin(), f.depth.end(), uint16_t{1000});
    // Every pixel has amplitude 300 except pixel 10. Pixels 11 to 14 share that amplitude and
    // differ only in their flags.
    std::vector<uint16_t> amp(kW * kH, 300);
    std::vector<uint8_t> flag(kW * kH, 0);
    amp[10] = 20;
    flag[11] = 0x20;  // fusion failed
    flag[12] = 0x04;  // masked
    flag[13] = 0x40;  // flying pixel
    flag[14] = 0x02;  // saturation: not a reason by itself
    PP_IMG ampImg{OIMG_NAME_AMP, amp.data(), kW, kH, OIMG_DTYPE_UINT16, OIMG_DTYPE_UINT16, {}};
    PP_IMG flagImg{OIMG_NAME_FLAG, flag.data(), kW, kH, OIMG_DTYPE_UINT8, OIMG_DTYPE_UINT8, {}};
    f.datas.pstAmp = &ampImg;
    f.datas.pstFlag = &flagImg;
    uint32_t succ = 9, abnormal = 9;
    zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(abnormal, 0u);
    EXPECT_GT(f.confidence[0], 150) << "amplitude at the parameter A, depth at D";
    // At the same depth, amplitude 20 must give less than a quarter of the confidence that
    // amplitude 300 gives.
    EXPECT_LT(f.confidence[10], f.confidence[0] / 4);
    EXPECT_EQ(f.confidence[11], 0);
    EXPECT_EQ(f.confidence[12], 0);
    EXPECT_EQ(f.confidence[13], 0);
    // The saturation bit alone leaves the confidence equal to that of an unflagged pixel.
    EXPECT_EQ(f.confidence[14], f.confidence[0]);
    EXPECT_EQ(flag[11], 0x20) << "the caller's flags are read, not changed";
}

// Without its module state the confidence cannot be computed: 255 everywhere (then the
// distance limit) and the abnormal bit.
TEST(PostProcRunTest, ConfidenceThatCannotBeComputedIsFull) {
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    // Dropping the confidence module's state forces the fallback: full confidence with the
    // abnormal bit.
    static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h.handle)->pGlbBuffer_CC.reset();
    Frame f(2.0f);
    uint32_t succ = 9, abnormal = 9;
    zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(abnormal, PP_ARITH_ABNORMAL_CALC_CONFIDENCE);
    for (int i = 0; i < kW * kH; ++i) {
        // With unit 2, the limit 100 to 4500 mm becomes 50 to 2250 units, and only that range
        // keeps 255.
        ASSERT_EQ(f.confidence[i], f.depth[i] >= 50 && f.depth[i] <= 2250 ? 255 : 0) << i;
    }
}

// The point cloud through the run: refused while the parameters do not enable it (no ray
// table) or without a usable lens; with it, radial depth asked for as Z becomes Z.
TEST(PostProcRunTest, PointCloudThroughTheRun) {
    // Three floats per pixel for the PC32F layout. The -1 fill shows which entries the run wrote.
    std::vector<float> cloud(kW * kH * 3, -1.0f);
    PP_IMG cloudImg{OIMG_NAME_POINTCLOUD, cloud.data(), kW, kH, OIMG_DTYPE_PC32F, OIMG_DTYPE_PC32F, {}};
    const auto frameWithCloud = [&](Frame& f) {
        std::fill(f.depth.begin(), f.depth.end(), uint16_t{1000});
        // The frame supplies five lens values, and a zero in element 0 makes the point cloud fail.
        const float lens[5] = {20.0f, 20.0f, 10.0f, 3.0f, 1.0f};
        std::copy(lens, lens + 5, f.depthImg.stInfo.stDepthInfo.fLensParas);
        f.datas.pstPointCloud = &cloudImg;
    };
    PpHandle h;
    PP_DYNPARA p = unfilteredParams();
    h.configure(&p);
    uint32_t succ = 9, abnormal = 9;
    {
        Frame f(1.0f);
        frameWithCloud(f);
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        // The handle's record does not enable the point cloud, so the run fails that step and the
        // depth stays radial.
        EXPECT_EQ(succ, PP_ARITH_FAIL_CALC_POINTCLOUD) << "point cloud not enabled";
        EXPECT_EQ(f.depthImg.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYR);
    }
    p.ucEnableOutPointCloud = 1;
    // Reconfiguring with the switch on builds the ray table memory the run needs.
    h.configure(&p);
    ASSERT_EQ(h.succ, 0u);
    {
        Frame f(1.0f);
        frameWithCloud(f);
        f.depthImg.stInfo.stDepthInfo.fLensParas[0] = 0.0f;
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        EXPECT_EQ(succ, PP_ARITH_FAIL_CALC_POINTCLOUD) << "focal length 0";
        // A failed point cloud leaves the caller's depth as it was.
        EXPECT_EQ(f.depth, std::vector<uint16_t>(kW * kH, 1000));
    }
    {
        Frame f(1.0f);
        frameWithCloud(f);
        zetppRunPostProcess(h.handle, &f.datas, &succ, &abnormal, 0);
        EXPECT_EQ(succ, 0u);
        EXPECT_EQ(f.depthImg.stInfo.stDepthInfo.eOutDepthValueType, DEPTH_VALUE_XYZ);
        // The pixel at column 10, row 3 keeps its value 1000, while the corner, off the axis, gets
        // a smaller Z.
        EXPECT_EQ(f.depth[3 * kW + 10], 1000) << "on the axis Z is the radial distance";
        // The depth written back is the corner point's Z truncated to an integer.
        EXPECT_EQ(f.depth[0], static_cast<uint16_t>(cloud[2])) << "Z of the corner's point";
        EXPECT_LT(f.depth[0], 1000);
    }
}

TEST(PostProcRunTest, DistanceLimitUnits) {
    // 4500 mm / 2 mm per unit = 2250 units.
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(4500, 2.0f), 2250);
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(4500, 0.5f), 9000);
    // 4500 / 0.01 = 450000 does not fit in 16 bits, so the result is limited to 65535.
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(4500, 0.01f), 65535);
    // A zero unit gives the largest depth for a nonzero distance, but 0 for distance 0.
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(4500, 0.0f), 65535);
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(0, 0.0f), 0);
    // 10 / 3 = 3.33 gives 3.
    EXPECT_EQ(NAMESPACE_PP::VD_DistanceToDepthUnits(10, 3.0f), 3) << "the integer part";
}

// The vector loops hand each remainder to the scalar routine and give its results exactly.
TEST(PerPixelTest, VectorLoopsEqualTheScalarReferences) {
    // A fixed seed makes the random images the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 65535);
    // Lengths 1, 15, 37 and 1925 leave different remainders after the vector steps, and length 1
    // has no full step at all.
    for (const size_t n : {size_t{1}, size_t{15}, size_t{37}, size_t{640 * 3 + 5}}) {
        std::vector<uint16_t> depth(n);
        for (auto& d : depth) d = static_cast<uint16_t>(value(random));
        std::vector<uint8_t> vec(n), ref(n);
        for (size_t i = 0; i < n; ++i) vec[i] = ref[i] = static_cast<uint8_t>(value(random));
        // The limits are in depth units, so raw values from 0 to 65535 fall on both sides.
        NAMESPACE_PP::VD_LimitValidDistance(depth.data(), vec.data(), n, 1000, 40000);
        NAMESPACE_PP::VD_LimitValidDistanceScalar(depth.data(), ref.data(), n, 1000, 40000);
        EXPECT_EQ(vec, ref) << n << " pixels";
    }
    // Zero and negative units are included. The test only requires that the vector and threaded
    // versions match the scalar result.
    for (const float unit : {0.5f, 1.0f / 3.0f, 2.1f, 7.3f, 0.0f, -1.0f}) {
        // 45 x 11 = 495 pixels, which five threads cannot split evenly.
        const uint32_t w = 45, hgt = 11;
        std::vector<uint16_t> source(w * hgt);
        for (auto& d : source) d = static_cast<uint16_t>(value(random));
        std::vector<uint16_t> ref = source, oneThread = source, fiveThreads = source;
        ZeSdk::ScaleDepthToMMScalar(ref.data(), ref.size(), unit);
        ZeSdk::ScaleDepthToMM(oneThread.data(), w, hgt, unit, 1);
        ZeSdk::ScaleDepthToMM(fiveThreads.data(), w, hgt, unit, 5);
        EXPECT_EQ(oneThread, ref) << "unit " << unit;
        EXPECT_EQ(fiveThreads, ref) << "unit " << unit;
    }
    std::vector<uint16_t> d = {1000, 3, 65535};
    // 1000 * 0.5 = 500. 3 * 0.5 = 1.5 gives 1, and 65535 * 0.5 = 32767.5 gives 32767.
    ZeSdk::ScaleDepthToMMScalar(d.data(), d.size(), 0.5f);
    EXPECT_EQ(d, (std::vector<uint16_t>{500, 1, 32767})) << "truncated millimetres";
    d = {40000};
    // 40000 * 2 = 80000 exceeds 16 bits and is stored as 65535.
    ZeSdk::ScaleDepthToMMScalar(d.data(), d.size(), 2.0f);
    EXPECT_EQ(d[0], 65535) << "limited to the 16-bit image";
}

}  // namespace
