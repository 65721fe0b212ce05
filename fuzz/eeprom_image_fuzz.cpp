// Arbitrary bytes as the module's EEPROM image file, through the calibration-source chain
// (EEPROM header, chip name, data bounds, CRC-32, blob length; then the calibration-file
// search of an empty working directory). Whatever the image says, a blob that comes out
// must be complete and within the 320000 bytes a blob may have.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cali_sources.h"
#include "log_wrapper.h"

namespace {

// The image file, in a fresh directory that is also the working directory.
const std::string& imagePath() {
    static const std::string path = [] {
        Logger::GetInstance().SetDefaultLogLevel("off");
        char dir[] = "/tmp/eeprom_image_fuzz_XXXXXX";
        if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
        return std::string(dir) + "/eeprom.img";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = imagePath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    ZeSdk::CaliBlob blob;
    std::string fileName;
    if (ZeSdk::loadBinFile(path.c_str(), &blob, &fileName) != ZeSdk::STATUS_OK) std::abort();
    if (!blob.empty() && (blob.size() > ZeSdk::kCaliBufferBytes || !ZeSdk::CaliBlobComplete(blob.data(), blob.size()))) {
        std::abort();
    }
    return 0;
}
