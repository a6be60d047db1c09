#include "ZimbrelHTML_converter/markup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "ZimbrelHTML_converter/escape.h"
#include "ZimbrelHTML_converter/inline_scan.h"
#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/syntax.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "base/scan.h"
#include "base/text.h"

namespace zb {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr std::size_t inclusion_kinds = std::size(inline_inclusions);

std::size_t inclusion_kind(char c)
{
    for (std::size_t kind = 0; kind < inclusion_kinds; ++kind)
        if (inline_inclusions[kind].open == c) return kind;
    return npos;
}

// The first `needle` that lies wholly inside [from, to), or npos.
std::size_t find_between(std::string_view s, std::string_view needle, std::size_t from,
                         std::size_t to)
{
    std::size_t at = s.substr(from, to - from).find(needle);
    return at == npos ? npos : from + at;
}

// Offset just past the decimal digits (of any script) that start at `pos`.
std::size_t skip_decimal_digits(std::string_view s, std::size_t pos)
{
    while (pos < s.size()) {
        auto byte = static_cast<unsigned char>(s[pos]);
        if (byte < 0x80) {
            if (byte < '0' || byte > '9') break;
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
    if (stars_and_digits.empty() || stars_and_digits.back() == note_star) return stars_and_digits;
    return stars_and_digits.substr(1);
}

// A note line's id ("|*1 text" gives "1") and the offset where its text
// starts, past the stars and digits.
std::string_view note_line_id_at(std::string_view line, std::size_t& text_start)
{
    std::size_t at = line.starts_with(note_marker[0]) ? 1 : 0;
    const std::size_t stars = at;
    while (at < line.size() && line[at] == note_star) ++at;
    at = skip_decimal_digits(line, at);
    text_start = at;
    return note_id(line.substr(stars, at - stars));
}

void append_note_anchor(std::string& out, std::string_view id)
{
    out.append("<a href=\"#text-ftn-").append(id);
    out.append("\"  class=\"footnote_id\" id=\"ftn-").append(id);
    out.append("\"><sup>").append(id).append("</sup></a>");
}

std::string_view escape_of(char c)
{
    return c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
}

// For each byte value, the rows of the selection table whose opener
// (`closer` false) or closer has it as its first (`at` 0) or second (`at` 1)
// character, as bits (row k is bit k).
constexpr std::array<std::uint16_t, 256> rows_with_char(bool closer, std::size_t at)
{
    std::array<std::uint16_t, 256> rows{};
    for (std::size_t row = 0; row < std::size(re_selections); ++row) {
        std::string_view delimiter = closer ? re_selections[row].close : re_selections[row].open;
        rows[static_cast<unsigned char>(delimiter[at])] |= static_cast<std::uint16_t>(1u << row);
    }
    return rows;
}
constexpr auto opener_first = rows_with_char(false, 0), opener_second = rows_with_char(false, 1);
constexpr auto closer_first = rows_with_char(true, 0), closer_second = rows_with_char(true, 1);

// The row whose opener or closer the two characters at `pos` are (no two
// rows share one), or no_row.
constexpr std::uint8_t no_row = 0xFF;
std::uint8_t row_of_pair(const std::array<std::uint16_t, 256>& first,
                         const std::array<std::uint16_t, 256>& second, std::string_view s,
                         std::size_t pos)
{
    const unsigned rows =
        first[static_cast<unsigned char>(s[pos])] & second[static_cast<unsigned char>(s[pos + 1])];
    return rows == 0 ? no_row : static_cast<std::uint8_t>(std::countr_zero(rows));
}

// Two characters of running text that may be a selection delimiter, and what
// the selection rows made of them.
struct delimiter_pair {
    std::size_t pos;
    std::uint8_t opens;  // the row this pair opens, or no_row
    std::uint8_t closes; // the row this pair closes, or no_row
    std::uint8_t tag;    // 0: stays text; 1 + 2k: opens row k; 2 + 2k: closes it
};

// Whether both characters of pair `index` are still text: no replaced pair holds
// either (a replaced pair overlapping it is its neighbour in the list).
[[gnu::always_inline]] inline bool pair_is_free(const std::vector<delimiter_pair>& pairs,
                                                std::size_t index)
{
    if (pairs[index].tag != 0) return false;
    if (index > 0 && pairs[index - 1].tag != 0 && pairs[index - 1].pos + 1 == pairs[index].pos)
        return false;
    if (index + 1 < pairs.size() && pairs[index + 1].tag != 0 &&
        pairs[index + 1].pos == pairs[index].pos + 1)
        return false;
    return true;
}

// One row of the selection table over the pairs of one piece, as if its
// delimiters were replaced in the text: each free opener, left to right,
// takes the first free closer that begins at least two characters after it;
// once an opener finds none, no later one can. A replaced delimiter becomes
// a tag, which holds no delimiter character, so later rows see the text of
// the earlier ones exactly when they see only free pairs.
void apply_row(std::vector<delimiter_pair>& pairs, std::uint8_t row)
{
    const std::size_t count = pairs.size();
    std::size_t opener = 0;
    for (;;) {
        while (opener < count && !(pairs[opener].opens == row && pair_is_free(pairs, opener)))
            ++opener;
        if (opener == count) return;
        std::size_t closer = opener + 1;
        while (closer < count && !(pairs[closer].pos >= pairs[opener].pos + 2 &&
                                   pairs[closer].closes == row && pair_is_free(pairs, closer)))
            ++closer;
        if (closer == count) return;
        pairs[opener].tag = static_cast<std::uint8_t>(1 + 2 * row);
        pairs[closer].tag = static_cast<std::uint8_t>(2 + 2 * row);
        opener = closer + 1;
    }
}

struct inline_scratch {
    std::vector<std::size_t> marks;
    std::vector<delimiter_pair> pairs;
};

// Running text [from, to) of one line, outside inline inclusions: escaping,
// the selection table, note references, written in one pass over `marks`
// (the line's marks that lie in [from, to)). The result is that of escaping
// the piece, applying each selection row in turn over the whole piece and
// then replacing note references, each a pass of its own.
void append_plain_piece(std::string& out, std::string_view s, std::size_t from, std::size_t to,
                        std::span<const std::size_t> marks, std::vector<delimiter_pair>& pairs)
{
    pairs.clear();
    unsigned present = 0;
    for (std::size_t pos : marks) {
        if (!is_delimiter_char(s[pos])) continue;
        const std::uint8_t opens = row_of_pair(opener_first, opener_second, s, pos);
        pairs.push_back({pos, opens, row_of_pair(closer_first, closer_second, s, pos), 0});
        if (opens != no_row) present |= 1u << opens;
    }
    for (std::uint8_t k = 0; k < std::size(re_selections); ++k)
        if (present & (1u << k)) apply_row(pairs, k);

    std::size_t copied = from;
    std::size_t next_pair = 0;
    for (std::size_t pos : marks) {
        const char c = s[pos];
        if (is_delimiter_char(c)) {
            const delimiter_pair& p = pairs[next_pair++];
            if (p.tag == 0 || pos < copied) continue;
            const selection& row = re_selections[(p.tag - 1) / 2];
            out.append(s, copied, pos - copied);
            out.append(p.tag % 2 != 0 ? row.tag_open : row.tag_close);
            copied = pos + 2;
        } else if (c == '&' || c == '<' || c == '>') {
            out.append(s, copied, pos - copied);
            out.append(escape_of(c));
            copied = pos + 1;
        } else if (c == note_reference_open && pos >= copied) {
            // A note reference "[", stars, digits, "]": its stars must all be
            // text still (a replaced pair that holds one starts among them).
            std::size_t end = pos + 1;
            while (end < to && s[end] == note_star) ++end;
            if (end == pos + 1) continue;
            bool free = true;
            for (std::size_t x = next_pair; x < pairs.size() && pairs[x].pos < end; ++x)
                if (pairs[x].tag != 0) free = false;
            if (!free) continue;
            end = skip_decimal_digits(s.substr(0, to), end);
            if (end >= to || s[end] != note_reference_close) continue;
            out.append(s, copied, pos - copied);
            append_note_anchor(out, note_id(s.substr(pos + 1, end - pos - 1)));
            copied = end + 1;
        }
    }
    out.append(s, copied, to - copied);
}

// One line of running text, its "\n" included, with its marks: split at
// inline inclusions, the three kinds sought together from left to right. A
// kind whose opener finds no closer on the line is dead for the rest of it.
void append_inline_line(std::string& out, std::string_view s, std::span<const std::size_t> marks,
                        std::vector<delimiter_pair>& pairs)
{
    const std::size_t from = 0, to = s.size();
    bool dead[inclusion_kinds] = {};
    std::size_t copied = from;
    std::size_t piece_marks = 0; // the first mark of the piece from `copied` on
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::size_t bracket = marks[i];
        if (s[bracket] != inline_inclusion_bracket || bracket == from || bracket - 1 < copied)
            continue;
        const std::size_t open = bracket - 1;
        const std::size_t kind = inclusion_kind(s[open]);
        if (kind == npos || dead[kind]) continue;
        const inline_inclusion& incl = inline_inclusions[kind];
        const std::size_t close = find_between(s, incl.close, bracket + 1, to);
        if (close == npos) {
            dead[kind] = true;
            continue;
        }
        std::size_t piece_end = i;
        while (piece_end > piece_marks && marks[piece_end - 1] >= open) --piece_end;
        append_plain_piece(out, s, copied, open,
                           marks.subspan(piece_marks, piece_end - piece_marks), pairs);
        out.append(incl.tag_open);
        copied = bracket + 1;
        for (++i; i < marks.size() && marks[i] < close; ++i) {
            const char c = s[marks[i]];
            if (c != '&' && c != '<' && c != '>') continue;
            out.append(s, copied, marks[i] - copied);
            out.append(escape_of(c));
            copied = marks[i] + 1;
        }
        out.append(s, copied, close - copied);
        out.append(incl.tag_close);
        copied = close + incl.close.size();
        while (i < marks.size() && marks[i] < copied) ++i;
        piece_marks = i--;
    }
    append_plain_piece(out, s, copied, to, marks.subspan(piece_marks), pairs);
}

// Inline inclusions, escaping, selections and note references of `text`,
// line by line. Returns whether the text holds "//", without which the HTML
// holds no comment marker either.
bool append_inline(std::string& out, std::string_view text)
{
    thread_local inline_scratch scratch;
    bool slashes = false;
    for (std::size_t from = 0; from < text.size();) {
        const void* nl = std::memchr(text.data() + from, '\n', text.size() - from);
        const std::size_t end =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1
               : text.size();
        const std::string_view line = text.substr(from, end - from);
        scratch.marks.clear();
        if (find_inline_marks(line.substr(0, line.size() - (nl ? 1 : 0)), scratch.marks))
            slashes = true;
        append_inline_line(out, line, scratch.marks, scratch.pairs);
        from = end;
    }
    return slashes;
}

// Offset of the first comment marker ("//?", "//!", "///") at or after
// `from`, or npos.
std::size_t find_comment_marker(std::string_view s, std::size_t from)
{
    while ((from = s.find(comment_lead, from)) != npos) {
        if (from + comment_lead.size() >= s.size()) return npos;
        if (is_comment_kind(s[from + comment_lead.size()])) return from;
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
    char kind = html[marker + comment_lead.size()];
    std::size_t rest = marker + comment_lead.size() + 1;
    std::size_t end = html.find('\n', rest);
    if (end == npos) end = html.size();
    if (kind == comment_hidden) {
        html.erase(marker, end - marker);
        return;
    }
    std::string_view tail = std::string_view(html).substr(rest, end - rest);
    std::size_t leading = tail.size() - trim_start(tail).size();
    html.insert(end, "</span>");
    html.replace(marker, comment_lead.size() + 1 + leading,
                 kind == comment_issue ? "<span class=\"comment issue\">"
                                       : "<span class=\"comment todo\">");
}

// Whether a link line points into the site ("|~>").
bool is_internal_link(std::string_view line)
{
    return line.size() > link_marker.size() && line[link_marker.size()] == internal_link_mark;
}

// The target of a link line, before escaping: after "|~", its ">" marks and
// the spaces after them, up to the line's first "(", trimmed.
std::string_view link_target(std::string_view line)
{
    std::size_t k = std::min(link_marker.size(), line.size());
    while (k < line.size() && line[k] == internal_link_mark) ++k;
    while (k < line.size() && line[k] == ' ') ++k;
    std::size_t end = std::max(k, std::min(line.find(address_text_open), line.size()));
    return trim(line.substr(k, end - k));
}

// The title of a link line, unescaped: from after its first "(" (and one
// space) to the last character that is not a space, ")" or a line end.
// False when there is no such character after the "(".
bool link_title(std::string_view line, std::string_view& title)
{
    std::size_t paren = line.find(address_text_open);
    if (paren == npos) return false;
    std::size_t last = line.find_last_not_of(" )\n\r");
    if (last == npos || last <= paren) return false;
    std::size_t from = paren + 1;
    if (line[from] == ' ') ++from;
    title = line.substr(from, last + 1 - from);
    return true;
}

// Appends the anchor's address, as written in its href attribute: the target
// escaped, a slug for an internal link ("|~>"), every ".text" made ".html"
// when it ends with ".text", and quote marks as entities. `scratch` is
// working room.
void append_link_address(std::string& out, std::string_view line, std::string_view raw_target,
                         std::string& scratch)
{
    scratch.clear();
    if (is_internal_link(line)) {
        std::string escaped; // rare: a target that holds "&", "<" or ">"
        std::string_view plain = raw_target;
        if (find_html_reserved(raw_target) != npos) {
            append_escaped(escaped, raw_target);
            plain = escaped;
        }
        append_trslt(scratch, plain);
    } else {
        append_escaped(scratch, raw_target);
    }
    constexpr std::string_view text_ext = ".text", html_ext = ".html";
    std::string_view target = scratch;
    if (!target.ends_with(text_ext)) {
        append_attribute_value(out, target);
        return;
    }
    for (std::size_t at; (at = target.find(text_ext)) != npos;) {
        append_attribute_value(out, target.substr(0, at));
        out.append(html_ext);
        target.remove_prefix(at + text_ext.size());
    }
    append_attribute_value(out, target);
}

// Appends the opening anchor for one link line.
void append_link_anchor(std::string& out, std::string_view line, std::string_view raw_target,
                        std::string& scratch)
{
    out.append("<a href=\"");
    append_link_address(out, line, raw_target, scratch);
    out.append("\"");
    std::string_view title;
    if (link_title(line, title)) {
        // Escaping keeps trailing white space as it is, so trimming first
        // gives the same text.
        scratch.clear();
        append_escaped(scratch, trim_end(title));
        append_attribute_value(out.append(" title=\""), scratch);
        out.append("\"");
    }
    out.append(">");
}

constexpr std::string_view link_open = link_span_open;
constexpr std::string_view link_close = link_span_close;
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
                                       std::span<const std::string_view> anchors)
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

    for (std::string_view anchor : anchors) {
        bool opened = false;
        while (!pieces.empty()) {
            piece& p = pieces.back();
            std::size_t at = p.text.find(link_open, p.pos);
            // A "~[" whose "~" ended a "]~" already replaced is gone.
            while (at != npos && at > 0 && p.text[at - 1] == link_close[0] && at - 1 < p.close_from)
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
void append_substituted_links(std::string& out, std::string_view paragraph,
                              std::span<const std::string_view> anchors,
                              std::vector<std::pair<std::size_t, std::size_t>>& opens,
                              std::vector<std::size_t>& closes)
{
    opens.clear(); // (offset, anchor index)
    closes.clear();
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

    std::size_t copied = 0, next_open = 0, next_close = 0;
    while (next_open < opens.size() || next_close < closes.size()) {
        bool take_open = next_close == closes.size() ||
                         (next_open < opens.size() && opens[next_open].first < closes[next_close]);
        std::size_t at = take_open ? opens[next_open].first : closes[next_close];
        out.append(paragraph, copied, at - copied);
        if (take_open)
            out.append(anchors[opens[next_open++].second]);
        else {
            out.append(anchor_close);
            ++next_close;
        }
        copied = at + 2;
    }
    out.append(paragraph, copied);
}

} // namespace

void append_text_selection(std::string& out, std::string_view text)
{
    append_inline(out, text);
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
    if (append_inline(out, line)) apply_comment_from(out, start);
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
        std::size_t k = 0;
        std::string_view id = note_line_id_at(line, k);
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

std::size_t next_note_reference(std::string_view s, std::size_t from, std::string_view& id)
{
    std::size_t pos = from;
    while ((pos = s.find(note_reference_open, pos)) != npos) {
        std::size_t end = pos + 1;
        while (end < s.size() && s[end] == note_star) ++end;
        if (end == pos + 1) {
            pos = end;
            continue;
        }
        end = skip_decimal_digits(s, end);
        if (end >= s.size() || s[end] != note_reference_close) {
            pos = end;
            continue;
        }
        id = note_id(s.substr(pos + 1, end - pos - 1));
        return pos;
    }
    return npos;
}

std::string_view note_line_id(std::string_view line)
{
    std::size_t text_start = 0;
    return note_line_id_at(line, text_start);
}

std::string_view link_line_target(std::string_view line)
{
    return link_target(line);
}

std::string link_line_address(std::string_view line)
{
    std::string_view raw = link_target(line);
    std::string target = is_internal_link(line) ? trslt(raw) : std::string(raw);
    constexpr std::string_view text_ext = ".text", html_ext = ".html";
    if (target.ends_with(text_ext)) {
        for (std::size_t at = 0; (at = target.find(text_ext, at)) != npos; at += html_ext.size())
            target.replace(at, text_ext.size(), html_ext);
    }
    return target;
}

void append_text_links(std::string& out, std::string_view paragraph_html,
                       const std::vector<std::string_view>& link_lines, std::string& echo)
{
    // Working room kept from paragraph to paragraph: the anchors, one after
    // the other, and the delimiters found.
    struct link_scratch {
        std::string anchors;
        std::vector<std::size_t> ends;
        std::vector<std::string_view> views;
        std::string address;
        std::vector<std::pair<std::size_t, std::size_t>> opens;
        std::vector<std::size_t> closes;
    };
    thread_local link_scratch scratch;
    scratch.anchors.clear();
    scratch.ends.clear();
    bool anchors_hold_delimiters = false;
    for (std::string_view line : link_lines) {
        std::string_view target = link_target(line);
        // The echo goes to a terminal: a control character shows escaped, as
        // in a diagnostic, and cannot move the cursor or retitle the window.
        // The line keeps its own line end, which the echo prints too.
        const bool ends = line.ends_with('\n');
        echo.append(printable_text(line.substr(0, line.size() - (ends ? 1 : 0))));
        echo.append(ends ? "\n\n" : "\n").append(printable_text(target)).append("\n");
        const std::size_t start = scratch.anchors.size();
        append_link_anchor(scratch.anchors, line, target, scratch.address);
        scratch.ends.push_back(scratch.anchors.size());
        const std::string_view anchor = std::string_view(scratch.anchors).substr(start);
        if (anchor.find(link_open) != npos || anchor.find(link_close) != npos)
            anchors_hold_delimiters = true;
    }
    scratch.views.clear();
    std::size_t start = 0;
    for (std::size_t end : scratch.ends) {
        scratch.views.push_back(std::string_view(scratch.anchors).substr(start, end - start));
        start = end;
    }
    if (anchors_hold_delimiters)
        out.append(substitute_links_literally(paragraph_html, scratch.views));
    else
        append_substituted_links(out, paragraph_html, scratch.views, scratch.opens, scratch.closes);
}

std::string markup_text_links(std::string_view paragraph_html,
                              const std::vector<std::string_view>& link_lines, std::string& echo)
{
    std::string html;
    html.reserve(paragraph_html.size() + link_lines.size() * 40);
    append_text_links(html, paragraph_html, link_lines, echo);
    return html;
}

} // namespace zb
