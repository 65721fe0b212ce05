// Frame buffers handed from the capture thread to callers. Each buffer owns its planes;
// all of them are allocated when streaming starts, never per frame. The planes of RAW and
// DEPTH buffers can be lent to arrays that outlive the frame (plane_memory.h); such a
// plane gets another block of the same memory before the buffer is filled again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "korvane_types.h"
#include "plane_memory.h"

namespace Korvane {

struct FrameDataFormat {
    int32_t width;
    int32_t height;
    FrameType type;
    uint64_t timestamp;  // milliseconds, as delivered by the transport
};

class KorvaneFrameBuffer {
public:
    virtual ~KorvaneFrameBuffer() = default;
    // Stores the timestamp in every format the buffer has.
    virtual void setTimestamp(uint64_t timestamp) = 0;
    // The plane of that kind, or null when the buffer has none.
    virtual void* getData(FrameType type) = 0;
    // 0 and the format copied out, or -1 when the buffer has no plane of that kind.
    virtual int getFormat(FrameType type, FrameDataFormat* format) = 0;
    // The plane of that kind as a lendable block, or null when it has none.
    virtual Plane* plane(FrameType) { return nullptr; }

    // Called before the buffer is filled again: lent planes stay with their arrays.
    void reclaimLentPlanes();
};

// One int16 plane of raw samples (type RAW).
class RawData final : public KorvaneFrameBuffer {
public:
    explicit RawData(FrameGeometry raw);
    void setTimestamp(uint64_t timestamp) override;
    void* getData(FrameType type) override;
    int getFormat(FrameType type, FrameDataFormat* format) override;
    Plane* plane(FrameType type) override;

private:
    FrameDataFormat format_;
    Plane plane_;
};

// Depth (millimetres), amplitude and confidence as float planes of one geometry.
// Amplitude and confidence share the CONFIDENCE format.
class DepthData final : public KorvaneFrameBuffer {
public:
    explicit DepthData(FrameGeometry depth);
    void setTimestamp(uint64_t timestamp) override;
    void* getData(FrameType type) override;
    int getFormat(FrameType type, FrameDataFormat* format) override;
    Plane* plane(FrameType type) override;

private:
    FrameDataFormat depthFormat_;
    FrameDataFormat confidenceFormat_;
    Plane confidence_;
    Plane amplitude_;
    Plane depth_;
};

// The staging plane the transport captures into: 16-bit samples of every image of one
// frame, back to back (type CACHE).
class CacheData final : public KorvaneFrameBuffer {
public:
    explicit CacheData(FrameGeometry staging);
    void setTimestamp(uint64_t timestamp) override;
    void* getData(FrameType type) override;
    int getFormat(FrameType type, FrameDataFormat* format) override;
    size_t sizeBytes() const { return samples_ * sizeof(uint16_t); }

private:
    struct FreeDeleter {
        void operator()(uint16_t* plane) const { std::free(plane); }
    };

    FrameDataFormat format_;
    size_t samples_;
    // Zeroed by the C allocator, which maps a plane this large on demand: while the
    // transport hands frames on in its own memory the plane is never written and occupies
    // no resident memory.
    std::unique_ptr<uint16_t, FreeDeleter> plane_;
};

}  // namespace Korvane
