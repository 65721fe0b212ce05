/*
 * Places the 56-byte depth record directly after a depth image inside its slot, and keeps the
 * process-wide latest record behind a mutex.
 */
#include "algo_share.h"

#include <cstring>

namespace ZeSdk {

namespace {

// The record's offset in the depth slot, or 0 when it does not fit.
uint64_t recordOffset(uint32_t slotSize, uint32_t width, uint32_t height) {
    // The multiplication is done in 64 bits, so it cannot overflow. Example: for 640 x 480, the
    // offset is 614400 and the slot needs at least 614456 bytes. A zero width or height also gives
    // 0, which is treated as no room.
    const uint64_t offset = uint64_t{width} * height * 2;
    return offset + sizeof(DepthParam) <= slotSize ? offset : 0;
}

}  // namespace

bool ReadDepthRecord(const uint8_t* depthSlot, uint32_t slotSize, uint32_t width, uint32_t height, DepthParam* p) {
    const uint64_t offset = recordOffset(slotSize, width, height);
    if (depthSlot == nullptr || offset == 0) return false;
    std::memcpy(p, depthSlot + offset, sizeof *p);
    return true;
}

bool WriteDepthRecord(uint8_t* depthSlot, uint32_t slotSize, uint32_t width, uint32_t height, const DepthParam& p) {
    const uint64_t offset = recordOffset(slotSize, width, height);
    if (depthSlot == nullptr || offset == 0) return false;
    std::memcpy(depthSlot + offset, &p, sizeof p);
    return true;
}

AlgoShare& AlgoShare::GetInstance() {
    static AlgoShare instance;
    return instance;
}

Status AlgoShare::SetDepthParam(const DepthParam& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    // memcmp compares the padding bytes too, hence the header's rule on how records are built; an
    // identical record leaves the store unchanged.
    if (std::memcmp(&p, &depthParam_, sizeof p) == 0) return STATUS_INVALID_ARGUMENT;
    depthParam_ = p;
    return STATUS_OK;
}

void AlgoShare::GetDepthParam(DepthParam* p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *p = depthParam_;
}

}  // namespace ZeSdk
