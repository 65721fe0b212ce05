// Sample memory of one frame or image of the virtual adapter. It is a block of the C
// allocator because images leave the adapter as such: the caller owns an image until it
// hands it back to KorvaneFreeImage. A block changes owner without being copied (a
// frame that is one whole image is handed out as it was produced) and handed-back blocks
// are produced into again, so streaming neither copies nor allocates per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace Korvane::Evk {

class ImageMemory {
public:
    ImageMemory() = default;
    ~ImageMemory() { std::free(data_); }
    ImageMemory(ImageMemory&& other) noexcept { swap(other); }
    ImageMemory& operator=(ImageMemory&& other) noexcept {
        ImageMemory(std::move(other)).swap(*this);
        return *this;
    }
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;

    void swap(ImageMemory& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // Makes the block `bytes` long. Contents are not kept when it has to grow: every
    // producer writes the whole block. Throws std::bad_alloc.
    void resize(size_t bytes) {
        if (bytes > capacity_) {
            auto* block = static_cast<uint8_t*>(std::malloc(bytes));
            if (block == nullptr) throw std::bad_alloc();
            std::free(data_);
            data_ = block;
            capacity_ = bytes;
        }
        size_ = bytes;
    }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

    // Gives up the block (the new owner frees it with std::free); leaves this empty.
    [[nodiscard]] uint8_t* release() {
        uint8_t* block = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return block;
    }

    // Takes over a block of at least `capacity` bytes from the C allocator.
    void adopt(uint8_t* block, size_t capacity) {
        std::free(data_);
        data_ = block;
        size_ = capacity_ = block != nullptr ? capacity : 0;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace Korvane::Evk
