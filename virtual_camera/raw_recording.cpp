/*
 * Writes and reads the raw recording format laid out in raw_recording.h. The writer emits the
 * header with a zero frame count and appends timestamped image records one at a time. finish then
 * patches the frame count at offset 32 once the images form whole frames; the first error is kept,
 * and later calls fail. The reader checks the regular-file type, the header, the format limits and
 * an exact file size. Afterwards it reads timestamps and frame samples by seeking to computed
 * offsets under a mutex, because two threads share one stream.
 */
#include "raw_recording.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Korvane::Evk {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'A', 'W', 'R', 'E', 'C'};
constexpr uint32_t kVersion = 1;
// Covers every header field up to and including the reserved word at offset 36.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kFrameCountOffset = 32;
// With 2 bytes per sample, these limits cap one image at 512 MiB and one frame at 64 images. The
// size arithmetic at open relies on that bound.
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxImagesPerFrame = 64;

// Writes little-endian whatever the host byte order: byte i takes bits 8i to 8i+7, so 0x01020304
// is stored as 04 03 02 01.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

void putU64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getU64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

// The tests run in order, so the bit width test can rely on bytesPerSample already being 1 or 2.
// For example, 12 bits fit 2 bytes (16 bits) but not 1 (8 bits).
std::string RecordingFormat::check() const {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return "image size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
    }
    if (bytesPerSample != 1 && bytesPerSample != 2) {
        return "bytes per sample " + std::to_string(bytesPerSample) + " is neither 1 nor 2";
    }
    if (bitWidth == 0 || bitWidth > 8 * bytesPerSample) {
        return "bit width " + std::to_string(bitWidth) + " does not fit " + std::to_string(bytesPerSample) +
               " bytes per sample";
    }
    if (imagesPerFrame == 0 || imagesPerFrame > kMaxImagesPerFrame) {
        return "images per frame " + std::to_string(imagesPerFrame) + " out of range";
    }
    return {};
}

// The file is opened, and truncated, before the format is checked.
RawRecordingWriter::RawRecordingWriter(const std::string& path, const RecordingFormat& format)
    : file_(path, std::ios::binary | std::ios::trunc), format_(format) {
    if (!file_) {
        fail("cannot write " + path);
        return;
    }
    const std::string problem = format.check();
    if (!problem.empty()) {
        fail(problem);
        return;
    }
    // Zero-initialised, so the frame count at offset 32 and the reserved word stay 0 until finish.
    std::array<uint8_t, kHeaderBytes> header{};
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    putU32(&header[8], kVersion);
    putU32(&header[12], format.width);
    putU32(&header[16], format.height);
    putU32(&header[20], format.bitWidth);
    putU32(&header[24], format.bytesPerSample);
    putU32(&header[28], format.imagesPerFrame);
    file_.write(reinterpret_cast<const char*>(header.data()), header.size());
    if (!file_) fail("cannot write the header");
}

// Only the first message is kept, so error() reports the original cause. It returns false so that
// callers can write `return fail(...)`.
bool RawRecordingWriter::fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
}

bool RawRecordingWriter::addImage(uint64_t timestamp, const uint8_t* samples) {
    // Once any step has failed, no further record is appended.
    if (!ok()) return false;
    uint8_t stamp[8];
    putU64(stamp, timestamp);
    file_.write(reinterpret_cast<const char*>(stamp), sizeof stamp);
    file_.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(format_.imageBytes()));
    if (!file_) return fail("cannot write an image");
    // images_ counts only records whose write succeeded; finish divides it by imagesPerFrame.
    ++images_;
    return true;
}

bool RawRecordingWriter::finish() {
    if (!ok()) return false;
    const uint64_t frames = images_ / format_.imagesPerFrame;
    // With 4 images per frame, 12 images give 3 frames. 13 images fail as a partial frame, and 0
    // fail as an empty recording. The uint32 bound matches the 4-byte field.
    if (frames == 0 || images_ % format_.imagesPerFrame != 0 || frames > std::numeric_limits<uint32_t>::max()) {
        return fail(std::to_string(images_) + " images do not make up whole frames");
    }
    uint8_t count[4];
    putU32(count, static_cast<uint32_t>(frames));
    // Seeking back overwrites the zero placeholder the constructor wrote. Only 4 bytes are
    // replaced, so the file keeps its length.
    file_.seekp(kFrameCountOffset);
    file_.write(reinterpret_cast<const char*>(count), sizeof count);
    // Closing before the check means a failure to flush the buffered records also shows in the
    // stream state.
    file_.close();
    if (!file_) return fail("cannot write the frame count");
    return true;
}

bool RawRecordingReader::open(const std::string& path, std::string& error) {
    // A FIFO would block the open until a writer appears, a device would never end.
    std::error_code status;
    // The error_code overload throws nothing. A failure to examine the path is reported as cannot
    // open; a path that exists but is not a regular file gets its own message.
    if (!std::filesystem::is_regular_file(path, status)) {
        error = status ? "cannot open recording " + path : "recording " + path + " is not a regular file";
        return false;
    }
    file_.open(path, std::ios::binary);
    if (!file_) {
        error = "cannot open recording " + path;
        return false;
    }
    std::array<uint8_t, kHeaderBytes> header{};
    file_.read(reinterpret_cast<char*>(header.data()), header.size());
    // Checking gcount makes a file shorter than 40 bytes fail here instead of parsing zeros.
    if (file_.gcount() != static_cast<std::streamsize>(header.size()) ||
        std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
        error = "recording " + path + " has no valid header";
        return false;
    }
    if (getU32(&header[8]) != kVersion) {
        error = "recording " + path + " has unsupported version " + std::to_string(getU32(&header[8]));
        return false;
    }
    format_.width = getU32(&header[12]);
    format_.height = getU32(&header[16]);
    format_.bitWidth = getU32(&header[20]);
    format_.bytesPerSample = getU32(&header[24]);
    format_.imagesPerFrame = getU32(&header[28]);
    frameCount_ = getU32(&header[32]);
    const std::string problem = format_.check();
    // A file whose writer never reached finish still holds frame count 0, so it is refused here.
    if (!problem.empty() || frameCount_ == 0) {
        error = "recording " + path + ": " + (problem.empty() ? std::string("no frames") : problem);
        return false;
    }

    // Bounded above by the format limits, so the products cannot overflow 64 bits.
    const uint64_t recordBytes = 8 + static_cast<uint64_t>(format_.imageBytes());
    // Example: 240 x 180 at 2 bytes per sample, 4 images per frame and 10 frames. Each record is 8
    // + 86400 bytes, so expected = 40 + 10 x 4 x 86408 = 3456360.
    const uint64_t expected = kHeaderBytes + static_cast<uint64_t>(frameCount_) * format_.imagesPerFrame * recordBytes;
    file_.seekg(0, std::ios::end);
    const uint64_t actual = static_cast<uint64_t>(file_.tellg());
    // The size must match exactly, so trailing bytes are refused too; only a short file is
    // labelled truncated.
    if (actual != expected) {
        error = "recording " + path + " is " + std::to_string(actual) + " bytes, its header promises " +
                std::to_string(expected) + (actual < expected ? " (truncated)" : "");
        return false;
    }

    return true;
}

uint64_t RawRecordingReader::timestamp(uint32_t frame, uint32_t image) const {
    // Read when asked: indexing every image at open took tens of seconds for long
    // recordings. The size check at open guarantees the record exists.
    const uint64_t recordBytes = 8 + static_cast<uint64_t>(format_.imageBytes());
    // Records count images across frames: with 4 images per frame, frame 2 image 1 is record 9.
    const uint64_t index = static_cast<uint64_t>(frame) * format_.imagesPerFrame + image;
    uint8_t stamp[8] = {};
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Clearing the flags left by an earlier failed read lets this seek and read work. If the read
    // still fails, stamp stays zero, and 0 is returned.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(kHeaderBytes + index * recordBytes));
    file_.read(reinterpret_cast<char*>(stamp), sizeof stamp);
    return getU64(stamp);
}

bool RawRecordingReader::readFrame(uint32_t frame, uint8_t* out) {
    const uint64_t recordBytes = 8 + static_cast<uint64_t>(format_.imageBytes());
    std::lock_guard<std::mutex> lock(fileMutex_);
    for (uint32_t image = 0; image < format_.imagesPerFrame; ++image) {
        const uint64_t index = static_cast<uint64_t>(frame) * format_.imagesPerFrame + image;
        // The + 8 skips each record's timestamp, and the images are placed back to back in `out`.
        file_.seekg(static_cast<std::streamoff>(kHeaderBytes + index * recordBytes + 8));
        file_.read(reinterpret_cast<char*>(out + image * format_.imageBytes()),
                   static_cast<std::streamsize>(format_.imageBytes()));
        // The loop stops at the first failed read, so `out` may then hold only part of the frame.
        if (!file_) return false;
    }
    return true;
}

}  // namespace Korvane::Evk
