// The C entry points of libkorvane_evk_sdk over VirtualDevice.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include "korvane_evk_sdk.h"
#include "virtual_device.h"
#include "virtual_device_config.h"

// Opaque object behind KorvaneCameraHandle: it owns the device and records the opening process, so
// that KorvaneCloseCamera can tell a forked child from the opener.
struct KorvaneEvkCamera {
    std::unique_ptr<Korvane::Evk::VirtualDevice> device;
    pid_t opener = ::getpid();  // the process that opened the handle
};

namespace {

using Korvane::Evk::VirtualDevice;

// Prints the message to standard error with the library prefix and passes `result` through
// unchanged, so each failure path is a single return statement.
int report(int result, const std::string& message) {
    std::fprintf(stderr, "korvane_evk: %s\n", message.c_str());
    return result;
}

// Runs `call` so that no exception crosses the C interface.
template <typename Call>
int guarded(const char* name, Call&& call) {
    // The catch order matters: std::bad_alloc derives from std::exception, so it must come first
    // to map to KORVANE_EVK_ERROR_MEMORY. Any other std::exception becomes
    // KORVANE_EVK_ERROR_CONFIG, with its what() text prefixed by the entry point's name.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return report(KORVANE_EVK_ERROR_MEMORY, std::string(name) + ": out of memory");
    } catch (const std::exception& e) {
        return report(KORVANE_EVK_ERROR_CONFIG, std::string(name) + ": " + e.what());
    }
}

// Shared prologue of the entry points that act on an open device. A null handle, or one without a
// device, fails with KORVANE_EVK_ERROR_ARGUMENT; otherwise `call` runs on the device inside
// guarded.
template <typename Call>
int withDevice(KorvaneCameraHandle handle, const char* name, Call&& call) {
    if (handle == nullptr || !handle->device) return report(KORVANE_EVK_ERROR_ARGUMENT, std::string(name) + ": no camera");
    return guarded(name, [&] { return call(*handle->device); });
}

}  // namespace

extern "C" {

// Value-initialising the record zeroes every field: a null config_file (the default virtual
// device), binary_config 0 and device_index 0.
int KorvaneDefaultParam(KorvaneOpenParam* param) {
    if (param == nullptr) return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneDefaultParam: no parameter record");
    *param = KorvaneOpenParam{};
    return KORVANE_EVK_OK;
}

int KorvaneOpenCamera(KorvaneCameraHandle* handle, const KorvaneOpenParam* param) {
    if (handle == nullptr || param == nullptr) {
        return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneOpenCamera: no handle or parameter record");
    }
    *handle = nullptr;
    // The virtual adapter exposes one device, so any other index fails before a configuration is
    // read.
    if (param->device_index != 0) {
        return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneOpenCamera: no device at index " +
                                                      std::to_string(param->device_index) +
                                                      " (the virtual adapter has one, index 0)");
    }
    return guarded("KorvaneOpenCamera", [&] {
        using namespace Korvane::Evk;
        // With no file named, the built-in default is used unchanged. Otherwise
        // readVirtualDeviceConfig receives it together with the path.
        VirtualDeviceConfig config = defaultVirtualDevice();
        if (param->config_file != nullptr) {
            const std::string path = param->config_file;
            if (param->binary_config) {
                return report(KORVANE_EVK_ERROR_CONFIG,
                              path + ": binary configurations are not supported by the virtual adapter");
            }
            std::string error;
            const ConfigStatus status = readVirtualDeviceConfig(path, config, error);
            // An unknown device kind gets its own code. Every other status that is not Ok becomes
            // KORVANE_EVK_ERROR_CONFIG.
            if (status == ConfigStatus::UnknownKind) return report(KORVANE_EVK_ERROR_DEVICE_KIND, error);
            if (status != ConfigStatus::Ok) return report(KORVANE_EVK_ERROR_CONFIG, error);
        }
        int result = KORVANE_EVK_OK;
        std::string error;
        // The wrapper is allocated before the device is created. If create returns null, the
        // unique_ptr frees the wrapper, and `result` carries the code that create set.
        auto camera = std::make_unique<KorvaneEvkCamera>();
        camera->device = VirtualDevice::create(config, result, error);
        if (!camera->device) return report(result, error);
        *handle = camera.release();  // owned by the caller until KorvaneCloseCamera
        // The cast keeps every return statement of the lambda an int, matching the int that report
        // returns, so the lambda's return type deduces consistently.
        return static_cast<int>(KORVANE_EVK_OK);
    });
}

int KorvaneInitCamera(KorvaneCameraHandle handle) {
    return withDevice(handle, "KorvaneInitCamera", [](VirtualDevice& device) { return device.init(); });
}

int KorvaneGetCameraConfig(KorvaneCameraHandle handle, KorvaneCameraConfig* config) {
    // The output pointer is checked before the handle, so a call with both null reports the
    // missing record.
    if (config == nullptr) return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneGetCameraConfig: no configuration record");
    return withDevice(handle, "KorvaneGetCameraConfig", [&](VirtualDevice& device) {
        *config = device.cameraConfig();
        return static_cast<int>(KORVANE_EVK_OK);
    });
}

int KorvaneStartCamera(KorvaneCameraHandle handle) {
    return withDevice(handle, "KorvaneStartCamera", [](VirtualDevice& device) {
        // Only a failed start is printed. The message names the two state errors, not initialised
        // or already streaming, and the device's code is returned as is.
        const int result = device.start();
        return result == KORVANE_EVK_OK ? result
                                        : report(result, "KorvaneStartCamera: camera not initialised or already streaming");
    });
}

int KorvaneCaptureImage(KorvaneCameraHandle handle, KorvaneImage* image, uint32_t timeout_ms) {
    if (image == nullptr) return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneCaptureImage: no image record");
    return withDevice(handle, "KorvaneCaptureImage", [&](VirtualDevice& device) {
        // Time-outs and the end of a recording are ordinary outcomes of a capture: no message.
        return device.capture(*image, timeout_ms);
    });
}

// Without a usable device, the block goes straight back to the C allocator; freeing a null data
// pointer does nothing. A null handle still reports KORVANE_EVK_ERROR_ARGUMENT, while a handle
// whose device is gone returns OK. With a device, a non-null block is passed with its size to
// recycle instead of being freed here.
int KorvaneFreeImage(KorvaneCameraHandle handle, KorvaneImage image) {
    if (handle == nullptr || !handle->device) {
        std::free(image.data);
        return handle == nullptr ? KORVANE_EVK_ERROR_ARGUMENT : KORVANE_EVK_OK;
    }
    // The next images are produced into it.
    if (image.data != nullptr) handle->device->recycle(image.data, image.size);
    return KORVANE_EVK_OK;
}

int KorvaneStopCamera(KorvaneCameraHandle handle) {
    return withDevice(handle, "KorvaneStopCamera", [](VirtualDevice& device) { return device.stop(); });
}

int KorvaneCloseCamera(KorvaneCameraHandle handle) {
    if (handle == nullptr) return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneCloseCamera: no camera");
    // Taking ownership here means the wrapper, and normally the device, are destroyed on every
    // return below.
    std::unique_ptr<KorvaneEvkCamera> camera(handle);
    // The pid stored when the handle was created differs from the current one only in a process
    // forked after the open.
    if (camera->opener != ::getpid()) {
        // A forked child: the device's mutex and condition variable may be held or waited
        // on by threads of the parent that do not exist here, so neither stopping nor
        // destroying the device could return. The child lets it go.
        static_cast<void>(camera->device.release());
        return KORVANE_EVK_OK;
    }
    // The device is stopped before the unique_ptr destroys it on return. The stop result is
    // ignored, so closing a non-null handle always reports OK.
    if (camera->device) camera->device->stop();
    return KORVANE_EVK_OK;
}

int KorvaneWriteSensorReg(KorvaneCameraHandle handle, uint32_t reg, uint32_t value) {
    return withDevice(handle, "KorvaneWriteSensorReg",
                      [&](VirtualDevice& device) { return device.writeRegister(reg, value); });
}

// *value is written only inside the device call, so an invalid handle leaves it untouched.
int KorvaneReadSensorReg(KorvaneCameraHandle handle, uint32_t reg, uint32_t* value) {
    if (value == nullptr) return report(KORVANE_EVK_ERROR_ARGUMENT, "KorvaneReadSensorReg: no value");
    return withDevice(handle, "KorvaneReadSensorReg", [&](VirtualDevice& device) {
        *value = device.readRegister(reg);
        return static_cast<int>(KORVANE_EVK_OK);
    });
}

}  // extern "C"
