/*
 * Runs a pool of image buffers carved from one aligned block: kImageGroupNum groups, each split
 * into four regions for four rings (correction input, correction output, post-processing input and
 * output), each region cut into slots sized from the frame profile by AllocImageGroupBuffer.
 * Buffers move by data state: a writer takes the first EMPTY buffer of a ring, and a reader the
 * FULL one with the lowest non-zero seqId. SetPpInBufs hands a corrected frame to post-processing
 * by swapping slot pointers instead of copying. Pages of idle empty buffers go back to the system
 * through noteWrite, or all at once through ReleasePages.
 */
#include "image_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "log_wrapper.h"

namespace ZeSdk {

namespace {

// Rounds up to the next multiple of kImageSlotAlign; with an alignment of 128, 300 becomes 384 and
// 384 stays 384.
constexpr uint64_t align128(uint64_t bytes) {
    return (bytes + kImageSlotAlign - 1) / kImageSlotAlign * kImageSlotAlign;
}

// Sub-images per sensor transfer by frame work mode; 0 for a mode the pool has no sizing for.
uint16_t subImagesPerTransfer(TofFrameWorkMode frameMode) {
    // Modes missing here return 0, which AllocImageGroupBuffer refuses as unsupported.
    switch (frameMode) {
        case SUB_MODE_SINGLE_FREQ_4PHASE_GRAY:
        case SUB_MODE_SINGLE_FREQ_4PHASE_BG:
        case SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG:
            return 5;
        case SUB_MODE_SINGLE_FREQ_4PHASE:
        case SUB_MODE_DOUBLE_FREQ_4PHASE:
            return 4;
        case SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_BG:
        case SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE:
        case SUB_MODE_SINGLE_FREQ_BG_4PHASE_BG_GRAY:
            return 7;
        default:
            return 0;
    }
}

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Returns the whole pages inside a buffer's slots to the system; they read as zeros when
// touched again.
void releaseBufferPages(const ImageBuffer& buffer) {
    // The page size is asked once, on the first release.
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down, so only pages wholly inside this buffer's slots
    // go. With 4096-byte pages, slots from 5000 to 20000 release 8192 to 16384, two pages.
    const uintptr_t begin = (address(buffer.buf[IMAGE_SLOT_RAW].data) + page - 1) / page * page;
    const uintptr_t end = address(buffer.buf[IMAGE_SLOT_END].data) / page * page;
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The first buffer in ring order that is empty; -1 when there is none.
int firstEmpty(const ImageRing& ring) {
    for (int i = 0; i < kImageGroupNum; ++i) {
        // The acquire load pairs with the release store in emptyBuffer, so the reset fields are
        // visible once EMPTY is seen.
        if (ring[i].bufDataSts.load(std::memory_order_acquire) == BUFFER_DATA_STATE_EMPTY) return i;
    }
    return -1;
}

// One scan for the full buffer with the lowest non-zero seqId, ties to ring order.
// A full buffer's seqId was written before it was published, so reading it is safe here.
int scanOldestFull(const ImageRing& ring) {
    int oldest = -1;
    for (int i = 0; i < kImageGroupNum; ++i) {
        if (ring[i].bufDataSts.load(std::memory_order_acquire) != BUFFER_DATA_STATE_FULL) continue;
        const int32_t seqId = ring[i].seqId;
        // seqId 0 marks no sequence, so a FULL buffer with seqId 0 is never chosen. Example: FULL
        // buffers with seqIds 7, 0 and 5 at indexes 0, 1 and 2 give index 2.
        if (seqId != 0 && (oldest < 0 || seqId < ring[oldest].seqId)) oldest = i;
    }
    return oldest;
}

// The full buffer with the lowest non-zero seqId; -1 when there is none.
// One scan is not enough while the writer publishes: a buffer may be checked just before
// frame n lands in it, and frame n + 1, published next into a buffer checked later, be
// taken first. A writer publishes its frames in sequence order, so every frame older than
// one the first scan saw was published before it, and the second scan sees them all.
int oldestFull(const ImageRing& ring) {
    // The first scan only decides whether any frame is ready; when none is, -1 comes back at once
    // and a frame published meanwhile waits for the next call.
    if (scanOldestFull(ring) < 0) return -1;
    return scanOldestFull(ring);
}

}  // namespace

bool ExchangeImages(ImageBuffer& a, ImageBuffer& b) {
    for (int slot = 0; slot < IMAGE_SLOT_NUM; ++slot) {
        // Any differing slot size refuses the exchange and leaves both buffers untouched.
        if (a.buf[slot].size != b.buf[slot].size) return false;
    }
    // Residency and last-write time move with the slots because they describe that memory; seqId,
    // depthId, frameStatus and both states stay put for the caller to set.
    std::swap(a.buf, b.buf);
    std::swap(a.resident, b.resident);
    std::swap(a.lastWrite, b.lastWrite);
    return true;
}

void ImageBufferManager::BlockDeleter::operator()(uint8_t* block) const { std::free(block); }

ImageBufferManager& ImageBufferManager::GetInstance() {
    // The logger must outlive the pool, so it is created first.
    Logger::GetInstance();
    // Function-local static: constructed on the first call, after the logger, and so destroyed
    // before it at exit.
    static ImageBufferManager instance;
    return instance;
}

ImageBufferManager::ImageBufferManager() = default;

uint64_t ImageBufferManager::CalcFrameSize(FrameResolution res, PixelFormat fmt) {
    const uint64_t n = uint64_t{res.width} * res.height;
    switch (fmt) {
        // Full luma plane plus half as much chroma: 640 x 480 gives 460800 bytes.
        case PIXEL_FORMAT_NV12: return n * 3 / 2;
        // Raw samples travel in 16-bit containers.
        case PIXEL_FORMAT_RAW10:
        case PIXEL_FORMAT_RAW12:
        case PIXEL_FORMAT_Y16: return n * 2;
        case PIXEL_FORMAT_Y8: return n;
        // Twelve bytes a pixel: 640 x 480 gives 3686400 bytes.
        case PIXEL_FORMAT_PC32F: return n * 12;
        default:
            ZE_LOG_ERROR("Format:{} not supported yet!", static_cast<uint32_t>(fmt));
            return 0;
    }
}

Status ImageBufferManager::AllocImageGroupBuffer(const FrameProfile& profile, const WorkModeConfig& modeCfg,
                                                 uint32_t numMIPIFrames) {
    const uint16_t phasesNum = subImagesPerTransfer(modeCfg.frameMode);
    if (phasesNum == 0) {
        ZE_LOG_ERROR("upsupported subWorkmode");
        return STATUS_INVALID_ARGUMENT;
    }
    uint32_t w = profile.roi.xSize;
    uint32_t h = profile.roi.ySize;
    // Binning shrinks the image: a 640 x 480 ROI gives 320 x 240 for 2x2, 640 x 240 for analog and
    // 320 x 480 for digital; 4x4 and none keep the ROI size.
    switch (profile.binningMode) {
        case BINNING_MODE_2x2: w /= 2; h /= 2; break;
        case BINNING_MODE_ANALOG: h /= 2; break;
        case BINNING_MODE_DIGITAL: w /= 2; break;
        default: ZE_LOG_INFO("no binning mode"); break;
    }
    FrameMapDetails raw{};
    raw.framesNum = numMIPIFrames;
    // Each sub-image carries one extra line, so a raw transfer is phasesNum x (h + 1) rows: 5
    // sub-images of 240 rows make 1205.
    raw.detail = FrameDetail{{w, phasesNum * (h + 1)}, FRAME_TYPE_DEPTH_RAW, PIXEL_FORMAT_RAW12, 1, phasesNum,
                             numMIPIFrames};
    ZE_LOG_INFO("width:{}, height:{}, phasesNum:{}, addInfoLines:{}, numInputFrames:{}", raw.detail.res.width,
                raw.detail.res.height, raw.detail.phasesNum, raw.detail.addInfoLines, raw.detail.numInputFrames);
    if (w == 0 || h == 0 || numMIPIFrames == 0) {
        ZE_LOG_ERROR("no image to buffer: width {}, height {}, {} transfers per frame", w, h, numMIPIFrames);
        return STATUS_INVALID_ARGUMENT;
    }

    // Each transfer is aligned on its own, and the aligned size is multiplied by the transfers.
    // Example: 320 x 1205 RAW12 is 771200 bytes, already a multiple of 128; two transfers need
    // 1542400.
    const uint64_t rawSize = numMIPIFrames * align128(CalcFrameSize(raw.detail.res, PIXEL_FORMAT_RAW12));
    // The depth slot also keeps the extra line: 320 x 241 x 2 bytes.
    const uint64_t depthSize = align128(CalcFrameSize({w, h + 1}, PIXEL_FORMAT_Y16));
    const uint64_t commSize = align128(CalcFrameSize({w, h}, PIXEL_FORMAT_Y16));
    // Confidence and flag take half a 16-bit image each, one byte a pixel; together they equal
    // commSize, so the point-cloud slot after them starts with the same alignment as the slot
    // before them.
    const uint64_t confidenceSize = commSize / 2;
    const uint64_t flagSize = commSize / 2;
    const uint64_t pointCloudSize = align128(CalcFrameSize({w, h}, PIXEL_FORMAT_PC32F));
    uint64_t total = rawSize;
    ZE_LOG_DEBUG("raw size:{}, total size:{}", rawSize, total);
    total += depthSize;
    ZE_LOG_DEBUG("depth size:{}, total size:{}", depthSize, total);
    total += commSize;
    ZE_LOG_DEBUG("gray size:{}, total size:{}", commSize, total);
    total += commSize;
    ZE_LOG_DEBUG("bg size:{}, total size:{}", commSize, total);
    total += commSize;
    ZE_LOG_DEBUG("amp size:{}, total size:{}", commSize, total);
    total += confidenceSize;
    ZE_LOG_DEBUG("confidence size:{}, total size:{}", confidenceSize, total);
    total += flagSize;  // counted, not logged on its own
    total += pointCloudSize;
    ZE_LOG_DEBUG("point cloud size:{}, total size:{}", pointCloudSize, total);
    // Slots beyond one region would overlap the next buffer's images.
    if (total > kImageRegionBytes) {
        ZE_LOG_ERROR("image slots need {} bytes, more than the {} bytes of one buffer: frame refused", total,
                     kImageRegionBytes);
        return STATUS_INVALID_ARGUMENT;
    }
    const ImageSlotSizes sizes{static_cast<uint32_t>(rawSize),        static_cast<uint32_t>(depthSize),
                               static_cast<uint32_t>(commSize),       static_cast<uint32_t>(confidenceSize),
                               static_cast<uint32_t>(flagSize),       static_cast<uint32_t>(pointCloudSize)};

    if (allocated()) {
        // An identical layout keeps the buffers and the frames already in them.
        if (std::memcmp(&raw, &rawDetails_, sizeof raw) == 0 && std::memcmp(&sizes, &slotSizes_, sizeof sizes) == 0) {
            ZE_LOG_WARN("buffer already malloc, no need to malloc again!");
            return STATUS_OK;
        }
        // Keeping the first layout would copy frames of the new size into slots of the old
        // one (cut short, or read past the caller's frame), so the block is cut again.
        ZE_LOG_INFO("frame layout changed: the buffers are cut again, {} frames in them dropped", DiscardFrames());
        // The pool reads as unallocated while its slots are cut again.
        bufAllocFlag_.store(false, std::memory_order_release);
    }
    // The block's size does not depend on the layout, so it is allocated once and reused by every
    // later layout.
    if (!block_) {
        block_.reset(static_cast<uint8_t*>(std::aligned_alloc(kImageSlotAlign, kImageBlockBytes)));
        if (!block_) {
            ZE_LOG_ERROR("ImageBufferManager malloc {} bytes failed!", kImageBlockBytes);
            return STATUS_GENERIC_ERROR;
        }
    }
    rawDetails_ = raw;
    slotSizes_ = sizes;
    commSize_ = static_cast<int32_t>(commSize);
    cutGroups();
    // Raised with release only after every slot and state is set.
    bufAllocFlag_.store(true, std::memory_order_release);
    ZE_LOG_INFO("ImageBufferManager malloc success!");
    return STATUS_OK;
}

void ImageBufferManager::cutGroups() {
    // A ring's place in this list fixes its region within each group: inBufs_ takes region 0, up
    // to ppOutBufs_ in region 3.
    ImageRing* rings[] = {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_};
    // Eight sizes in slot order from IMAGE_SLOT_RAW: raw, depth, three 16-bit images (gray,
    // background and amplitude in the log), confidence, flag, point cloud.
    const uint32_t slotSizes[] = {slotSizes_.raw,  slotSizes_.depth,      slotSizes_.comm,
                                  slotSizes_.comm, slotSizes_.comm,       slotSizes_.confidence,
                                  slotSizes_.flag, slotSizes_.pointCloud};
    for (int i = 0; i < kImageGroupNum; ++i) {
        // Group i starts i x kImageGroupBytes into the block, and region r lies a further r x
        // kImageRegionBytes in.
        uint8_t* const groupBase = block_.get() + size_t{kImageGroupBytes} * i;
        for (int r = 0; r < 4; ++r) {
            ImageBuffer& buffer = (*rings[r])[i];
            uint8_t* slot = groupBase + size_t{kImageRegionBytes} * r;
            int s = IMAGE_SLOT_RAW;
            for (const uint32_t size : slotSizes) {
                buffer.buf[s++] = OutputImage{slot, size};
                slot += size;
            }
            buffer.buf[IMAGE_SLOT_RGB] = OutputImage{nullptr, 0};
            // The zero-sized END slot marks where the slots stop; releaseBufferPages uses its
            // address as the end.
            buffer.buf[IMAGE_SLOT_END] = OutputImage{slot, 0};
            buffer.mapInfo = rawDetails_;
            buffer.bufId = i;
            buffer.depthId = 0;
            // Whatever pages an earlier layout left in this memory go back once it is idle.
            buffer.resident = true;
            buffer.lastWrite = {};
            emptyBuffer(buffer);
        }
        ZE_LOG_INFO("seq{} caliAlgoInputAddr:0x{:08x}", i, address(groupBase));
    }
}

void ImageBufferManager::noteWrite(ImageRing& ring, int i) {
    // Stamps the buffer handed to a writer, then frees the pages of every other empty buffer of
    // this ring idle for idleBeforeRelease_; pages go back only as a side effect of write requests
    // on the same ring.
    const auto now = std::chrono::steady_clock::now();
    ring[i].resident = true;
    ring[i].lastWrite = now;
    for (int j = 0; j < kImageGroupNum; ++j) {
        // Only the writer fills an empty buffer, so it stays empty while its pages go; the
        // state is read first, so the memory and residency read are those it was emptied with.
        if (j == i || ring[j].bufDataSts.load(std::memory_order_acquire) != BUFFER_DATA_STATE_EMPTY ||
            !ring[j].resident || now - ring[j].lastWrite < idleBeforeRelease_) {
            continue;
        }
        releaseBufferPages(ring[j]);
        ring[j].resident = false;
    }
}

void ImageBufferManager::ReleasePages() {
    // Releases every resident buffer of all four rings whatever its data state; before allocation
    // there is nothing to release.
    if (!allocated()) return;
    for (ImageRing* ring : {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_}) {
        for (ImageBuffer& buffer : *ring) {
            if (!buffer.resident) continue;
            releaseBufferPages(buffer);
            buffer.resident = false;
        }
    }
}

void ImageBufferManager::emptyBuffer(ImageBuffer& buffer) {
    // The other fields are reset first and the data state last with release, so a reader that sees
    // EMPTY with acquire also sees seqId 0 and FREE.
    buffer.seqId = 0;
    buffer.frameStatus = STATUS_OK;
    buffer.bufUseSts.store(BUFFER_USE_STATE_FREE, std::memory_order_relaxed);
    buffer.bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
}

Status ImageBufferManager::GetInBufsVector(BufferUseType type, ImageBuffer** buffer) {
    // A writer gets the first empty buffer and a reader the oldest full one; neither request
    // changes the buffer's data state.
    if (type == BUFFER_WRITE) {
        const int i = allocated() ? firstEmpty(inBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        noteWrite(inBufs_, i);
        *buffer = &inBufs_[i];
        ZE_LOG_DEBUG("GetInBufsVector write vector {} addr:0x{:08x}", i, address(inBufs_[i].buf[IMAGE_SLOT_RAW].data));
        return STATUS_OK;
    }
    if (type == BUFFER_READ) {
        const int i = allocated() ? oldestFull(inBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        *buffer = &inBufs_[i];
        ZE_LOG_DEBUG("GetInBufsVector read out vector {} addr:0x{:08x}", i,
                     address(inBufs_[i].buf[IMAGE_SLOT_RAW].data));
        return STATUS_OK;
    }
    ZE_LOG_ERROR("unsupported bufType {}", static_cast<uint32_t>(type));
    return STATUS_UNAVAILABLE;
}

Status ImageBufferManager::GetOutBufsVector(BufferUseType type, ImageBuffer** buffer) {
    if (type == BUFFER_WRITE) {
        const int i = allocated() ? firstEmpty(outBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        noteWrite(outBufs_, i);
        *buffer = &outBufs_[i];
        ZE_LOG_DEBUG("GetOutBufsVector write vector {} addr:0x{:08x}", i,
                     address(outBufs_[i].buf[IMAGE_SLOT_RAW].data));
        return STATUS_OK;
    }
    if (type == BUFFER_READ) {
        const int i = allocated() ? oldestFull(outBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        *buffer = &outBufs_[i];
        ZE_LOG_DEBUG("GetOutBufsVector read vector {} addr:0x{:08x}", i,
                     address(outBufs_[i].buf[IMAGE_SLOT_RAW].data));
        return STATUS_OK;
    }
    ZE_LOG_ERROR("unsupported bufType {}", static_cast<uint32_t>(type));
    return STATUS_UNAVAILABLE;
}

Status ImageBufferManager::PpGetInBufs(ImageBuffer** buffer) {
    const int i = allocated() ? oldestFull(ppInBufs_) : -1;
    if (i < 0) return STATUS_UNAVAILABLE;
    *buffer = &ppInBufs_[i];
    return STATUS_OK;
}

Status ImageBufferManager::PpGetOutBufs(BufferUseType type, ImageBuffer** buffer) {
    if (type == BUFFER_WRITE) {
        const int i = allocated() ? firstEmpty(ppOutBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        noteWrite(ppOutBufs_, i);
        *buffer = &ppOutBufs_[i];
        return STATUS_OK;
    }
    if (type == BUFFER_READ) {
        const int i = allocated() ? oldestFull(ppOutBufs_) : -1;
        if (i < 0) return STATUS_UNAVAILABLE;
        *buffer = &ppOutBufs_[i];
        ZE_LOG_DEBUG("PpGetOutBufs read out vector {}, MinSeqId {}", i, ppOutBufs_[i].seqId);
        return STATUS_OK;
    }
    ZE_LOG_ERROR("unsupported bufType {}", static_cast<uint32_t>(type));
    return STATUS_UNAVAILABLE;
}

Status ImageBufferManager::SetPpInBufs() {
    ImageBuffer* corrected = nullptr;
    const Status status = GetOutBufsVector(BUFFER_READ, &corrected);
    if (status != STATUS_OK) {
        ZE_LOG_ERROR("GetOutBufsVector error, cannot SetPpInBufs");
        return status;
    }
    const int i = firstEmpty(ppInBufs_);
    if (i < 0) {
        // With no empty post-processing input, the corrected frame is dropped: its buffer becomes
        // EMPTY for the next write.
        corrected->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        ZE_LOG_DEBUG("SetPpInBufs: no buffer can use!");
        return STATUS_UNAVAILABLE;
    }
    noteWrite(ppInBufs_, i);
    ImageBuffer& ppIn = ppInBufs_[i];
    // Every buffer of the pool is cut alike, so the exchange cannot fail here.
    ExchangeImages(ppIn, *corrected);
    // The exchange moved only memory, so the frame's identity and status are copied over.
    ppIn.seqId = corrected->seqId;
    ppIn.depthId = corrected->depthId;
    ppIn.frameStatus = corrected->frameStatus;
    // The post-processing buffer is published FULL before the corrected one is emptied, so at no
    // moment is the frame in neither ring.
    ppIn.bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
    corrected->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
    return STATUS_OK;
}

void ImageBufferManager::SetRawVector(SensorType sensorType, const OutputImageList& images) {
    if (sensorType != SENSOR_TYPE_TOF) {
        ZE_LOG_ERROR("sensorType {} not support", static_cast<uint32_t>(sensorType));
        return;
    }
    ToFRawVec_ = images;
}

void ImageBufferManager::GetRawVector(SensorType sensorType, OutputImageList* images) const {
    if (sensorType != SENSOR_TYPE_TOF) {
        ZE_LOG_ERROR("sensorType {} not support", static_cast<uint32_t>(sensorType));
        return;
    }
    *images = ToFRawVec_;
}

void ImageBufferManager::ReleaseBuffer() {
    // The block itself is kept for the next AllocImageGroupBuffer to cut again; every frame in the
    // rings is dropped.
    bufAllocFlag_.store(false, std::memory_order_release);
    for (ImageRing* ring : {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_}) {
        for (ImageBuffer& buffer : *ring) {
            buffer.mapInfo = FrameMapDetails{};
            emptyBuffer(buffer);
        }
    }
    rawDetails_ = FrameMapDetails{};
    slotSizes_ = ImageSlotSizes{};
    ZE_LOG_INFO("ReleaseBuffer success!");
}

RawFrameView RawFrameOf(const ImageBuffer& buffer) {
    const uint32_t transfers = buffer.mapInfo.framesNum;
    // A raw frame left in place outside the pool spans framesNum transfers of
    // rawInPlaceTransferBytes each.
    if (buffer.rawInPlace != nullptr) {
        return {buffer.rawInPlace, uint64_t{transfers} * buffer.rawInPlaceTransferBytes, buffer.rawInPlaceTransferBytes};
    }
    // In the slot each transfer starts on its own kImageSlotAlign boundary.
    const OutputImage& slot = buffer.buf[IMAGE_SLOT_RAW];
    // In the slot the stride is the slot size shared by the transfers: 1542400 bytes for 2
    // transfers gives 771200; 0 transfers give a stride of 0.
    return {slot.data, slot.size, transfers != 0 ? slot.size / transfers : 0};
}

int ImageBufferManager::DiscardFrames() {
    int dropped = 0;
    for (ImageRing* ring : {&inBufs_, &outBufs_, &ppInBufs_, &ppOutBufs_}) {
        for (ImageBuffer& buffer : *ring) {
            // Only FULL buffers count as dropped frames, but every buffer is emptied, including
            // one a writer holds.
            if (buffer.bufDataSts.load(std::memory_order_acquire) == BUFFER_DATA_STATE_FULL) ++dropped;
            emptyBuffer(buffer);
        }
    }
    return dropped;
}

}  // namespace ZeSdk
