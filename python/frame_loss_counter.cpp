/*
 * Counts lost frames from timestamp gaps; reset works by assigning a freshly built default
 * counter.
 */
#include "frame_loss_counter.h"

namespace Korvane {

void FrameLossCounter::reset() { *this = FrameLossCounter(); }

uint64_t FrameLossCounter::missingBefore(uint64_t timestampMs) {
    if (!started_ || timestampMs <= lastMs_) {
        started_ = true;
        lastMs_ = timestampMs;
        return 0;
    }
    const uint64_t interval = timestampMs - lastMs_;
    lastMs_ = timestampMs;
    if (periodMs_ == 0 || interval < periodMs_) periodMs_ = interval;
    // Rounds to the nearest period: with a period of 10 and an interval of 31, (31+5)/10 = 3
    // periods, so 2 frames are missing.
    const uint64_t periods = (interval + periodMs_ / 2) / periodMs_;
    return periods > 1 ? periods - 1 : 0;
}

}  // namespace Korvane
