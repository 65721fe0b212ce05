// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, register and result inverted):
// the checksum of the module's EEPROM calibration data, the value zlib's crc32() gives.
// Computed here, bit by bit (the data is a few hundred kilobytes at most, read once), so
// the library needs no compression library on any target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZeSdk {

// Bytes are taken as unsigned whatever the caller's element type (char is signed on
// x86-64 and unsigned on arm64).
inline uint32_t Crc32(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace ZeSdk
