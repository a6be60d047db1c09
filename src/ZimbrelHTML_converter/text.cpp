#include "ZimbrelHTML_converter/text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb {

void fail(std::string_view path, std::string_view what)
{
    std::string msg;
    msg.reserve(path.size() + what.size() + 2);
    msg.append(path).append(": ").append(what);
    throw error(msg);
}

void fail_at(std::string_view path, std::size_t line, std::string_view what)
{
    std::string msg;
    msg.append(path).append(":").append(std::to_string(line)).append(": ").append(what);
    throw error(msg);
}

std::string path_text(const std::filesystem::path& p)
{
    return p.generic_string();
}

// --- white space -------------------------------------------------------------

bool is_white_space(char32_t c)
{
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t white_space_prefix_length(std::string_view s)
{
    if (s.empty()) return 0;
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    // Every non-ASCII white-space character starts with C2, E1, E2 or E3.
    if (b0 != 0xC2 && (b0 < 0xE1 || b0 > 0xE3)) return 0;
    std::size_t pos = 0;
    char32_t c = decode_utf8(s, pos);
    return is_white_space(c) ? pos : 0;
}

std::size_t white_space_suffix_length(std::string_view s)
{
    if (s.empty()) return 0;
    auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) return is_white_space(last) ? 1 : 0;
    // Step back to the lead byte of the last character (at most 3 bytes back
    // for the characters that matter here).
    std::size_t start = s.size() - 1;
    std::size_t steps = 0;
    while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++steps;
    }
    std::size_t len = s.size() - start;
    if (len < 2 || len > 3) return 0;
    return white_space_prefix_length(s.substr(start)) == len ? len : 0;
}

std::string_view trim_end(std::string_view s)
{
    while (std::size_t n = white_space_suffix_length(s)) s.remove_suffix(n);
    return s;
}

std::string_view trim_start(std::string_view s)
{
    while (std::size_t n = white_space_prefix_length(s)) s.remove_prefix(n);
    return s;
}

std::string_view trim(std::string_view s)
{
    return trim_start(trim_end(s));
}

bool is_blank(std::string_view s)
{
    return trim_end(s).empty();
}

std::vector<std::string_view> split_white_space(std::string_view s)
{
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size()) {
            std::size_t n = white_space_prefix_length(s.substr(i));
            if (n == 0) break;
            i += n;
        }
        std::size_t start = i;
        while (i < s.size() && white_space_prefix_length(s.substr(i)) == 0) {
            auto b = static_cast<unsigned char>(s[i]);
            i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
        if (i > s.size()) i = s.size();
        if (i > start) parts.push_back(s.substr(start, i - start));
    }
    return parts;
}

// --- UTF-8 -------------------------------------------------------------------

char32_t decode_utf8(std::string_view s, std::size_t& pos)
{
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    unsigned char b0 = b(0);
    if (b0 < 0x80) {
        pos += 1;
        return b0;
    }
    if (b0 < 0xE0 && pos + 1 < s.size()) {
        char32_t c = ((b0 & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        pos += 2;
        return c;
    }
    if (b0 < 0xF0 && pos + 2 < s.size()) {
        char32_t c = ((b0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        pos += 3;
        return c;
    }
    if (pos + 3 < s.size()) {
        char32_t c =
            ((b0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        pos += 4;
        return c;
    }
    // Truncated sequence: only reachable for text that was not validated.
    pos = s.size();
    return 0xFFFD;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// Scans whole blocks of ASCII and well-formed two-byte characters (Cyrillic
// among them), sixteen and then eight bytes at a time, from `i`, a character
// boundary. Returns the character boundary where a block holds anything else
// (a longer character, an overlong lead, a broken sequence) or where fewer
// than eight bytes are left; the caller checks from there one character at a
// time.
std::size_t skip_simple_utf8(const unsigned char* p, std::size_t n, std::size_t i)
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

} // namespace

std::size_t find_invalid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        i = skip_simple_utf8(p, n, i);
        // One character at a time up to the next word boundary check: the
        // rest of a word that held something other than ASCII and two-byte
        // characters, or the last bytes of the text.
        const std::size_t stop = std::min(n, i + 8);
        while (i < n && i < stop) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            std::size_t len;
            unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F; // no UTF-16 surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            } else {
                return i;
            }
            if (i + len > n) return i;
            if (p[i + 1] < lo || p[i + 1] > hi) return i;
            for (std::size_t k = 2; k < len; ++k)
                if ((p[i + k] & 0xC0) != 0x80) return i;
            i += len;
        }
    }
    return std::string_view::npos;
}

std::size_t line_number_at(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
        } else if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (i < offset) ++line;
        }
    }
    return line;
}

bool is_decimal_digit(char32_t c)
{
    if (c < 0x80) return c >= '0' && c <= '9';
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// --- files ---------------------------------------------------------------------

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

std::string system_reason()
{
    return std::strerror(errno);
}

// CR LF and lone CR become LF, in place.
void normalise_line_ends(std::string& text)
{
    std::size_t r = text.find('\r');
    if (r == std::string::npos) return;
    std::size_t w = r;
    for (std::size_t i = r; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            text[w++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[w++] = c;
        }
    }
    text.resize(w);
}

} // namespace

std::string read_text_file(const std::filesystem::path& path)
{
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) fail(path_text(path), "cannot open for reading: " + system_reason());
    // Straight into the text, sized from the open file with a byte to spare
    // to meet the end; a file that grows meanwhile is read to its end too.
    struct stat st;
    std::size_t expected = 0;
    if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode))
        expected = static_cast<std::size_t>(st.st_size);
    std::string text(expected + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        got += std::fread(text.data() + got, 1, text.size() - got, f.get());
        if (got < text.size() || std::ferror(f.get())) break;
        text.resize(text.size() + text.size() / 2 + 4096);
    }
    if (std::ferror(f.get())) fail(path_text(path), "cannot read: " + system_reason());
    text.resize(got);
    std::size_t bad = find_invalid_utf8(text);
    if (bad != std::string::npos)
        fail_at(path_text(path), line_number_at(text, bad),
                "not valid UTF-8 text; save the file as UTF-8");
    normalise_line_ends(text);
    return text;
}

void write_text_file(const std::filesystem::path& path, std::string_view text)
{
    file_ptr f(std::fopen(path.c_str(), "wb"));
    if (!f) fail(path_text(path), "cannot open for writing: " + system_reason());
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
        fail(path_text(path), "cannot write: " + system_reason());
    if (std::fclose(f.release()) != 0) fail(path_text(path), "cannot write: " + system_reason());
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
        std::size_t end =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
               : text.size();
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// --- escaping --------------------------------------------------------------------

std::size_t find_reserved_char(std::string_view s, std::size_t from)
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

void append_escaped(std::string& out, std::string_view s)
{
    std::size_t start = 0;
    for (std::size_t i; (i = find_reserved_char(s, start)) != std::string_view::npos;
         start = i + 1) {
        out.append(s.data() + start, i - start);
        out.append(s[i] == '&' ? "&amp;" : s[i] == '<' ? "&lt;" : "&gt;");
    }
    out.append(s.data() + start, s.size() - start);
}

std::string markup_reserved_char(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    append_escaped(out, s);
    return out;
}

} // namespace zb
