// The depth parameters the correction stage hands to the post-processing stage, and the
// process-wide holder of the latest ones. The correction thread writes the holder and the
// post-processing thread reads it; every copy in or out is whole, under one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "status.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace ZeSdk {

// 56 bytes, written after the depth image inside its slot's extra line (layout fixed by
// the static_asserts below). Compare records byte for byte only when built with
// MakeDepthParam or value-initialised, so the padding is zero.
struct DepthParam {
    float modFreqMHZ[4];                 // modulation frequency per slot, MHz; 0 where none
    DEPTH_VALUE_TYPE outDepthValueType;  // radial distance or Z
    float unitOfDepth;                   // millimetres per depth unit
    float lensParam[5];                  // lens intrinsics
    uint32_t padding;                    // always 0
    int64_t time_ms;                     // 0: nothing in the pipeline fills it
};

static_assert(sizeof(DepthParam) == 56, "the depth record is 56 bytes");
static_assert(offsetof(DepthParam, outDepthValueType) == 16 && offsetof(DepthParam, unitOfDepth) == 20 &&
                  offsetof(DepthParam, lensParam) == 24 && offsetof(DepthParam, time_ms) == 48,
              "the depth record's fields lie where the post-processing stage reads them");

// Reads the record that follows a depth image of width x height 16-bit values in its slot
// (slot bytes: slotSize). False when the slot has no room for it.
bool ReadDepthRecord(const uint8_t* depthSlot, uint32_t slotSize, uint32_t width, uint32_t height, DepthParam* p);

// Writes the record after the depth image; false when the slot has no room for it.
bool WriteDepthRecord(uint8_t* depthSlot, uint32_t slotSize, uint32_t width, uint32_t height, const DepthParam& p);

class AlgoShare {
public:
    static AlgoShare& GetInstance();

    // Stores p; STATUS_INVALID_ARGUMENT, storing nothing, when p equals the stored record
    // byte for byte.
    Status SetDepthParam(const DepthParam& p);
    void GetDepthParam(DepthParam* p) const;

private:
    mutable std::mutex mutex_;
    DepthParam depthParam_{};
};

}  // namespace ZeSdk
