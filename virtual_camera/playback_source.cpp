/*
 * Turns a checked raw recording into an image source whose frames are paced by their recorded
 * timestamps. open checks that the recording matches the configured size and bit width, copies its
 * format, and computes passMs_, the length of one pass through the recording. frameDue and load
 * map a stream frame index to a recorded frame (index modulo frame count) and a pass (index
 * divided by frame count). Both express times through sinceStart, so due times count from the
 * first recorded image plus whole passes.
 */
#include "playback_source.h"

#include <algorithm>
#include <cmath>

namespace Korvane::Evk {

std::unique_ptr<PlaybackSource> PlaybackSource::open(const VirtualDeviceConfig& config, std::string& error) {
    std::unique_ptr<PlaybackSource> source(new PlaybackSource());
    // The reader's own message is left in `error`.
    if (!source->reader_.open(config.recordingPath, error)) return nullptr;
    const RecordingFormat& recorded = source->reader_.format();
    if (recorded.width != config.width || recorded.height != config.height || recorded.bitWidth != config.bitWidth) {
        error = "recording " + config.recordingPath + " holds " + std::to_string(recorded.width) + "x" +
                std::to_string(recorded.height) + " images of " + std::to_string(recorded.bitWidth) +
                " bits, the configuration describes " + std::to_string(config.width) + "x" +
                std::to_string(config.height) + " of " + std::to_string(config.bitWidth) + " bits";
        return nullptr;
    }
    SourceFormat& format = source->format_;
    format.width = recorded.width;
    format.height = recorded.height;
    format.bitWidth = recorded.bitWidth;
    format.bytesPerSample = recorded.bytesPerSample;
    format.imagesPerFrame = recorded.imagesPerFrame;
    // The frame rate comes from the configuration, not the recording, and here only sets the gap
    // before a looped pass.
    format.frameRate = config.frameRate;
    source->loop_ = config.loop;
    // The next pass starts one frame period after the last frame began, and never before
    // its last image: a last frame longer than one period would otherwise have the next
    // pass's timestamps step back.
    const auto lastFrame = static_cast<uint32_t>(source->reader_.frameCount() - 1);
    const RawRecordingReader& reader = source->reader_;
    const uint64_t lastStart = source->sinceStart(reader.timestamp(lastFrame, 0), 0);
    const uint64_t lastImage = source->sinceStart(reader.timestamp(lastFrame, format.imagesPerFrame - 1), 0);
    // Example at 30 fps, with the first image at 1000 ms and the last frame's images at 1900 and
    // 1930 ms: lastStart is 900 and lastImage is 930, so passMs_ = max(900 + 33, 931) = 933.
    source->passMs_ =
        std::max(lastStart + static_cast<uint64_t>(std::llround(1000.0 / config.frameRate)), lastImage + 1);
    return source;
}

uint64_t PlaybackSource::sinceStart(uint64_t timestamp, uint64_t pass) const {
    // A recording whose clock steps back plays that image at once rather than never.
    const uint64_t first = reader_.timestamp(0, 0);
    return (timestamp > first ? timestamp - first : 0) + pass * passMs_;
}

std::optional<uint64_t> PlaybackSource::frameDue(uint64_t index) const {
    const uint64_t count = reader_.frameCount();
    // The modulo below cannot divide by zero, because the reader refuses recordings without
    // frames.
    if (!loop_ && index >= count) return std::nullopt;
    return sinceStart(reader_.timestamp(static_cast<uint32_t>(index % count), 0), index / count);
}

bool PlaybackSource::load(uint64_t index, SourceFrame& frame) {
    const uint64_t count = reader_.frameCount();
    const auto recorded = static_cast<uint32_t>(index % count);
    const uint64_t pass = index / count;
    frame.samples.resize(format_.imageBytes() * format_.imagesPerFrame);
    if (!reader_.readFrame(recorded, frame.samples.data())) return false;
    frame.timestamps.resize(format_.imagesPerFrame);
    frame.dueMs.resize(format_.imagesPerFrame);
    for (uint32_t k = 0; k < format_.imagesPerFrame; ++k) {
        const uint64_t timestamp = reader_.timestamp(recorded, k);
        // Each later pass shifts the timestamps by whole passes: with passMs_ 933, the third pass
        // (pass 2) adds 1866 ms.
        frame.timestamps[k] = timestamp + pass * passMs_;
        frame.dueMs[k] = sinceStart(timestamp, pass);
    }
    return true;
}

}  // namespace Korvane::Evk
