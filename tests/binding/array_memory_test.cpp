// The memory of the binding's numpy arrays: a dropped array's block serves the next array
// of its size, and what is kept stays bounded however large the arrays (catches a recycler
// that grows with every raw frame a program drops).
#include <gtest/gtest.h>

#include <vector>

#include "binding/array_memory.h"

namespace Korvane::binding {
namespace {

TEST(ArrayMemory, DroppedBlocksServeTheNextArraysOfTheirSizeWithinABound) {
    ArrayMemory memory;
    ArrayMemory::Block block = memory.take(1200);
    const uint8_t* address = block.get();
    memory.give(std::move(block), 1200);
    EXPECT_EQ(memory.keptBytes(), 1200u);
    ArrayMemory::Block other = memory.take(800);
    EXPECT_NE(other.get(), address) << "a block of another size";
    ArrayMemory::Block again = memory.take(1200);
    EXPECT_EQ(again.get(), address) << "the kept block";
    EXPECT_EQ(memory.keptBytes(), 0u);

    const size_t raw = 640u * 4810u * 2u;
    std::vector<ArrayMemory::Block> held;
    for (int i = 0; i < 5; ++i) held.push_back(memory.take(raw));
    for (ArrayMemory::Block& b : held) memory.give(std::move(b), raw);
    EXPECT_LE(memory.keptBytes(), ArrayMemory::kKeptBytes);
    EXPECT_GT(memory.keptBytes(), 0u);
    memory.give(memory.take(ArrayMemory::kKeptBytes + 1), ArrayMemory::kKeptBytes + 1);
    EXPECT_LE(memory.keptBytes(), ArrayMemory::kKeptBytes) << "a block larger than the bound is freed";
}

}  // namespace
}  // namespace Korvane::binding
