#include "ZimbrelHTML_converter/markup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ZimbrelHTML_converter/escape.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "base/scan.h"
#include "base/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb {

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

bool needs_escaping(std::string_view s)
{
    return find_html_reserved(s) != npos;
}

// For each byte value, the rows of the selection table whose opener has it
// as its first (`at` 0) or second (`at` 1) character, as bits (row k is bit k).
constexpr std::array<std::uint16_t, 256> rows_by_opener_char(std::size_t at)
{
    std::array<std::uint16_t, 256> rows{};
    for (std::size_t k = 0; k < std::size(re_selections); ++k)
        rows[static_cast<unsigned char>(re_selections[k].open[at])] |= std::uint16_t(1u << k);
    return rows;
}
constexpr auto rows_by_first = rows_by_opener_char(0);
constexpr auto rows_by_second = rows_by_opener_char(1);

// The rows of the selection table whose opener occurs in `s`, as bits (row
// k is bit k). Applying a row never makes a new opener (it only puts tags
// in place of delimiters), so a row absent here stays absent.
unsigned rows_that_may_occur(std::string_view s)
{
    unsigned rows = 0;
    auto check = [&](std::size_t i) {
        if (i + 1 < s.size())
            rows |= rows_by_first[static_cast<unsigned char>(s[i])] &
                    rows_by_second[static_cast<unsigned char>(s[i + 1])];
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only the positions of an opener's first
    // character ("`", "*", "^", "_", ".", "!", "+", "~") are looked at.
    const __m128i c0 = _mm_set1_epi8('`'), c1 = _mm_set1_epi8('*'), c2 = _mm_set1_epi8('^'),
                  c3 = _mm_set1_epi8('_'), c4 = _mm_set1_epi8('.'), c5 = _mm_set1_epi8('!'),
                  c6 = _mm_set1_epi8('+'), c7 = _mm_set1_epi8('~');
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3))),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c4), _mm_cmpeq_epi8(v, c5)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, c6), _mm_cmpeq_epi8(v, c7))));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1)
            check(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
#endif
    for (; i < s.size(); ++i) check(i);
    return rows;
}

// Running text outside inline inclusions: escaping, the selection table,
// then note references. Rows whose opener does not occur are skipped without
// copying; the others alternate between two reused scratch buffers.
void append_plain_piece(std::string& out, std::string_view piece)
{
    thread_local std::string scratch[2];
    std::string_view current = piece;
    int held = -1; // the scratch buffer that holds `current`, or -1 for `piece`
    if (needs_escaping(piece)) {
        scratch[0].clear();
        append_escaped(scratch[0], piece);
        current = scratch[0];
        held = 0;
    }
    const unsigned present = rows_that_may_occur(current);
    for (std::size_t k = 0; k < std::size(re_selections); ++k) {
        if (!(present & (1u << k))) continue;
        const selection& row = re_selections[k];
        std::size_t first = current.find(row.open);
        if (first == npos) continue;
        int target = held == 0 ? 1 : 0;
        scratch[target].clear();
        apply_selection(scratch[target], current, row, first);
        current = scratch[target];
        held = target;
    }
    append_note_references(out, current);
}

// Offset of the first comment marker ("//?", "//!", "///") at or after
// `from`, or npos.
std::size_t find_comment_marker(std::string_view s, std::size_t from)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time to the first "//": the HTML written so far has a
    // "/" in every closing tag, but two in a row are rare.
    const __m128i slash = _mm_set1_epi8('/');
    while (from + 17 <= s.size()) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from + 1));
        const auto pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, slash), _mm_cmpeq_epi8(b, slash))));
        if (pairs == 0) {
            from += 16;
            continue;
        }
        from += static_cast<std::size_t>(std::countr_zero(pairs));
        if (from + 2 >= s.size()) return npos;
        char kind = s[from + 2];
        if (kind == '?' || kind == '!' || kind == '/') return from;
        ++from;
    }
#endif
    while ((from = s.find("//", from)) != npos) {
        if (from + 2 >= s.size()) return npos;
        char kind = s[from + 2];
        if (kind == '?' || kind == '!' || kind == '/') return from;
        ++from;
    }
    return npos;
}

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

// The target of a link line, before escaping: after "|~", its ">" marks and
// the spaces after them, up to the line's first "(", trimmed.
std::string_view link_target(std::string_view line)
{
    std::size_t k = std::min<std::size_t>(2, line.size());
    while (k < line.size() && line[k] == '>') ++k;
    while (k < line.size() && line[k] == ' ') ++k;
    std::size_t end = std::max(k, std::min(line.find('('), line.size()));
    return trim(line.substr(k, end - k));
}

// The title of a link line, unescaped: from after its first "(" (and one
// space) to the last character that is not a space, ")" or a line end.
// False when there is no such character after the "(".
bool link_title(std::string_view line, std::string_view& title)
{
    std::size_t paren = line.find('(');
    if (paren == npos) return false;
    std::size_t last = line.find_last_not_of(" )\n\r");
    if (last == npos || last <= paren) return false;
    std::size_t from = paren + 1;
    if (line[from] == ' ') ++from;
    title = line.substr(from, last + 1 - from);
    return true;
}

// The opening anchor for one link line.
std::string link_anchor(std::string_view line, std::string_view raw_target)
{
    std::string target = markup_reserved_char(raw_target);
    if (line.size() > 2 && line[2] == '>') target = trslt(target);
    constexpr std::string_view text_ext = ".text", html_ext = ".html";
    if (target.size() >= text_ext.size() &&
        std::string_view(target).substr(target.size() - text_ext.size()) == text_ext) {
        for (std::size_t at = 0; (at = target.find(text_ext, at)) != npos; at += html_ext.size())
            target.replace(at, text_ext.size(), html_ext);
    }
    std::string anchor = "<a href=\"";
    anchor.append(target).append("\"");
    std::string_view title;
    if (link_title(line, title)) {
        std::string escaped = markup_reserved_char(title);
        anchor.append(" title=\"").append(trim_end(escaped)).append("\"");
    }
    anchor.append(">");
    return anchor;
}

constexpr std::string_view link_open = "~[";
constexpr std::string_view link_close = "]~";
constexpr std::string_view anchor_close = "</a>";

// Link substitution done as if literally, one replacement after the other in
// the whole text: used when an anchor itself holds a link span delimiter, so
// a later search can land inside an anchor written before. Still one pass:
// - The "~[" search only moves forward: nothing before a replaced "~[" holds
//   another, and the anchor put in its place is searched next. The text
//   passed over is final (`done`) but for its "]~"; the text still ahead is a
//   stack of pieces, the next one on top, and an anchor put in at the search
//   point is pushed on top.
// - The first "]~" lies in `done` while one is left there (their offsets
//   wait in `done_closes`, in order), else in the highest piece that holds
//   one. Each piece's own "]~" are replaced in order, up to `close_from`;
//   pieces with none left are skipped through `next_live`.
// No delimiter forms across the edges of an anchor or "</a>" (they begin
// with "<" and end with ">"), so every search stays within one piece; a "]~"
// and a "~[" that share the "~" of "]~[" are tracked so that replacing one
// removes the other.
std::string substitute_links_literally(std::string_view paragraph,
                                       const std::vector<std::string>& anchors)
{
    struct piece {
        std::string_view text;
        std::size_t pos;        // where the "~[" search goes on
        std::size_t close_from; // every "]~" before this is replaced or passed
        std::size_t next_live;  // 1 + index of the piece below to try, 0 for none
        bool closes_left;       // it may still hold a "]~" to replace
    };
    std::vector<piece> pieces{{paragraph, 0, 0, 0, true}};
    std::string done;
    std::vector<std::size_t> done_closes;   // offsets in `done` of "]~" still there
    std::size_t done_close_next = 0;        // the first of them not yet replaced
    std::vector<std::size_t> done_replaced; // offsets in `done` of "]~" that become "</a>"

    // Moves the top piece's text from its search point up to `to` into `done`.
    auto move_to_done = [&](piece& p, std::size_t to) {
        std::size_t from = p.pos;
        for (std::size_t at = p.text.find(link_close, from);
             at != npos && at + link_close.size() <= to; at = p.text.find(link_close, from)) {
            done.append(p.text, from, at - from);
            if (at < p.close_from) {
                done.append(anchor_close);
            } else {
                done_closes.push_back(done.size());
                done.append(link_close);
            }
            from = at + link_close.size();
        }
        done.append(p.text, from, to - from);
        p.pos = to;
        p.close_from = std::max(p.close_from, to);
    };

    // The highest piece at or below `i` (1 + index) that may hold a "]~".
    auto live_piece = [&](std::size_t i) {
        std::size_t live = i;
        while (live != 0 && !pieces[live - 1].closes_left) live = pieces[live - 1].next_live;
        while (i != live) { // later searches jump straight there
            std::size_t below = pieces[i - 1].next_live;
            pieces[i - 1].next_live = live;
            i = below;
        }
        return live;
    };

    for (const std::string& anchor : anchors) {
        bool opened = false;
        while (!pieces.empty()) {
            piece& p = pieces.back();
            std::size_t at = p.text.find(link_open, p.pos);
            // A "~[" whose "~" ended a "]~" already replaced is gone.
            while (at != npos && at > 0 && p.text[at - 1] == ']' && at - 1 < p.close_from)
                at = p.text.find(link_open, at + 1);
            if (at == npos) {
                move_to_done(p, p.text.size());
                pieces.pop_back();
                continue;
            }
            move_to_done(p, at);
            p.pos = at + link_open.size();
            p.close_from = std::max(p.close_from, p.pos);
            const std::size_t below = pieces.size();
            pieces.push_back({anchor, 0, 0, below, true});
            opened = true;
            break;
        }
        bool closed = false;
        if (done_close_next < done_closes.size()) {
            done_replaced.push_back(done_closes[done_close_next++]);
            closed = true;
        } else {
            for (std::size_t i = live_piece(pieces.size()); i != 0;
                 i = live_piece(pieces[i - 1].next_live)) {
                piece& p = pieces[i - 1];
                std::size_t at = p.text.find(link_close, p.close_from);
                if (at == npos) {
                    p.closes_left = false;
                    continue;
                }
                p.close_from = at + link_close.size();
                closed = true;
                break;
            }
        }
        if (!opened && !closed) break;
    }
    while (!pieces.empty()) {
        move_to_done(pieces.back(), pieces.back().text.size());
        pieces.pop_back();
    }

    std::string html;
    html.reserve(done.size() + 2 * done_replaced.size());
    std::size_t copied = 0;
    for (std::size_t at : done_replaced) {
        html.append(done, copied, at - copied).append(anchor_close);
        copied = at + link_close.size();
    }
    html.append(done, copied);
    return html;
}

// Link substitution in one pass. When no anchor holds "~[" or "]~", every
// search finds a delimiter of the original paragraph: anchors and "</a>"
// begin with "<" and end with ">", so no delimiter forms across their edges.
// Each kind's search then moves only forward; a "~[" and a "]~" can share the
// "~" of "]~[", and the one replaced first removes the other.
std::string substitute_links(std::string_view paragraph, const std::vector<std::string>& anchors)
{
    std::vector<std::pair<std::size_t, std::size_t>> opens; // (offset, anchor index)
    std::vector<std::size_t> closes;
    auto replaced = [](const auto& offsets, std::size_t at, auto key) {
        auto it = std::lower_bound(offsets.begin(), offsets.end(), at,
                                   [&](const auto& e, std::size_t v) { return key(e) < v; });
        return it != offsets.end() && key(*it) == at;
    };
    auto open_offset = [](const std::pair<std::size_t, std::size_t>& e) { return e.first; };
    auto close_offset = [](std::size_t e) { return e; };

    std::size_t open_from = 0, close_from = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        std::size_t open = paragraph.find(link_open, open_from);
        while (open != npos && open > 0 && replaced(closes, open - 1, close_offset))
            open = paragraph.find(link_open, open + 1);
        if (open != npos) {
            opens.emplace_back(open, i);
            open_from = open + link_open.size();
        }
        std::size_t close = paragraph.find(link_close, close_from);
        while (close != npos && replaced(opens, close + 1, open_offset))
            close = paragraph.find(link_close, close + 1);
        if (close != npos) {
            closes.push_back(close);
            close_from = close + link_close.size();
        }
        if (open == npos && close == npos) break;
    }

    std::string html;
    html.reserve(paragraph.size() + closes.size() * anchor_close.size() + anchors.size() * 32);
    std::size_t copied = 0, o = 0, c = 0;
    while (o < opens.size() || c < closes.size()) {
        bool take_open = c == closes.size() || (o < opens.size() && opens[o].first < closes[c]);
        std::size_t at = take_open ? opens[o].first : closes[c];
        html.append(paragraph, copied, at - copied);
        if (take_open)
            html.append(anchors[opens[o++].second]);
        else {
            html.append(anchor_close);
            ++c;
        }
        copied = at + 2;
    }
    html.append(paragraph, copied);
    return html;
}

} // namespace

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

std::string markup_text_selection(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 16);
    append_text_selection(out, text);
    return out;
}

void apply_comment(std::string& html)
{
    apply_comment_from(html, 0);
}

std::string markup_comment(std::string_view text)
{
    std::string html(text);
    apply_comment(html);
    return html;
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

std::string markup_text_paragraph(std::string_view line, int inclusion_depth)
{
    std::string out;
    out.reserve(line.size() + line.size() / 4 + 32);
    append_text_paragraph(out, line, inclusion_depth);
    return out;
}

void append_footnote(std::string& out, const std::vector<std::string_view>& note_lines)
{
    out.append("<div class=\"footnotes\">\n<hr>\n");
    for (std::string_view line : note_lines) {
        std::size_t k = !line.empty() && line[0] == '|' ? 1 : 0;
        std::size_t stars = k;
        while (k < line.size() && line[k] == '*') ++k;
        k = skip_decimal_digits(line, k);
        std::string_view id = note_id(line.substr(stars, k - stars));
        std::string_view note = trim(line.substr(k));
        out.append("\t<p id=\"text-ftn-").append(id);
        out.append("\"><a href=\"#ftn-").append(id);
        out.append("\"><sup>").append(id).append("</sup></a> <span>");
        out.append(note).append("</span></p>\n");
    }
    out.append("</div>\n");
}

std::string markup_footnote(const std::vector<std::string_view>& note_lines)
{
    std::string out;
    append_footnote(out, note_lines);
    return out;
}

std::string markup_text_links(std::string_view paragraph_html,
                              const std::vector<std::string_view>& link_lines, std::string& echo)
{
    std::vector<std::string> anchors;
    anchors.reserve(link_lines.size());
    bool anchors_hold_delimiters = false;
    for (std::string_view line : link_lines) {
        std::string_view target = link_target(line);
        echo.append(line).append("\n").append(target).append("\n");
        anchors.push_back(link_anchor(line, target));
        const std::string& anchor = anchors.back();
        if (anchor.find(link_open) != npos || anchor.find(link_close) != npos)
            anchors_hold_delimiters = true;
    }
    return anchors_hold_delimiters ? substitute_links_literally(paragraph_html, anchors)
                                   : substitute_links(paragraph_html, anchors);
}

} // namespace zb
