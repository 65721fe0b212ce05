#include "frame_buffer.h"

#include <algorithm>
#include <new>

namespace Korvane {

namespace {

size_t pixelCount(FrameGeometry g) {
    if (g.width <= 0 || g.height <= 0) return 0;
    return static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
}

int copyFormat(const FrameDataFormat& from, FrameDataFormat* to) {
    if (to == nullptr) return -1;
    *to = from;
    return 0;
}

}  // namespace

void KorvaneFrameBuffer::reclaimLentPlanes() {
    for (const FrameType type : {RAW, CONFIDENCE, DEPTH, AMPLITUDE}) {
        if (Plane* p = plane(type)) p->reclaim();
    }
}

RawData::RawData(FrameGeometry raw)
    : format_{raw.width, raw.height, RAW, 0}, plane_(pixelCount(raw) * sizeof(int16_t)) {}

void RawData::setTimestamp(uint64_t timestamp) { format_.timestamp = timestamp; }

void* RawData::getData(FrameType type) { return type == RAW ? plane_.data() : nullptr; }

Plane* RawData::plane(FrameType type) { return type == RAW ? &plane_ : nullptr; }

int RawData::getFormat(FrameType type, FrameDataFormat* format) {
    return type == RAW ? copyFormat(format_, format) : -1;
}

DepthData::DepthData(FrameGeometry depth)
    : depthFormat_{depth.width, depth.height, DEPTH, 0},
      confidenceFormat_{depth.width, depth.height, CONFIDENCE, 0},
      confidence_(pixelCount(depth) * sizeof(float)),
      amplitude_(pixelCount(depth) * sizeof(float)),
      depth_(pixelCount(depth) * sizeof(float)) {}

void DepthData::setTimestamp(uint64_t timestamp) {
    depthFormat_.timestamp = timestamp;
    confidenceFormat_.timestamp = timestamp;
}

void* DepthData::getData(FrameType type) {
    Plane* p = plane(type);
    return p != nullptr ? p->data() : nullptr;
}

Plane* DepthData::plane(FrameType type) {
    switch (type) {
        case CONFIDENCE: return &confidence_;
        case DEPTH: return &depth_;
        case AMPLITUDE: return &amplitude_;
        default: return nullptr;
    }
}

int DepthData::getFormat(FrameType type, FrameDataFormat* format) {
    switch (type) {
        case DEPTH: return copyFormat(depthFormat_, format);
        case CONFIDENCE:
        case AMPLITUDE: return copyFormat(confidenceFormat_, format);
        default: return -1;
    }
}

CacheData::CacheData(FrameGeometry staging)
    : format_{staging.width, staging.height, CACHE, 0},
      samples_(pixelCount(staging)),
      plane_(static_cast<uint16_t*>(std::calloc(std::max<size_t>(samples_, 1), sizeof(uint16_t)))) {
    if (!plane_) throw std::bad_alloc();
}

void CacheData::setTimestamp(uint64_t timestamp) { format_.timestamp = timestamp; }

void* CacheData::getData(FrameType type) { return type == CACHE ? plane_.get() : nullptr; }

int CacheData::getFormat(FrameType type, FrameDataFormat* format) {
    return type == CACHE ? copyFormat(format_, format) : -1;
}

}  // namespace Korvane
