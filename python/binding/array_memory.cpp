/*
 * Recycles malloc'd blocks by exact size. take reuses the first kept block of the requested size,
 * or mallocs a new one outside the lock, and give keeps returned blocks in arrival order. While
 * the kept total would exceed kKeptBytes, give evicts the oldest blocks first. One mutex guards
 * both the list and its byte count.
 */
#include "array_memory.h"

#include <new>

namespace Korvane::binding {

std::shared_ptr<ArrayMemory> ArrayMemory::shared() {
    static const std::shared_ptr<ArrayMemory> memory = std::make_shared<ArrayMemory>();
    return memory;
}

ArrayMemory::Block ArrayMemory::take(size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->bytes != bytes) continue;
            Block block = std::move(it->block);
            keptBytes_ -= bytes;
            kept_.erase(it);
            return block;
        }
    }
    // A zero-byte request still mallocs one byte, so a null result can only mean failure.
    Block block(static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1)));
    if (!block) throw std::bad_alloc();
    return block;
}

void ArrayMemory::give(Block block, size_t bytes) {
    if (!block || bytes > kKeptBytes) return;  // freed
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest kept blocks make room: they are of the sizes least recently asked for.
    while (!kept_.empty() && keptBytes_ + bytes > kKeptBytes) {
        keptBytes_ -= kept_.front().bytes;
        kept_.erase(kept_.begin());
    }
    kept_.push_back({std::move(block), bytes});
    keptBytes_ += bytes;
}

size_t ArrayMemory::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

}  // namespace Korvane::binding
