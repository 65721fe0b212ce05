#include "frame_rate_meter.h"

#include <cmath>
#include <limits>

namespace Korvane {

float FrameRateMeter::frameAt(int64_t nowNs) {
    // Fractional milliseconds: whole ones would truncate 9.9 ms to 9 and read a 100 fps
    // stream several per cent fast.
    const double dtMs = static_cast<double>(nowNs - lastNs_) / 1e6;
    lastNs_ = nowNs;
    if (samples_ == 0) {
        meanIntervalMs_ = dtMs;
    } else {
        const double x = weight_ * dtMs + (1.0 - weight_) * meanIntervalMs_;
        if (std::fabs(x) <= std::numeric_limits<float>::max()) {
            meanIntervalMs_ = x;
            weight_ = 1.0f / 30.0f;
        }
    }
    ++samples_;
    const float fps = static_cast<float>(1000.0 / meanIntervalMs_);
    fps_.store(fps, std::memory_order_relaxed);
    return fps;
}

}  // namespace Korvane
