// The raw frame of the 640 x 480 ZEF4471 module, as the sensor sends it and the depth
// library's correction stage consumes it.
//
// Layout. A frame is a run of sub-images, each `width` samples wide and `height` + 1
// lines high: `height` image lines, then one embedded-data line. Sub-image k starts at
// sample k * width * (height + 1); nothing separates two sub-images. Sub-images, in order:
//   single frequency: 4 phases at 120 MHz, gray                          (5 sub-images)
//   dual frequency:   4 phases at 120 MHz, gray, 4 phases at 20 MHz, background (10)
// At 640 x 480 a dual-frequency frame is 640 x 4810 samples, at 320 x 240 it is 320 x 2410.
// The sensor sends a dual-frequency frame as two transfers of five sub-images each.
//
// Sample coding. Every sample is a 12-bit unsigned ADC code in the low 12 bits of a
// uint16 (bits 12 to 15 are 0), mid-scale 2048 = no signal. A phase sample is
// 2048 + (tap A - tap B) in codes; a gray sample is 2048 + the charge of one tap under
// active illumination (returned light and ambient light), a background sample 2048 + the
// charge of one tap without illumination (ambient light only). The library's gray and
// background conversion ("2048 up": v - 2048) and its motion test (p1 + p3 = p2 + p4 =
// 4096 for a still scene) read the samples this way.
//
// Phase convention. With phase phi of the returned modulation (0 to 2 pi over one
// unambiguous range, 150000.0071246177 / f mm at f MHz) and noise-free amplitude A codes,
//   phase 1 = 2048 + A cos(phi)     phase 2 = 2048 - A sin(phi)
//   phase 3 = 2048 - A cos(phi)     phase 4 = 2048 + A sin(phi)
// i.e. phase k is correlated at reference offset -(k - 1) * 90 degrees. The library takes
// D31 = phase 1 - phase 3 = 2A cos(phi) and D42 = phase 4 - phase 2 = 2A sin(phi); its
// depth is atan2(D42, D31) mapped to [0, 2 pi) = phi, and its amplitude
// sqrt(D31^2 + D42^2) / 2 = A. The simulator uses the library's unambiguous range (not
// the physical speed of light) so that a correct decoder returns the true distance.
//
// Embedded-data line: its first 116 samples carry the 116 bytes of the sensor's status
// block, one byte in the low byte of each sample (vga_embedded_data.h); the rest are 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvane::Sim {

inline constexpr int kVgaSensorWidth = 640;
inline constexpr int kVgaSensorHeight = 480;
inline constexpr uint16_t kVgaZeroLevel = 2048;  // ADC code of no signal
inline constexpr uint16_t kVgaMaxCode = 4095;
inline constexpr double kVgaMaxFrequencyMHz = 960.0;           // PLL frequency of the module
inline constexpr double kVgaFrequenciesMHz[2] = {120.0, 20.0};  // slot 0 (high), slot 1 (low)
inline constexpr int kVgaFrequencyDividers[2] = {4, 24};        // of fmax / 2
inline constexpr double kVgaUnambiguousRangeMmMHz = 150000.0071246177;  // range(f) = this / f

enum class VgaFrequencyMode { Single, Dual };

enum class VgaSubImageKind : uint8_t { Phase = 0, Gray = 1, Background = 2 };

struct VgaSubImage {
    VgaSubImageKind kind;
    int frequency;  // slot 0 (120 MHz) or 1 (20 MHz); the group the sub-image belongs to
    int phase;      // 0 to 3 for phase images, else 0
};

// The read-out window in sensor pixels: output pixel (x, y) is sensor pixel
// (startX + x * stepX, startY + y * stepY) before mirroring.
struct VgaWindow {
    uint16_t width = kVgaSensorWidth;
    uint16_t height = kVgaSensorHeight;
    uint16_t startX = 0;
    uint16_t startY = 0;
    uint8_t stepX = 1;
    uint8_t stepY = 1;
};

// The full sensor, and the 320 x 240 mode: the full field of view at every second
// column and row, so the lens and the calibration still cover the whole image.
inline VgaWindow vgaFullWindow() { return VgaWindow{}; }
inline VgaWindow vgaHalfWindow() { return VgaWindow{320, 240, 0, 0, 2, 2}; }

// Empty when the window can be read out (640 x 480 or 320 x 240, steps 1 to 32, inside
// the sensor), else why not.
std::string checkVgaWindow(const VgaWindow& window);

// Mirroring of the read-out, as the sensor's MirrorConfig bits: 1 up/down, 2 left/right.
enum class VgaMirror : uint8_t { None = 0, UpDown = 1, LeftRight = 2, Both = 3 };

struct VgaFrameLayout {
    VgaFrequencyMode mode = VgaFrequencyMode::Dual;
    uint16_t width = kVgaSensorWidth;
    uint16_t height = kVgaSensorHeight;

    int frequencies() const { return mode == VgaFrequencyMode::Dual ? 2 : 1; }
    int subImages() const { return mode == VgaFrequencyMode::Dual ? 10 : 5; }
    size_t pixels() const { return static_cast<size_t>(width) * height; }
    size_t samplesPerSubImage() const { return static_cast<size_t>(width) * (height + 1u); }
    size_t samplesPerFrame() const { return samplesPerSubImage() * static_cast<size_t>(subImages()); }
    size_t linesPerFrame() const { return static_cast<size_t>(height + 1u) * static_cast<size_t>(subImages()); }
    size_t subImageOffset(int k) const { return samplesPerSubImage() * static_cast<size_t>(k); }
    size_t embeddedLineOffset(int k) const { return subImageOffset(k) + pixels(); }

    static VgaSubImage subImage(int k) {
        const int frequency = k / 5;
        const int inGroup = k % 5;
        if (inGroup < 4) return {VgaSubImageKind::Phase, frequency, inGroup};
        return {frequency == 0 ? VgaSubImageKind::Gray : VgaSubImageKind::Background, frequency, 0};
    }
    // First sub-image of frequency slot f's four phases.
    static int firstPhase(int frequency) { return 5 * frequency; }
};

}  // namespace Korvane::Sim
