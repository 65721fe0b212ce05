#include "zesdk_wrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cali_algo.h"
#include "log_wrapper.h"
#include "pp_algo.h"
#include "result_images.h"

namespace ZeSdk {

namespace {

constexpr const char* kEmptyPath = "";
constexpr size_t kReportBytes = 256;

// The process-wide pipeline with the process-wide stages. The stages are made first, so
// they are destroyed after the pipeline at exit: its destructor still talks to them.
algoCommon* processPipeline() {
    CaliAlgo& correction = CaliAlgo::GetInstance();
    PpAlgo& postProcessing = PpAlgo::GetInstance();
    algoCommon& pipeline = algoCommon::GetInstance();
    pipeline.SetStages({&correction, &postProcessing});
    return &pipeline;
}

// The float arrays of the C interface from the pipeline's images, one image at a time:
// three streams per pass would compete for the caches.
void widenResults(const uint16_t* depth, const uint16_t* amplitude, const uint8_t* confidence, size_t n,
                  float* depthOut, float* amplitudeOut, float* confidenceOut) {
    WidenToFloat(depth, depthOut, n);
    WidenToFloat(amplitude, amplitudeOut, n);
    WidenToFloat(confidence, confidenceOut, n);
}

}  // namespace

ZeSDKWrapper::ZeSDKWrapper() : algoWrapper(processPipeline()) {
    userCfg_.cfgFilePath = kEmptyPath;
    Logger::GetInstance().SetDefaultLogLevel("off");
}

ZeSDKWrapper::ZeSDKWrapper(algoCommon* impl) : algoWrapper(impl) {
    userCfg_.cfgFilePath = kEmptyPath;
    Logger::GetInstance().SetDefaultLogLevel("off");
}

void ZeSDKWrapper::report(const char* text) const {
    if (errCallback_) errCallback_(text);
}

void ZeSDKWrapper::reportStatus(const char* what, Status status) const {
    char text[kReportBytes];
    std::snprintf(text, sizeof text, "%s: %s", what, statusText(status));
    report(text);
}

void ZeSDKWrapper::userDefaults() {
    userCfg_ = AlgoParamsCfgByUser{};
    userCfg_.benableAE = 0;
    userCfg_.eTDenoiseLvl_Depth = DENOISE_LEVEL_3;
    userCfg_.eSDenoiseLvl_Depth = DENOISE_LEVEL_3;
    userCfg_.eTDenoiseLvl_Gray = DENOISE_LEVEL_0;
    userCfg_.eSDenoiseLvl_Gray = DENOISE_LEVEL_0;
    userCfg_.eRDOLvl = DENOISE_LEVEL_5;
    userCfg_.bDeFlyPixelStyle = 1;
    userCfg_.ucEnableDeHoles = 0;
    userCfg_.usValidDistMinMM = 0;
    userCfg_.usValidDistMaxMM = 4500;
    // A directory given before init is forgotten here; the caller gives it after init.
    userCfg_.cfgFilePath = kEmptyPath;
}

bool ZeSDKWrapper::init(int width, int height) {
    width_ = width;
    height_ = height;
    profile_ = FrameProfile{60, ROI{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 1, 1},
                            BINNING_MODE_NONE};
    Logger::GetInstance().SetDefaultLogLevel("off");
    Status status = SetFrameProfile(&profile_);
    if (status != STATUS_OK) {
        reportStatus("SetFrameProfile", status);
        return false;
    }
    status = setWorkMode(mode_);
    if (status != STATUS_OK) {
        reportStatus("setWorkMode", status);
        if (status == STATUS_UNAVAILABLE) report("Please check the config files are exist!");
        return false;
    }
    userDefaults();
    // Waiting for a result longer than a few frame periods means the pipeline is stuck.
    const auto period = std::chrono::milliseconds(1000 / std::max<int>(profile_.fps, 1));
    resultWait_ = std::max(kMinResultWait, period * kResultWaitFramePeriods);
    return true;
}

void ZeSDKWrapper::setConfig(const char* directory) {
    if (directory == nullptr) return;
    cfgPath_ = directory;
    userCfg_.cfgFilePath = cfgPath_.c_str();
}

bool ZeSDKWrapper::setCaliData(const unsigned char* data, int size) {
    return algoWrapper::setCaliData(data, size) == STATUS_OK;
}

bool ZeSDKWrapper::start() {
    Status status = configAlg(&userCfg_);
    if (status != STATUS_OK) {
        reportStatus("configAlg", status);
        return false;
    }
    status = startAlg();
    if (status != STATUS_OK) {
        reportStatus("startAlg", status);
        return false;
    }
    // configAlg dropped the frames of an earlier start, so this session fills the pipeline
    // anew and its first calls again return no images: the lag stays the same in every
    // session.
    warmupCount_ = 0;
    return true;
}

bool ZeSDKWrapper::validFrameCall(const unsigned char* raw, const void* depth, const void* amplitude,
                                  const void* confidence) const {
    if (raw == nullptr || depth == nullptr || amplitude == nullptr || confidence == nullptr) {
        report("Invalid Data!");
        return false;
    }
    return true;
}

bool ZeSDKWrapper::getPhaseImage(const unsigned char* raw, float* depth, float* amplitude, float* confidence) {
    if (!validFrameCall(raw, depth, amplitude, confidence)) return false;
    // A full pool drops the frame; the call goes on and delivers an older one.
    processFrame(reinterpret_cast<const char*>(raw));
    return deliverOldest([&](const uint16_t* d, const uint16_t* a, const uint8_t* c, size_t n) {
        widenResults(d, a, c, n, depth, amplitude, confidence);
    });
}

bool ZeSDKWrapper::getPhaseImageInPlace(unsigned char* raw, float* depth, float* amplitude, float* confidence) {
    if (!validFrameCall(raw, depth, amplitude, confidence)) return false;
    processInPlace(raw);
    return deliverOldest([&](const uint16_t* d, const uint16_t* a, const uint8_t* c, size_t n) {
        widenResults(d, a, c, n, depth, amplitude, confidence);
    });
}

bool ZeSDKWrapper::getPhaseImageInPlaceCompact(unsigned char* raw, uint16_t* depth, uint16_t* amplitude,
                                               uint8_t* confidence) {
    if (!validFrameCall(raw, depth, amplitude, confidence)) return false;
    processInPlace(raw);
    return deliverOldest([&](const uint16_t* d, const uint16_t* a, const uint8_t* c, size_t n) {
        std::memcpy(depth, d, n * sizeof(uint16_t));
        std::memcpy(amplitude, a, n * sizeof(uint16_t));
        std::memcpy(confidence, c, n);
    });
}

void ZeSDKWrapper::processInPlace(unsigned char* raw) {
    ImageBuffer* queued = nullptr;
    if (impl_->processFrameInPlace(raw, &queued) == STATUS_OK && queued != nullptr) impl_->WaitFrameRead(*queued);
}

template <typename Deliver>
bool ZeSDKWrapper::deliverOldest(Deliver&& deliver) {
    if (warmupCount_ < kWarmupFrames) {
        // Nothing is given back here: a frame that finished meanwhile is the next result,
        // so the lag does not depend on how fast the pipeline was.
        ++warmupCount_;
        return false;
    }
    if (impl_->WaitAlgoData(resultWait_) != STATUS_OK) return false;

    OutputImage* depthImage = nullptr;
    OutputImage* ampImage = nullptr;
    OutputImage* confidenceImage = nullptr;
    Status frameStatus = STATUS_OK;
    if (GetAlgoData(FRAME_DATA_TYPE_DEPTH, &depthImage) != STATUS_OK ||
        GetAlgoData(FRAME_DATA_TYPE_AMP, &ampImage) != STATUS_OK ||
        GetAlgoData(FRAME_DATA_TYPE_CONFIDENCE, &confidenceImage) != STATUS_OK ||
        impl_->GetAlgoFrameStatus(&frameStatus) != STATUS_OK) {
        return false;
    }
    bool delivered = false;
    const uint64_t n = static_cast<uint64_t>(std::max(width_, 0)) * static_cast<uint64_t>(std::max(height_, 0));
    if (frameStatus != STATUS_OK) {
        reportStatus("Failed Frame", frameStatus);
    } else if (depthImage == nullptr || ampImage == nullptr || confidenceImage == nullptr) {
        report("Empty Result!");
    } else if (depthImage->size < 2 * n || ampImage->size < 2 * n || confidenceImage->size < n) {
        // The caller's arrays receive width x height values from each image.
        report("Invalid Result!");
    } else {
        deliver(reinterpret_cast<const uint16_t*>(depthImage->data), reinterpret_cast<const uint16_t*>(ampImage->data),
                confidenceImage->data, static_cast<size_t>(n));
        delivered = true;
    }
    // The finished buffer goes back whatever became of it, or every later call would find
    // the same one.
    ReadyNextAlgo();
    return delivered;
}

void ZeSDKWrapper::setSingleFreq(bool single) {
    mode_ = single ? WorkModeConfig{WORK_MODE_SINGLE_FREQ, SUB_MODE_SINGLE_FREQ_4PHASE_GRAY}
                   : WorkModeConfig{WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG};
}

bool ZeSDKWrapper::isSingleFreq() const { return mode_.frameMode == SUB_MODE_SINGLE_FREQ_4PHASE_GRAY; }

}  // namespace ZeSdk
