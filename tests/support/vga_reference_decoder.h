// A small decoder of raw 640 x 480 module frames written from the description of the
// sensor's embedded data and the four-phase depth, independent of the simulator's code:
// tests use it to check that frames carry what the depth library will read.
//
// Embedded data: 116 bytes in the low bytes of the first 116 samples of the line after
// each sub-image. Depth: D31 = phase 1 - phase 3, D42 = phase 4 - phase 2, phase =
// atan2(D42, D31) in [0, 2 pi), distance = phase / 2 pi * 150000.0071246177 / f mm,
// amplitude = sqrt(D31^2 + D42^2) / 2.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vga_reference {

struct Embedded {
    int maxFrequencyMHz = 0;
    double frequencyMHz = 0.0;  // 0 unless seq_work_mode is 0
    int integrationUs = 0;
    int sensorCode = 0;         // tsensor_data
    double driverC = 0.0;       // GUANGZI3021 reading
    int xStart = 0, yStart = 0, xStep = 0, yStep = 0;
    int mirror = 0;
    int phaseMode = 0;          // out_mode
    int frameMode = 0;
    int frameId = 0;
};

inline Embedded decodeEmbedded(const uint16_t* line) {
    uint8_t b[116];
    for (int i = 0; i < 116; ++i) b[i] = static_cast<uint8_t>(line[i] & 0xFF);
    const uint32_t ana = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    const int prediv = (ana >> 13) & 0x3;
    const int fbdiv = (ana >> 16) & 0x7F;
    const uint8_t* spi = b + 52;
    const double ref = (((spi[34] << 7) & 0x7FF) | (spi[35] >> 1)) / 10.0;
    const double fmaxExact = ref / (prediv + 1) * fbdiv * 2;
    Embedded e;
    e.maxFrequencyMHz = static_cast<int>(fmaxExact >= 0 ? fmaxExact + 0.5 : fmaxExact - 0.5);
    if (e.maxFrequencyMHz == 0) e.maxFrequencyMHz = 960;
    const double fmax = e.maxFrequencyMHz;
    const int seqWorkMode = b[17] & 0xF;
    e.frameMode = (b[17] >> 4) & 0x7;
    const int modFreq = b[21] & 0xF;
    const int select = (b[21] >> 4) & 0x7;
    if (seqWorkMode == 0) {
        if (select != 3) {
            e.frequencyMHz = fmax / ((1 << (select + 1)) + 2);
        } else {
            e.frequencyMHz = modFreq == 0 ? 0.0 : fmax / 4 / modFreq;
        }
    }
    const int duty = b[19] | (b[20] << 8);
    e.integrationUs = static_cast<int>(40.0 / fmax * duty + 0.5);
    e.sensorCode = (b[36] | (b[37] << 8)) & 0xFFF;
    const int r = ((spi[32] << 8) | spi[33]) & 0x3FF;
    e.driverC = 0.1852 * r - 29.815;
    e.xStart = b[26] | (b[27] << 8);
    e.xStep = b[29] == 0 ? 32 : b[29];
    e.yStart = b[30] | (b[31] << 8);
    e.yStep = b[34] == 0 ? 32 : b[34];
    e.mirror = b[35] & 0x3;
    e.phaseMode = (b[40] >> 5) & 0x7;
    e.frameId = b[4] | (b[5] << 8);
    return e;
}

// The sub-images of one frame: `width` x `height` images, each followed by one line.
class RawFrame {
public:
    RawFrame(const uint16_t* samples, int width, int height) : s_(samples), w_(width), h_(height) {}
    const uint16_t* image(int k) const { return s_ + static_cast<size_t>(k) * w_ * (h_ + 1); }
    const uint16_t* embeddedLine(int k) const { return image(k) + static_cast<size_t>(w_) * h_; }
    Embedded embedded(int k) const { return decodeEmbedded(embeddedLine(k)); }
    int pixels() const { return w_ * h_; }

    // Depth (mm, within one unambiguous range) and amplitude of the four phases from
    // sub-image `first` on, at frequency `frequencyMHz`.
    void depth(int first, double frequencyMHz, std::vector<double>& mm, std::vector<double>& amplitude) const {
        const double range = 150000.0071246177 / frequencyMHz;
        mm.resize(pixels());
        amplitude.resize(pixels());
        for (int i = 0; i < pixels(); ++i) {
            const double d31 = static_cast<double>(image(first)[i]) - image(first + 2)[i];
            const double d42 = static_cast<double>(image(first + 3)[i]) - image(first + 1)[i];
            double phi = std::atan2(d42, d31);
            if (phi < 0) phi += 2 * M_PI;
            mm[i] = phi / (2 * M_PI) * range;
            amplitude[i] = std::sqrt(d31 * d31 + d42 * d42) / 2;
        }
    }

    // Mean sensor code and driver reading over the four sub-images from `first` on.
    double sensorCelsius(int first) const {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += embedded(first + k).sensorCode;
        return sum / 4 / 16 - 40;  // degC = code / 16 - 40
    }
    double driverCelsius(int first) const {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += embedded(first + k).driverC;
        return sum / 4;
    }

private:
    const uint16_t* s_;
    int w_;
    int h_;
};

// Unwraps the high-frequency distance with the low-frequency one.
inline double unwrap(double highMm, double highRange, double lowMm) {
    const double turns = std::round((lowMm - highMm) / highRange);
    return highMm + turns * highRange;
}

}  // namespace vga_reference
