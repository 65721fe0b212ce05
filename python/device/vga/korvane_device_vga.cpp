#include "korvane_device_vga.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "embedded_config_texts.h"
#include "zesdk.h"

namespace Korvane {

namespace {

constexpr const char* kCalibrationFile = "cali.bin";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Creates or truncates `name` in the working directory and writes `text` whole.
bool writeWholeFile(const char* name, std::string_view text) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "wb"));
    if (!file) {
        std::fprintf(stderr, "Korvane: cannot write %s in the working directory: %s\n", name, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // A full disk may show only when the buffered bytes are flushed.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "Korvane: writing %s in the working directory failed: %s\n", name, std::strerror(errno));
        return false;
    }
    return true;
}

// A regular, non-empty file mapped read-only; empty when there is none. The descriptor
// is opened without blocking, so a FIFO of that name cannot hold up the start.
class ReadOnlyMapping {
public:
    explicit ReadOnlyMapping(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status{};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size <= INT_MAX) {
            void* address = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (address != MAP_FAILED) {
                address_ = address;
                size_ = static_cast<size_t>(status.st_size);
            }
        }
        ::close(fd);
    }
    ~ReadOnlyMapping() {
        if (address_ != nullptr) ::munmap(address_, size_);
    }
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    const unsigned char* data() const { return static_cast<const unsigned char*>(address_); }
    int size() const { return static_cast<int>(size_); }

private:
    void* address_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

bool VgaSettings::validSize() const { return (width == 640 && height == 480) || (width == 320 && height == 240); }

int32_t VgaSettings::frameRateCeiling() const {
    if (width == 640 && height == 480) return singleFrequency ? 41 : 23;
    if (width == 320 && height == 240) return singleFrequency ? 61 : 36;
    return 0;
}

KorvaneDeviceVGA::KorvaneDeviceVGA(PlatformType platform) : KorvaneDevice(platform) {}

KorvaneDeviceVGA::~KorvaneDeviceVGA() { destroyLibrary(); }

int KorvaneDeviceVGA::getDeviceType() { return VGA; }

void KorvaneDeviceVGA::getFormats(FrameGeometry& raw, FrameGeometry& depth) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    raw = {stream_.width, stream_.rawHeight()};
    depth = {stream_.width, stream_.height};
}

int KorvaneDeviceVGA::init(KorvaneTOFSensor* sensor) {
    if (sensor == nullptr) return KorvaneInvalidParameter;
    sensor_ = sensor;
    destroyLibrary();  // a second init does not leak the first handle
    return ZeSDKCreate(&handle_) ? KorvaneSuccess : KorvaneUnkownError;
}

int KorvaneDeviceVGA::close() {
    // ZeSDKDestroy stops the library's stage loops and joins its workers; the capture
    // thread, the only other caller, has been joined by the camera's stop.
    destroyLibrary();
    std::lock_guard<std::mutex> lock(settingsMutex_);
    streaming_ = false;
    return KorvaneSuccess;
}

void KorvaneDeviceVGA::destroyLibrary() {
    if (handle_ != nullptr) ZeSDKDestroy(&handle_);
}

VgaSettings KorvaneDeviceVGA::nextSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return next_;
}

VgaSettings KorvaneDeviceVGA::reportedSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return streaming_ ? stream_ : next_;
}

int KorvaneDeviceVGA::prepare() {
    if (sensor_ == nullptr) return KorvaneUnkownDevice;
    VgaSettings settings;
    bool rateSet = false;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        stream_ = next_;
        settings = stream_;
        rateSet = frameRateSet_;
    }
    if (!settings.validSize()) {
        std::fprintf(stderr, "Korvane: %d x %d is not an output size of the 640 x 480 module (640 x 480 or 320 x 240)\n",
                     static_cast<int>(settings.width), static_cast<int>(settings.height));
        return KorvaneInvalidParameter;
    }
    // A CSI transport captures the size asked for; a USB adapter ignores the request.
    sensor_->setControl(FMT_WIDTH, settings.width);
    sensor_->setControl(FMT_HEIGHT, settings.rawHeight());
    // The library reads width x raw height samples from the staging buffer, which holds
    // what the transport captures: any other size would be misread or over-read.
    const CameraInfo captured = sensor_->getCameraInfo();
    const int64_t capturedHeight = int64_t{captured.height} * sensor_->imagesPerFrame();
    if (captured.width != settings.width || capturedHeight != settings.rawHeight()) {
        std::fprintf(stderr,
                     "Korvane: the camera delivers %d x %lld raw frames, but %d x %d output in %s-frequency mode "
                     "needs %d x %d; set MODE, FMT_WIDTH and FMT_HEIGHT to match the camera's configuration\n",
                     static_cast<int>(captured.width), static_cast<long long>(capturedHeight),
                     static_cast<int>(settings.width), static_cast<int>(settings.height),
                     settings.singleFrequency ? "single" : "dual", static_cast<int>(settings.width),
                     static_cast<int>(settings.rawHeight()));
        return KorvaneInvalidParameter;
    }
    // A rate set for a faster mode or size is lowered to what this stream can reach.
    const int32_t ceiling = settings.frameRateCeiling();
    int rate = 0;
    if (rateSet && sensor_->getControl(FRAME_RATE, &rate) == KorvaneSuccess && rate > ceiling &&
        sensor_->setControl(FRAME_RATE, ceiling) != KorvaneSuccess) {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        frameRateSet_ = false;
    }
    return KorvaneSuccess;
}

int KorvaneDeviceVGA::start() {
    for (const EmbeddedConfigFile& file : embeddedConfigFiles()) {
        if (!writeWholeFile(file.fileName, file.text)) return KorvaneUnkownError;
    }
    const int r = startLibrary();
    if (r != KorvaneSuccess) return r;
    std::lock_guard<std::mutex> lock(settingsMutex_);
    streaming_ = true;
    return KorvaneSuccess;
}

int KorvaneDeviceVGA::startLibrary() {
    // A failed start destroys the handle; the next start makes a new one rather than
    // failing on a null handle until the camera is opened again.
    if (handle_ == nullptr && !ZeSDKCreate(&handle_)) return KorvaneUnkownError;
    VgaSettings settings;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        settings = stream_;
    }
    ZeSDKSetSingleFreq(handle_, settings.singleFrequency);
    if (!ZeSDKInit(handle_, settings.width, settings.height)) {
        std::fprintf(stderr, "Korvane: libze4c refused the %d x %d output size\n", static_cast<int>(settings.width),
                     static_cast<int>(settings.height));
        destroyLibrary();
        return KorvaneUnkownError;
    }
    passCalibration();
    if (!configDirectory_.empty()) ZeSDKSetConfig(handle_, configDirectory_.c_str());
    if (!ZeSDKStart(handle_)) {
        std::fprintf(stderr, "Korvane: libze4c did not start (configuration files in %s)\n",
                     configDirectory_.empty() ? "the working directory" : configDirectory_.c_str());
        destroyLibrary();
        return KorvaneUnkownError;
    }
    return KorvaneSuccess;
}

void KorvaneDeviceVGA::passCalibration() {
    // The library copies the blob during the call, so the mapping ends with this scope.
    // Without "cali.bin" the library looks for the module's calibration itself.
    const ReadOnlyMapping calibration(kCalibrationFile);
    if (calibration.data() != nullptr) ZeSDKSetCaliData(handle_, calibration.data(), calibration.size());
}

int KorvaneDeviceVGA::stop() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    streaming_ = false;
    return KorvaneSuccess;
}

int KorvaneDeviceVGA::setControl(CameraCtrl ctrl, int value) {
    switch (ctrl) {
        case FMT_WIDTH:
        case FMT_HEIGHT: {
            const bool accepted = ctrl == FMT_WIDTH ? (value == 640 || value == 320) : (value == 480 || value == 240);
            if (!accepted) return KorvaneInvalidParameter;
            std::lock_guard<std::mutex> lock(settingsMutex_);
            (ctrl == FMT_WIDTH ? next_.width : next_.height) = value;
            return KorvaneSuccess;
        }
        case MODE: {
            if (value != 0 && value != 1) return KorvaneInvalidParameter;
            std::lock_guard<std::mutex> lock(settingsMutex_);
            next_.singleFrequency = value == 0;
            return KorvaneSuccess;
        }
        case FRAME_MODE: return KorvaneNotImplemented;
        case FRAME_RATE: {
            if (sensor_ == nullptr) return KorvaneUnkownDevice;
            const int r = sensor_->setControl(FRAME_RATE, value);
            if (r == KorvaneSuccess) {
                std::lock_guard<std::mutex> lock(settingsMutex_);
                frameRateSet_ = true;
            }
            return r;
        }
        default: return KorvaneInvalidParameter;
    }
}

int KorvaneDeviceVGA::setControlExt(CameraCtrl ctrl, const char* value) {
    if (ctrl != CONFIG_DIR_EXT || value == nullptr) return KorvaneInvalidParameter;
    configDirectory_ = value;
    return KorvaneSuccess;
}

int KorvaneDeviceVGA::getControl(CameraCtrl ctrl, int* value) {
    if (value == nullptr) return KorvaneInvalidParameter;
    const VgaSettings settings = reportedSettings();
    switch (ctrl) {
        case RANGE: *value = settings.rangeMm(); return KorvaneSuccess;
        case FMT_WIDTH: *value = settings.width; return KorvaneSuccess;
        case FMT_HEIGHT: *value = settings.height; return KorvaneSuccess;
        case MODE: *value = settings.singleFrequency ? 0 : 1; return KorvaneSuccess;
        case FRAME_MODE: return KorvaneNotImplemented;
        case FRAME_RATE: {
            bool rateSet = false;
            {
                std::lock_guard<std::mutex> lock(settingsMutex_);
                rateSet = frameRateSet_;
            }
            if (!rateSet) return getFrameRateLimit(value);
            break;
        }
        default: break;
    }
    // EXPOSURE and the controls numbered above FRAME_RATE are the transport's.
    return sensor_ != nullptr ? sensor_->getControl(ctrl, value) : KorvaneUnkownDevice;
}

int KorvaneDeviceVGA::getFrameRateLimit(int* value) {
    const int32_t ceiling = reportedSettings().frameRateCeiling();
    if (ceiling == 0) return KorvaneInvalidParameter;
    *value = ceiling;
    return KorvaneSuccess;
}

int KorvaneDeviceVGA::getControlExt(CameraCtrl ctrl, const char** value) {
    if (ctrl != CONFIG_DIR_EXT || value == nullptr) return KorvaneInvalidParameter;
    *value = configDirectory_.c_str();
    return KorvaneSuccess;
}

// The capture thread's calls read the stream's settings without the lock: prepare fixed
// them before the thread was started, and nothing changes them until it is joined.
int KorvaneDeviceVGA::getRawImages(const uint8_t* staging, int16_t* raw) {
    const size_t samples = static_cast<size_t>(stream_.width) * static_cast<size_t>(stream_.rawHeight());
    std::memcpy(raw, staging, samples * sizeof(int16_t));
    return 1;
}

int KorvaneDeviceVGA::getPhaseImage(const uint8_t* staging, float* depth, float* amplitude, float* confidence) {
    return ZeSDKGetPhaseImage(handle_, staging, depth, amplitude, confidence) ? 1 : 0;
}

int KorvaneDeviceVGA::getPhaseImageInPlace(uint8_t* frame, float* depth, float* amplitude, float* confidence) {
    return ZeSDKGetPhaseImageInPlace(handle_, frame, depth, amplitude, confidence) ? 1 : 0;
}

int KorvaneDeviceVGA::getDepthFrameInPlace(uint8_t* frame, DepthData& out) {
    const CompactDepthPlanes planes = out.compactPlanesForWriting();
    return ZeSDKGetPhaseImageInPlaceCompact(handle_, frame, planes.depth, planes.amplitude, planes.confidence) ? 1 : 0;
}

}  // namespace Korvane
