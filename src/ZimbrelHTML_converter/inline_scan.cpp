#include "ZimbrelHTML_converter/inline_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define ZB_SCAN_X86 1
#endif

#include "base/scan.h"

namespace zb {

using namespace inline_marks_detail;

namespace {

// Bytes [from, to) one at a time; `n` is the size of the whole text.
bool scan_plain(std::string_view s, std::size_t from, std::vector<std::size_t>& marks)
{
    bool slashes = false;
    const std::size_t n = s.size();
    for (std::size_t i = from; i < n; ++i) {
        const std::uint8_t c = class_of(s[i]);
        if (c == 0) continue;
        const std::uint8_t next = i + 1 < n ? class_of(s[i + 1]) : 0;
        if (c == marked || (c == delimiter && next == delimiter)) marks.push_back(i);
        if (c == slash && next == slash) slashes = true;
    }
    return slashes;
}

// The marks of one vector block at `at` from what it found, a bit per byte:
// delimiter characters `d`, marked characters `m`. A pair that begins at the
// block's last byte needs the class of the byte after it. Sets `slashes`
// when `sl` (the "/" of the block) holds a pair.
template <typename Mask>
[[gnu::always_inline]] inline Mask block_marks(std::string_view s, std::size_t at, Mask d, Mask m,
                                               Mask sl, Mask& slashes)
{
    constexpr Mask top = Mask(1) << (sizeof(Mask) * 8 - 1);
    const std::uint8_t next =
        at + sizeof(Mask) * 8 < s.size() ? class_of(s[at + sizeof(Mask) * 8]) : 0;
    slashes |= sl & ((sl >> 1) | (next == slash ? top : 0));
    return (d & ((d >> 1) | (next == delimiter ? top : 0))) | m;
}

// Runs `block` (which gives the marks of the block at an offset as bits)
// over `s`, at least one block long, and appends the marks' offsets. The
// bits of many blocks are gathered before any is appended, so the loop over
// the blocks calls nothing. The bytes after the last whole block are the
// last block again, from where the whole blocks ended.
// Inlined, so that it takes the instruction set of its caller.
template <typename Mask, typename Block>
[[gnu::always_inline]] inline void scan_blocks(std::string_view s, std::vector<std::size_t>& marks,
                                               Block block)
{
    constexpr std::size_t width = sizeof(Mask) * 8;
    constexpr std::size_t batch = 64;
    const std::size_t n = s.size();
    Mask found[batch];
    auto append = [&](std::size_t at, Mask bits) {
        for (; bits != 0; bits &= bits - 1)
            marks.push_back(at + static_cast<std::size_t>(std::countr_zero(bits)));
    };
    std::size_t at = 0;
    while (at + width <= n) {
        const std::size_t count = std::min(batch, (n - at) / width);
        for (std::size_t i = 0; i < count; ++i) found[i] = block(at + i * width);
        for (std::size_t i = 0; i < count; ++i) append(at + i * width, found[i]);
        at += count * width;
    }
    if (at < n) {
        const std::size_t last = n - width;
        const auto skip = static_cast<unsigned>(at - last);
        append(last, static_cast<Mask>(block(last) >> skip << skip));
    }
}

} // namespace

#if ZB_SCAN_X86

bool inline_marks_detail::find_inline_marks_sse2(std::string_view s,
                                                 std::vector<std::size_t>& marks)
{
    if (s.size() < 16) return scan_plain(s, 0, marks);
    std::uint16_t slashes = 0;
    scan_blocks<std::uint16_t>(s, marks, [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i dv = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(eq('`'), eq('*')), _mm_or_si128(eq('-'), eq('^'))),
            _mm_or_si128(
                _mm_or_si128(_mm_or_si128(eq('_'), eq('.')), _mm_or_si128(eq('!'), eq('+'))),
                eq('~')));
        const __m128i mv =
            _mm_or_si128(_mm_or_si128(eq('&'), eq('<')), _mm_or_si128(eq('>'), eq('[')));
        return block_marks<std::uint16_t>(s, at, static_cast<std::uint16_t>(_mm_movemask_epi8(dv)),
                                          static_cast<std::uint16_t>(_mm_movemask_epi8(mv)),
                                          static_cast<std::uint16_t>(_mm_movemask_epi8(eq('/'))),
                                          slashes);
    });
    return slashes != 0;
}

// The classes of 32 bytes at once by two table look-ups, one by the high
// and one by the low half of each byte: a byte is in a class when the two
// entries share a bit. Bits 0-3: delimiter characters (0x21, 0x2A, 0x2B,
// 0x2D, 0x2E; 0x5E, 0x5F; 0x60; 0x7E), bits 4-6: marked ones (0x26; 0x3C,
// 0x3E; 0x5B), bit 7: "/" (0x2F). Bytes from 0x80 on find nothing.
__attribute__((target("avx2"))) bool
inline_marks_detail::find_inline_marks_avx2(std::string_view s, std::vector<std::size_t>& marks)
{
    const std::size_t n = s.size();
    if (n < 32) return find_inline_marks_sse2(s, marks);
    // Indexed by the low half of a byte, then by its high half.
    const __m256i by_low =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0x04, 0x01, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x01, 0x41,
                                                  0x20, 0x01, 0x2B, static_cast<char>(0x82)));
    const __m256i by_high = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0, 0, static_cast<char>(0x91), 0x20, 0, 0x42, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
    const __m256i delimiter_bits = _mm256_set1_epi8(0x0F), marked_bits = _mm256_set1_epi8(0x70);
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t slashes = 0;
    scan_blocks<std::uint32_t>(
        s, marks, [&](std::size_t at) __attribute__((target("avx2"))) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + at));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles);
            const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(by_low, v),
                                                 _mm256_shuffle_epi8(by_high, high));
            auto none = [&](__m256i bits) __attribute__((target("avx2")))
            {
                return static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(cls, bits), zero)));
            };
            return block_marks<std::uint32_t>(s, at, ~none(delimiter_bits), ~none(marked_bits),
                                              static_cast<std::uint32_t>(_mm256_movemask_epi8(cls)),
                                              slashes);
        });
    return slashes != 0;
}

bool find_inline_marks(std::string_view s, std::vector<std::size_t>& marks)
{
    return cpu_has_avx2() ? find_inline_marks_avx2(s, marks) : find_inline_marks_sse2(s, marks);
}

#else

bool find_inline_marks(std::string_view s, std::vector<std::size_t>& marks)
{
    return scan_plain(s, 0, marks);
}

#endif

bool find_inline_marks_plain(std::string_view s, std::vector<std::size_t>& marks)
{
    return scan_plain(s, 0, marks);
}

} // namespace zb
