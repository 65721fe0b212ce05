// The float images of the C interface: the vector loop against the scalar routine for
// lengths around the vector width (the remainder goes to the scalar routine), over the
// whole range of the 16-bit and 8-bit images (a signed widening would turn 65535 into -1).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "result_images.h"

namespace ZeSdk {
namespace {

template <typename T>
void expectVectorEqualsScalar(uint32_t maxValue) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{9}, size_t{17},
                               size_t{640 * 3 + 5}}) {
        SCOPED_TRACE(count);
        std::vector<T> in(count);
        for (size_t i = 0; i < count; ++i) in[i] = static_cast<T>((i * 40503u + (i % 2 ? maxValue : 0u)) % (maxValue + 1));
        if (count > 0) in[count - 1] = static_cast<T>(maxValue);  // the last one lies in the remainder
        std::vector<float> vector(count + 1, -7.0f);
        std::vector<float> scalar(count + 1, -7.0f);
        WidenToFloat(in.data(), vector.data(), count);
        WidenToFloatScalar(in.data(), scalar.data(), count);
        EXPECT_EQ(std::memcmp(vector.data(), scalar.data(), vector.size() * sizeof(float)), 0);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(scalar[i], static_cast<float>(in[i])) << i;
        EXPECT_EQ(vector[count], -7.0f) << "written past the end";
    }
}

TEST(ResultImages, VectorLoopEqualsTheScalarRoutine) {
    expectVectorEqualsScalar<uint16_t>(65535);
    expectVectorEqualsScalar<uint8_t>(255);
}

}  // namespace
}  // namespace ZeSdk
