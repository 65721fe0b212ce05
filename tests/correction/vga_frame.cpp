/*
 * Builds synthetic sensor frames for the correction tests. encodeEbd packs a set of frame settings
 * into the byte layout of one embedded-data line. VgaFrame keeps several sub-images in one
 * zero-filled 16-bit buffer, each holding width × height pixel words followed by that line. Tests
 * fill pixels with fill, write each sub-image's settings with setEbd, and hand the buffer to the
 * library through inDatas, which returns a pointer into the frame rather than a copy.
 */
#include "vga_frame.h"

#include <algorithm>

namespace correction_test {

EbdBlock encodeEbd(const EbdFields& f) {
    EbdBlock b{};
    // PLL: 24.0 MHz reference (240 tenths), pre-divider 1, feedback divider fmax / 48.
    const uint32_t refTenths = 240;
    // The feedback divider takes 7 bits at bits 16–22 of the little-endian word in bytes 0–3; for
    // example, fmax 480 MHz gives 10. The 240-tenths reference splits into its top 4 bits (1) in
    // byte 86 and its low 7 bits (112), shifted left by one to 224, in byte 87.
    const uint32_t fbDiv = static_cast<uint32_t>(f.maxFreqMHz / 48);
    const uint32_t ana = (fbDiv & 0x7F) << 16;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(ana >> (8 * i));
    b[52 + 34] = static_cast<uint8_t>((refTenths >> 7) & 0x0F);
    b[52 + 35] = static_cast<uint8_t>((refTenths & 0x7F) << 1);
    b[4] = static_cast<uint8_t>(f.frameCount & 0xFF);
    b[5] = static_cast<uint8_t>(f.frameCount >> 8);
    b[17] = 0;  // seq_work_mode 0: the modulation frequency is named
    // Selector 3 divides by 4 * divider; the others by 2^(s+1) + 2.
    uint8_t ctrl2 = 0;
    // Selector 3 is taken whenever fmax / 4 / fmod is a whole number from 1 to 15. For example,
    // 480 / 4 / 120 = 1 gives 0x31, and 480 / 4 / 20 = 6 gives 0x36.
    const double quarter = f.maxFreqMHz / 4.0 / f.modFreqMHz;
    if (std::fabs(quarter - std::round(quarter)) < 1e-6 && quarter >= 1 && quarter <= 15) {
        ctrl2 = static_cast<uint8_t>((3 << 4) | static_cast<int>(std::round(quarter)));
    } else {
        // Otherwise the divisor (2 << s) + 2 is 4, 6, 10, ... for s = 0, 1, 2, .... The last
        // matching selector wins, and ctrl2 stays 0 when none matches.
        for (int s = 0; s < 8; ++s) {
            if (s != 3 && std::fabs(f.maxFreqMHz / static_cast<double>((2 << s) + 2) - f.modFreqMHz) < 1e-3) {
                ctrl2 = static_cast<uint8_t>(s << 4);
            }
        }
    }
    b[21] = ctrl2;
    // Duty is in units of 40 / fmax µs, split low byte first; for example, 1000 µs at 480 MHz
    // gives 12000.
    const uint32_t duty = static_cast<uint32_t>(std::lround(f.intTimeUs * f.maxFreqMHz / 40.0));
    b[19] = static_cast<uint8_t>(duty & 0xFF);
    b[20] = static_cast<uint8_t>(duty >> 8);
    b[26] = static_cast<uint8_t>(f.xStart & 0xFF);
    b[27] = static_cast<uint8_t>(f.xStart >> 8);
    b[29] = f.xStep;
    b[30] = static_cast<uint8_t>(f.yStart & 0xFF);
    b[31] = static_cast<uint8_t>(f.yStart >> 8);
    b[34] = f.yStep;
    b[35] = f.mirror;
    // Sensor thermometer: code = round((T + 40) * 16), 12 bits, thermometer enabled.
    const long code = std::clamp(std::lround((f.tSensorDeg + 40.0f) * 16.0f), 0L, 4095L);
    b[36] = static_cast<uint8_t>(code & 0xFF);
    b[37] = static_cast<uint8_t>(((code >> 8) & 0x0F) | 0x10);
    // The output mode takes the top three bits of byte 40.
    b[40] = static_cast<uint8_t>(f.outMode << 5);
    b[52 + 32] = f.spi32;
    b[52 + 33] = f.spi33;
    return b;
}

VgaFrame::VgaFrame(int images, int width, int height)
    : images_(images), width_(width), height_(height), words_(static_cast<size_t>(images) * stride(), 0) {}

void VgaFrame::setEbd(int k, const EbdBlock& block) {
    uint16_t* line = image(k) + static_cast<size_t>(width_) * height_;
    // Each byte becomes one 16-bit word, written just after the pixel words of sub-image k.
    for (size_t i = 0; i < block.size(); ++i) line[i] = block[i];
}

// Covers only the pixel words, leaving the EBD line as setEbd wrote it.
void VgaFrame::fill(int k, uint16_t value) { std::fill(image(k), image(k) + static_cast<size_t>(width_) * height_, value); }

CORR_INDATAS VgaFrame::inDatas() {
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    // Points into words_, so it stays valid only while this frame lives and words_ is not resized.
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(words_.data());
    in.ucInImagesNum = static_cast<uint8_t>(images_);
    return in;
}

}  // namespace correction_test
