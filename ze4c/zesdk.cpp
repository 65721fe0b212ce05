/*
 * Exposes the C interface over ZeSDKWrapper. Each function casts the opaque handle back to the
 * wrapper it points at and forwards the call, returning false or doing nothing on a null handle.
 * ZeSDKCreate allocates the wrapper and gives ownership to the caller's handle. ZeSDKDestroy takes
 * ownership back and deletes it, so every other call must come between these two.
 */
#include "zesdk.h"

#include <memory>
#include <new>

#include "zesdk_wrapper.h"

using ZeSdk::ZeSDKWrapper;

namespace {

// The handle is the wrapper pointer itself, as ZeSDKCreate stores it, so this cast only restores
// its type.
ZeSDKWrapper* wrapper(void* handle) { return static_cast<ZeSDKWrapper*>(handle); }

}  // namespace

extern "C" {

ZE4C_EXPORT bool ZeSDKCreate(void** handle) {
    if (handle == nullptr) return false;
    try {
        // The caller's handle owns the wrapper until ZeSDKDestroy.
        *handle = std::make_unique<ZeSDKWrapper>().release();
    } catch (const std::bad_alloc&) {
        *handle = nullptr;
    }
    // After a bad_alloc the handle was set to null, so this returns false.
    return *handle != nullptr;
}

ZE4C_EXPORT bool ZeSDKInit(void* handle, int width, int height) {
    // The && short-circuits, so a null handle returns false before the wrapper is touched; each
    // forwarding call below works the same way.
    return handle != nullptr && wrapper(handle)->init(width, height);
}

ZE4C_EXPORT bool ZeSDKSetConfig(void* handle, const char* directory) {
    if (handle == nullptr) return false;
    wrapper(handle)->setConfig(directory);
    // setConfig ignores a null directory, yet any non-null handle still gets true.
    return true;
}

ZE4C_EXPORT bool ZeSDKSetCaliData(void* handle, const unsigned char* data, int size) {
    return handle != nullptr && wrapper(handle)->setCaliData(data, size);
}

ZE4C_EXPORT bool ZeSDKStart(void* handle) { return handle != nullptr && wrapper(handle)->start(); }

ZE4C_EXPORT bool ZeSDKGetPhaseImage(void* handle, const unsigned char* raw, float* depth, float* amplitude,
                                    float* confidence) {
    return handle != nullptr && wrapper(handle)->getPhaseImage(raw, depth, amplitude, confidence);
}

ZE4C_EXPORT bool ZeSDKGetPhaseImageInPlace(void* handle, unsigned char* raw, float* depth, float* amplitude,
                                           float* confidence) {
    return handle != nullptr && wrapper(handle)->getPhaseImageInPlace(raw, depth, amplitude, confidence);
}

ZE4C_EXPORT bool ZeSDKGetPhaseImageInPlaceCompact(void* handle, unsigned char* raw, uint16_t* depth,
                                                  uint16_t* amplitude, uint8_t* confidence) {
    return handle != nullptr && wrapper(handle)->getPhaseImageInPlaceCompact(raw, depth, amplitude, confidence);
}

ZE4C_EXPORT void ZeSDKSetSingleFreq(void* handle, bool single) {
    if (handle != nullptr) wrapper(handle)->setSingleFreq(single);
}

ZE4C_EXPORT bool ZeSDKIsSingleFreq(void* handle) { return handle != nullptr && wrapper(handle)->isSingleFreq(); }

ZE4C_EXPORT void ZeSDKDestroy(void** handle) {
    // A second destroy is harmless: the first one set *handle to null, so the call returns here.
    if (handle == nullptr || *handle == nullptr) return;
    // The handle owns its wrapper from here on; destroying it stops the pipeline.
    std::unique_ptr<ZeSDKWrapper> owned(wrapper(*handle));
    *handle = nullptr;
}

}  // extern "C"
