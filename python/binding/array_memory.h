// Memory of the numpy arrays the binding returns. Every plane is copied into an array of
// its own, so arrays stay valid and independent after their frame is released; the memory
// of arrays Python has dropped is kept for the next ones. Otherwise whether a new array's
// memory comes from the heap or fresh from the system (faulted in page by page, about 300
// page faults per 640 x 480 float plane, costing more than the copy) depends on the C
// allocator's history in the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvane::binding {

class ArrayMemory {
public:
    struct FreeDeleter {
        void operator()(uint8_t* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<uint8_t, FreeDeleter>;

    // Blocks dropped arrays leave are kept up to this many bytes in all.
    static constexpr size_t kKeptBytes = 16u << 20;

    // The module's memory, shared by every array it returns (each array's owner holds it).
    static std::shared_ptr<ArrayMemory> shared();

    // A block of `bytes` bytes: a kept one of that size, else a new one. Throws
    // std::bad_alloc.
    Block take(size_t bytes);
    // Keeps the block for a later take of the same size; the oldest kept blocks are freed
    // when the kept ones would exceed kKeptBytes, and a block larger than that is freed.
    void give(Block block, size_t bytes);

    size_t keptBytes() const;

private:
    struct Kept {
        Block block;
        size_t bytes;
    };

    mutable std::mutex mutex_;
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;
};

// What a numpy array's base object owns: its block, given back when the array goes.
class ArrayBlock {
public:
    ArrayBlock(std::shared_ptr<ArrayMemory> memory, size_t bytes)
        : memory_(std::move(memory)), bytes_(bytes), block_(memory_->take(bytes)) {}
    ~ArrayBlock() { memory_->give(std::move(block_), bytes_); }
    ArrayBlock(const ArrayBlock&) = delete;
    ArrayBlock& operator=(const ArrayBlock&) = delete;

    uint8_t* data() const { return block_.get(); }

private:
    std::shared_ptr<ArrayMemory> memory_;
    size_t bytes_;
    ArrayMemory::Block block_;
};

}  // namespace Korvane::binding
