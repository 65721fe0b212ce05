// Counts frames the sensor produced that never reached the camera (dropped by the
// adapter's or driver's buffer while the capture thread was late), from the gaps in the
// sensor's frame timestamps.
#pragma once

#include <cstdint>

namespace Korvane {

class FrameLossCounter {
public:
    // Forgets the stream: the next timestamp starts a new one and the period is measured anew.
    void reset();
    // Frames missing between the previous timestamp and this one (milliseconds). The frame
    // period is the shortest interval seen since the reset; an interval of n periods
    // (rounded to the nearest whole number) means n - 1 frames were lost. Timestamps that
    // repeat or step back count nothing.
    uint64_t missingBefore(uint64_t timestampMs);

private:
    bool started_ = false;
    uint64_t lastMs_ = 0;
    uint64_t periodMs_ = 0;  // 0 until an interval was measured
};

}  // namespace Korvane
