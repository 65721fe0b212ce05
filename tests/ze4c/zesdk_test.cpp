// The C functions of libze4c, called the way the VGA device model calls them: create,
// init, calibration, configuration directory, start, one getPhaseImage (copied or in place)
// per raw frame, destroy. Raw frames come from the simulated 640 x 480 module; the correction library is
// a double (correction_double.h) whose depth is the first sub-image's sample, so every
// output value can be traced to the raw frame it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cali_algo.h"
#include "correction_double.h"
#include "pipeline_test_support.h"
#include "scratch_dir.h"
#include "vga_sensor.h"
#include "zesdk.h"
#include "zesdk_wrapper.h"

namespace {

using namespace ze4c_test;
using namespace std::chrono_literals;
namespace sim = Korvane::Sim;

constexpr float kUntouched = -7.0f;
constexpr float kUnit = 2.1f;  // the double's millimetres per depth unit

std::unique_ptr<sim::VgaSensor> makeSensor(int width, sim::VgaFrequencyMode mode) {
    sim::VgaSensorConfig config;
    config.mode = mode;
    config.window = width == 640 ? sim::vgaFullWindow() : sim::vgaHalfWindow();
    config.scene.add(sim::Plane{{0.0, 0.0, 1.0}, 1.5, 0.8});
    config.footprintSamples = 1;  // no mixed pixels needed here; keeps rendering cheap
    return std::make_unique<sim::VgaSensor>(config);
}

// A blob whose header states its own length.
std::vector<unsigned char> blobOf(uint32_t bytes, unsigned char fill) {
    std::vector<unsigned char> blob(bytes, fill);
    std::memcpy(blob.data(), &bytes, sizeof bytes);
    return blob;
}

// The output arrays of one call, pre-filled so an untouched array shows.
struct Outputs {
    explicit Outputs(size_t n) : depth(n, kUntouched), amplitude(n, kUntouched), confidence(n, kUntouched) {}
    bool untouched() const {
        for (const auto* v : {&depth, &amplitude, &confidence}) {
            for (const float x : *v) {
                if (x != kUntouched) return false;
            }
        }
        return true;
    }
    std::vector<float> depth, amplitude, confidence;
};

class ZeSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        configDir.write("ConfigCamera.json",
                        "[double]\nWorkMode=1\nSubWorkMode=11\nFrame0_1To4PhaseDiv=4\nFrame1_1To4PhaseDiv=24\n"
                        "[single]\nWorkMode=0\nSubWorkMode=2\nFrame0_1To4PhaseDiv=4\n");
        configDir.write("ConfigAlgorithm.json", "[AlgoOnoff]\nuseCorrParams=1\nusePostProcParams=1\n");
        ZeSdk::CaliAlgo::GetInstance().UseLibrary(correction);
    }
    void TearDown() override {
        ZeSDKDestroy(&handle);
        ZeSdk::CaliAlgo::GetInstance().UseLibrary(ZeSdk::CorrectionLibrary::Zetcorr());
    }

    // create (+ single frequency), init, optional blob, configuration directory, start.
    bool open(int width, int height, bool single = false, const std::vector<unsigned char>* blob = nullptr) {
        if (handle == nullptr && !ZeSDKCreate(&handle)) return false;
        ZeSDKSetSingleFreq(handle, single);
        if (!ZeSDKInit(handle, width, height)) return false;
        // These tests follow frames through the pipeline by their values: post-processing
        // hands the depth on unfiltered (no temporal or spatial denoising, no outlier removal).
        ZeSdk::AlgoParamsCfgByUser& user = static_cast<ZeSdk::ZeSDKWrapper*>(handle)->userSettings();
        user.eTDenoiseLvl_Depth = user.eSDenoiseLvl_Depth = user.eRDOLvl = ZeSdk::DENOISE_LEVEL_0;
        if (blob != nullptr && !ZeSDKSetCaliData(handle, blob->data(), static_cast<int>(blob->size()))) return false;
        const std::string dir = configDir.str();
        return ZeSDKSetConfig(handle, dir.c_str()) && ZeSDKStart(handle);
    }
    // A generous wait: these tests check what comes out, not how fast.
    void patientWait() { static_cast<ZeSdk::ZeSDKWrapper*>(handle)->setResultWaitBound(20s); }

    bool call(const std::vector<uint16_t>& raw, Outputs& out) {
        return ZeSDKGetPhaseImage(handle, reinterpret_cast<const unsigned char*>(raw.data()), out.depth.data(),
                                  out.amplitude.data(), out.confidence.data());
    }

    ScratchDir configDir;
    ScratchDir workDir;
    WorkingDirectory cwd{workDir.path()};
    CorrectionDouble correction;
    void* handle = nullptr;
};

// What the caller must see for a raw frame: the double's depth (first sub-image) scaled by
// its unit and truncated to millimetres, its amplitude (second sub-image) unchanged, and the
// post-processing confidence (from depth and amplitude) cleared outside the
// valid-distance range the wrapper sets, 0 to 4500 mm.
void expectResultOf(const std::vector<uint16_t>& raw, int width, int height, float unit, const Outputs& out) {
    const size_t n = size_t(width) * height;
    const size_t subImage = size_t(width) * (height + 1);
    const auto maxUnits = static_cast<uint16_t>(4500.0f / unit);
    size_t mismatches = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t units = raw[i];
        const float mm = std::trunc(static_cast<float>(units) * unit);
        // Inside the range the confidence is the post-processing module's (its own tests
        // check the values); outside it must be 0.
        const bool confidenceOk = units > maxUnits ? out.confidence[i] == 0.0f
                                                   : out.confidence[i] >= 0.0f && out.confidence[i] <= 255.0f;
        if (out.depth[i] != mm || out.amplitude[i] != raw[subImage + i] || !confidenceOk) {
            if (++mismatches <= 3) {
                ADD_FAILURE() << "pixel " << i << ": depth " << out.depth[i] << " want " << mm << ", amplitude "
                              << out.amplitude[i] << " want " << raw[subImage + i] << ", confidence "
                              << out.confidence[i] << (units > maxUnits ? " want 0" : " want 0 ... 255");
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The frame must exercise both sides of the distance limit, or the check above is weak.
    const auto cleared = std::count(out.confidence.begin(), out.confidence.end(), 0.0f);
    EXPECT_GT(cleared, 0);
    EXPECT_LT(static_cast<size_t>(cleared), n);
}

// How the frame goes in and the images come out.
enum class Delivery { Copied, InPlace, InPlaceCompact };

struct Geometry {
    int width;
    int height;
    bool single;
    Delivery delivery = Delivery::Copied;
};

// ZeSDKGetPhaseImageInPlaceCompact's images widened to float, for the same checks as the
// float calls' arrays. Without a delivered frame the images must stay untouched.
bool callCompact(void* handle, unsigned char* raw, Outputs& out) {
    const size_t n = out.depth.size();
    const std::vector<uint16_t> untouched16(n, 0xBEEF);
    const std::vector<uint8_t> untouched8(n, 0xEE);
    std::vector<uint16_t> depth = untouched16, amplitude = untouched16;
    std::vector<uint8_t> confidence = untouched8;
    const bool delivered = ZeSDKGetPhaseImageInPlaceCompact(handle, raw, depth.data(), amplitude.data(), confidence.data());
    if (!delivered) {
        EXPECT_TRUE(depth == untouched16 && amplitude == untouched16 && confidence == untouched8);
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        out.depth[i] = depth[i];
        out.amplitude[i] = amplitude[i];
        out.confidence[i] = confidence[i];
    }
    return true;
}

const char* deliveryName(Delivery delivery) {
    switch (delivery) {
        case Delivery::InPlace: return "_in_place";
        case Delivery::InPlaceCompact: return "_in_place_compact";
        default: return "";
    }
}

class ZeSdkStreamTest : public ZeSdkTest, public ::testing::WithParamInterface<Geometry> {};

// The first two calls return false and leave the arrays alone; from the third on each call
// delivers the frame handed in two calls earlier, in order, as millimetres.
TEST_P(ZeSdkStreamTest, FramesArriveInOrderTwoCallsLate) {
    const Geometry g = GetParam();
    const auto sensor = makeSensor(g.width, g.single ? sim::VgaFrequencyMode::Single : sim::VgaFrequencyMode::Dual);
    ASSERT_TRUE(open(g.width, g.height, g.single));
    EXPECT_EQ(ZeSDKIsSingleFreq(handle), g.single);
    patientWait();
    std::vector<std::vector<uint16_t>> frames(5, std::vector<uint16_t>(sensor->layout().samplesPerFrame()));
    // In place, every frame is handed in from one buffer the caller fills with other samples
    // as soon as the call returns: the library must be done with the frame by then, however
    // slow its correction.
    std::vector<uint16_t> lent(sensor->layout().samplesPerFrame());
    if (g.delivery != Delivery::Copied) correction.readDelayMs = 30;
    for (size_t k = 0; k < frames.size(); ++k) {
        sensor->render(k, frames[k].data());
        Outputs out(size_t(g.width) * g.height);
        bool delivered = false;
        if (g.delivery == Delivery::Copied) {
            delivered = call(frames[k], out);
        } else {
            lent = frames[k];
            auto* raw = reinterpret_cast<unsigned char*>(lent.data());
            delivered = g.delivery == Delivery::InPlace
                            ? ZeSDKGetPhaseImageInPlace(handle, raw, out.depth.data(), out.amplitude.data(),
                                                        out.confidence.data())
                            : callCompact(handle, raw, out);
            std::fill(lent.begin(), lent.end(), uint16_t{0x0abc});
        }
        if (k < 2) {
            EXPECT_FALSE(delivered) << "call " << k + 1;
            EXPECT_TRUE(out.untouched()) << "call " << k + 1;
        } else {
            ASSERT_TRUE(delivered) << "call " << k + 1;
            expectResultOf(frames[k - 2], g.width, g.height, kUnit, out);
        }
    }
    EXPECT_EQ(correction.fix.usOutImgWidth, g.width);
    EXPECT_EQ(correction.fix.usOutImgHeight, g.height);
    EXPECT_EQ(correction.fix.eUsecaseID, g.single ? CORR_USECASE_ID_SF_GRAY : CORR_USECASE_ID_DF_GRAY_BG);
}

INSTANTIATE_TEST_SUITE_P(Windows, ZeSdkStreamTest,
                         ::testing::Values(Geometry{640, 480, false}, Geometry{320, 240, false},
                                           Geometry{640, 480, true}, Geometry{640, 480, false, Delivery::InPlace},
                                           Geometry{320, 240, true, Delivery::InPlace},
                                           Geometry{640, 480, false, Delivery::InPlaceCompact},
                                           Geometry{320, 240, true, Delivery::InPlaceCompact}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    (info.param.single ? "_single" : "_dual") + deliveryName(info.param.delivery);
                         });

// Each call on a null handle fails or does nothing; destroy leaves a null variable null.
TEST(ZeSdkNullHandle, EveryFunctionIsSafe) {
    float f = 0.0f;
    const unsigned char byte = 0;
    EXPECT_FALSE(ZeSDKCreate(nullptr));
    EXPECT_FALSE(ZeSDKInit(nullptr, 640, 480));
    EXPECT_FALSE(ZeSDKSetConfig(nullptr, "dir"));
    EXPECT_FALSE(ZeSDKSetCaliData(nullptr, &byte, 1));
    EXPECT_FALSE(ZeSDKStart(nullptr));
    EXPECT_FALSE(ZeSDKGetPhaseImage(nullptr, &byte, &f, &f, &f));
    unsigned char sample = 0;
    EXPECT_FALSE(ZeSDKGetPhaseImageInPlace(nullptr, &sample, &f, &f, &f));
    uint16_t word = 0;
    EXPECT_FALSE(ZeSDKGetPhaseImageInPlaceCompact(nullptr, &sample, &word, &word, &sample));
    ZeSDKSetSingleFreq(nullptr, true);
    EXPECT_FALSE(ZeSDKIsSingleFreq(nullptr));
    ZeSDKDestroy(nullptr);
    void* none = nullptr;
    ZeSDKDestroy(&none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ZeSdkTest, FrequencyModeAndConfigurationDirectoryBeforeInit) {
    ASSERT_TRUE(ZeSDKCreate(&handle));
    EXPECT_FALSE(ZeSDKIsSingleFreq(handle));
    ZeSDKSetSingleFreq(handle, true);
    EXPECT_TRUE(ZeSDKIsSingleFreq(handle)) << "before init";
    EXPECT_TRUE(ZeSDKSetConfig(handle, nullptr));
    // A directory given before init is forgotten by init, so start looks in the working
    // directory, where there are no configuration files.
    const std::string dir = configDir.str();
    EXPECT_TRUE(ZeSDKSetConfig(handle, dir.c_str()));
    ASSERT_TRUE(ZeSDKInit(handle, 640, 480));
    EXPECT_FALSE(ZeSDKStart(handle));
}

// A null raw frame is refused at once and does not count as one of the warm-up calls.
TEST_F(ZeSdkTest, NullRawFrameIsRefusedWithoutAdvancingTheWarmUp) {
    const auto sensor = makeSensor(640, sim::VgaFrequencyMode::Dual);
    ASSERT_TRUE(open(640, 480));
    patientWait();
    std::vector<const char*> reports;
    static_cast<ZeSdk::ZeSDKWrapper*>(handle)->setErrorCallback([&](const char* text) { reports.push_back(text); });
    Outputs out(640 * 480);
    EXPECT_FALSE(ZeSDKGetPhaseImage(handle, nullptr, out.depth.data(), out.amplitude.data(), out.confidence.data()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_STREQ(reports[0], "Invalid Data!");
    std::vector<uint16_t> raw(sensor->layout().samplesPerFrame());
    sensor->render(0, raw.data());
    EXPECT_FALSE(call(raw, out));
    EXPECT_FALSE(call(raw, out));
    EXPECT_TRUE(call(raw, out)) << "the third frame call delivers";
}

// A frame whose correction failed is not delivered as a depth frame; the frames around it
// are, in order.
TEST_F(ZeSdkTest, FailedCorrectionFrameIsNotDelivered) {
    const auto sensor = makeSensor(320, sim::VgaFrequencyMode::Dual);
    correction.failingRun = 2;
    ASSERT_TRUE(open(320, 240));
    patientWait();
    std::vector<std::vector<uint16_t>> frames(5, std::vector<uint16_t>(sensor->layout().samplesPerFrame()));
    std::vector<bool> delivered;
    std::vector<Outputs> outs;
    for (size_t k = 0; k < frames.size(); ++k) {
        sensor->render(k, frames[k].data());
        outs.emplace_back(320 * 240);
        delivered.push_back(call(frames[k], outs.back()));
    }
    EXPECT_EQ(delivered, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_TRUE(outs[3].untouched());
    expectResultOf(frames[0], 320, 240, kUnit, outs[2]);
    expectResultOf(frames[2], 320, 240, kUnit, outs[4]);
}

// The camera stopped (nothing is called) and started again: frames in flight from the first
// session do not come out of the second one's calls, whose first two are warm-up again.
TEST_F(ZeSdkTest, RestartDeliversNoStaleFrame) {
    const auto sensor = makeSensor(320, sim::VgaFrequencyMode::Dual);
    ASSERT_TRUE(open(320, 240));
    patientWait();
    std::vector<std::vector<uint16_t>> frames(7, std::vector<uint16_t>(sensor->layout().samplesPerFrame()));
    for (auto& f : frames) sensor->render(&f - frames.data(), f.data());
    Outputs out(320 * 240);
    for (int k = 0; k < 4; ++k) call(frames[k], out);  // frames 2 and 3 are still in flight

    ASSERT_TRUE(open(320, 240));
    patientWait();
    std::vector<bool> delivered;
    for (int k = 4; k < 7; ++k) delivered.push_back(call(frames[k], out));
    EXPECT_EQ(delivered, (std::vector<bool>{false, false, true}));
    expectResultOf(frames[4], 320, 240, kUnit, out);
}

// Create, start, destroy and create again in one process; the caller's blob of the first
// camera does not reach the second, which gets its own (here: none).
TEST_F(ZeSdkTest, SecondCameraStartsWithoutTheFirstOnesCalibration) {
    const std::vector<unsigned char> blob = blobOf(64, 0x5A);
    ASSERT_TRUE(open(320, 240, false, &blob));
    EXPECT_EQ(correction.blob, std::vector<char>(blob.begin(), blob.end()));
    EXPECT_EQ(correction.fix.uiInCaliParasBytes, blob.size()) << "the blob's length reaches the library";
    ZeSDKDestroy(&handle);
    EXPECT_EQ(handle, nullptr);

    ASSERT_TRUE(open(320, 240));
    EXPECT_TRUE(correction.blob.empty());
    EXPECT_EQ(correction.fix.pcInCaliParas, nullptr);
    EXPECT_EQ(correction.fix.uiInCaliParasBytes, 0u);

    const auto sensor = makeSensor(320, sim::VgaFrequencyMode::Dual);
    patientWait();
    std::vector<uint16_t> raw(sensor->layout().samplesPerFrame());
    sensor->render(0, raw.data());
    Outputs out(320 * 240);
    call(raw, out);
    call(raw, out);
    EXPECT_TRUE(call(raw, out)) << "the second camera streams";
}

// A blob that is empty or shorter than its header says is refused, and start then uses
// the module's own sources, not a partial blob.
TEST_F(ZeSdkTest, TruncatedOrEmptyBlobIsRefused) {
    ASSERT_TRUE(ZeSDKCreate(&handle));
    ASSERT_TRUE(ZeSDKInit(handle, 640, 480));
    std::vector<unsigned char> truncated = blobOf(64, 1);
    const unsigned char byte = 0;
    EXPECT_FALSE(ZeSDKSetCaliData(handle, nullptr, 8));
    EXPECT_FALSE(ZeSDKSetCaliData(handle, &byte, 0));
    EXPECT_FALSE(ZeSDKSetCaliData(handle, &byte, -4));
    EXPECT_FALSE(ZeSDKSetCaliData(handle, truncated.data(), 63)) << "one byte short of its stated length";
    EXPECT_TRUE(ZeSDKSetCaliData(handle, truncated.data(), 64));
}

// A correction stage that cannot initialise its library makes start fail.
TEST_F(ZeSdkTest, StartReportsAStageThatCouldNotConfigure) {
    correction.failInit = true;
    EXPECT_FALSE(open(640, 480));
}

// A post-processing stage stuck inside a frame until released.
class BlockingPostProcessing : public ZeSdk::PostProcessingStage {
public:
    ZeSdk::Status ConfigParams(const ZeSdk::TofConfig&, const ZeSdk::AlgoCfgParams&) override { return ZeSdk::STATUS_OK; }
    ZeSdk::Status PostProcessFrame(ZeSdk::ImageBuffer&, ZeSdk::ImageBuffer&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return isReleased_; });
        return ZeSdk::STATUS_GENERIC_ERROR;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
};

// The wrapper on a pipeline of its own with test stages (pipeline_test_support.h).
class ZeSdkWrapperTest : public ::testing::Test {
protected:
    void startWith(ZeSdk::PostProcessingStage& postProcessing) {
        ASSERT_EQ(pipeline.SetStages({&correction, &postProcessing}), ZeSdk::STATUS_OK);
        ASSERT_TRUE(wrapper.init(60, 45));
        wrapper.setConfig(files.directory.c_str());
        ASSERT_TRUE(wrapper.start());
    }
    bool call(Outputs& out) {
        const char* frame = raw.stamp(nextSeq++);
        return wrapper.getPhaseImage(reinterpret_cast<const unsigned char*>(frame), out.depth.data(),
                                     out.amplitude.data(), out.confidence.data());
    }

    ZeSdk::ImageBufferManager pool;
    StampingCorrection correction;
    StampingPostProcessing stamping;
    BlockingPostProcessing blocking;
    ZeSdk::algoCommon pipeline{pool};
    ZeSdk::ZeSDKWrapper wrapper{&pipeline};
    PipelineConfigFiles files;
    RawFrame raw{2, kSmallTransferBytes};
    int32_t nextSeq = 1;
};

// A post-processing stage that makes no progress must not hang the caller (and a stop
// waiting for it): the call returns false within the wrapper's bound of a few frame periods.
TEST_F(ZeSdkWrapperTest, StalledPostProcessingReturnsFalseWithinTheBound) {
    startWith(blocking);
    EXPECT_GE(wrapper.resultWaitBound(), ZeSdk::ZeSDKWrapper::kMinResultWait);
    EXPECT_LE(wrapper.resultWaitBound(), 1s) << "a few frame periods, not an open-ended wait";
    Outputs out(60 * 45);
    EXPECT_FALSE(call(out));
    EXPECT_FALSE(call(out));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(call(out));
    EXPECT_LT(std::chrono::steady_clock::now() - before, wrapper.resultWaitBound() + 2s);
    EXPECT_TRUE(out.untouched());
    blocking.release();
}

// A finished frame too small for the caller's size is reported and given back, so the
// next call delivers the next frame instead of finding the same buffer again.
TEST_F(ZeSdkWrapperTest, InvalidResultIsGivenBack) {
    startWith(stamping);
    wrapper.setResultWaitBound(20s);
    std::vector<std::string> reports;
    wrapper.setErrorCallback([&](const char* text) { reports.emplace_back(text); });
    Outputs out(64 * 48);
    call(out);
    call(out);
    ASSERT_TRUE(call(out));
    EXPECT_EQ(out.depth[0], 1.0f) << "the first frame, two calls late";

    ASSERT_TRUE(wrapper.init(64, 48));  // the caller now expects larger images than the pipeline makes
    wrapper.setResultWaitBound(20s);
    EXPECT_FALSE(call(out));
    EXPECT_EQ(reports, (std::vector<std::string>{"Invalid Result!"}));

    ASSERT_TRUE(wrapper.init(60, 45));
    wrapper.setResultWaitBound(20s);
    ASSERT_TRUE(call(out));
    EXPECT_EQ(out.depth[0], 3.0f) << "frame 2 was given back with its report";
}

}  // namespace
