// The camera object behind every Python call: opens a transport, picks the device model
// from the sensor's image size, runs one capture thread per start and hands frames to
// callers through a FrameQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

#include "component_factory.h"
#include "frame_loss_counter.h"
#include "frame_queue.h"
#include "frame_rate_meter.h"
#include "korvane_device.h"
#include "korvane_tof_sensor.h"
#include "korvane_types.h"
#include "platform.h"

namespace Korvane {

// Counters of one streaming session (reset by start).
struct CaptureStatistics {
    uint64_t delivered;  // frames published to the queue
    uint64_t skipped;    // dropped by the skip rule
    uint64_t failed;     // captures (time-outs included) or conversions that produced no
                         // frame, and frames captured across a RANGE change
    uint64_t recycled;   // published frames overwritten before anyone requested them
    uint64_t lost;       // frames missing between captured ones by the sensor's timestamps
    uint64_t starved;    // 20 ms waits of the capture thread while callers held every buffer
};

class KorvaneTOFCamera {
public:
    KorvaneTOFCamera();
    // Tests and embedders choose the components and where the board's model string is read.
    explicit KorvaneTOFCamera(std::unique_ptr<ComponentFactory> factory,
                              const std::string& modelPath = kDeviceTreeModelPath);
    // Stops a running capture thread first; destroys queue, model and transport without
    // closing them. In a process forked while the camera streamed, stop, close and the
    // destructor let go of the parent's transport and thread instead of waiting on them.
    ~KorvaneTOFCamera();
    KorvaneTOFCamera(const KorvaneTOFCamera&) = delete;
    KorvaneTOFCamera& operator=(const KorvaneTOFCamera&) = delete;

    int open(Connection mode, int index);
    int openWithFile(const char* path, int index);
    int openPostHandle();

    // RAW or DEPTH; any other type is refused (1) before anything starts. A step that
    // fails stops again what was started.
    int start(FrameType type);
    // Throws std::system_error when no capture thread is running. Wakes every caller
    // waiting for a frame of the stopped stream.
    int stop();
    int close();
    int setOutputType(FrameType type);

    CameraInfo getCameraInfo() const;
    int setControl(CameraCtrl ctrl, int value);
    int getControl(CameraCtrl ctrl, int* value);
    int setControlExt(CameraCtrl ctrl, const char* value);
    int getControlExt(CameraCtrl ctrl, const char** value);

    // Null on time-out or before the first start.
    KorvaneFrameBuffer* requestFrame(int16_t timeout);
    int releaseFrame(KorvaneFrameBuffer* frame);

    // Called by a transport's open: the size and sample format of one sensor image.
    void setSensorFormat(int32_t width, int32_t height, int32_t bitWidth, int32_t bpp);

    PlatformType platform() const { return platform_; }
    bool isStreaming() const { return !stop_.load(); }
    // The current queue; a holder keeps its buffers alive after the next start replaces it.
    std::shared_ptr<FrameQueue> frameQueue() const;
    CaptureStatistics statistics() const;
    // Frames delivered per second.
    float fps() const { return deliveredRate_.fps(); }
    // Frames captured from the transport per second, skipped and failed conversions
    // included: the rate the sensor and the capture thread sustain together.
    float captureFps() const { return captureRate_.fps(); }

    // Capture-thread steps, public so that their rules can be exercised directly.
    int analysisFrame(uint8_t* staging, LinkNode* node);
    float updateFps();
    float updateFpsAt(int64_t nowNs);
    float noteCaptureAt(int64_t nowNs);
    // Counts the frames missing before one with this sensor timestamp (milliseconds).
    void noteSensorTimestamp(uint64_t timestampMs);
    void adjustFrameRate();
    int getPhaseImage(uint8_t* staging, float* depth, float* amplitude, float* confidence);
    int getRawImages(uint8_t* staging, int16_t* raw);

private:
    void captureThread(std::shared_ptr<FrameQueue> queue);
    int installSensor(std::unique_ptr<KorvaneTOFSensor> sensor);
    bool skipThisFrame();
    // Decodes the captured frame (the staging buffer or the transport's memory; the
    // camera's until the next capture, so the decode may change it).
    int convertFrame(uint8_t* frame, KorvaneFrameBuffer& buffer);
    bool forkedWhileStreaming() const;
    int abandonAfterFork();

    CameraInfo info_{};
    FrameGeometry rawGeometry_{};
    FrameGeometry depthGeometry_{};
    std::unique_ptr<KorvaneTOFSensor> sensor_;
    std::unique_ptr<KorvaneDevice> device_;
    mutable std::mutex queueMutex_;  // guards the queue pointer against callers' threads
    std::shared_ptr<FrameQueue> queue_;
    std::thread capture_;
    std::atomic<bool> stop_{true};
    PlatformType platform_ = PLATFORM_UNKNOWN;
    std::atomic<int32_t> skipFrame_{0};
    std::atomic<int32_t> skipFrameLoop_{1};
    int32_t frameCounter_ = 0;
    FrameRateMeter deliveredRate_;  // what callers receive (getStatistics().fps)
    // What the transport delivers: the automatic frame rate compares the sensor's rate
    // with it. The delivered rate would read low by every frame SKIP_FRAME drops and spiral
    // the sensor's rate down.
    FrameRateMeter captureRate_;
    std::atomic<bool> autoFrameRate_{true};
    std::unique_ptr<ComponentFactory> factory_;
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> lost_{0};
    FrameLossCounter lossClock_;               // capture thread only
    std::atomic<bool> framePeriodChanged_{false};  // a new FRAME_RATE: the loss counter re-measures
    // RANGE changes are bracketed by two increments (odd while one is under way): a frame
    // is delivered only when the count was even and unchanged from before its capture
    // until its conversion, so no frame mixes or misreads modulation frequencies.
    std::atomic<uint32_t> rangeSequence_{0};
    std::mutex rangeMutex_;  // one RANGE change at a time
    pid_t capturePid_ = 0;   // the process that started the capture thread
};

}  // namespace Korvane
