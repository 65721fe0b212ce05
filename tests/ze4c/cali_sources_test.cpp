// Calibration sources: the caller's blob, the module's EEPROM image file and the
// "Cali_ZEF44*.bin" file of the working directory, in that order, each checked as the
// outside data it is.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cali_algo.h"
#include "cali_sources.h"
#include "crc32.h"
#include "correction_double.h"
#include "scratch_dir.h"
#include "vga_calibration.h"
#include "vga_errors.h"

namespace {

using namespace ZeSdk;
using namespace ze4c_test;

// A blob of `bytes` bytes whose header states its length, filled with `fill`.
std::string blobBytes(uint32_t bytes, char fill) {
    std::string blob(bytes, fill);
    std::memcpy(blob.data(), &bytes, sizeof bytes);
    return blob;
}

// An EEPROM image: the 80-byte header, `gap` bytes, then the data.
struct EepromImage {
    EEPROM_INFO header{};
    std::string data = blobBytes(300, 'E');
    size_t gap = 16;

    EepromImage() {
        std::memcpy(header.chipName, "ZEF44710", 8);
        header.caliDataStartAddr = static_cast<uint16_t>(kEepromHeaderBytes + gap);
        header.caliDataLen = static_cast<uint32_t>(data.size());
        header.crcCheckSum = crcOf(data);
    }
    static uint32_t crcOf(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }
    std::string bytes() const {
        return std::string(reinterpret_cast<const char*>(&header), sizeof header) + std::string(gap, '\0') + data;
    }
};

struct EepromCase {
    const char* name;
    std::function<void(EepromImage&)> change;
    std::function<std::string(const std::string&)> cut;  // applied to the file bytes; null: none
    bool accepted;
};

// The EEPROM checksum is the standard CRC-32 (zlib's values); bytes from 0x80 up catch a
// char sign-extended into the register where char is signed.
TEST(CaliSourcesTest, EepromChecksumIsTheStandardCrc32) {
    const struct {
        std::string bytes;
        uint32_t crc;
    } cases[] = {{"", 0x00000000u}, {"123456789", 0xCBF43926u}, {"\xff", 0xFF000000u}, {"\x80\xfe\x01ZEF4471", 0x05607B9Au}};
    for (const auto& c : cases) EXPECT_EQ(Crc32(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
}

TEST(CaliSourcesTest, EepromImageChecks) {
    const std::vector<EepromCase> cases = {
        {"valid", [](EepromImage&) {}, nullptr, true},
        {"any two bytes after ZEF447", [](EepromImage& e) { std::memcpy(e.header.chipName, "ZEF447\xff?", 8); },
         nullptr, true},
        {"sixth chip byte differs", [](EepromImage& e) { e.header.chipName[5] = '8'; }, nullptr, false},
        {"flipped data byte", [](EepromImage& e) { e.data[100] ^= 0x01; }, nullptr, false},
        {"data length beyond the blob limit", [](EepromImage& e) { e.header.caliDataLen = kCaliBufferBytes + 1; },
         nullptr, false},
        {"no data", [](EepromImage& e) { e.header.caliDataLen = 0; }, nullptr, false},
        {"file ends inside the data", [](EepromImage&) {},
         [](const std::string& b) { return b.substr(0, b.size() - 1); }, false},
        {"file ends inside the header", [](EepromImage&) {}, [](const std::string& b) { return b.substr(0, 79); },
         false},
        {"blob header states more than the data",
         [](EepromImage& e) {
             e.data = blobBytes(300, 'E');
             const uint32_t stated = 301;
             std::memcpy(e.data.data(), &stated, sizeof stated);
             e.header.crcCheckSum = EepromImage::crcOf(e.data);
         },
         nullptr, false},
    };
    ScratchDir dir;
    for (const EepromCase& c : cases) {
        EepromImage image;
        c.change(image);
        std::string bytes = image.bytes();
        if (c.cut) bytes = c.cut(bytes);
        const std::string path = dir.write("eeprom.img", bytes);
        CaliBlob blob{'x'};
        const Status status = readFromEeprom(path.c_str(), &blob);
        EXPECT_EQ(status == STATUS_OK, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(std::string(blob.begin(), blob.end()), image.data) << c.name;
        } else {
            EXPECT_EQ(blob, CaliBlob{'x'}) << c.name << ": a refused image leaves the blob alone";
        }
    }
    CaliBlob blob;
    EXPECT_EQ(readFromEeprom((dir.str() + "/missing.img").c_str(), &blob), STATUS_UNREACHABLE);
}

// A short read leaves part of the destination unfilled, so it is a failure.
TEST(CaliSourcesTest, ReadNvmFailsOnShortReads) {
    ScratchDir dir;
    const std::string path = dir.write("nvm", "0123456789");
    char out[8] = {};
    EXPECT_EQ(readNvm(path.c_str(), 2, 8, out), STATUS_OK);
    EXPECT_EQ(std::string(out, 8), "23456789");
    EXPECT_EQ(readNvm(path.c_str(), 3, 8, out), STATUS_UNREACHABLE);
    EXPECT_EQ(readNvm(path.c_str(), 100, 1, out), STATUS_UNREACHABLE);
}

// The first name of the working directory's listing that begins with "Cali_ZEF44" and
// whose text after the last "." is "bin"; files that cannot be a whole blob are refused.
TEST(CaliSourcesTest, CalibrationFileOfTheWorkingDirectory) {
    ScratchDir dir;
    WorkingDirectory cwd{dir.path()};
    CaliBlob blob;
    std::string name;
    ASSERT_EQ(loadBinFile("", &blob, &name), STATUS_OK);
    EXPECT_TRUE(blob.empty()) << "no source: nothing is handed over";

    dir.write("Cali_ZEF4471.bin.bak", blobBytes(40, 'b'));
    dir.write("cali_ZEF4471.bin", blobBytes(40, 'c'));
    dir.write("Cali_ZEF4471_big.bin", std::string(kCaliBufferBytes + 1, 'x'));
    ASSERT_EQ(loadBinFile("", &blob, &name), STATUS_OK);
    EXPECT_TRUE(blob.empty()) << "wrong extension, wrong case, or longer than a blob may be";

    std::filesystem::remove(dir.path() / "Cali_ZEF4471_big.bin");  // it could come first in the listing
    dir.write("Cali_ZEF4471_a.bin", blobBytes(40, 'a'));
    dir.write("Cali_ZEF4471_z.bin", blobBytes(50, 'z'));
    std::string first;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.str().c_str()), closedir);
        while (const dirent* e = readdir(listing.get())) {
            const std::string n = e->d_name;
            if (n == "Cali_ZEF4471_a.bin" || n == "Cali_ZEF4471_z.bin") {
                first = n;
                break;
            }
        }
    }
    ASSERT_EQ(loadBinFile("", &blob, &name), STATUS_OK);
    EXPECT_EQ(name, first) << "the first of the listing";
    EXPECT_EQ(std::string(blob.begin(), blob.end()), blobBytes(first == "Cali_ZEF4471_a.bin" ? 40 : 50, first[13]));
}

// The correction stage takes the first source that yields a blob: the caller's, the
// EEPROM image named by the configuration, the working directory's file; with none the
// library gets no blob at all (and reports the missing calibration), never a buffer of
// unfilled bytes.
TEST(CaliSourcesTest, CorrectionStageTakesTheFirstSourceThatYieldsData) {
    ScratchDir dir;
    WorkingDirectory cwd{dir.path()};
    const std::string callerBlob = blobBytes(24, 'u');
    EepromImage image;
    const std::string eepromPath = dir.write("module.img", image.bytes());
    const std::string fileBlob = blobBytes(32, 'f');
    dir.write("Cali_ZEF4471_unit.bin", fileBlob);

    CorrectionDouble library;
    CaliAlgo stage(library);
    char eeprom[kConfigPathBytes] = {};
    std::strncpy(eeprom, eepromPath.c_str(), sizeof eeprom - 1);
    const TofConfig config = vgaDoubleFrequencyConfig(eeprom);
    const AlgoCfgParams params{};
    const auto blobGiven = [&] { return std::string(library.blob.begin(), library.blob.end()); };

    ASSERT_EQ(stage.setCaliData(reinterpret_cast<const unsigned char*>(callerBlob.data()),
                                static_cast<int>(callerBlob.size())),
              STATUS_OK);
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_EQ(blobGiven(), callerBlob);
    EXPECT_EQ(library.fix.uiInCaliParasBytes, callerBlob.size());

    stage.DropCallerCaliData();
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_EQ(blobGiven(), image.data);

    image.data[10] ^= 0x40;  // the CRC no longer matches
    dir.write("module.img", image.bytes());
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_EQ(blobGiven(), fileBlob);
    EXPECT_EQ(stage.CaliFileName(), "Cali_ZEF4471_unit.bin");

    std::filesystem::remove(dir.path() / "Cali_ZEF4471_unit.bin");
    ASSERT_EQ(stage.ConfigParams(config, params), STATUS_OK);
    EXPECT_EQ(library.fix.pcInCaliParas, nullptr);
    EXPECT_EQ(library.fix.uiInCaliParasBytes, 0u);
}

// The simulated module's calibration files (its EEPROM image and its "Cali_ZEF44*.bin")
// are found and read whole through the chain.
TEST(CaliSourcesTest, SimulatedModuleFilesAreFoundInOrder) {
    namespace cal = Korvane::Calibration;
    namespace sim = Korvane::Sim;
    sim::VgaErrorModel model;
    model.on = sim::VgaErrorSwitches::all();
    sim::VgaSensorConfig config;
    const cal::CalibrationBlob blob =
        cal::writeCalibrationBlob(cal::describeVgaCalibration(config, sim::buildVgaErrorMaps(model), cal::BlobVersion::V3_1));
    ASSERT_TRUE(blob.ok()) << blob.error;
    ScratchDir dir;
    WorkingDirectory cwd{dir.path()};
    ASSERT_EQ(cal::writeVgaCalibrationFiles(".", blob.bytes, sim::VgaFrequencyMode::Dual), "");
    const std::vector<char> expected(blob.bytes.begin(), blob.bytes.end());

    CaliBlob found;
    std::string name;
    ASSERT_EQ(loadBinFile(cal::kEepromImageName, &found, &name), STATUS_OK);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(name, "") << "from the EEPROM image, not a file";

    ASSERT_EQ(loadBinFile("", &found, &name), STATUS_OK);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(name, cal::kCaliZefName);
}

}  // namespace
