// The DEPTH16 depth sample shared by both libraries' outputs: millimetres in bits 0-12
// (0 ... 8191) and a 3-bit confidence code in bits 13-15 in the published layout, where
// code 0 means full confidence, 1 none, and k = 2 ... 7 a confidence of (k - 1) / 7.
#pragma once

#include <cstdint>

inline constexpr uint16_t IP_DEPTH16_DEPTH_MASK = 0x1FFF;
inline constexpr uint16_t IP_DEPTH16_MAX_MM = 8191;

// The code of a confidence byte: its eighth c = confidence >> 5 gives 0 for the top eighth
// and c + 1 otherwise, so confidence 0 reads as "none" and the codes rise with confidence.
inline uint16_t IP_Depth16ConfidenceCode(uint8_t ucConfidence) {
    const int c = ucConfidence >> 5;
    return static_cast<uint16_t>(c == 7 ? 0 : c + 1);
}
