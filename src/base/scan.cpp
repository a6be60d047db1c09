#include "base/scan.h"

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

namespace zb {

#if ZB_SCAN_X86
namespace {

// The AVX2 form of the sixteen-byte loop below, 32 bytes at a time: the same
// tests, from `i` with the carry `carry`; returns where a block fails or
// fewer than 32 bytes are left, with the carry into that block.
__attribute__((target("avx2"))) std::size_t
skip_two_byte_blocks_avx2(const unsigned char* p, std::size_t n, std::size_t i, unsigned& carry)
{
    const __m256i cont_limit = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i lead_above = _mm256_set1_epi8(static_cast<char>(0xC1));
    const __m256i lead_below = _mm256_set1_epi8(static_cast<char>(0xE0));
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const auto top = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        if ((top | carry) == 0) {
            i += 32;
            continue;
        }
        const auto cont =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(cont_limit, v)));
        const auto lead = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpgt_epi8(v, lead_above), _mm256_cmpgt_epi8(lead_below, v))));
        if ((lead | cont) != top || ((lead << 1) | carry) != cont) break;
        carry = lead >> 31;
        i += 32;
    }
    return i;
}

} // namespace
#endif

// Scans whole blocks of ASCII and well-formed two-byte characters (Cyrillic
// among them), sixteen and then eight bytes at a time, from `i`, a character
// boundary. Returns the character boundary where a block holds anything else
// (a longer character, an overlong lead, a broken sequence) or where fewer
// than eight bytes are left; the caller checks from there one character at a
// time.
std::size_t skip_ascii_and_two_byte_utf8(const unsigned char* p, std::size_t n, std::size_t i)
{
    constexpr std::uint64_t top_bits = 0x8080808080808080ull;
    // Bit 7 of byte 0 set: the previous word ended with a two-byte lead, so
    // this word must begin with its continuation byte.
    std::uint64_t pending = 0;
#if defined(__SSE2__)
    {
        // Sixteen bytes at a time. As signed bytes, continuation bytes (80..BF)
        // lie below C0, and the leads of two-byte characters (C2..DF) between
        // C1 and E0.
        const __m128i cont_limit = _mm_set1_epi8(static_cast<char>(0xC0));
        const __m128i lead_above = _mm_set1_epi8(static_cast<char>(0xC1));
        const __m128i lead_below = _mm_set1_epi8(static_cast<char>(0xE0));
        unsigned carry = 0; // bit 0: the previous block ended with a lead
#if ZB_SCAN_X86
        if (cpu_has_avx2()) i = skip_two_byte_blocks_avx2(p, n, i, carry);
#endif
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
            if ((top | carry) == 0) {
                i += 16;
                continue;
            }
            const auto cont =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, cont_limit)));
            const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpgt_epi8(v, lead_above), _mm_cmplt_epi8(v, lead_below))));
            // Every byte with bit 7 set is a continuation byte or such a lead,
            // every lead is followed by a continuation byte, and every
            // continuation byte follows a lead.
            if ((lead | cont) != top || (((lead << 1) | carry) & 0xFFFF) != cont) break;
            carry = lead >> 15;
            i += 16;
        }
        pending = carry ? 0x80 : 0;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t top = w & top_bits;
        if ((top | pending) == 0) {
            i += 8;
            continue;
        }
        // Each byte's bits 6 and 5, moved to its bit 7.
        const std::uint64_t bit6 = (w << 1) & top_bits;
        const std::uint64_t bit5 = (w << 2) & top_bits;
        const std::uint64_t cont = top & ~bit6;        // 10xxxxxx
        const std::uint64_t lead = top & bit6 & ~bit5; // 110xxxxx
        if (top & bit6 & bit5) break;                  // 111xxxxx: a longer character
        // C0 and C1 (1100000x) would be overlong: bits 4 to 1 all clear.
        const std::uint64_t low_bits = ((w << 3) | (w << 4) | (w << 5) | (w << 6)) & top_bits;
        if (lead & ~low_bits) break;
        // Every lead is followed by a continuation byte and every continuation
        // byte follows a lead (byte k + 1 is 8 bits up, little-endian).
        std::uint64_t lead_next;
        if constexpr (std::endian::native == std::endian::little)
            lead_next = lead << 8;
        else
            break;
        if ((lead_next | pending) != cont) break;
        pending = lead >> 56;
        i += 8;
    }
    return pending ? i - 1 : i;
}

std::size_t find_html_reserved(std::string_view s, std::size_t from)
{
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = from;
#if defined(__SSE2__)
    {
        const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(
                _mm_cmpeq_epi8(v, amp), _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
            if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
                return i + static_cast<std::size_t>(std::countr_zero(mask));
            i += 16;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: a byte equal to the sought one becomes zero,
        // and (x - 1) & ~x sets bit 7 of the lowest zero byte exactly.
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t top_bits = 0x8080808080808080ull;
        auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & top_bits; };
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // "<" (3C) and ">" (3E) differ in bit 1 only.
            const std::uint64_t found =
                zero_bytes(w ^ (ones * '&')) | zero_bytes((w ^ (ones * '<')) & ~(ones * 2));
            if (found) return i + static_cast<std::size_t>(std::countr_zero(found) / 8);
            i += 8;
        }
    }
    for (; i < n; ++i)
        if (p[i] == '&' || p[i] == '<' || p[i] == '>') return i;
    return std::string_view::npos;
}

std::size_t count_byte(std::string_view s, char byte)
{
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0, count = 0;
#if ZB_SCAN_X86
    {
        // Sixteen bytes at a time into sixteen byte-wide counters, at most 255
        // blocks before the counters are summed and start again from zero.
        const __m128i wanted = _mm_set1_epi8(byte);
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const std::size_t end = i + 16 * std::min<std::size_t>((n - i) / 16, 255);
            __m128i counters = zero;
            for (; i < end; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, wanted)); // a match is -1
            }
            const __m128i sums = _mm_sad_epu8(counters, zero);
            count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                     static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        }
    }
#endif
    for (; i < n; ++i) count += p[i] == byte ? 1 : 0;
    return count;
}

#if ZB_SCAN_X86
bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool cpu_has_avx2()
{
    return false;
}
#endif

} // namespace zb
