/*
 * Emulates a V4L2 capture node with memory-mapped buffers. ioctl dispatches the format, buffer and
 * streaming requests, and map and unmapped track mappings of buffer memory by offset. REQBUFS
 * creates the buffers, QBUF queues them in FIFO order, and each DQBUF renders and packs an image
 * into the oldest queued buffer and advances the capture sequence. S_FMT is refused while buffers
 * exist, and REQBUFS is refused while streaming or while any buffer is mapped, so existing buffers
 * never change size under the application.
 */
#include "video_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Korvane::emulation {

namespace {

constexpr off_t kOffsetStep = 0x100000;  // buffer i is mapped at offset i * kOffsetStep

}  // namespace

// Default timestamps put four captures 1 ms apart, then start the next burst 33,333 us after the
// last one began. For example, sequence 5 gives 1,000,000,000 + 1 * 33,333 + 1 * 1,000 =
// 1,000,034,333 us.
int64_t burstCaptureTimeUs(uint64_t sequence) {
    constexpr int64_t kStartUs = 1'000'000'000;
    return kStartUs + static_cast<int64_t>(sequence / 4) * 33'333 + static_cast<int64_t>(sequence % 4) * 1'000;
}

EmulatedVideoDevice::EmulatedVideoDevice(VideoDeviceConfig config, std::shared_ptr<FrameSource> source)
    : config_(std::move(config)), source_(std::move(source)) {
    // An empty format list falls back to Y12, so pixelFormats.front() always exists below and in
    // format().
    if (config_.pixelFormats.empty()) config_.pixelFormats.push_back(V4L2_PIX_FMT_Y12);
    if (!config_.timestampUs) config_.timestampUs = burstCaptureTimeUs;
    pixelFormat_ = config_.pixelFormats.front();
    // initialSize_ stays fixed while config_.width and height follow S_FMT, so a later S_FMT can
    // still return to the starting size.
    initialSize_ = {config_.width, config_.height};
}

uint32_t EmulatedVideoDevice::bufferType() const {
    return config_.multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

size_t EmulatedVideoDevice::bufferBytes() const {
    // The buffer size follows the current format and includes the padding after the image.
    return packedBytes(config_.packing, config_.width, config_.height) + config_.paddingBytes;
}

int EmulatedVideoDevice::ioctl(unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: return queryCapability(arg);
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: return format(request, arg);
        case VIDIOC_S_INPUT: {
            const int input = *static_cast<int*>(arg);
            // A negative or too-high input index fails with EINVAL.
            if (input < 0 || static_cast<uint32_t>(input) >= config_.inputs) return -EINVAL;
            input_ = static_cast<uint32_t>(input);
            return 0;
        }
        case VIDIOC_REQBUFS: return requestBuffers(arg);
        case VIDIOC_QUERYBUF: return queryBuffer(arg);
        case VIDIOC_QBUF: return queueBuffer(arg);
        case VIDIOC_DQBUF: return dequeueBuffer(arg);
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            // The argument must name this node's buffer type, single- or multi-planar, or the call
            // fails with EINVAL.
            if (static_cast<uint32_t>(*static_cast<int*>(arg)) != bufferType()) return -EINVAL;
            streaming_ = request == VIDIOC_STREAMON;
            if (!streaming_) {  // every buffer returns to the application
                for (Buffer& buffer : buffers_) buffer.queued = false;
                queue_.clear();
            }
            return 0;
        }
        default: return -ENOTTY;
    }
}

int EmulatedVideoDevice::queryCapability(void* arg) {
    auto* capability = static_cast<v4l2_capability*>(arg);
    *capability = {};
    std::strncpy(reinterpret_cast<char*>(capability->driver), "korvane-emul", sizeof capability->driver - 1);
    std::strncpy(reinterpret_cast<char*>(capability->card), "emulated CSI-2 receiver", sizeof capability->card - 1);
    // The streaming capability follows the config, so a test can offer a node without
    // V4L2_CAP_STREAMING.
    capability->device_caps = (config_.multiPlanar ? V4L2_CAP_VIDEO_CAPTURE_MPLANE : V4L2_CAP_VIDEO_CAPTURE) |
                              (config_.streaming ? V4L2_CAP_STREAMING : 0);
    capability->capabilities = capability->device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int EmulatedVideoDevice::format(unsigned long request, void* arg) {
    auto* format = static_cast<v4l2_format*>(arg);
    if (format->type != bufferType()) return -EINVAL;
    // Changing the format while buffers exist would leave them the wrong size, so S_FMT fails with
    // EBUSY until REQBUFS with count 0 frees them. G_FMT and TRY_FMT are still answered.
    if (request == VIDIOC_S_FMT && !buffers_.empty()) return -EBUSY;
    uint32_t pixelFormat = pixelFormat_;
    if (request != VIDIOC_G_FMT) {
        const uint32_t asked = config_.multiPlanar ? format->fmt.pix_mp.pixelformat : format->fmt.pix.pixelformat;
        const auto& accepted = config_.pixelFormats;
        // An unlisted pixel format is answered with the first accepted one rather than refused.
        pixelFormat = std::find(accepted.begin(), accepted.end(), asked) != accepted.end() ? asked : accepted.front();
    }
    if (request == VIDIOC_S_FMT) pixelFormat_ = pixelFormat;
    // A size the sensor has is answered (TRY_FMT) and taken (S_FMT); any other is
    // answered with the current size.
    FrameSize size{config_.width, config_.height};
    if (request != VIDIOC_G_FMT) {
        const FrameSize asked = config_.multiPlanar ? FrameSize{format->fmt.pix_mp.width, format->fmt.pix_mp.height}
                                                    : FrameSize{format->fmt.pix.width, format->fmt.pix.height};
        const auto& sizes = config_.otherSizes;
        // For example, a 240 x 180 node asked for 640 x 480 answers 240 x 180 unless 640 x 480 is
        // in otherSizes.
        if (asked == initialSize_ || std::find(sizes.begin(), sizes.end(), asked) != sizes.end()) size = asked;
    }
    // Only S_FMT stores the size; TRY_FMT answers without changing any state.
    if (request == VIDIOC_S_FMT) {
        config_.width = size.width;
        config_.height = size.height;
    }
    // sizeimage includes the padding bytes, and bytesperline is that total divided by the height
    // with integer division, so the padding is spread into the line length.
    const auto bytes = static_cast<uint32_t>(packedBytes(config_.packing, size.width, size.height) + config_.paddingBytes);
    if (config_.multiPlanar) {
        v4l2_pix_format_mplane& pix = format->fmt.pix_mp;
        pix = {};
        pix.width = size.width;
        pix.height = size.height;
        pix.pixelformat = pixelFormat;
        pix.field = V4L2_FIELD_NONE;
        pix.num_planes = 1;
        pix.plane_fmt[0].sizeimage = bytes;
        pix.plane_fmt[0].bytesperline = bytes / size.height;
    } else {
        v4l2_pix_format& pix = format->fmt.pix;
        pix = {};
        pix.width = size.width;
        pix.height = size.height;
        pix.pixelformat = pixelFormat;
        pix.field = V4L2_FIELD_NONE;
        pix.sizeimage = bytes;
        pix.bytesperline = bytes / size.height;
    }
    return 0;
}

int EmulatedVideoDevice::requestBuffers(void* arg) {
    auto* request = static_cast<v4l2_requestbuffers*>(arg);
    // Only MMAP memory of this node's buffer type is supported.
    if (request->type != bufferType() || request->memory != V4L2_MEMORY_MMAP) return -EINVAL;
    if (streaming_) return -EBUSY;
    // Reallocating while mapped would free memory an application still points at, so REQBUFS fails
    // with EBUSY until every mapping has been released through unmapped.
    for (const Buffer& buffer : buffers_) {
        if (buffer.mappings > 0) return -EBUSY;
    }
    queue_.clear();
    buffers_.clear();
    // A count of 0 only frees all buffers and the queue, and the answer keeps count 0.
    if (request->count == 0) return 0;
    // A nonzero grantedBuffers replaces the requested count either way. For example, asking for 4
    // with grantedBuffers 2 yields 2 buffers and count 2.
    const uint32_t granted = config_.grantedBuffers != 0 ? config_.grantedBuffers : request->count;
    buffers_.resize(granted);
    // Each buffer is zeroed and sized from the format current at this call.
    for (Buffer& buffer : buffers_) buffer.memory.assign(bufferBytes(), 0);
    request->count = granted;
    return 0;
}

int EmulatedVideoDevice::checkBuffer(const void* arg, bool needsIndex) const {
    const auto* buffer = static_cast<const v4l2_buffer*>(arg);
    if (buffer->type != bufferType() || buffer->memory != V4L2_MEMORY_MMAP) return -EINVAL;
    // A multi-planar request must carry a planes array with room for at least one plane.
    if (config_.multiPlanar && (buffer->m.planes == nullptr || buffer->length < 1)) return -EINVAL;
    // DQBUF passes needsIndex false because there the index is an output.
    if (needsIndex && buffer->index >= buffers_.size()) return -EINVAL;
    return 0;
}

void EmulatedVideoDevice::describe(uint32_t index, void* arg) const {
    auto* buffer = static_cast<v4l2_buffer*>(arg);
    // Every buffer reports its whole memory, padding included, as both length and bytesused.
    const uint32_t length = static_cast<uint32_t>(buffers_[index].memory.size());
    buffer->index = index;
    buffer->flags = (buffers_[index].queued ? V4L2_BUF_FLAG_QUEUED : 0) |
                    (buffers_[index].mappings > 0 ? V4L2_BUF_FLAG_MAPPED : 0);
    if (config_.multiPlanar) {
        v4l2_plane& plane = buffer->m.planes[0];
        plane.length = length;
        plane.bytesused = length;
        // Offsets are index * 0x100000, for example 0x200000 for buffer 2, which map divides back
        // into an index.
        plane.m.mem_offset = static_cast<uint32_t>(index * kOffsetStep);
        buffer->length = 1;
    } else {
        buffer->length = length;
        buffer->bytesused = length;
        buffer->m.offset = static_cast<uint32_t>(index * kOffsetStep);
    }
}

int EmulatedVideoDevice::queryBuffer(void* arg) {
    if (const int r = checkBuffer(arg, true)) return r;
    describe(static_cast<v4l2_buffer*>(arg)->index, arg);
    return 0;
}

int EmulatedVideoDevice::queueBuffer(void* arg) {
    if (const int r = checkBuffer(arg, true)) return r;
    const uint32_t index = static_cast<v4l2_buffer*>(arg)->index;
    // Queueing a buffer that is already queued fails with EINVAL, so queue_ holds each index at
    // most once.
    if (buffers_[index].queued) return -EINVAL;
    buffers_[index].queued = true;
    queue_.push_back(index);
    return 0;
}

int EmulatedVideoDevice::dequeueBuffer(void* arg) {
    if (const int r = checkBuffer(arg, false)) return r;
    // DQBUF before STREAMON or after STREAMOFF fails with EINVAL.
    if (!streaming_) return -EINVAL;
    // A real driver would block until a buffer is queued and filled; nothing can fill one
    // here, so the emulation reports an I/O error instead of hanging the test.
    if (queue_.empty()) return -EIO;
    const uint32_t index = queue_.front();
    queue_.pop_front();
    Buffer& buffer = buffers_[index];
    buffer.queued = false;

    // The image is rendered at dequeue time with the current size and sequence, so image content
    // and sequence number follow the order of DQBUF calls.
    source_->render(sequence_, config_.width, config_.height, samples_);
    packImage(config_.packing, samples_, config_.width, config_.height, config_.sampleShift, buffer.memory.data());
    describe(index, arg);
    auto* out = static_cast<v4l2_buffer*>(arg);
    // Splits the microsecond time; for example, 1,000,034,333 us becomes 1000 s and 34,333 us.
    const int64_t us = config_.timestampUs(sequence_);
    out->timestamp.tv_sec = us / 1'000'000;
    out->timestamp.tv_usec = us % 1'000'000;
    // The sequence starts at 0 and advances once per dequeued buffer.
    out->sequence = static_cast<uint32_t>(sequence_++);
    out->field = V4L2_FIELD_NONE;
    // A nonzero overstate_ makes the reported length larger than the buffer's real size; on
    // multi-planar nodes it goes into the plane's length.
    if (overstate_ != 0) {
        (config_.multiPlanar ? out->m.planes[0].length : out->length) += overstate_;
    }
    // A forced index replaces the reported index for one dequeue only and is then reset to -1.
    if (forcedIndex_ >= 0) {
        out->index = static_cast<uint32_t>(forcedIndex_);
        forcedIndex_ = -1;
    }
    return 0;
}

void* EmulatedVideoDevice::map(size_t length, off_t offset, int* error) {
    // For example, offset 0x200000 with a length up to buffer 2's size maps buffer 2. An unaligned
    // offset, an index past the buffers, length 0 or a length over the buffer's size sets EINVAL
    // and returns null.
    const size_t index = static_cast<size_t>(offset / kOffsetStep);
    if (offset % kOffsetStep != 0 || index >= buffers_.size() || length == 0 ||
        length > buffers_[index].memory.size()) {
        *error = EINVAL;
        return nullptr;
    }
    // Each successful map is counted so that REQBUFS can refuse while any mapping remains.
    ++buffers_[index].mappings;
    return buffers_[index].memory.data();
}

// Compares the address with each buffer's memory start and decrements the matching buffer's count.
// An address inside a buffer but not at its start matches nothing.
void EmulatedVideoDevice::unmapped(void* address) {
    for (Buffer& buffer : buffers_) {
        if (buffer.memory.data() == address) --buffer.mappings;
    }
}

}  // namespace Korvane::emulation
