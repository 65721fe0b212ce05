// Plane memory: a block nobody holds serves the next plane of its size and what is kept
// stays bounded (catches a recycler that grows with every raw frame a program drops); a
// plane lent to an array keeps its values while the frame queue fills its buffer again
// and again (catches arrays that share memory the capture thread writes into).
#include "plane_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_queue.h"

namespace Korvane {
namespace {

TEST(PlaneMemory, DroppedBlocksServeTheNextPlanesOfTheirSizeWithinABound) {
    auto memory = std::make_shared<PlaneMemory>();
    PlaneMemory::Block block = memory->take(1200);
    const uint8_t* address = block.get();
    PlaneMemory::Block holder = block;
    block.reset();
    EXPECT_EQ(memory->keptBytes(), 0u) << "still held";
    holder.reset();
    EXPECT_EQ(memory->keptBytes(), 1200u);
    PlaneMemory::Block other = memory->take(800);
    EXPECT_NE(other.get(), address) << "a block of another size";
    PlaneMemory::Block again = memory->take(1200);
    EXPECT_EQ(again.get(), address) << "the kept block";
    EXPECT_EQ(memory->keptBytes(), 0u);

    const size_t raw = 640u * 4810u * 2u;
    std::vector<PlaneMemory::Block> held;
    for (int i = 0; i < 5; ++i) held.push_back(memory->take(raw));
    held.clear();
    EXPECT_LE(memory->keptBytes(), PlaneMemory::kKeptBytes);
    EXPECT_GT(memory->keptBytes(), 0u);
    memory->take(PlaneMemory::kKeptBytes + 1).reset();
    EXPECT_LE(memory->keptBytes(), PlaneMemory::kKeptBytes) << "a block larger than the bound is freed";
}

// Fills every plane of the node's buffer with `value` and publishes it.
template <typename T>
void publishFilled(FrameQueue& queue, const std::vector<FrameType>& planes, T value) {
    LinkNode* node = queue.takeForFilling();
    ASSERT_NE(node, nullptr);
    for (const FrameType type : planes) {
        Plane* plane = node->buffer->plane(type);
        ASSERT_NE(plane, nullptr);
        auto* data = static_cast<T*>(node->buffer->getData(type));
        ASSERT_EQ(static_cast<void*>(data), plane->data());
        for (size_t i = 0; i < plane->bytes() / sizeof(T); ++i) data[i] = value;
    }
    queue.publish(node);
}

template <typename T>
void expectLentPlanesKeepTheirValues(FrameType kind, const std::vector<FrameType>& planes) {
    SCOPED_TRACE(kind == RAW ? "RAW queue" : "DEPTH queue");
    FrameQueue queue{{4, 3}, kind, {4, 3}};
    publishFilled<T>(queue, planes, T{1});
    KorvaneFrameBuffer* frame = queue.requestFrame(0);
    ASSERT_NE(frame, nullptr);
    std::vector<PlaneMemory::Block> lent;
    for (const FrameType type : planes) {
        lent.push_back(frame->plane(type)->lend());
        ASSERT_TRUE(lent.back());
        EXPECT_EQ(lent.back().get(), frame->getData(type)) << "lent without a copy";
        EXPECT_FALSE(frame->plane(type)->lend()) << "a further array of the plane is a copy";
    }
    ASSERT_EQ(queue.releaseFrame(frame), 0);

    // Every buffer of the pool is filled again, the released one first.
    for (int round = 2; round < 9; ++round) {
        publishFilled<T>(queue, planes, static_cast<T>(round));
        KorvaneFrameBuffer* later = queue.requestFrame(0);
        ASSERT_NE(later, nullptr);
        for (size_t p = 0; p < planes.size(); ++p) EXPECT_NE(later->getData(planes[p]), lent[p].get());
        ASSERT_EQ(queue.releaseFrame(later), 0);
    }
    for (const PlaneMemory::Block& block : lent) {
        const T* values = reinterpret_cast<const T*>(block.get());
        for (size_t i = 0; i < 12; ++i) ASSERT_EQ(values[i], T{1}) << "pixel " << i;
    }
}

TEST(PlaneMemory, LentPlanesKeepTheirValuesWhileTheQueueFillsItsBuffersAgain) {
    expectLentPlanesKeepTheirValues<float>(DEPTH, {DEPTH, AMPLITUDE, CONFIDENCE});
    expectLentPlanesKeepTheirValues<int16_t>(RAW, {RAW});
}

}  // namespace
}  // namespace Korvane
