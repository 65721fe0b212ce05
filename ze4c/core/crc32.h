// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, register and result inverted):
// the checksum of the module's EEPROM calibration data. zlib computes exactly this CRC;
// this wrapper only feeds it sizes beyond its 32-bit length argument in pieces.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ZeSdk {

inline uint32_t Crc32(const void* data, size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace ZeSdk
