// One opened virtual camera: an image source, its registers and the paced stream.
//
// Pacing: image k of frame n is handed out no earlier than its due time after the
// stream started. The adapter buffers 8 frames: a caller that falls further behind loses
// the oldest whole frames, as with a real adapter whose buffer overflows.
//
// Like a real sensor, which exposes and reads out the next frame while the host processes
// the current one, a device whose source is costly to run (the simulated 640 x 480 module)
// produces the next frame ahead on a thread of its own ("virtual-sensor"), so that the
// rendering runs beside the caller's processing instead of before it; a caller that needs
// another frame than the one produced ahead asks the sensor thread for it and waits, so the
// sensor's work never runs on the caller's thread. A frame depends only on its number and
// the registers: a register write, start and stop discard what was produced ahead.
//
// Images: a frame that is one whole image is handed out in the memory it was produced in;
// the images of a frame of several are copied out. Memory handed back through
// KorvaneFreeImage is produced into again (up to kSpareImages blocks are kept).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image_source.h"
#include "korvane_evk_sdk.h"
#include "virtual_device_config.h"

namespace Korvane::Evk {

class VirtualDevice {
public:
    static constexpr uint64_t kBufferedFrames = 8;
    static constexpr size_t kSpareImages = 4;

    // Builds the device's source; on failure returns null with the KORVANE_EVK_* code in
    // `result` and the reason in `error`.
    static std::unique_ptr<VirtualDevice> create(const VirtualDeviceConfig& config, int& result, std::string& error);

    ~VirtualDevice();
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    int init();
    KorvaneCameraConfig cameraConfig() const;
    int start();
    int stop();
    // Fills `image` with the next image, in memory of the C allocator that the caller owns
    // until it hands it back (recycle, or std::free).
    int capture(KorvaneImage& image, uint32_t timeoutMs);
    // Takes back the memory of an image handed out by capture (`bytes` its size), to
    // produce into again; frees it when enough are kept.
    void recycle(uint8_t* data, size_t bytes);
    int writeRegister(uint32_t reg, uint32_t value);
    uint32_t readRegister(uint32_t reg);

private:
    using Clock = std::chrono::steady_clock;

    VirtualDevice(const VirtualDeviceConfig& config, std::unique_ptr<ImageSource> source);
    // Loads the frame to hand out next, dropping frames the buffer could not hold, and asks
    // for the one after it ahead. Returns KORVANE_EVK_OK, or END_OF_STREAM / RECORDING,
    // ERROR_STATE when the stream stopped while it waited for the renderer, or
    // ERROR_TIMEOUT when the renderer did not finish the frame by `deadline`.
    int loadNextFrame(std::unique_lock<std::mutex>& lock, Clock::time_point now, Clock::time_point deadline);
    // Waits until the render thread has produced frame `index` into ahead_.
    int awaitRendered(std::unique_lock<std::mutex>& lock, uint64_t index, Clock::time_point deadline);
    // Gives `memory` a kept block when it has none.
    void provideMemory(ImageMemory& memory);
    // The render thread: produces each requested frame into ahead_.
    void renderAhead();
    // Waits until the render thread is not inside the source.
    void waitForRenderer(std::unique_lock<std::mutex>& lock);
    // Forgets the request and the frame produced ahead (after waiting for the renderer).
    void discardAhead(std::unique_lock<std::mutex>& lock);

    const std::string type_;
    const std::vector<std::pair<uint32_t, uint32_t>> initRegisters_;
    const Clock::time_point openTime_ = Clock::now();

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;  // stop and start wake a waiting capture
    std::unique_ptr<ImageSource> source_;
    RegisterMap registers_;
    bool initialised_ = false;
    bool streaming_ = false;
    uint64_t generation_ = 0;  // counts starts and stops
    Clock::time_point streamStart_;
    uint64_t nextFrame_ = 0;
    bool frameLoaded_ = false;
    uint32_t nextImage_ = 0;
    SourceFrame frame_;

    std::condition_variable renderWake_;  // requests, finished renders, closing
    std::optional<uint64_t> requested_;    // frame the render thread is to produce next
    std::optional<uint64_t> rendering_;    // frame the render thread is producing (unlocked)
    std::optional<uint64_t> aheadIndex_;   // frame held in ahead_
    std::optional<uint64_t> failedIndex_;  // frame the render thread could not produce
    SourceFrame ahead_;
    std::vector<ImageMemory> spares_;  // handed-back image memory
    bool closing_ = false;
    std::thread renderer_;  // started last, once everything above exists; none for cheap sources
};

}  // namespace Korvane::Evk
