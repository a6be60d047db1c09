// The scans that run many bytes at a time. They are the only place with
// processor-specific code (SSE2 where the compiler targets it, AVX2 where the
// processor has it), each with a plain fallback that gives the same results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zb {

// From `i`, a character boundary of `p[0..n)`, skips whole blocks of ASCII and
// well-formed two-byte UTF-8 characters (Cyrillic among them). Returns the
// character boundary where a block holds anything else (a longer character,
// an overlong lead, a broken sequence) or where fewer than eight bytes are
// left; the caller checks from there one character at a time.
std::size_t skip_ascii_and_two_byte_utf8(const unsigned char* p, std::size_t n, std::size_t i);

// Offset of the first "&", "<" or ">" at or after `from`, or npos.
std::size_t find_html_reserved(std::string_view s, std::size_t from = 0);

// --- where the converter's inline markup may act ------------------------------
// One scan over running text: AVX2, 32 bytes at a time, where the processor
// has it, else SSE2, 16 at a time, else one byte at a time.

namespace inline_marks_detail {
enum : std::uint8_t { delimiter = 1, marked = 2, slash = 4 };

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> c{};
    for (unsigned char b : std::string_view("`*-^_.!+~")) c[b] = delimiter;
    for (unsigned char b : std::string_view("&<>[")) c[b] = marked;
    c['/'] = slash;
    return c;
}();

inline std::uint8_t class_of(char c)
{
    return byte_classes[static_cast<unsigned char>(c)];
}

// The vector forms, for tests on x86-64: find_inline_marks picks one.
bool find_inline_marks_sse2(std::string_view s, std::vector<std::size_t>& marks);
bool find_inline_marks_avx2(std::string_view s, std::vector<std::size_t>& marks); // cpu_has_avx2
bool cpu_has_avx2();
} // namespace inline_marks_detail

// The characters that may begin a selection delimiter or end one: "`", "*",
// "-", "^", "_", ".", "!", "+", "~" (every delimiter is two of them).
inline bool is_delimiter_char(char c)
{
    return inline_marks_detail::class_of(c) == inline_marks_detail::delimiter;
}

// Appends to `marks`, in increasing order, the offsets in `s` of
// - every "&", "<", ">" (escaped) and "[" (inline inclusions, note
//   references);
// - every character that may begin a selection delimiter and is followed by
//   one that may end one (both is_delimiter_char).
// Returns whether `s` holds "//" (where a comment marker may be).
bool find_inline_marks(std::string_view s, std::vector<std::size_t>& marks);

// The same, one byte at a time: the reference for the vector version.
bool find_inline_marks_plain(std::string_view s, std::vector<std::size_t>& marks);

} // namespace zb
