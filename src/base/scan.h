// The scans that run many bytes at a time. They are the only place with
// processor-specific code (SSE2 where the compiler targets it, AVX2 where the
// processor has it), each with a plain fallback that gives the same results.
#pragma once

#include <cstddef>
#include <string_view>

namespace zb {

// From `i`, a character boundary of `p[0..n)`, skips whole blocks of ASCII and
// well-formed two-byte UTF-8 characters (Cyrillic among them). Returns the
// character boundary where a block holds anything else (a longer character,
// an overlong lead, a broken sequence) or where fewer than eight bytes are
// left; the caller checks from there one character at a time.
std::size_t skip_ascii_and_two_byte_utf8(const unsigned char* p, std::size_t n, std::size_t i);

// Offset of the first "&", "<" or ">" at or after `from`, or npos.
std::size_t find_html_reserved(std::string_view s, std::size_t from = 0);

// The number of bytes of `s` equal to `byte`.
std::size_t count_byte(std::string_view s, char byte);

// Whether the processor has AVX2 (the scans pick their vector form by it).
bool cpu_has_avx2();

} // namespace zb
