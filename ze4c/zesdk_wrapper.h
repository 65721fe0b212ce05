// The object behind one C handle: per-handle settings (output size, frequency mode,
// configuration directory, the user-level algorithm settings) in front of the process-wide
// pipeline, and the blocking frame call that hands in one raw frame and returns float
// images of the oldest finished frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "algoWrapper.h"

namespace ZeSdk {

class ZeSDKWrapper : public algoWrapper {
public:
    static constexpr int32_t kWarmupFrames = 2;
    // The result wait: this many frame periods of the profile's rate, and at least
    // kMinResultWait, long enough for one frame's processing while not blocking a capture
    // thread (and its stop) on a pipeline that makes no progress.
    static constexpr int kResultWaitFramePeriods = 8;
    static constexpr std::chrono::milliseconds kMinResultWait{250};

    // On the process-wide pipeline with the process-wide correction and post-processing
    // stages.
    ZeSDKWrapper();
    // On the given pipeline with the stages it has (tests).
    explicit ZeSDKWrapper(algoCommon* impl);

    bool init(int width, int height);
    void setConfig(const char* directory);
    bool setCaliData(const unsigned char* data, int size);
    bool start();
    bool getPhaseImage(const unsigned char* raw, float* depth, float* amplitude, float* confidence);
    // getPhaseImage on a frame the library reads where it lies (and may change) and is done
    // with when the call returns (ZeSDKGetPhaseImageInPlace).
    bool getPhaseImageInPlace(unsigned char* raw, float* depth, float* amplitude, float* confidence);
    // getPhaseImageInPlace with the result images as the pipeline makes them: 16-bit depth
    // and amplitude, 8-bit confidence (ZeSDKGetPhaseImageInPlaceCompact).
    bool getPhaseImageInPlaceCompact(unsigned char* raw, uint16_t* depth, uint16_t* amplitude, uint8_t* confidence);
    void setSingleFreq(bool single);
    bool isSingleFreq() const;

    // Receives every text the wrapper reports; none by default.
    void setErrorCallback(std::function<void(const char*)> callback) { errCallback_ = std::move(callback); }
    // Replaces the result wait (tests, or callers with slow frames).
    void setResultWaitBound(std::chrono::milliseconds bound) { resultWait_ = bound; }
    std::chrono::milliseconds resultWaitBound() const { return resultWait_; }
    // The user-level algorithm settings, reset by init; tests change them between init and start.
    AlgoParamsCfgByUser& userSettings() { return userCfg_; }

private:
    void report(const char* text) const;
    // False, reported, when an argument of a frame call is null.
    bool validFrameCall(const unsigned char* raw, const void* depth, const void* amplitude,
                        const void* confidence) const;
    // Hands the raw frame in where it lies and waits until the correction has read it.
    void processInPlace(unsigned char* raw);
    // After a raw frame was handed in: the oldest finished frame's images (width x height
    // values each: 16-bit depth and amplitude, 8-bit confidence) to `deliver` (none during
    // the warm-up calls).
    template <typename Deliver>
    bool deliverOldest(Deliver&& deliver);
    void reportStatus(const char* what, Status status) const;
    void userDefaults();

    FrameProfile profile_{};
    WorkModeConfig mode_{WORK_MODE_DOUBLE_FREQ, SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG};
    AlgoParamsCfgByUser userCfg_{};
    int32_t warmupCount_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string cfgPath_;
    std::function<void(const char*)> errCallback_;
    std::chrono::milliseconds resultWait_{kMinResultWait};
};

}  // namespace ZeSdk
