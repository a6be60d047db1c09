#include "inline_markup_reference.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "ZimbrelHTML_converter/escape.h"
#include "ZimbrelHTML_converter/low_level.h"
#include "base/text.h"

namespace zb::reference {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// One row of the selection table: the delimiters and the element that
// replaces them; the text between them stays.
struct selection {
    std::string_view open;
    std::string_view close;
    std::string_view tag_open;
    std::string_view tag_close;
};

// Applied in this order, every row over the whole piece.
constexpr selection re_selections[] = {
    {"``", "``", "<em>", "</em>"},   {"**", "**", "<strong>", "</strong>"},
    {"*-", "-*", "<dt>", "</dt>"},   {"^^", "^^", "<sup>", "</sup>"},
    {"__", "__", "<sub>", "</sub>"}, {".-", "-.", "<small>", "</small>"},
    {"!-", "-!", "<big>", "</big>"}, {"++", "++", "<ins>", "</ins>"},
    {"~~", "~~", "<del>", "</del>"},
};

// Inline inclusions: the first character of the opener (the second is "["),
// the closer, and the element written around the escaped inner text.
struct inline_inclusion {
    char open;
    std::string_view close;
    std::string_view tag_open;
    std::string_view tag_close;
};

constexpr inline_inclusion inline_inclusions[] = {
    {'=', "]=", "<span class=\"strincl pre\">", "</span>"},
    {'&', "]&", "<code class=\"strincl\">", "</code>"},
    {'%', "]%", "<math class=\"strincl\">", "</math>"},
};
constexpr std::size_t inclusion_kinds = std::size(inline_inclusions);

std::size_t inclusion_kind(char c)
{
    for (std::size_t k = 0; k < inclusion_kinds; ++k)
        if (inline_inclusions[k].open == c) return k;
    return npos;
}

// The end of the line that holds a position: the offset of its "\n" or the
// text's size. Positions are asked in increasing order, so one memchr per
// line is enough.
class line_end_cache {
  public:
    explicit line_end_cache(std::string_view text) : text_(text) {}

    std::size_t at(std::size_t pos)
    {
        if (!known_ || pos > end_) {
            const void* nl = std::memchr(text_.data() + pos, '\n', text_.size() - pos);
            end_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data())
                      : text_.size();
            known_ = true;
        }
        return end_;
    }

  private:
    std::string_view text_;
    std::size_t end_ = 0;
    bool known_ = false;
};

// The first `needle` that lies wholly inside [from, to), or npos.
std::size_t find_between(std::string_view s, std::string_view needle, std::size_t from,
                         std::size_t to)
{
    std::size_t at = s.substr(from, to - from).find(needle);
    return at == npos ? npos : from + at;
}

// Replaces every shortest match of one selection row, left to right, writing
// the result to `dst`. `first` is the offset of the row's first opener. A
// match stays within one line; once an opener finds no closer on its line,
// no later opener of that line can, so the scan goes on at the next line.
void apply_selection(std::string& dst, std::string_view src, const selection& row,
                     std::size_t first)
{
    line_end_cache line_end(src);
    std::size_t copied = 0;
    for (std::size_t open = first; open != npos; open = src.find(row.open, open)) {
        std::size_t end = line_end.at(open);
        std::size_t inner = open + row.open.size();
        std::size_t close = find_between(src, row.close, inner, end);
        if (close == npos) {
            if (end >= src.size()) break;
            open = end + 1;
            continue;
        }
        dst.append(src, copied, open - copied);
        dst.append(row.tag_open);
        dst.append(src, inner, close - inner);
        dst.append(row.tag_close);
        copied = open = close + row.close.size();
    }
    dst.append(src, copied);
}

// Offset just past the decimal digits (of any script) that start at `pos`.
std::size_t skip_decimal_digits(std::string_view s, std::size_t pos)
{
    while (pos < s.size()) {
        auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            if (b < '0' || b > '9') break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_decimal_digit(decode_utf8(s, next))) break;
        pos = next;
    }
    return pos;
}

// The note id of a reference's or note marker's stars and digits: all of it
// when it ends with "*", otherwise without its first "*".
std::string_view note_id(std::string_view stars_and_digits)
{
    if (stars_and_digits.empty() || stars_and_digits.back() == '*') return stars_and_digits;
    return stars_and_digits.substr(1);
}

// Copies `s` to `out`, replacing every note reference "[*...]" by its anchor.
void append_note_references(std::string& out, std::string_view s)
{
    std::size_t copied = 0;
    std::size_t pos = 0;
    while ((pos = s.find('[', pos)) != npos) {
        std::size_t k = pos + 1;
        while (k < s.size() && s[k] == '*') ++k;
        if (k == pos + 1) {
            pos = k;
            continue;
        }
        k = skip_decimal_digits(s, k);
        if (k >= s.size() || s[k] != ']') {
            pos = k;
            continue;
        }
        std::string_view id = note_id(s.substr(pos + 1, k - pos - 1));
        out.append(s, copied, pos - copied);
        out.append("<a href=\"#text-ftn-").append(id);
        out.append("\"  class=\"footnote_id\" id=\"ftn-").append(id);
        out.append("\"><sup>").append(id).append("</sup></a>");
        copied = pos = k + 1;
    }
    out.append(s, copied);
}

// Running text outside inline inclusions: escaping, every row of the
// selection table in order, then note references.
void append_plain_piece(std::string& out, std::string_view piece)
{
    std::string current = markup_reserved_char(piece);
    for (const selection& row : re_selections) {
        std::size_t first = current.find(row.open);
        if (first == npos) continue;
        std::string next;
        apply_selection(next, current, row, first);
        current = std::move(next);
    }
    append_note_references(out, current);
}

// Offset of the first comment marker ("//?", "//!", "///") at or after
// `from`, or npos.
std::size_t find_comment_marker(std::string_view s, std::size_t from)
{
    while ((from = s.find("//", from)) != npos) {
        if (from + 2 >= s.size()) return npos;
        char kind = s[from + 2];
        if (kind == '?' || kind == '!' || kind == '/') return from;
        ++from;
    }
    return npos;
}

} // namespace

// Rewrites the first comment marker at or after `from`, with the rest of its
// line, in place.
void apply_comment_from(std::string& html, std::size_t from)
{
    std::size_t marker = find_comment_marker(html, from);
    if (marker == npos) return;
    char kind = html[marker + 2];
    std::size_t rest = marker + 3;
    std::size_t end = html.find('\n', rest);
    if (end == npos) end = html.size();
    if (kind == '/') {
        html.erase(marker, end - marker);
        return;
    }
    std::string_view tail = std::string_view(html).substr(rest, end - rest);
    std::size_t leading = tail.size() - trim_start(tail).size();
    html.insert(end, "</span>");
    html.replace(marker, 3 + leading,
                 kind == '?' ? "<span class=\"comment issue\">" : "<span class=\"comment todo\">");
}

void append_text_selection(std::string& out, std::string_view text)
{
    // Split at inline inclusions, the three kinds sought together from left
    // to right. Every opener ends with "[", so the scan jumps from "[" to "[".
    // A kind whose opener finds no closer is dead up to the end of that line.
    std::size_t dead_until[inclusion_kinds] = {};
    line_end_cache line_end(text);
    std::size_t copied = 0;
    std::size_t pos = 0;
    while ((pos = text.find('[', pos)) != npos) {
        std::size_t bracket = pos++;
        if (bracket == 0 || bracket - 1 < copied) continue;
        std::size_t open = bracket - 1;
        std::size_t kind = inclusion_kind(text[open]);
        if (kind == npos || open < dead_until[kind]) continue;
        const inline_inclusion& incl = inline_inclusions[kind];
        std::size_t end = line_end.at(open);
        std::size_t close = find_between(text, incl.close, bracket + 1, end);
        if (close == npos) {
            dead_until[kind] = end;
            continue;
        }
        if (open > copied) append_plain_piece(out, text.substr(copied, open - copied));
        out.append(incl.tag_open);
        append_escaped(out, text.substr(bracket + 1, close - bracket - 1));
        out.append(incl.tag_close);
        copied = pos = close + incl.close.size();
    }
    if (copied < text.size()) append_plain_piece(out, text.substr(copied));
}

void append_text_paragraph(std::string& out, std::string_view line, int inclusion_depth)
{
    out.append(inclusion_depth != 0 ? "<p class=\"incl\">" : "<p class=\"text\">");
    std::size_t start = out.size();
    append_text_selection(out, line);
    apply_comment_from(out, start);
    while (std::size_t n = white_space_suffix_length(std::string_view(out).substr(start)))
        out.resize(out.size() - n);
    out.append("</p>\n");
}

} // namespace zb::reference
