#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/memory.h"

namespace zb {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// Short buffers keep their size; from 512 KiB on, the size grows to end just
// before a 2 MiB boundary, leaving the allocator's header room, and never
// shrinks.
TEST(large_buffer_size, rounds_large_buffers_to_whole_huge_pages)
{
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, mib / 2 - 1})
        EXPECT_EQ(large_buffer_size(bytes), bytes) << bytes;
    for (std::size_t bytes : {mib / 2, mib, 2 * mib - 64, 2 * mib - 63, 2 * mib, 5 * mib + 17}) {
        SCOPED_TRACE(bytes);
        const std::size_t size = large_buffer_size(bytes);
        EXPECT_GE(size, bytes);
        EXPECT_EQ((size + 64) % (2 * mib), 0u);
        EXPECT_LT(size - bytes, 2 * mib);
    }
    EXPECT_EQ(large_buffer_count(100000, 24), large_buffer_size(2400000) / 24);
}

// The advice changes how memory is mapped, never what it holds: bytes written
// before it (the allocator's, or a caller's) and after it stay as written.
TEST(advise_large_buffer, keeps_what_the_buffer_holds)
{
    for (std::size_t count : {std::size_t{1000}, 3 * mib / 2, 5 * mib}) {
        SCOPED_TRACE(count);
        std::vector<unsigned char> buffer;
        buffer.reserve(large_buffer_count(count, 1));
        buffer.resize(count / 3, 0x5A);
        advise_large_buffer(buffer.data(), buffer.capacity());
        for (std::size_t i = buffer.size(); i < count; ++i)
            buffer.push_back(static_cast<unsigned char>(i * 7));
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(buffer[i], i < count / 3 ? 0x5A : static_cast<unsigned char>(i * 7)) << i;
    }
}

} // namespace
} // namespace zb
