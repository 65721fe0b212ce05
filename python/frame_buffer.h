// Frame buffers handed from the capture thread to callers. Each buffer owns its planes;
// all of them are allocated when streaming starts, never per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane_types.h"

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
};

// One int16 plane of raw samples (type RAW).
class RawData final : public KorvaneFrameBuffer {
public:
    explicit RawData(FrameGeometry raw);
    void setTimestamp(uint64_t timestamp) override;
    void* getData(FrameType type) override;
    int getFormat(FrameType type, FrameDataFormat* format) override;

private:
    FrameDataFormat format_;
    std::vector<int16_t> plane_;
};

// Depth (millimetres), amplitude and confidence (0 to 255) of one frame as the depth
// library makes them: 16-bit depth and amplitude, 8-bit confidence.
struct CompactDepthPlanes {
    uint16_t* depth;
    uint16_t* amplitude;
    uint8_t* confidence;
};

struct FloatDepthPlanes {
    float* depth;
    float* amplitude;
    float* confidence;
};

// Zero-filled memory mapped from the system, so pages never written occupy no resident
// memory whatever the C allocator's history (a calloc served from freed heap memory clears
// it, and so makes it resident). Throws std::bad_alloc.
class ZeroedPages {
public:
    explicit ZeroedPages(size_t bytes);
    ~ZeroedPages();
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;
    void* get() const { return address_; }

private:
    void* address_;
    size_t bytes_;
};

// A plane of `count` zeroed values of type T.
template <typename T>
class ZeroedPlane {
public:
    explicit ZeroedPlane(size_t count) : pages_(count * sizeof(T)) {}
    T* get() const { return static_cast<T*>(pages_.get()); }

private:
    ZeroedPages pages_;
};

// Depth (millimetres), amplitude and confidence as float planes of one geometry.
// Amplitude and confidence share the CONFIDENCE format.
//
// A device model fills either the float planes or, when its results are 16- and 8-bit
// values (the 640 x 480 module's), the compact planes. Those are widened into the float
// planes only when someone asks for a float plane (getData), once per frame and plane;
// the binding widens them straight into its arrays instead (copyAsFloat), so on that path
// the float planes are never written and take no resident memory.
class DepthData final : public KorvaneFrameBuffer {
public:
    explicit DepthData(FrameGeometry depth);
    void setTimestamp(uint64_t timestamp) override;
    // The float plane of DEPTH, AMPLITUDE or CONFIDENCE (widened from the compact planes
    // on the first ask when the frame holds those); null for any other type.
    void* getData(FrameType type) override;
    int getFormat(FrameType type, FrameDataFormat* format) override;

    // For the producer, which owns the frame while filling it: where the next frame's
    // planes go, in one form or the other.
    FloatDepthPlanes floatPlanesForWriting();
    CompactDepthPlanes compactPlanesForWriting();

    size_t pixels() const { return pixels_; }
    // Writes plane DEPTH, AMPLITUDE or CONFIDENCE as pixels() floats to `out`: the same
    // values getData's plane holds. False (nothing written) for any other type.
    bool copyAsFloat(FrameType type, float* out);

private:
    // Index of a plane type in the widened flags; -1 for other types.
    static int planeIndex(FrameType type);
    void widen(int plane, float* out) const;
    float* floatPlane(int plane) const;

    FrameDataFormat depthFormat_;
    FrameDataFormat confidenceFormat_;
    size_t pixels_;
    ZeroedPlane<float> confidence_;
    ZeroedPlane<float> amplitude_;
    ZeroedPlane<float> depth_;
    ZeroedPlane<uint16_t> compactDepth_;
    ZeroedPlane<uint16_t> compactAmplitude_;
    ZeroedPlane<uint8_t> compactConfidence_;
    // Callers' threads may read one frame at once: the widening of a float plane is guarded.
    std::mutex mutex_;
    bool compact_ = false;                              // the frame's values are in the compact planes
    std::array<bool, 3> widened_{false, false, false};  // depth, amplitude, confidence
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
    FrameDataFormat format_;
    size_t samples_;
    // While the transport hands frames on in its own memory the plane is never written
    // and occupies no resident memory.
    ZeroedPlane<uint16_t> plane_;
};

}  // namespace Korvane
