#include "virtual_device.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "playback_source.h"
#include "render_threads.h"
#include "simulated_hqvga_source.h"
#include "simulated_vga_source.h"

namespace Korvane::Evk {

std::unique_ptr<VirtualDevice> VirtualDevice::create(const VirtualDeviceConfig& config, int& result,
                                                     std::string& error) {
    std::unique_ptr<ImageSource> source;
    if (config.kind == DeviceKind::SimulatedHqvga) {
        source = std::make_unique<SimulatedHqvgaSource>(config);
    } else if (config.kind == DeviceKind::SimulatedVga) {
        source = std::make_unique<SimulatedVgaSource>(config);
    } else {
        source = PlaybackSource::open(config, error);
        if (!source) {
            result = KORVANE_EVK_ERROR_RECORDING;
            return nullptr;
        }
    }
    result = KORVANE_EVK_OK;
    return std::unique_ptr<VirtualDevice>(new VirtualDevice(config, std::move(source)));
}

VirtualDevice::VirtualDevice(const VirtualDeviceConfig& config, std::unique_ptr<ImageSource> source)
    : type_(config.type), initRegisters_(config.registers), source_(std::move(source)),
      registers_(source_->resetRegisters()) {
    if (source_->producesAhead()) renderer_ = std::thread(&VirtualDevice::renderAhead, this);
}

VirtualDevice::~VirtualDevice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    renderWake_.notify_all();
    if (renderer_.joinable()) renderer_.join();
}

void VirtualDevice::renderAhead() {
    // Named so that the sensor's share of the processor (its OpenMP workers inherit the
    // name) can be told apart from the host's.
    pthread_setname_np(pthread_self(), "virtual-sensor");
    // One thread renders a frame well within its period (about 8 ms of the 43 ms of a
    // dual-frequency frame). A team as large as the machine would take the cores the
    // caller's processing of the previous frame runs on, and its workers spin between the
    // render's parallel loops; on a two-core machine that costs the caller frames.
    Sim::useRenderThreads(1);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        renderWake_.wait(lock, [this] { return closing_ || requested_.has_value(); });
        if (closing_) return;
        rendering_ = requested_;
        requested_.reset();
        aheadIndex_.reset();  // ahead_ is overwritten from here on
        provideMemory(ahead_.samples);
        lock.unlock();
        const bool loaded = source_->load(*rendering_, ahead_);
        lock.lock();
        aheadIndex_ = loaded ? rendering_ : std::nullopt;
        if (!loaded) failedIndex_ = rendering_;
        rendering_.reset();
        renderWake_.notify_all();
    }
}

void VirtualDevice::waitForRenderer(std::unique_lock<std::mutex>& lock) {
    renderWake_.wait(lock, [this] { return !rendering_.has_value(); });
}

void VirtualDevice::discardAhead(std::unique_lock<std::mutex>& lock) {
    requested_.reset();
    waitForRenderer(lock);
    aheadIndex_.reset();
}

int VirtualDevice::init() {
    for (const auto& [reg, value] : initRegisters_) writeRegister(reg, value);
    std::lock_guard<std::mutex> lock(mutex_);
    initialised_ = true;
    return KORVANE_EVK_OK;
}

KorvaneCameraConfig VirtualDevice::cameraConfig() const {
    const SourceFormat& format = source_->format();
    KorvaneCameraConfig config{};
    config.width = format.width;
    config.height = format.height;
    config.bit_width = static_cast<uint8_t>(format.bitWidth);
    config.bytes_per_sample = static_cast<uint8_t>(format.bytesPerSample);
    config.images_per_frame = format.imagesPerFrame;
    config.frame_rate = format.frameRate;
    std::strncpy(config.type, type_.c_str(), sizeof config.type - 1);
    return config;
}

int VirtualDevice::start() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialised_ || streaming_) return KORVANE_EVK_ERROR_STATE;
    discardAhead(lock);
    streamStart_ = Clock::now();
    const auto clockMs = std::chrono::duration_cast<std::chrono::milliseconds>(streamStart_ - openTime_).count();
    source_->restart(static_cast<uint64_t>(clockMs));
    nextFrame_ = 0;
    frameLoaded_ = false;
    streaming_ = true;
    ++generation_;
    wake_.notify_all();
    renderWake_.notify_all();
    return KORVANE_EVK_OK;
}

int VirtualDevice::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    discardAhead(lock);
    if (streaming_) {
        streaming_ = false;
        ++generation_;
        wake_.notify_all();
        renderWake_.notify_all();  // a capture waiting for the renderer
    }
    return KORVANE_EVK_OK;
}

int VirtualDevice::loadNextFrame(std::unique_lock<std::mutex>& lock, Clock::time_point now,
                                 Clock::time_point deadline) {
    const auto elapsedMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - streamStart_).count());
    uint64_t index = nextFrame_;
    if (!source_->frameDue(index)) return KORVANE_EVK_END_OF_STREAM;
    // Frame `index` was overwritten once frame index + 8 arrived.
    for (;;) {
        const auto later = source_->frameDue(index + kBufferedFrames);
        if (!later || *later > elapsedMs) break;
        ++index;
    }
    if (renderer_.joinable()) {
        const int rendered = awaitRendered(lock, index, deadline);
        if (rendered != KORVANE_EVK_OK) return rendered;
        std::swap(frame_, ahead_);
        aheadIndex_.reset();
    } else {
        provideMemory(frame_.samples);
        if (!source_->load(index, frame_)) return KORVANE_EVK_ERROR_RECORDING;
    }
    nextFrame_ = index + 1;
    nextImage_ = 0;
    frameLoaded_ = true;
    if (renderer_.joinable() && source_->frameDue(nextFrame_)) {
        requested_ = nextFrame_;
        renderWake_.notify_all();
    }
    return KORVANE_EVK_OK;
}

int VirtualDevice::awaitRendered(std::unique_lock<std::mutex>& lock, uint64_t index, Clock::time_point deadline) {
    const uint64_t generation = generation_;
    for (;;) {
        if (generation_ != generation) return KORVANE_EVK_ERROR_STATE;  // stopped or restarted meanwhile
        if (aheadIndex_ == index) return KORVANE_EVK_OK;
        if (failedIndex_ == index) {
            failedIndex_.reset();
            return KORVANE_EVK_ERROR_RECORDING;
        }
        // The renderer may be busy with a frame produced too late to be used; this one is
        // next. A register write may also have discarded the request: it is made again.
        if (requested_ != index && rendering_ != index) {
            requested_ = index;
            renderWake_.notify_all();
        }
        if (renderWake_.wait_until(lock, deadline) == std::cv_status::timeout && aheadIndex_ != index) {
            return KORVANE_EVK_ERROR_TIMEOUT;
        }
    }
}

void VirtualDevice::provideMemory(ImageMemory& memory) {
    if (memory.capacity() != 0 || spares_.empty()) return;
    memory = std::move(spares_.back());
    spares_.pop_back();
}

void VirtualDevice::recycle(uint8_t* data, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spares_.size() >= kSpareImages) {
        std::free(data);
        return;
    }
    spares_.emplace_back().adopt(data, bytes);
}

int VirtualDevice::capture(KorvaneImage& image, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!streaming_) return KORVANE_EVK_ERROR_STATE;
    const uint64_t generation = generation_;
    const auto interrupted = [&] { return generation_ != generation; };
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    if (!frameLoaded_ || nextImage_ == source_->format().imagesPerFrame) {
        const int loaded = loadNextFrame(lock, Clock::now(), deadline);
        if (loaded == KORVANE_EVK_END_OF_STREAM) {
            // Like a sensor that stopped sending: nothing arrives within the time-out.
            if (wake_.wait_until(lock, deadline, interrupted)) return KORVANE_EVK_ERROR_STATE;
            return KORVANE_EVK_END_OF_STREAM;
        }
        if (loaded != KORVANE_EVK_OK) return loaded;
    }

    const Clock::time_point due = streamStart_ + std::chrono::milliseconds(frame_.dueMs[nextImage_]);
    if (due > deadline) {
        if (wake_.wait_until(lock, deadline, interrupted)) return KORVANE_EVK_ERROR_STATE;
        return KORVANE_EVK_ERROR_TIMEOUT;
    }
    if (wake_.wait_until(lock, due, interrupted)) return KORVANE_EVK_ERROR_STATE;

    const size_t bytes = source_->format().imageBytes();
    if (source_->format().imagesPerFrame == 1 && frame_.samples.size() == bytes) {
        image.data = frame_.samples.release();  // the frame is the image: no copy
    } else {
        ImageMemory copy;
        provideMemory(copy);
        copy.resize(bytes);
        std::memcpy(copy.data(), frame_.samples.data() + nextImage_ * bytes, bytes);
        image.data = copy.release();
    }
    image.timestamp = frame_.timestamps[nextImage_];
    image.size = static_cast<uint32_t>(bytes);
    image.image_index = nextImage_;
    ++nextImage_;
    return KORVANE_EVK_OK;
}

int VirtualDevice::writeRegister(uint32_t reg, uint32_t value) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A frame produced ahead was made with the old registers; the write applies from the
    // next frame handed out.
    discardAhead(lock);
    registers_[reg] = value;
    source_->registersChanged(registers_);
    return KORVANE_EVK_OK;
}

uint32_t VirtualDevice::readRegister(uint32_t reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = registers_.find(reg);
    return it == registers_.end() ? 0 : it->second;
}

}  // namespace Korvane::Evk
