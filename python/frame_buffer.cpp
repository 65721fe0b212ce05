/*
 * Holds a frame's output planes: raw samples, the staging cache, and depth, amplitude and
 * confidence. A writer fills the depth planes either as floats or as compact planes, and a mutex
 * orders that handoff against readers. In compact mode, a float plane is widened on its first read
 * and marked, so later reads reuse it. Each handoff of compact planes clears those marks.
 */
#include "frame_buffer.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "result_images.h"

namespace Korvane {

namespace {

// A zero or negative dimension gives 0 samples, instead of letting a negative int wrap into a huge
// unsigned product.
size_t pixelCount(FrameGeometry g) {
    if (g.width <= 0 || g.height <= 0) return 0;
    return static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
}

// Returns 0, or -1 for a null destination, matching the -1 that getFormat gives for a frame type
// it does not hold.
int copyFormat(const FrameDataFormat& from, FrameDataFormat* to) {
    if (to == nullptr) return -1;
    *to = from;
    return 0;
}

}  // namespace

// Anonymous private pages arrive zero-filled. A request for 0 bytes maps 1, since mmap refuses a
// zero length, and a failed mapping throws like new.
ZeroedPages::ZeroedPages(size_t bytes) : bytes_(bytes > 0 ? bytes : 1) {
    address_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address_ == MAP_FAILED) throw std::bad_alloc();
}

ZeroedPages::~ZeroedPages() { ::munmap(address_, bytes_); }

RawData::RawData(FrameGeometry raw)
    : format_{raw.width, raw.height, RAW, 0}, plane_(pixelCount(raw)) {}

void RawData::setTimestamp(uint64_t timestamp) { format_.timestamp = timestamp; }

void* RawData::getData(FrameType type) { return type == RAW ? plane_.data() : nullptr; }

int RawData::getFormat(FrameType type, FrameDataFormat* format) {
    return type == RAW ? copyFormat(format_, format) : -1;
}

// Every plane, float and compact, is sized to pixels_, so a writer can pick either mode on any
// frame.
DepthData::DepthData(FrameGeometry depth)
    : depthFormat_{depth.width, depth.height, DEPTH, 0},
      confidenceFormat_{depth.width, depth.height, CONFIDENCE, 0},
      pixels_(pixelCount(depth)),
      confidence_(pixels_),
      amplitude_(pixels_),
      depth_(pixels_),
      compactDepth_(pixels_),
      compactAmplitude_(pixels_),
      compactConfidence_(pixels_) {}

void DepthData::setTimestamp(uint64_t timestamp) {
    depthFormat_.timestamp = timestamp;
    confidenceFormat_.timestamp = timestamp;
}

// Indices 0..2 are shared by floatPlane, widen and widened_; any other type gives -1.
int DepthData::planeIndex(FrameType type) {
    switch (type) {
        case DEPTH: return 0;
        case AMPLITUDE: return 1;
        case CONFIDENCE: return 2;
        default: return -1;
    }
}

// Any index other than 0 or 1 yields the confidence plane, so callers pass only a checked index.
float* DepthData::floatPlane(int plane) const {
    switch (plane) {
        case 0: return depth_.get();
        case 1: return amplitude_.get();
        default: return confidence_.get();
    }
}

void DepthData::widen(int plane, float* out) const {
    switch (plane) {
        case 0: ZeSdk::WidenToFloat(compactDepth_.get(), out, pixels_); break;
        case 1: ZeSdk::WidenToFloat(compactAmplitude_.get(), out, pixels_); break;
        default: ZeSdk::WidenToFloat(compactConfidence_.get(), out, pixels_); break;
    }
}

// After compactPlanesForWriting, two getData(DEPTH) calls widen only on the first. The pointer is
// returned after the lock is released, so its contents are those of the frame last widened or
// written.
void* DepthData::getData(FrameType type) {
    const int plane = planeIndex(type);
    if (plane < 0) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (compact_ && !widened_[plane]) {
        widen(plane, floatPlane(plane));
        widened_[plane] = true;
    }
    return floatPlane(plane);
}

// Widens straight into out without touching widened_, so the cached float plane is left as it was.
bool DepthData::copyAsFloat(FrameType type, float* out) {
    const int plane = planeIndex(type);
    if (plane < 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Widening reads less than half the bytes a copy of the float plane would.
    if (compact_) {
        widen(plane, out);
    } else {
        std::memcpy(out, floatPlane(plane), pixels_ * sizeof(float));
    }
    return true;
}

FloatDepthPlanes DepthData::floatPlanesForWriting() {
    std::lock_guard<std::mutex> lock(mutex_);
    compact_ = false;
    return {depth_.get(), amplitude_.get(), confidence_.get()};
}

CompactDepthPlanes DepthData::compactPlanesForWriting() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The float planes hold an earlier frame's values from here on.
    compact_ = true;
    // Each float plane will be widened again from the new compact data on its first read.
    widened_.fill(false);
    return {compactDepth_.get(), compactAmplitude_.get(), compactConfidence_.get()};
}

// An AMPLITUDE request receives the confidence format, whose type field reads CONFIDENCE.
int DepthData::getFormat(FrameType type, FrameDataFormat* format) {
    switch (type) {
        case DEPTH: return copyFormat(depthFormat_, format);
        case CONFIDENCE:
        case AMPLITUDE: return copyFormat(confidenceFormat_, format);
        default: return -1;
    }
}

CacheData::CacheData(FrameGeometry staging)
    : format_{staging.width, staging.height, CACHE, 0}, samples_(pixelCount(staging)), plane_(samples_) {}

void CacheData::setTimestamp(uint64_t timestamp) { format_.timestamp = timestamp; }

void* CacheData::getData(FrameType type) { return type == CACHE ? plane_.get() : nullptr; }

int CacheData::getFormat(FrameType type, FrameDataFormat* format) {
    return type == CACHE ? copyFormat(format_, format) : -1;
}

}  // namespace Korvane
