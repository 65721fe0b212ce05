/*
 * Loads the calibration blob for the correction stage from one of two sources in order: an EEPROM
 * image file, whose 80-byte header is read, logged and checked for chip name, length bound and
 * CRC-32, and otherwise the first matching "Cali_ZEF44…bin" file of the working directory, read
 * whole. Both paths end in CaliBlobComplete and only then move the result into the caller's blob.
 * loadBinFile empties its outputs first, so a caller sees either a checked blob or an empty one.
 * readNvm is the exact-length positioned reader the EEPROM path uses twice.
 */
#include "cali_sources.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "crc32.h"
#include "log_wrapper.h"

namespace ZeSdk {

namespace {

// Size of the getcwd buffer; a working directory whose path needs more bytes makes getcwd fail,
// and findCaliBinFile then reports no file.
constexpr size_t kWorkingDirectoryBytes = 300;

// Deleter for unique_ptr, so each early return closes its file; unique_ptr never calls it for a
// null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

// A header text field up to its first zero byte (or its whole size).
std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Multi-byte fields of the packed header are copied before formatting: a reference to
// one would be misaligned.
void logHeader(const EEPROM_INFO& h) {
    ZE_LOG_INFO("*********EEPROM INFO*********");
    ZE_LOG_INFO("e2pName: {}", text(h.e2pName, sizeof h.e2pName));
    ZE_LOG_INFO("chipName: {}", text(h.chipName, sizeof h.chipName));
    ZE_LOG_INFO("waferId: 0x{:08x}", uint32_t{h.waferId});
    ZE_LOG_INFO("loftId: 0x{:08x}", uint32_t{h.loftId});
    ZE_LOG_INFO("crcCheckSum: 0x{:08x}", uint32_t{h.crcCheckSum});
    ZE_LOG_INFO("caliDataStartAddr: 0x{:04x}", uint16_t{h.caliDataStartAddr});
    ZE_LOG_INFO("caliDataLen: {}", uint32_t{h.caliDataLen});
    ZE_LOG_INFO("workMode: {}", h.workMode);
    ZE_LOG_INFO("subWorkMode: {}", h.subWorkMode);
    ZE_LOG_INFO("binningMode: {}", h.binningMode);
    ZE_LOG_INFO("e2pTotalSize: {}", uint32_t{h.e2pTotalSize});
    ZE_LOG_INFO("e2pPageSize: {}", h.e2pPageSize);
    ZE_LOG_INFO("******************************");
}

// The first entry of the working directory named "Cali_ZEF44<anything>.bin" (the text
// after the last "." exactly "bin"), in directory order; "" when there is none.
std::string findCaliBinFile() {
    ZE_LOG_INFO("start getCaliBinFileName");
    char cwd[kWorkingDirectoryBytes] = {};
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    ZE_LOG_INFO("get local bin file path: {}", cwd);
    Directory dir(opendir(cwd));
    if (!dir) return "";
    // readdir yields entries unsorted, so with two candidates the one chosen depends on directory
    // order; "." and ".." fail the test because nothing follows their last dot.
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        const char* dot = std::strrchr(name, '.');
        // Example: "Cali_ZEF447_v2.bin" matches; "Cali_ZEF447.bin.old" does not, since the text
        // after its last dot is "old"; the comparisons are case-sensitive, so "cali_zef447.bin"
        // does not match either.
        if (dot != nullptr && std::strcmp(dot + 1, "bin") == 0 && std::strncmp(name, "Cali_ZEF44", 10) == 0) {
            ZE_LOG_INFO("local fine Name {}", name);
            return name;
        }
    }
    return "";
}

// The whole calibration file; false (blob untouched) when it cannot be read whole or is
// empty or longer than a blob may be.
bool readCaliFile(const std::string& name, CaliBlob* blob) {
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) return false;
    ZE_LOG_INFO("Load bin file {}", name);
    // Seeking to the end and asking the position gives the length; a failing ftell returns -1,
    // which the range check below refuses.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file.get());
    ZE_LOG_INFO("calibration file length is {}", length);
    // Example: with kCaliBufferBytes 320000, lengths 1 to 320000 pass, while 0 and 320001 are
    // refused before anything is allocated.
    if (length <= 0 || static_cast<unsigned long>(length) > kCaliBufferBytes) {
        ZE_LOG_ERROR("calibration file {} has {} bytes; a calibration blob has 1 to {} bytes", name, length,
                     kCaliBufferBytes);
        return false;
    }
    CaliBlob bytes(static_cast<size_t>(length));
    std::rewind(file.get());
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // The file may have shrunk since ftell; fewer bytes than measured fails instead of leaving a
    // partly filled blob.
    if (got != bytes.size()) {
        ZE_LOG_ERROR("failed to read calibration file {}, {} < {}", name, got, bytes.size());
        return false;
    }
    if (!CaliBlobComplete(bytes.data(), bytes.size())) return false;
    *blob = std::move(bytes);
    return true;
}

}  // namespace

bool CaliBlobComplete(const char* data, uint64_t size) {
    if (data == nullptr || size == 0) {
        ZE_LOG_ERROR("calibration data is empty");
        return false;
    }
    uint32_t stated = 0;
    if (size < sizeof stated) {
        ZE_LOG_ERROR("calibration data of {} bytes has no complete header", size);
        return false;
    }
    std::memcpy(&stated, data, sizeof stated);  // little-endian, as the machine
    // The stated length is a minimum: for a 1200-byte blob, a header stating 1000 or 1200 passes
    // and one stating 1300 fails; a stated 0 always passes.
    if (stated > size) {
        ZE_LOG_ERROR("calibration data of {} bytes is shorter than the {} bytes its header states", size, stated);
        return false;
    }
    return true;
}

Status readNvm(const char* path, uint32_t offset, uint32_t length, char* dest) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        ZE_LOG_INFO("readNvm {} failed!", path);
        return STATUS_UNREACHABLE;
    }
    ZE_LOG_INFO("readNvm open success");
    size_t got = 0;
    // A failed seek leaves got at 0, which fails below unless length is 0; a request for 0 bytes
    // succeeds whenever the file opens.
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) == 0) got = std::fread(dest, 1, length, file.get());
    if (got < length) {
        // A short read leaves part of dest unfilled: the data is not there.
        ZE_LOG_ERROR("failed to read from eeprom, {} < {}", got, length);
        return STATUS_UNREACHABLE;
    }
    ZE_LOG_INFO("readNvm {} bytes success", length);
    return STATUS_OK;
}

Status readFromEeprom(const char* eepromPath, CaliBlob* blob) {
    ZE_LOG_INFO("readFromEeprom read from eeprom {}", eepromPath);
    EEPROM_INFO header{};
    if (readNvm(eepromPath, 0, kEepromHeaderBytes, reinterpret_cast<char*>(&header)) != STATUS_OK) {
        ZE_LOG_ERROR("failed to read from eeprom {}", eepromPath);
        return STATUS_UNREACHABLE;
    }
    logHeader(header);
    // Only the first six bytes are compared; the last two bytes of chipName may hold anything.
    if (std::memcmp(header.chipName, "ZEF447", 6) != 0) {
        ZE_LOG_ERROR("read chipName {} is error", text(header.chipName, sizeof header.chipName));
        return STATUS_UNREACHABLE;
    }
    // The length is bounded before it sizes the allocation, so a corrupted header cannot request
    // more than one blob's worth.
    if (header.caliDataLen == 0 || header.caliDataLen > kCaliBufferBytes) {
        ZE_LOG_ERROR("eeprom calibration data of {} bytes; a calibration blob has 1 to {} bytes", uint32_t{header.caliDataLen},
                     kCaliBufferBytes);
        return STATUS_UNREACHABLE;
    }
    CaliBlob data(header.caliDataLen);
    if (readNvm(eepromPath, header.caliDataStartAddr, header.caliDataLen, data.data()) != STATUS_OK) {
        ZE_LOG_ERROR("failed to read cali data from eeprom {}", eepromPath);
        return STATUS_UNREACHABLE;
    }
    const uint32_t crc = Crc32(data.data(), data.size());
    if (crc != header.crcCheckSum) {
        ZE_LOG_ERROR("calc eeprom checksum {} != {}", crc, uint32_t{header.crcCheckSum});
        return STATUS_UNREACHABLE;
    }
    if (!CaliBlobComplete(data.data(), data.size())) return STATUS_UNREACHABLE;
    *blob = std::move(data);
    return STATUS_OK;
}

Status loadBinFile(const char* eepromPath, CaliBlob* blob, std::string* fileName) {
    if (blob == nullptr || fileName == nullptr) return STATUS_INVALID_ARGUMENT;
    // Clearing first means every return below leaves either a checked blob or empty outputs.
    blob->clear();
    fileName->clear();
    // A null path becomes "", which fopen cannot open, so the search falls straight through to the
    // working-directory file.
    if (readFromEeprom(eepromPath != nullptr ? eepromPath : "", blob) == STATUS_OK) {
        ZE_LOG_INFO("read cali data from eeprom success!");
        return STATUS_OK;
    }
    ZE_LOG_INFO("try to read cali data from cali bin file!");
    const std::string name = findCaliBinFile();
    if (name.empty() || !readCaliFile(name, blob)) {
        ZE_LOG_WARN("cannot find local bin file!");
        return STATUS_OK;
    }
    *fileName = name;
    return STATUS_OK;
}

}  // namespace ZeSdk
