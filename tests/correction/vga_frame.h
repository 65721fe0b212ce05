// Hand-built ZEF4471 frames for the frame-run tests: an encoder of the embedded status block
// (the inverse of the library's decode), and frames of phase, gray and background
// sub-frames in one contiguous buffer, each followed by its embedded lines (one byte of the
// block in the low byte of each 16-bit word).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace correction_test {

struct EbdFields {
    int maxFreqMHz = 960;       // encoded as a 24 MHz reference clock, pre-divider 1
    float modFreqMHz = 120.0f;  // encoded by the frequency selector and divider
    int intTimeUs = 1000;
    float tSensorDeg = 40.0f;   // code = round((T + 40) * 16)
    uint16_t xStart = 0;
    uint16_t yStart = 0;
    uint8_t xStep = 1;
    uint8_t yStep = 1;
    uint8_t mirror = 0;
    uint8_t outMode = 2;        // CORR_PIXEL_PHASE_MODE_4
    uint16_t frameCount = 0;
    uint8_t spi32 = 0;          // driver thermometer bytes
    uint8_t spi33 = 0;
};

using EbdBlock = std::array<uint8_t, 116>;

EbdBlock encodeEbd(const EbdFields& f);

// Embedded lines a W-wide image needs for the 116 words.
inline int ebdLines(int width) { return (116 + width - 1) / width; }

// Phases of a pixel at depth R (depth units, 30000 per turn) with amplitude a around 2048:
// phase k = 2048 + a cos(phi + k pi / 2), so D31 = 2a cos(phi) and D42 = 2a sin(phi).
inline uint16_t phaseSample(double depthUnits, double amplitude, int k) {
    const double phi = depthUnits * 2.0 * M_PI / 30000.0;
    return static_cast<uint16_t>(std::lround(2048.0 + amplitude * std::cos(phi + k * M_PI / 2.0)));
}

// One frame of `images` sub-frames of width x height samples.
class VgaFrame {
public:
    VgaFrame(int images, int width, int height);

    uint16_t* image(int k) { return words_.data() + static_cast<size_t>(k) * stride(); }
    void setEbd(int k, const EbdBlock& block);
    void fill(int k, uint16_t value);
    uint32_t ebdBytes() const { return static_cast<uint32_t>(width_ * 2 * ebdLines(width_)); }
    CORR_INDATAS inDatas();

private:
    size_t stride() const { return static_cast<size_t>(width_) * (height_ + ebdLines(width_)); }
    int images_;
    int width_;
    int height_;
    std::vector<uint16_t> words_;
};

}  // namespace correction_test
