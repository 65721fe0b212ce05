// Memory of frame planes and of the numpy arrays made from them.
//
// A plane's block is shared: the frame buffer holds it, and the first array made from the
// plane holds it too, without a copy. The array keeps its values when the buffer is filled
// again, because the buffer then takes another block (Plane::reclaim, called before every
// fill) instead of writing into the lent one. Blocks nobody holds any more are kept for the
// next plane of their size, up to a bound: whether a new block comes from the C
// allocator's heap or fresh from the system (faulted in page by page, about 300 page faults
// per 640 x 480 float plane, costing more than a copy of it) would otherwise depend on the
// allocator's history in the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvane {

class PlaneMemory : public std::enable_shared_from_this<PlaneMemory> {
public:
    // Goes back to the memory it came from when the last holder drops it.
    using Block = std::shared_ptr<uint8_t>;

    // Blocks nobody holds are kept up to this many bytes in all.
    static constexpr size_t kKeptBytes = 16u << 20;

    // The memory every frame buffer and array of the module shares.
    static std::shared_ptr<PlaneMemory> shared();

    PlaneMemory() = default;
    ~PlaneMemory();  // frees the kept blocks
    PlaneMemory(const PlaneMemory&) = delete;
    PlaneMemory& operator=(const PlaneMemory&) = delete;

    // A block of `bytes` bytes, contents undefined: a kept one of that size, else a new one.
    // The memory must be owned by a shared_ptr (blocks hold it). Throws std::bad_alloc.
    Block take(size_t bytes);

    size_t keptBytes() const;

private:
    struct Kept {
        uint8_t* block;
        size_t bytes;
    };

    // Keeps a block nobody holds any more; the oldest kept blocks are freed when the kept
    // ones would exceed kKeptBytes, and a block larger than that is freed at once.
    void keep(uint8_t* block, size_t bytes);

    mutable std::mutex mutex_;
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;
};

// One plane of a frame buffer. Used by whoever holds the buffer: the capture thread while
// it fills it, the caller between requestFrame and releaseFrame.
class Plane {
public:
    explicit Plane(size_t bytes);

    void* data() const { return block_.get(); }
    size_t bytes() const { return bytes_; }

    // The plane's block for an array that keeps it; null when it was lent already since the
    // last fill (the first array may have changed it: a further array is made as a copy).
    PlaneMemory::Block lend();
    // Before the buffer is filled again: a lent block stays with its arrays, the plane
    // takes another.
    void reclaim();

private:
    std::shared_ptr<PlaneMemory> memory_;
    size_t bytes_;
    PlaneMemory::Block block_;
    bool lent_ = false;
};

}  // namespace Korvane
