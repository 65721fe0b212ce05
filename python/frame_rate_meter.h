// Frames per second from the intervals between frames: an exponential mean of the
// intervals, weighted 0.1 for the first smoothed sample and 1/30 from then on.
#pragma once

#include <atomic>
#include <cstdint>

namespace Korvane {

class FrameRateMeter {
public:
    // The next interval is measured from `nowNs`; the mean is kept.
    void restartAt(int64_t nowNs) { lastNs_ = nowNs; }
    // Takes the interval since the previous frame (or restart); returns the new rate.
    float frameAt(int64_t nowNs);
    // Read by other threads; 0 before the first frame.
    float fps() const { return fps_.load(std::memory_order_relaxed); }
    int32_t samples() const { return samples_; }

private:
    double meanIntervalMs_ = 0.0;
    float weight_ = 0.1f;
    std::atomic<float> fps_{0.0f};
    int32_t samples_ = 0;
    int64_t lastNs_ = 0;
};

}  // namespace Korvane
