// The Zimbrel syntax in one place: what a line can be and the markers that
// say so, the heading markers, the blocks with their openers and closers, the
// class abbreviations and the inline delimiters. The classifier (premarkup),
// the renderers (zbtohtml, markup, table) and the document checks read these
// tables; none of them spells a marker of its own. A new markup form starts
// here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zb {

// --- what a line is ------------------------------------------------------------------

enum class line_kind : std::uint8_t {
    dropped,    // a blank line, a heading marker line, a blank line after one
    heading,    // the text line of a heading
    paragraph,  // running text
    list_item,  // " - item"
    rule,       // "___"
    link,       // "|~ target (title)"
    note,       // "|*1 note text"
    author,     // the line before a title marker
    genre,      // the line after a title
    text_open,  // "[(" opens a text inclusion
    text_close, // ")]" closes one
    block_open, // "[=", "[%", "[&", "[|", "[/", "[["
    block_close,
    block_body, // a line inside a block
};

// What a line (its trailing white space removed) begins with to be of a kind.
inline constexpr std::string_view rule_marker = "___";
inline constexpr std::string_view list_marker = " - ";
inline constexpr std::string_view link_marker = "|~";
inline constexpr std::string_view note_marker = "|*";
inline constexpr std::string_view text_inclusion_opener = "[(";
inline constexpr std::string_view text_inclusion_closer = ")]";

// A link line whose marker is followed by this ("|~>") points to a page or
// file of the site: its target becomes a slug and the site checks resolve it.
inline constexpr char internal_link_mark = '>';
// The character that starts an identifier: "=== #intro", "[( #box".
inline constexpr char id_mark = '#';

// --- headings --------------------------------------------------------------------------

// The heading roles, by their marker, in the order of zimbrel_h_tags.
enum class heading_role : std::uint8_t { title, part, chapter, th1, th2, th3, th4, th5, th6, th0 };

struct heading_tag {
    std::string_view marker;     // the first three characters of a marker line
    std::string_view class_name; // the class of the heading text line after it
    std::uint8_t level;          // its level before renumbering
};

// The heading markers, in the order of heading_role. Every marker is one
// character three times.
inline constexpr std::array<heading_tag, 10> zimbrel_h_tags{{
    {"***", "title", 1},
    {"^^^", "part", 2},
    {"\"\"\"", "chapter", 3},
    {"===", "th1", 4},
    {"---", "th2", 5},
    {"...", "th3", 6},
    {",,,", "th4", 7},
    {":::", "th5", 8},
    {";;;", "th6", 9},
    {"~~~", "th0", 0},
}};

// Every heading marker is this long.
inline constexpr std::size_t heading_marker_size = 3;

constexpr const heading_tag& heading_tag_of(heading_role role)
{
    return zimbrel_h_tags[static_cast<std::size_t>(role)];
}

inline constexpr std::string_view title_marker = heading_tag_of(heading_role::title).marker;

// --- blocks ------------------------------------------------------------------------------

// The kind of a block, by its opener.
enum class block_type : std::uint8_t { none, pre, formula, code, table, comment, media };

// A block's opening line begins with its opener, its closing line with its
// closer; the rest of the opening line holds the class (right after the
// opener), the id ("#...") and the caption, the rest of the closing line the
// description.
struct block_form {
    block_type type;
    std::string_view opener;
    std::string_view closer;
};

// Every block, in the order of block_type (none has no row).
inline constexpr std::array<block_form, 6> block_forms{{
    {block_type::pre, "[=", "=]"},
    {block_type::formula, "[%", "%]"},
    {block_type::code, "[&", "&]"},
    {block_type::table, "[|", "|]"},
    {block_type::comment, "[/", "/]"},
    {block_type::media, "[[", "]]"},
}};
// Every opener and closer is this long, in characters and in bytes, and
// every opener begins with this.
inline constexpr std::size_t block_marker_size = 2;
inline constexpr char block_opener_lead = '[';

constexpr bool block_forms_in_order()
{
    for (std::size_t i = 0; i < block_forms.size(); ++i)
        if (static_cast<std::size_t>(block_forms[i].type) != i + 1 ||
            block_forms[i].opener.size() != block_marker_size ||
            block_forms[i].opener[0] != block_opener_lead ||
            block_forms[i].closer.size() != block_marker_size)
            return false;
    return true;
}
static_assert(block_forms_in_order());

constexpr std::string_view opener_of(block_type type)
{
    return type == block_type::none ? std::string_view{}
                                    : block_forms[static_cast<std::size_t>(type) - 1].opener;
}
constexpr std::string_view closer_of(block_type type)
{
    return type == block_type::none ? std::string_view{}
                                    : block_forms[static_cast<std::size_t>(type) - 1].closer;
}

// The block whose opener `s` begins with, or none.
constexpr block_type block_type_of_opener(std::string_view s)
{
    if (s.size() < block_marker_size || s[0] != block_opener_lead) return block_type::none;
    for (const block_form& f : block_forms)
        if (s[1] == f.opener[1]) return f.type;
    return block_type::none;
}

// The preformatted block nests: inside it, a further "[=" needs its own "=]".
// The other blocks end at the first line that begins with their closer; the
// classifier tries their openers in this order.
inline constexpr std::array<block_type, 5> other_inclusion_type{
    block_type::formula, block_type::code, block_type::table, block_type::comment,
    block_type::media};
inline constexpr std::array<std::string_view, 5> other_inclusion_start = [] {
    std::array<std::string_view, 5> openers{};
    for (std::size_t i = 0; i < openers.size(); ++i)
        openers[i] = opener_of(other_inclusion_type[i]);
    return openers;
}();
inline constexpr std::array<std::string_view, 5> other_inclusion_endstart = [] {
    std::array<std::string_view, 5> closers{};
    for (std::size_t i = 0; i < closers.size(); ++i)
        closers[i] = closer_of(other_inclusion_type[i]);
    return closers;
}();

// The text in parentheses after an address: a link line's title, a media
// block's alternative text ("|~ https://example.org (Example)",
// "beach.png (the beach at noon)").
inline constexpr char address_text_open = '(';
inline constexpr char address_text_close = ')';

// A media block's address line taken apart, nothing trimmed.
struct media_line {
    std::string_view address; // before the last "(", the whole line without one
    bool has_open = false;    // the line holds a "("
    bool has_text = false;    // a "(" before the last ")": the alternative text is given
    std::string_view text;    // between the last such "(" and the last ")"
};

constexpr media_line read_media_line(std::string_view line)
{
    media_line m;
    const std::size_t last_open = line.rfind(address_text_open);
    m.has_open = last_open != std::string_view::npos;
    m.address = m.has_open ? line.substr(0, last_open) : line;
    const std::size_t last_close = line.rfind(address_text_close);
    if (last_close == std::string_view::npos) return m;
    const std::size_t open = line.rfind(address_text_open, last_close);
    if (open == std::string_view::npos) return m;
    m.has_text = true;
    m.text = line.substr(open + 1, last_close - open - 1);
    return m;
}

// The class of a media block that shows a picture, also what a media block
// without class shows.
inline constexpr std::string_view picture_class = "img";

// A table block's rows: cells split at table_cell_bar; a line of bars,
// dashes, colons and white space, with a dash, ends the header rows, and a
// colon at a cell's start or end there aligns its column ("| :-- | --: |").
inline constexpr char table_cell_bar = '|';
inline constexpr char table_rule_dash = '-';
inline constexpr char table_align_mark = ':';

// --- class abbreviations ----------------------------------------------------------------------

// A class as written after an opener and the class it stands for. A class
// not in its table is used as written.
struct abbreviation {
    std::string_view written;
    std::string_view cls;
};
using abbreviations = std::span<const abbreviation>;

// Classes of text inclusions ("[(!!" is a warning).
inline constexpr abbreviation class_abbr[] = {
    {"i", "note"},   {"!", "advise"},   {"!!", "warning"}, {"!!!", "danger"},
    {"??", "issue"}, {"?", "question"}, {">", "result"},   {"\"", "quote"},
};

// Classes of blocks, one table per kind of block; tables and media blocks
// have none.
namespace abb_classes {
inline constexpr abbreviation pre[] = {{">", "result"}, {"!!!", "danger"}};
inline constexpr abbreviation code[] = {{">", "result"}, {"!!!", "danger"}};
inline constexpr abbreviation formula[] = {{"x", "xx"}};
inline constexpr abbreviation comment[] = {{"!", "todo"}, {"?", "issue"}};
} // namespace abb_classes

constexpr std::string_view resolve_class(abbreviations table, std::string_view cls)
{
    for (const abbreviation& a : table)
        if (a.written == cls) return a.cls;
    return cls;
}

// --- inline markup -------------------------------------------------------------------------

// One row of the selection table: the delimiters and the element that
// replaces them; the text between them stays. Every delimiter is two
// characters.
struct selection {
    std::string_view open;
    std::string_view close;
    std::string_view tag_open;
    std::string_view tag_close;
};

// Applied in this order, every row over the whole piece of running text.
inline constexpr selection re_selections[] = {
    {"``", "``", "<em>", "</em>"},   {"**", "**", "<strong>", "</strong>"},
    {"*-", "-*", "<dt>", "</dt>"},   {"^^", "^^", "<sup>", "</sup>"},
    {"__", "__", "<sub>", "</sub>"}, {".-", "-.", "<small>", "</small>"},
    {"!-", "-!", "<big>", "</big>"}, {"++", "++", "<ins>", "</ins>"},
    {"~~", "~~", "<del>", "</del>"},
};

// Whether `c` is a character of some selection delimiter.
constexpr bool is_selection_char(char c)
{
    for (const selection& row : re_selections)
        if (row.open.find(c) != std::string_view::npos ||
            row.close.find(c) != std::string_view::npos)
            return true;
    return false;
}

// Inline inclusions ("=[...]=", "&[...]&", "%[...]%"): the first character
// of the opener (the second is inline_inclusion_bracket), the closer, and the
// element written around the escaped inner text, which gets no other markup.
struct inline_inclusion {
    char open;
    std::string_view close;
    std::string_view tag_open;
    std::string_view tag_close;
};
inline constexpr char inline_inclusion_bracket = '[';
inline constexpr inline_inclusion inline_inclusions[] = {
    {'=', "]=", "<span class=\"strincl pre\">", "</span>"},
    {'&', "]&", "<code class=\"strincl\">", "</code>"},
    {'%', "]%", "<math class=\"strincl\">", "</math>"},
};

// A link span "~[words]~": the words that the next link line of the
// paragraph's group makes a link.
inline constexpr std::string_view link_span_open = "~[";
inline constexpr std::string_view link_span_close = "]~";

// A note reference is "[", one or more "*", decimal digits, "]" ("[*1]",
// "[**]"); a note line starts with note_marker and the same stars and digits.
inline constexpr char note_reference_open = '[';
inline constexpr char note_star = '*';
inline constexpr char note_reference_close = ']';
inline constexpr std::string_view note_reference_start = "[*";
static_assert(note_reference_start[0] == note_reference_open &&
              note_reference_start[1] == note_star);
static_assert(note_marker[1] == note_star);

// A comment runs from its marker to the end of the line: "//?" an issue,
// "//!" a thing to do, "///" a remark left out of the page.
inline constexpr std::string_view comment_lead = "//";
inline constexpr char comment_issue = '?';
inline constexpr char comment_todo = '!';
inline constexpr char comment_hidden = '/';

// Whether `c`, right after comment_lead, makes it a comment marker.
constexpr bool is_comment_kind(char c)
{
    return c == comment_issue || c == comment_todo || c == comment_hidden;
}

} // namespace zb
