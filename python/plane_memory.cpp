#include "plane_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Korvane {

std::shared_ptr<PlaneMemory> PlaneMemory::shared() {
    static const std::shared_ptr<PlaneMemory> memory = std::make_shared<PlaneMemory>();
    return memory;
}

PlaneMemory::~PlaneMemory() {
    for (const Kept& kept : kept_) std::free(kept.block);
}

PlaneMemory::Block PlaneMemory::take(size_t bytes) {
    uint8_t* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->bytes != bytes) continue;
            block = it->block;
            keptBytes_ -= bytes;
            kept_.erase(it);
            break;
        }
    }
    if (block == nullptr) {
        block = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
        if (block == nullptr) throw std::bad_alloc();
    }
    // The deleter holds the memory, so a block may outlive every other holder of it.
    std::shared_ptr<PlaneMemory> self = shared_from_this();
    try {
        return Block(block, [self, bytes](uint8_t* b) { self->keep(b, bytes); });
    } catch (...) {
        std::free(block);
        throw;
    }
}

void PlaneMemory::keep(uint8_t* block, size_t bytes) {
    if (bytes > kKeptBytes) {
        std::free(block);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest kept blocks make room: they are of the sizes least recently asked for.
    while (!kept_.empty() && keptBytes_ + bytes > kKeptBytes) {
        keptBytes_ -= kept_.front().bytes;
        std::free(kept_.front().block);
        kept_.erase(kept_.begin());
    }
    kept_.push_back({block, bytes});
    keptBytes_ += bytes;
}

size_t PlaneMemory::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

Plane::Plane(size_t bytes) : memory_(PlaneMemory::shared()), bytes_(bytes), block_(memory_->take(bytes)) {
    // A new buffer reads as zeros until it is first filled.
    std::memset(block_.get(), 0, bytes_);
}

PlaneMemory::Block Plane::lend() {
    if (lent_) return nullptr;
    lent_ = true;
    return block_;
}

void Plane::reclaim() {
    if (!lent_) return;
    block_ = memory_->take(bytes_);
    lent_ = false;
}

}  // namespace Korvane
