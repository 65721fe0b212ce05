// Device model of the 640 x 480 module (ZEF4471 sensor): hands each raw sensor frame to
// libze4c through its C interface and gets depth, amplitude and confidence back. Before the
// library starts, the model writes its three configuration files into the working
// directory and passes "cali.bin" from there when it exists.
//
// The module's EEPROM (readable over CSI) is not read for calibration: "cali.bin", or the
// library's own search of the working directory and the configured EEPROM image, serve.
//
// Output size and frequency mode are settings of the next start: the library fixes its
// geometry when it starts, and calling into it while the capture thread is inside it is
// not safe. While streaming, the size, mode, range and frame-rate ceiling reported are
// those of the running stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "korvane_device.h"

namespace Korvane {

// Output size and frequency mode of one stream of the module.
struct VgaSettings {
    int32_t width = 640;
    int32_t height = 480;
    bool singleFrequency = false;  // the library's default is dual frequency

    // Lines of 16-bit samples per raw frame: every sub-image is followed by one line of
    // embedded data; five sub-images per frequency (four phases and gray or background).
    int32_t rawHeight() const { return (height + 1) * (singleFrequency ? 5 : 10); }
    // 640 x 480 or 320 x 240; FMT_WIDTH and FMT_HEIGHT set the two halves one at a time.
    bool validSize() const;
    // The highest frame rate the module reaches at this size and mode; 0 for an invalid size.
    int32_t frameRateCeiling() const;
    // Largest distance the mode measures without ambiguity, millimetres.
    int32_t rangeMm() const { return singleFrequency ? 1250 : 4500; }
};

class KorvaneDeviceVGA final : public KorvaneDevice {
public:
    explicit KorvaneDeviceVGA(PlatformType platform);
    // Destroys the library handle if close did not.
    ~KorvaneDeviceVGA() override;
    KorvaneDeviceVGA(const KorvaneDeviceVGA&) = delete;
    KorvaneDeviceVGA& operator=(const KorvaneDeviceVGA&) = delete;

    int getDeviceType() override;
    // Of the stream that was last prepared (raw width x raw height, depth width x height).
    void getFormats(FrameGeometry& raw, FrameGeometry& depth) override;
    // 1 for a null transport; -1 when no library handle could be created.
    int init(KorvaneTOFSensor* sensor) override;
    int close() override;
    // Fixes the next stream's settings and asks the transport for its frame size. Refuses
    // (1, with a message) a size pair the module does not have, and a transport whose
    // frames are not the size the library will read (a USB adapter takes its size from its
    // configuration file).
    int prepare() override;
    // Writes the configuration files, then initialises, calibrates and starts the library.
    // -1 when a file cannot be written or the library refuses.
    int start() override;
    int stop() override;
    int setControl(CameraCtrl ctrl, int value) override;
    int setControlExt(CameraCtrl ctrl, const char* value) override;
    int getControl(CameraCtrl ctrl, int* value) override;
    int getControlExt(CameraCtrl ctrl, const char** value) override;
    int getFrameRateLimit(int* value) override;
    int getRawImages(const uint8_t* staging, int16_t* raw) override;
    int getPhaseImage(const uint8_t* staging, float* depth, float* amplitude, float* confidence) override;
    // The library reads the frame where it lies instead of copying it into its pool.
    int getPhaseImageInPlace(uint8_t* frame, float* depth, float* amplitude, float* confidence) override;
    // Keeps the library's 16- and 8-bit results as they come (the compact planes).
    int getDepthFrameInPlace(uint8_t* frame, DepthData& out) override;

    // The settings the next start will use.
    VgaSettings nextSettings() const;

private:
    // The running stream's settings while streaming, else the next start's.
    VgaSettings reportedSettings() const;
    int startLibrary();
    void passCalibration();
    void destroyLibrary();

    void* handle_ = nullptr;     // libze4c handle
    std::string configDirectory_;  // CONFIG_DIR_EXT; empty: the library's own search
    // Settings are written on the caller's thread and read by the capture thread's
    // frame-rate adjustment.
    mutable std::mutex settingsMutex_;
    VgaSettings next_;
    VgaSettings stream_;         // fixed by prepare for the stream it prepares
    bool streaming_ = false;     // between a successful start and stop
    bool frameRateSet_ = false;  // a FRAME_RATE write reached the transport
};

}  // namespace Korvane
