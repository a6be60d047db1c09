// Where the inline markup may act in a line of running text, found by one
// scan: AVX2, 32 bytes at a time, where the processor has it, else SSE2, 16
// at a time, else one byte at a time (see base/scan.h). The characters it
// looks for are the inline markup's delimiters and the characters that are
// escaped or open an inline inclusion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/syntax.h"

namespace zb {

namespace inline_marks_detail {
enum : std::uint8_t { delimiter = 1, marked = 2, slash = 4 };

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> c{};
    for (unsigned b = 0; b < 256; ++b)
        if (is_selection_char(static_cast<char>(b))) c[b] = delimiter;
    // Escaped characters, and the bracket of inline inclusions and note
    // references.
    for (unsigned char b : std::string_view("&<>")) c[b] = marked;
    c[static_cast<unsigned char>(inline_inclusion_bracket)] = marked;
    c[static_cast<unsigned char>(note_reference_open)] = marked;
    c[static_cast<unsigned char>(comment_lead[0])] = slash;
    return c;
}();

inline std::uint8_t class_of(char c)
{
    return byte_classes[static_cast<unsigned char>(c)];
}

// The vector forms, for tests on x86-64: find_inline_marks picks one.
bool find_inline_marks_sse2(std::string_view s, std::vector<std::size_t>& marks);
bool find_inline_marks_avx2(std::string_view s, std::vector<std::size_t>& marks); // cpu_has_avx2
} // namespace inline_marks_detail

// The characters that may begin a selection delimiter or end one (every
// delimiter is two of them; see re_selections).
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
