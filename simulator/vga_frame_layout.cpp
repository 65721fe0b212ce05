/*
 * Checks a read-out window's size, steps and extent against the sensor, returning the first rule
 * it breaks or an empty string.
 */
#include "vga_frame_layout.h"

namespace Korvane::Sim {

std::string checkVgaWindow(const VgaWindow& w) {
    const bool full = w.width == 640 && w.height == 480;
    const bool half = w.width == 320 && w.height == 240;
    if (!full && !half) return "window size must be 640 x 480 or 320 x 240";
    if (w.stepX < 1 || w.stepX > 32 || w.stepY < 1 || w.stepY > 32) return "window steps must be 1 to 32";
    // The last sampled pixel must lie on the sensor: the half window reaches column 0 + 319 * 2 =
    // 638.
    if (w.startX + (w.width - 1) * w.stepX >= kVgaSensorWidth || w.startY + (w.height - 1) * w.stepY >= kVgaSensorHeight) {
        return "window reaches beyond the 640 x 480 sensor";
    }
    return {};
}

}  // namespace Korvane::Sim
