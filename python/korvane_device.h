// Device-model interface: turns one captured staging frame into output planes.
#pragma once

#include <cstdint>

#include "frame_buffer.h"
#include "korvane_tof_sensor.h"
#include "korvane_types.h"

namespace Korvane {

class KorvaneDevice {
public:
    explicit KorvaneDevice(PlatformType platform) : platform_(platform) {}
    virtual ~KorvaneDevice() = default;

    virtual int getDeviceType() = 0;  // DeviceType value of the model
    virtual void getFormats(FrameGeometry& raw, FrameGeometry& depth) = 0;
    // Binds the transport, which the model does not own.
    virtual int init(KorvaneTOFSensor* sensor) = 0;
    virtual int close() = 0;
    virtual int prepare() = 0;  // before the stream starts
    virtual int start() = 0;    // after the stream has started
    virtual int stop() = 0;
    virtual int setControl(CameraCtrl ctrl, int value) = 0;
    virtual int setControlExt(CameraCtrl ctrl, const char* value) = 0;
    virtual int getControl(CameraCtrl ctrl, int* value) = 0;
    virtual int getControlExt(CameraCtrl ctrl, const char** value) = 0;
    // The highest rate setControl(FRAME_RATE) accepts. By default the model's FRAME_RATE
    // answer; a model whose answer is the rate last written (not its maximum) overrides it.
    virtual int getFrameRateLimit(int* value) { return getControl(FRAME_RATE, value); }
    virtual int getRawImages(const uint8_t* staging, int16_t* raw) = 0;
    // Non-zero on success.
    virtual int getPhaseImage(const uint8_t* staging, float* depth, float* amplitude, float* confidence) = 0;
    // getPhaseImage on a frame in memory the camera owns until its next capture, which the
    // model may change while it decodes it (so a model need not copy it first).
    virtual int getPhaseImageInPlace(uint8_t* frame, float* depth, float* amplitude, float* confidence) {
        return getPhaseImage(frame, depth, amplitude, confidence);
    }
    // getPhaseImageInPlace into a depth frame, in whichever of the frame's two forms the
    // model's results come (non-zero on success). By default the float planes.
    virtual int getDepthFrameInPlace(uint8_t* frame, DepthData& out) {
        const FloatDepthPlanes planes = out.floatPlanesForWriting();
        return getPhaseImageInPlace(frame, planes.depth, planes.amplitude, planes.confidence);
    }

protected:
    PlatformType platform_;
    KorvaneTOFSensor* sensor_ = nullptr;  // bound by init, not owned
};

}  // namespace Korvane
