// Where the correction stage's calibration blob comes from when the caller gave none: the
// module's EEPROM image file (an 80-byte header, a chip-name check and a CRC-32 over the
// data), else the first file of the working directory whose name begins with "Cali_ZEF44"
// and ends in ".bin". Every source is outside data: lengths are bounded by the 320000
// bytes a blob may have, short reads fail, and a blob shorter than the length its own
// header states is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace ZeSdk {

constexpr uint32_t kCaliBufferBytes = 320000;  // the longest blob a source may yield
constexpr uint32_t kEepromHeaderBytes = 80;

#pragma pack(push, 1)
// The header at byte 0 of the EEPROM image, little-endian.
struct eeprom_info {
    char e2pName[16];
    char chipName[8];  // must begin with "ZEF447"
    uint32_t waferId;
    uint32_t loftId;
    uint32_t crcCheckSum;  // CRC-32 (IEEE 802.3) of the calibration data
    uint16_t caliDataStartAddr;  // byte offset of the data in the image
    uint32_t caliDataLen;        // bytes of data
    uint8_t workMode;            // informational
    uint8_t subWorkMode;
    uint8_t binningMode;
    uint32_t e2pTotalSize;
    uint8_t e2pPageSize;
    uint8_t dummy[30];
};
#pragma pack(pop)
using EEPROM_INFO = eeprom_info;
static_assert(sizeof(EEPROM_INFO) == kEepromHeaderBytes, "the EEPROM header is 80 bytes");

using CaliBlob = std::vector<char>;

// True when the blob is not empty and holds at least the length its header states (the
// uint32 at byte 0); logs why not.
bool CaliBlobComplete(const char* data, uint64_t size);

// Reads exactly length bytes at offset of the file into dest. STATUS_UNREACHABLE when the
// file cannot be opened or holds fewer bytes there.
Status readNvm(const char* path, uint32_t offset, uint32_t length, char* dest);

// The calibration data of the EEPROM image at path, checked; STATUS_UNREACHABLE (blob
// untouched) when there is no such file or any check fails.
Status readFromEeprom(const char* eepromPath, CaliBlob* blob);

// Sources 2 and 3 in order. The blob is emptied first and stays empty when neither yields
// data (STATUS_OK all the same: the correction library then reports that it has no
// calibration). fileName receives the chosen calibration file's name, or "".
Status loadBinFile(const char* eepromPath, CaliBlob* blob, std::string* fileName);

}  // namespace ZeSdk
