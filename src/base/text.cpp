#include "base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include <utf8proc.h>

#include "base/memory.h"
#include "base/scan.h"

namespace zb {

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
            i += utf8_sequence_length(static_cast<unsigned char>(s[i]));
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

std::size_t find_invalid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        i = skip_ascii_and_two_byte_utf8(p, n, i);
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

// --- lines -------------------------------------------------------------------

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

std::vector<std::string_view> split_lines(std::string_view text)
{
    // Counted first, so that the table is made once at its size (grown step
    // by step, a long document's table would touch twice its memory), in huge
    // pages where the kernel can.
    std::vector<std::string_view> lines;
    lines.reserve(large_buffer_count(count_byte(text, '\n') + 1, sizeof(std::string_view)));
    advise_large_buffer(lines.data(), lines.capacity() * sizeof(std::string_view));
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

std::size_t count_chars(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string printable_text(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    auto escape_byte = [&](unsigned char b) {
        out.append("\\x").push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    };
    while (!s.empty()) {
        const std::size_t bad = find_invalid_utf8(s);
        const std::string_view good = s.substr(0, bad == std::string_view::npos ? s.size() : bad);
        // Runs of characters that stay are copied whole.
        std::size_t copied = 0;
        for (std::size_t pos = 0; pos < good.size();) {
            const auto b = static_cast<unsigned char>(good[pos]);
            if (b >= 0x20 && b < 0x7F) {
                ++pos;
                continue;
            }
            const std::size_t start = pos;
            const char32_t c = decode_utf8(good, pos);
            if (c >= 0xA0) continue;
            out.append(good.substr(copied, start - copied));
            copied = pos;
            if (c == '\n')
                out.append("\\n");
            else if (c == '\t')
                out.append("\\t");
            else if (c == '\r')
                out.append("\\r");
            else if (c < 0x20 || c == 0x7F)
                escape_byte(static_cast<unsigned char>(c));
            else
                out.append("\\u00").append(1, hex[c >> 4]).append(1, hex[c & 15]);
        }
        out.append(good.substr(copied));
        if (bad == std::string_view::npos) break;
        escape_byte(static_cast<unsigned char>(s[bad]));
        s.remove_prefix(bad + 1);
    }
    return out;
}

void append_json_string(std::string& out, std::string_view s)
{
    std::string printable;
    if (find_invalid_utf8(s) != std::string_view::npos) printable = printable_text(s);
    const std::string_view text = printable.empty() ? s : std::string_view(printable);
    out.push_back('"');
    // Whether any of eight bytes is '"', '\\' or below 0x20.
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    auto any_to_escape = [](std::uint64_t x) {
        auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
        return ((x - 0x20 * ones) & ~x & high) | has_zero(x ^ ('"' * ones)) |
               has_zero(x ^ ('\\' * ones));
    };
    std::size_t run = 0; // the start of the bytes copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size()) {
            std::uint64_t x;
            std::memcpy(&x, text.data() + i, sizeof x);
            if (any_to_escape(x)) break;
            i += 8;
        }
        if (i == text.size()) break;
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && b >= 0x20) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out.append(buf);
        } else {
            out.push_back('\\');
            out.push_back(c);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

namespace {

// `s` case-folded, a character per element, appended to `out`.
void append_folded(std::u32string& out, std::string_view s)
{
    for (std::size_t pos = 0; pos < s.size();) {
        const unsigned char byte = static_cast<unsigned char>(s[pos]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = decode_utf8(s, pos);
        if (pos <= start) pos = start + 1;
        out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
}

// The optimal string alignment distance of `x` and `y` when it is at most
// `limit`, else limit + 1 (found as soon as two rows of the table exceed it).
std::size_t bounded_distance(std::u32string_view x, std::u32string_view y, std::size_t limit)
{
    thread_local std::vector<std::size_t> before, last, row;
    const std::size_t m = y.size();
    before.assign(m + 1, 0);
    last.resize(m + 1);
    row.resize(m + 1);
    for (std::size_t j = 0; j <= m; ++j) last[j] = j;
    std::size_t low_before = limit + 1;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        row[0] = i;
        std::size_t low = i;
        for (std::size_t j = 1; j <= m; ++j) {
            // Cells farther than `limit` from the diagonal exceed it anyway.
            if (j + limit < i || j > i + limit) {
                row[j] = limit + 1;
                continue;
            }
            const std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
            low = std::min(low, row[j]);
        }
        // Later rows grow from these two only.
        if (low > limit && low_before > limit) return limit + 1;
        low_before = low;
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min(last[m], limit + 1);
}

} // namespace

std::size_t name_distance(std::string_view a, std::string_view b)
{
    std::u32string x, y;
    append_folded(x, a);
    append_folded(y, b);
    return bounded_distance(x, y, std::max(x.size(), y.size()));
}

near_names::near_names(const std::vector<std::string>& names)
{
    make(
        names.size(), [&](std::size_t i) { return names[i]; }, false);
}

near_names::near_names(std::size_t count, const std::function<std::string(std::size_t)>& name_of)
{
    make(count, name_of, true);
}

void near_names::make(std::size_t count, const std::function<std::string(std::size_t)>& name_of,
                      bool skip_empty)
{
    // Every name folded, as UTF-8 (a quarter of the bytes of 32-bit
    // characters, and in the same order byte by byte), then in the order of
    // its characters; of equal ones the one given first comes first.
    struct span {
        std::uint32_t start, size, index;
    };
    std::string folded;
    std::vector<span> spans;
    spans.reserve(count);
    std::u32string one;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        if (skip_empty && name.empty()) continue;
        one.clear();
        append_folded(one, name);
        const std::size_t start = folded.size();
        for (const char32_t c : one) append_utf8(folded, c);
        spans.push_back({static_cast<std::uint32_t>(start),
                         static_cast<std::uint32_t>(folded.size() - start),
                         static_cast<std::uint32_t>(i)});
    }
    folded.shrink_to_fit();
    const auto text = [&](const span& s) {
        return std::string_view(folded).substr(s.start, s.size);
    };
    std::sort(spans.begin(), spans.end(), [&](const span& a, const span& b) {
        const int order = text(a).compare(text(b));
        return order != 0 ? order < 0 : a.index < b.index;
    });
    // Each distinct name as the characters it adds to the one before it.
    entries_.reserve(spans.size());
    std::string_view before;
    for (const span& s : spans) {
        const std::string_view name = text(s);
        if (!entries_.empty() && name == before) continue;
        // The bytes shared, back to the start of a character, and how many
        // characters they are.
        std::size_t shared = 0;
        while (shared < name.size() && shared < before.size() && name[shared] == before[shared])
            ++shared;
        while (shared > 0 && shared < name.size() &&
               (static_cast<unsigned char>(name[shared]) & 0xC0) == 0x80)
            --shared;
        std::uint32_t shared_chars = 0;
        for (std::size_t k = 0; k < shared; ++k)
            if ((static_cast<unsigned char>(name[k]) & 0xC0) != 0x80) ++shared_chars;
        entries_.push_back({static_cast<std::uint32_t>(chars_.size()), shared_chars, s.index, 0});
        chars_.append(name.substr(shared));
        longest_ = std::max(longest_, name.size());
        before = name;
    }
    chars_.shrink_to_fit();
    entries_.shrink_to_fit();
    // The entries after each one that begin as it does, to be passed over at
    // once.
    std::vector<std::uint32_t> open;
    for (std::size_t e = entries_.size(); e-- > 0;) {
        entry& it = entries_[e];
        while (!open.empty() && entries_[open.back()].shared >= it.shared) open.pop_back();
        it.next = open.empty() ? static_cast<std::uint32_t>(entries_.size()) : open.back();
        open.push_back(static_cast<std::uint32_t>(e));
    }
}

namespace {

// A row of the distance table between the characters of an entry's path and
// a wanted name of at most 64 characters, held as bits: bit j of `plus`
// (`minus`) set when the cell j + 1 of the row is one more (one less) than
// the cell j, the row's first cell being its number. `same` and `matched`
// are what the next row's swaps need: the cells equal to the one up and to
// the left, and the wanted name's characters equal to this row's.
struct word_row {
    std::uint64_t plus, minus, same, matched;
};

// For each pair of four bits of `plus` and `minus` (plus in the high half of
// the index): the change over the four cells, and the least change over
// their beginnings (none taken included).
struct nibble_steps {
    std::int8_t total, least;
};
const std::array<nibble_steps, 256>& nibble_table()
{
    static const std::array<nibble_steps, 256> table = [] {
        std::array<nibble_steps, 256> t{};
        for (unsigned key = 0; key < 256; ++key) {
            int total = 0, least = 0;
            for (unsigned b = 0; b < 4; ++b) {
                total += static_cast<int>((key >> (4 + b)) & 1) - static_cast<int>((key >> b) & 1);
                least = std::min(least, total);
            }
            t[key] = {static_cast<std::int8_t>(total), static_cast<std::int8_t>(least)};
        }
        return t;
    }();
    return table;
}

// The rows of the distance table (see bounded_distance) between the first r
// characters of an entry's path and the first j of the wanted name `w`,
// worked out cell by cell: row r at cells[r * width + j]. Cells more than
// `allowed` away from the diagonal are beyond it anyway: they stay `over` and
// only the band between is worked out.
class cell_rows {
  public:
    cell_rows(std::u32string_view w, std::size_t allowed, std::size_t longest)
        : w_(w), n_(w.size()), allowed_(allowed), over_(static_cast<std::uint32_t>(allowed + 1)),
          width_(n_ + 1),
          // Every row at once: a cell outside the band of its row is never
          // written, so it stays `over` for every entry. Past n + allowed
          // characters the band is empty and the entry is far.
          cells_((std::min(longest, n_ + allowed + 1) + 1) * width_, over_)
    {
        for (std::size_t j = 0; j <= std::min(n_, allowed); ++j)
            cells_[j] = static_cast<std::uint32_t>(j);
    }

    // Makes row r from the rows before it, `path` holding at least r
    // characters; true when no name that begins with them comes within
    // `limit`.
    bool far_at(std::size_t r, std::u32string_view path, std::size_t limit)
    {
        std::uint32_t* row = cells_.data() + r * width_;
        const std::uint32_t* last = row - width_;
        const char32_t c = path[r - 1];
        const char32_t before = r > 1 ? path[r - 2] : U'\0';
        row[0] = std::min(static_cast<std::uint32_t>(r), over_);
        // No name that begins with these characters comes nearer than the
        // least of this row. (A swap may pass over the row from the one
        // before it, but the cell of this row one step along the diagonal
        // from where it starts is at most one change more.)
        std::uint32_t low = row[0];
        const std::size_t band_end = std::min(n_, r + allowed_);
        for (std::size_t j = r > allowed_ ? r - allowed_ : 1; j <= band_end; ++j) {
            std::uint32_t v = std::min(last[j], row[j - 1]) + 1;
            const std::uint32_t diagonal = last[j - 1] + (c == w_[j - 1] ? 0u : 1u);
            if (diagonal < v) v = diagonal;
            if (r > 1 && j > 1 && c == w_[j - 2] && before == w_[j - 1]) {
                const std::uint32_t swap = (last - width_)[j - 2] + 1;
                if (swap < v) v = swap;
            }
            if (v > over_) v = over_;
            row[j] = v;
            if (v < low) low = v;
        }
        return low > limit;
    }

    // The distance of the whole path of `size` characters, at most `over`.
    std::uint32_t distance(std::size_t size) const { return cells_[size * width_ + n_]; }

  private:
    std::u32string_view w_;
    std::size_t n_, allowed_;
    std::uint32_t over_;
    std::size_t width_;
    std::vector<std::uint32_t> cells_;
};

// The same rows with a wanted name of at most 64 characters, each row a
// machine word (the optimal string alignment distance after Hyyrö's
// bit-vector form of it).
class word_rows {
  public:
    word_rows(std::u32string_view w, std::size_t allowed, std::size_t longest)
        : n_(w.size()), over_(static_cast<std::uint32_t>(allowed + 1)),
          all_(n_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n_) - 1), rows_(longest + 1),
          steps_(nibble_table())
    {
        // Where each character stands in `w`, as bits.
        for (std::size_t j = 0; j < n_; ++j) {
            const std::uint64_t bit = std::uint64_t{1} << j;
            if (w[j] < 128) {
                ascii_[w[j]] |= bit;
                continue;
            }
            auto it = std::find_if(others_.begin(), others_.end(),
                                   [&](const auto& o) { return o.first == w[j]; });
            if (it == others_.end())
                others_.emplace_back(w[j], bit);
            else
                it->second |= bit;
        }
        rows_[0] = {all_, 0, 0, 0};
    }

    bool far_at(std::size_t r, std::u32string_view path, std::size_t limit)
    {
        const word_row& last = rows_[r - 1];
        const std::uint64_t matched = places_of(path[r - 1]);
        const std::uint64_t swapped = ((~last.same & matched) << 1) & last.matched;
        const std::uint64_t same =
            (((matched & last.plus) + last.plus) ^ last.plus) | matched | last.minus | swapped;
        const std::uint64_t across_plus = (last.minus | ~(same | last.plus)) << 1 | 1;
        const std::uint64_t across_minus = (same & last.plus) << 1;
        word_row& row = rows_[r];
        row.plus = across_minus | ~(same | across_plus);
        row.minus = across_plus & same;
        row.same = same;
        row.matched = matched;
        // The least cell of the row: its first cell, r, plus the least sum
        // of the changes along it.
        const std::uint64_t plus = row.plus & all_, minus = row.minus & all_;
        int run = 0, least = 0;
        for (std::size_t k = 0; k < n_; k += 4) {
            const nibble_steps& s = steps_[((plus >> k) & 15) << 4 | ((minus >> k) & 15)];
            least = std::min(least, run + s.least);
            run += s.total;
        }
        return static_cast<std::size_t>(static_cast<int>(r) + least) > limit;
    }

    std::uint32_t distance(std::size_t size) const
    {
        const word_row& row = rows_[size];
        const int last_cell = static_cast<int>(size) + std::popcount(row.plus & all_) -
                              std::popcount(row.minus & all_);
        return std::min(static_cast<std::uint32_t>(last_cell), over_);
    }

  private:
    std::uint64_t places_of(char32_t c) const
    {
        if (c < 128) return ascii_[c];
        for (const auto& o : others_)
            if (o.first == c) return o.second;
        return 0;
    }
    std::size_t n_;
    std::uint32_t over_;
    std::uint64_t all_;
    std::array<std::uint64_t, 128> ascii_{};
    std::vector<std::pair<char32_t, std::uint64_t>> others_;
    std::vector<word_row> rows_;
    const std::array<nibble_steps, 256>& steps_;
};

} // namespace

template <class Rows> std::size_t near_names::walk(std::size_t allowed, Rows& rows) const
{
    // Distances beyond `allowed` all count as one more.
    const auto over = static_cast<std::uint32_t>(allowed + 1);
    // The entry looked at, as far as its characters are read; rows of the
    // characters an entry shares with the one before it are kept.
    std::u32string path(longest_, U'\0');
    std::size_t path_size = 0;
    std::size_t done = 0; // rows made for path[0, done)
    std::size_t best = npos;
    std::uint32_t best_distance = over;
    for (std::size_t e = 0; e < entries_.size();) {
        const entry& it = entries_[e];
        const std::size_t limit = std::min<std::size_t>(best_distance, allowed);
        const std::size_t end = e + 1 < entries_.size() ? entries_[e + 1].start : chars_.size();
        const std::string_view own = std::string_view(chars_).substr(it.start, end - it.start);
        path_size = it.shared;
        std::size_t r = std::min<std::size_t>(done, it.shared);
        bool far = false;
        // The entry's own characters are read as the rows reach them: most
        // entries are passed over after a few.
        for (std::size_t pos = 0; r < path_size || pos < own.size();) {
            if (r == path_size) {
                const auto byte = static_cast<unsigned char>(own[pos]);
                path[path_size++] = byte < 0x80 ? (++pos, char32_t{byte}) : decode_utf8(own, pos);
            }
            ++r;
            if (rows.far_at(r, std::u32string_view(path).substr(0, path_size), limit)) {
                far = true;
                break;
            }
        }
        done = r;
        if (far) {
            std::size_t next = e + 1;
            while (next < entries_.size() && entries_[next].shared >= r) next = entries_[next].next;
            e = next;
            continue;
        }
        const std::uint32_t d = rows.distance(path_size);
        // Of equally near names the first given counts.
        if (d < best_distance || (d == best_distance && d <= allowed && it.index < best)) {
            best_distance = d;
            best = it.index;
            if (d == 0) break; // the name itself: no other comes nearer or first
        }
        ++e;
    }
    return best;
}

std::size_t near_names::nearest(std::string_view wanted) const
{
    std::u32string w;
    append_folded(w, wanted);
    const std::size_t n = w.size();
    const std::size_t allowed = std::max<std::size_t>(1, n / 4);
    if (n >= 1 && n <= 64) {
        word_rows rows(w, allowed, longest_);
        return walk(allowed, rows);
    }
    cell_rows rows(w, allowed, longest_);
    return walk(allowed, rows);
}

std::string nearest_name(std::string_view wanted, const std::vector<std::string>& names)
{
    const std::size_t i = near_names(names).nearest(wanted);
    return i == near_names::npos ? std::string() : names[i];
}

std::string shell_word(const std::string& word)
{
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_./-+=:,@%";
    bool needs_quotes = word.empty();
    for (char c : word)
        if (plain.find(c) == std::string_view::npos) needs_quotes = true;
    if (!needs_quotes) return word;
    // A control character (or a byte that is not UTF-8) would reach the
    // terminal raw inside plain quotes: such a word is written in the
    // shell's $'...' form, where it shows escaped and pastes back the same.
    if (printable_text(word) != word) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string escaped = "$'";
        for (char c : word) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '\'' || c == '\\')
                escaped.append(1, '\\').append(1, c);
            else if (b < 0x20 || b == 0x7F || b >= 0x80)
                escaped.append("\\x").append(1, hex[b >> 4]).append(1, hex[b & 15]);
            else
                escaped.push_back(c);
        }
        return escaped + "'";
    }
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace zb
