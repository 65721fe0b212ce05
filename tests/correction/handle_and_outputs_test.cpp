// The handle's life (run checks, release, copies), the per-frame output-image rules, the
// version text and the diagnostic log switch.
#include <filesystem>
#include <regex>

#include "correction_fixture.h"
#include "vc_TofCorrPostprocCode/_Main/zeaOutImages_Corr.h"

namespace correction_test {
namespace {

// Fill byte for every test image, so a byte left at this value shows the library never wrote
// there, and a byte at zero shows it was cleared.
constexpr uint8_t kFill = 0xAB;

// Owns the bytes an output descriptor points at; with zero bytes the descriptor's buffer stays
// null, which models a caller asking for an image without giving memory.
struct Image {
    std::vector<char> memory;
    CORR_OIMG desc{};

    Image(OUT_IMAGE_BUFFER_TYPE type, size_t bytes) : memory(bytes, static_cast<char>(kFill)) {
        desc.eBufferType = type;
        desc.pcBuffer = bytes ? memory.data() : nullptr;
    }
    // True when every byte still holds kFill; also true for an image with no memory, so callers
    // check emptiness themselves where it matters.
    bool untouched() const {
        for (char c : memory) {
            if (static_cast<uint8_t>(c) != kFill) return false;
        }
        return true;
    }
    // Unlike untouched(), an empty image is never counted as cleared, so a zero-size image cannot
    // pass a "was cleared" check by default.
    bool cleared() const {
        for (char c : memory) {
            if (c != 0) return false;
        }
        return !memory.empty();
    }
};

// A frame without its sub-frames fails, and its output images are set up (named, sized and
// cleared) all the same, so no caller takes stale memory for this frame's images.
TEST(RunCorrection, FrameWithoutInputFailsWithItsOutputsCleared) {
    // Gray-only, single-frequency and dual-frequency-gray use cases each must name, size and clear
    // their outputs even when the frame fails.
    for (CORR_USECASE_ID uc : {CORR_USECASE_ID_GRAY, CORR_USECASE_ID_SF, CORR_USECASE_ID_DF_GRAY}) {
        SCOPED_TRACE(uc);
        FixedParas f(uc, 4, 8, 4);
        f.setBlob(smallBlob());
        Handle h(&f.p);
        ASSERT_NE(h.h, nullptr);
        // 8 x 4 pixels of 2-byte values: 64 bytes.
        Image depth(OIMG_BUFFER_USER, 8 * 4 * 2);
        Image gray(OIMG_BUFFER_USER, 8 * 4 * 2);
        // Zero-initialised input holds no sub-frames, which is what makes the run fail.
        CORR_INDATAS in{};
        CORR_OUTDATAS out{};
        out.pstOutDepth = &depth.desc;
        out.pstOutGray = &gray.desc;
        uint32_t succ = 0;
        uint32_t abnormal = 0;
        // The handle and both records are valid here, so the only fault left is the missing input.
        zetcorrRunCorrection(h.h, &in, &out, &succ, &abnormal, 0);
        EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_IN_SUBFRAMES);
        EXPECT_TRUE(depth.cleared()) << "outputs are set up (cleared) although the frame fails";
        EXPECT_EQ(depth.desc.eName, OIMG_NAME_DEPTH);
        EXPECT_EQ(depth.desc.eDataType, OIMG_DTYPE_UINT16);
        EXPECT_EQ(depth.desc.usWidth, 8);
        EXPECT_EQ(depth.desc.usHeight, 4);
        EXPECT_EQ(gray.desc.eName, OIMG_NAME_GRAY);
    }
}

TEST(RunCorrection, ChecksHandleAndRecordsFirst) {
    FixedParas f;
    f.setBlob(smallBlob());
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    CORR_INDATAS in{};
    CORR_OUTDATAS out{};
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    // Each call breaks one argument and keeps the others valid, so each expected code belongs to a
    // single check.
    zetcorrRunCorrection(h.h, nullptr, &out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_INDATAS_POINTER);
    zetcorrRunCorrection(h.h, &in, nullptr, &succ, &abnormal, 0);
    EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER);
    zetcorrRunCorrection(nullptr, &in, &out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_OUTER_BUFFER);
    // The copy holds the same bytes at another address; the run expects both the invalid-buffer
    // and the changed-buffer bits for it.
    std::vector<unsigned char> copy(sizeof(GLB_BUFFERS));
    std::memcpy(copy.data(), h.h, copy.size());
    zetcorrRunCorrection(copy.data(), &in, &out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, CORR_ARITH_FAIL_INVALID_OUTER_BUFFER | CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED);
    // Without a place to put the status the call is only required not to crash.
    zetcorrRunCorrection(h.h, &in, &out, nullptr, &abnormal, 0);  // no flag pointer: nothing happens
}

// Releasing a byte copy of a handle would free memory that is not a handle (or free the
// original twice); the copy is refused and the original stays usable.
TEST(Release, RefusesCopiesAndNullsTheReleasedHandle) {
    FixedParas f;
    f.setBlob(smallBlob());
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    // Initialised directly rather than through Handle, so the test itself decides when and how the
    // handle is released.
    void* h = zetcorrInit(&f.p, &succ, &abnormal, 0, 0);
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> copy(sizeof(GLB_BUFFERS));
    std::memcpy(copy.data(), h, copy.size());
    void* pCopy = copy.data();
    zetcorrRelease(&pCopy, 0);
    // A refused release leaves the caller's pointer as it was.
    EXPECT_EQ(pCopy, copy.data());
    // A null dynamic record on the original handle must still report success, which shows the
    // refused release did not damage it.
    zetcorrSetDynamicConfig(h, nullptr, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u) << "the original handle still works";

    zetcorrRelease(&h, 0);
    // A successful release nulls the caller's pointer, so the two later calls meet a null handle
    // and a null pointer.
    EXPECT_EQ(h, nullptr);
    zetcorrRelease(&h, 0);       // already released: refused quietly
    zetcorrRelease(nullptr, 0);  // no pointer at all
}

// One combination of the output type fixed at init and the type asked for in the frame, with what
// the descriptor is rewritten to, which memory gets the image, and the abnormal and failure bits
// expected.
struct BufferCase {
    const char* name;
    OUT_IMAGE_BUFFER_TYPE fixedAtInit;
    OUT_IMAGE_BUFFER_TYPE asked;
    bool withMemory;
    OUT_IMAGE_BUFFER_TYPE typeAfter;
    enum Memory { CALLERS, INNER, NONE } producedInto;
    uint32_t abnormal;
    uint32_t failure;
};

// Amplitude (never required) and depth (required in a depth work mode): the descriptor's
// rewrite, where the image goes, and the bits of every combination of the two types.
const BufferCase kAmpCases[] = {
    {"user/user", OIMG_BUFFER_USER, OIMG_BUFFER_USER, true, OIMG_BUFFER_USER, BufferCase::CALLERS, 0, 0},
    {"user/user without memory", OIMG_BUFFER_USER, OIMG_BUFFER_USER, false, OIMG_BUFFER_USER, BufferCase::NONE,
     CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE, 0},
    {"inner/inner", OIMG_BUFFER_INNER, OIMG_BUFFER_INNER, false, OIMG_BUFFER_INNER, BufferCase::INNER, 0, 0},
    {"null/null with memory", OIMG_BUFFER_NULL, OIMG_BUFFER_NULL, true, OIMG_BUFFER_NULL, BufferCase::NONE, 0, 0},
    {"inner/user", OIMG_BUFFER_INNER, OIMG_BUFFER_USER, true, OIMG_BUFFER_USER, BufferCase::CALLERS,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET, 0},
    {"inner/user without memory falls back to inner", OIMG_BUFFER_INNER, OIMG_BUFFER_USER, false, OIMG_BUFFER_INNER,
     BufferCase::INNER,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE, 0},
    {"null/user without memory", OIMG_BUFFER_NULL, OIMG_BUFFER_USER, false, OIMG_BUFFER_USER, BufferCase::NONE,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE, 0},
    {"user/inner", OIMG_BUFFER_USER, OIMG_BUFFER_INNER, true, OIMG_BUFFER_INNER, BufferCase::NONE,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_INIT_NOT_INNER, 0},
    {"user/null", OIMG_BUFFER_USER, OIMG_BUFFER_NULL, true, OIMG_BUFFER_NULL, BufferCase::NONE,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_BUT_NO_INFIXPARA, 0},
    {"user/unknown", OIMG_BUFFER_USER, static_cast<OUT_IMAGE_BUFFER_TYPE>(7), true, OIMG_BUFFER_NULL,
     BufferCase::NONE,
     CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_NULL_SET_UNKNOWN, 0},
};

// Depth is required in this use case, so a request without usable memory ends in a failure code
// where amplitude only sets abnormal bits.
const BufferCase kDepthCases[] = {
    {"required user without memory", OIMG_BUFFER_USER, OIMG_BUFFER_USER, false, OIMG_BUFFER_USER, BufferCase::NONE, 0,
     CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER},
    {"required inner not fixed at init", OIMG_BUFFER_USER, OIMG_BUFFER_INNER, true, OIMG_BUFFER_INNER,
     BufferCase::NONE, CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET, CORR_ARITH_FAIL_INVALID_OUT_IMG_BUFFER},
    {"required user with memory", OIMG_BUFFER_USER, OIMG_BUFFER_USER, true, OIMG_BUFFER_USER, BufferCase::CALLERS, 0,
     0},
};

// Builds a handle with c.fixedAtInit for one image, hands one descriptor to MAINC_SetOutImages
// alone, and checks the rewritten descriptor and where the image would be produced.
void runBufferCase(const BufferCase& c, OUT_IMAGE_NAME eName) {
    SCOPED_TRACE(c.name);
    constexpr uint16_t kW = 8, kH = 4;
    FixedParas f(CORR_USECASE_ID_SF, 4, kW, kH);
    f.setBlob(smallBlob());
    (eName == OIMG_NAME_AMP ? f.p.eOutBufferType_Amp : f.p.eOutBufferType_Depth) = c.fixedAtInit;
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    // With memory the buffer holds 8 x 4 two-byte pixels (64 bytes); without memory it is empty
    // and the descriptor's pointer is null.
    Image img(c.asked, c.withMemory ? kW * kH * 2 : 0);
    CORR_OUTDATAS out{};
    (eName == OIMG_NAME_AMP ? out.pstOutAmp : out.pstOutDepth) = &img.desc;
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    const OutImageBuffers produced = MAINC_SetOutImages(h.glb(), out, &succ, &abnormal, 0);
    const char* into = eName == OIMG_NAME_AMP ? produced.pcAmp : produced.pcDepth;

    EXPECT_EQ(succ, c.failure);
    EXPECT_EQ(abnormal, c.abnormal);
    EXPECT_EQ(img.desc.eBufferType, c.typeAfter);
    EXPECT_EQ(img.desc.eName, eName);
    EXPECT_EQ(img.desc.usWidth, kW);
    EXPECT_EQ(img.desc.usHeight, kH);
    // Inner memory is indexed by the image name, so the amplitude and depth cases each look at
    // their own slot.
    const std::vector<char>& inner = h.glb().pstGlbOutDatas->pcOutImg[eName];
    switch (c.producedInto) {
        case BufferCase::CALLERS:
            EXPECT_EQ(into, img.memory.data());
            EXPECT_TRUE(img.cleared());
            break;
        case BufferCase::INNER:
            ASSERT_FALSE(inner.empty());
            EXPECT_EQ(into, inner.data());
            EXPECT_EQ(img.desc.pcBuffer, inner.data());
            break;
        case BufferCase::NONE:
            EXPECT_EQ(into, nullptr);
            // An empty image has nothing to check; a non-empty one must keep every fill byte.
            EXPECT_TRUE(img.memory.empty() || img.untouched()) << "memory of an image not produced is left alone";
            break;
    }
}

TEST(OutputImages, BufferTypesAreReconciledWithTheTypesFixedAtInit) {
    for (const BufferCase& c : kAmpCases) runBufferCase(c, OIMG_NAME_AMP);
    for (const BufferCase& c : kDepthCases) runBufferCase(c, OIMG_NAME_DEPTH);
}

// Use case 10 has two backgrounds, but the library keeps memory for the first only.
TEST(OutputImages, SecondBackgroundHasNoInnerMemory) {
    FixedParas f(CORR_USECASE_ID_BG_GRAY_BG_SF, 4, 8, 4);
    f.setBlob(smallBlob());
    // Only the type fixed at init for backgrounds is inner; the descriptors below carry no memory,
    // so any image produced must come from the library.
    f.p.eOutBufferType_Bg = OIMG_BUFFER_INNER;
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    Image bg0(OIMG_BUFFER_INNER, 0);
    Image bg1(OIMG_BUFFER_INNER, 0);
    Image bg1User(OIMG_BUFFER_USER, 0);
    CORR_OUTDATAS out{};
    out.pstOutBg[0] = &bg0.desc;
    out.pstOutBg[1] = &bg1.desc;
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    OutImageBuffers produced = MAINC_SetOutImages(h.glb(), out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    // Asking inner for the second background, which has no inner memory, is abnormal but not a
    // failure; the first background is still produced.
    EXPECT_EQ(abnormal, CORR_ARITH_ABNORMAL_BUFFER_TYPE_INNER_BUT_NO_ALLOCATE);
    EXPECT_NE(produced.pcBg[0], nullptr);
    EXPECT_EQ(produced.pcBg[1], nullptr);
    EXPECT_EQ(bg1.desc.eBufferType, OIMG_BUFFER_NULL);

    // A user request without memory falls back to the inner memory, which does not exist.
    out.pstOutBg[1] = &bg1User.desc;
    // Reset so the expected bits come from the second call alone.
    abnormal = 0;
    produced = MAINC_SetOutImages(h.glb(), out, &succ, &abnormal, 0);
    EXPECT_EQ(succ, 0u);
    EXPECT_EQ(abnormal, CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_BUFFER_TYPE_USER_BUT_NO_ALLOCATE |
                            CORR_ARITH_ABNORMAL_INVALID_INNER_IMG_BUFFER);
    EXPECT_EQ(produced.pcBg[1], nullptr);
    EXPECT_EQ(bg1User.desc.eBufferType, OIMG_BUFFER_NULL);
}

TEST(OutputImages, PointCloudWithoutComputationIsDropped) {
    FixedParas f(CORR_USECASE_ID_SF, 4, 8, 4);
    f.setBlob(smallBlob());
    f.p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
    // XYR depth values with a null point-cloud type at init leave point-cloud computation off, as
    // the assertion below confirms.
    f.p.eOutDepthValueType = DEPTH_VALUE_XYR;
    Handle h(&f.p);
    ASSERT_NE(h.h, nullptr);
    ASSERT_EQ(h.fix().ucEnableCalcPointCloud, 0);
    // 12 bytes per pixel: 384 bytes for 8 x 4.
    Image pc(OIMG_BUFFER_USER, 8 * 4 * 12);
    CORR_OUTDATAS out{};
    out.pstOutPointCloud = &pc.desc;
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    const OutImageBuffers produced = MAINC_SetOutImages(h.glb(), out, &succ, &abnormal, 0);
    EXPECT_EQ(produced.pcPointCloud, nullptr);
    EXPECT_EQ(pc.desc.eBufferType, OIMG_BUFFER_NULL);
    // Asking for a user point cloud that is never computed is turned into a null request and
    // marked with both bits.
    EXPECT_EQ(abnormal, CORR_ARITH_ABNORMAL_DIFFERENT_BUFFER_TYPE_SET | CORR_ARITH_ABNORMAL_CALC_POINTCLOUD);
}

TEST(Version, TextCarriesTheBuildDateOrGoesToItsFile) {
    char text[CORR_VERSION_TEXT_BYTES] = {};
    zetcorrGetVersion(text);
    // The text is the fixed name and version followed by six digits.
    EXPECT_TRUE(std::regex_match(text, std::regex("zealib_TofCorrection_V2\\.0\\.7\\.2_[0-9]{6}"))) << text;

    ScratchDir dir;
    // With a null buffer the text goes to a file in the current directory; its content is a fixed
    // header plus the same text returned above.
    zetcorrGetVersion(nullptr);
    EXPECT_EQ(readFile("zealib_tofcorrection_version.txt"),
              std::string("\nCurrent dll_TofCorrection.dll/lib/so/a Version is:\n\n") + text + "\n");
}

TEST(DiagnosticLog, WrittenOnlyWhenAskedWithFailureBlocksAndFinalLine) {
    ScratchDir dir;
    FixedParas f;
    f.setBlob(smallBlob());
    {
        // The second argument is the log switch; 0 must leave the scratch directory empty.
        Handle quiet(&f.p, 0);
        ASSERT_NE(quiet.h, nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path())) << "logging off writes no file";
    }
    {
        Handle logged(&f.p, 1);
        ASSERT_NE(logged.h, nullptr);
        const std::string log = readFile("zealib_tofcorrection_init_log.txt");
        // rfind at position 0 tests that the log starts with the header.
        EXPECT_EQ(log.rfind("\nTof correction algorithm is initializing ...\n\n", 0), 0u);
        EXPECT_NE(log.find("------ eCaliParasVersion:         V3.1\n"), std::string::npos);
        const std::string last = "\n\nInitialization successfully!\n";
        EXPECT_EQ(log.substr(log.size() - last.size()), last);
    }
    // 700 lies outside the valid width range [1, 640], so init fails with a width code.
    f.p.usInImgWidth = f.p.usOutImgWidth = 700;
    // A failed init still writes the log, which then names the failing field with its value and
    // range and ends in the failure line.
    Handle failed(&f.p, 1);
    EXPECT_EQ(failed.h, nullptr);
    const std::string log = readFile("zealib_tofcorrection_init_log.txt");
    EXPECT_NE(log.find("\n    CORR_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH:\n"
                       "    ------ zetcorrInit() -> CORR_FIXPARA* pstFixParas -> usInImgWidth: = 700\n"
                       "           usInImgWidth's valid range is [1, 640]\n"),
              std::string::npos)
        << log;
    const std::string last = "\n\nInitialization failure!\n";
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

}  // namespace
}  // namespace correction_test
