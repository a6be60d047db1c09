// The line classifier. One pass over the lines with a little state (a pending
// heading marker, the title block flags, the open block), then one pass over
// the codes that renumbers the heading levels when the document has no parts or
// no chapters.
//
// Every test looks at a line with its trailing white space removed. A marker
// never holds a line feed, so "the line plus one line feed begins with the
// marker" is the same as "the trimmed line begins with it": the line feed is
// never appended, and nothing is allocated per line (a class is a few bytes,
// and a heading's identifier points into its marker line).
#include "ZimbrelHTML_converter/premarkup.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace zb {

namespace {

struct heading_tag {
    std::string_view marker;     // the first three characters of a marker line
    std::string_view class_name; // the class of the heading text line after it
    std::uint8_t level;          // its level before renumbering
};

// The heading markers, in the order of heading_role.
constexpr std::array<heading_tag, 10> zimbrel_h_tags{{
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
constexpr std::size_t no_tag = zimbrel_h_tags.size();

// Block openers and, at the same index, the closer that ends the block and
// the block's type. The preformatted block "[=" ... "=]" is not here: it
// nests and is handled apart.
constexpr std::array<std::string_view, 5> other_inclusion_start{"[%", "[&", "[|", "[/", "[["};
constexpr std::array<std::string_view, 5> other_inclusion_endstart{"%]", "&]", "|]", "/]", "]]"};
constexpr std::array<block_type, 5> other_inclusion_type{block_type::formula, block_type::code,
                                                         block_type::table, block_type::comment,
                                                         block_type::media};
constexpr std::size_t no_block = other_inclusion_start.size();

constexpr std::string_view pre_start = "[=";
constexpr std::string_view pre_end = "=]";
constexpr std::string_view text_incl_start = "[(";
constexpr std::string_view text_incl_end = ")]";
constexpr std::string_view rule_marker = "___";
constexpr std::string_view list_marker = " - ";
constexpr std::string_view link_marker = "|~";
constexpr std::string_view note_marker = "|*";

struct classifier_state {
    std::string_view pending_marker; // trimmed marker line, empty when none
    std::size_t pending_tag = no_tag;
    bool genre = false;
    bool part = false;
    bool chapter = false;
    std::size_t expected_closer = no_block;
    bool text_inclusion = false;
    std::size_t pre_depth = 0;
};

// The heading marker that `line` begins with, or no_tag. Every marker is one
// character three times.
std::size_t heading_tag_of(std::string_view line)
{
    if (line.size() < 3 || line[0] != line[1] || line[1] != line[2]) return no_tag;
    for (std::size_t i = 0; i < zimbrel_h_tags.size(); ++i) {
        if (zimbrel_h_tags[i].marker[0] == line[0]) return i;
    }
    return no_tag;
}

std::size_t block_opener_of(std::string_view line)
{
    if (line.size() < 2 || line[0] != '[') return no_block;
    for (std::size_t i = 0; i < other_inclusion_start.size(); ++i) {
        if (line.starts_with(other_inclusion_start[i])) return i;
    }
    return no_block;
}

constexpr line_class of_kind(line_kind kind)
{
    line_class c;
    c.kind = kind;
    return c;
}

constexpr line_class of_block(line_kind kind, block_type type)
{
    line_class c;
    c.kind = kind;
    c.block = type;
    return c;
}

// The heading class of the text line after the trimmed marker line: the
// identifier is the text after the marker's last "#", up to its first white
// space.
line_class heading_class(std::size_t tag, std::string_view marker_line)
{
    line_class c;
    c.kind = line_kind::heading;
    c.role = static_cast<heading_role>(tag);
    c.level = zimbrel_h_tags[tag].level;
    const std::size_t hash = marker_line.rfind('#');
    if (hash == std::string_view::npos) return c;
    c.has_id = true;
    std::size_t end = hash + 1;
    while (end < marker_line.size()) {
        if (white_space_prefix_length(marker_line.substr(end)) != 0) break;
        end += utf8_sequence_length(static_cast<unsigned char>(marker_line[end]));
    }
    if (end > marker_line.size()) end = marker_line.size();
    c.id = marker_line.substr(hash + 1, end - hash - 1);
    return c;
}

// Classifies the trimmed line `line` (line n of the document) and appends its
// class.
void classify_line(std::string_view line, std::size_t n, classifier_state& st,
                   std::vector<line_class>& classes)
{
    if (st.pre_depth > 0) {
        if (line.starts_with(pre_start)) {
            ++st.pre_depth;
            classes.push_back(of_kind(line_kind::block_body));
        } else if (line.starts_with(pre_end)) {
            classes.push_back(st.pre_depth > 1 ? of_kind(line_kind::block_body)
                                               : of_block(line_kind::block_close, block_type::pre));
            --st.pre_depth;
        } else {
            classes.push_back(of_kind(line_kind::block_body));
        }
        return;
    }
    if (st.expected_closer != no_block) {
        if (line.starts_with(other_inclusion_endstart[st.expected_closer])) {
            classes.push_back(
                of_block(line_kind::block_close, other_inclusion_type[st.expected_closer]));
            st.expected_closer = no_block;
        } else {
            classes.push_back(of_kind(line_kind::block_body));
        }
        return;
    }
    const bool blank = line.empty();
    if (!st.pending_marker.empty()) {
        if (st.pending_tag == static_cast<std::size_t>(heading_role::title)) {
            classes.push_back(heading_class(st.pending_tag, {}));
            st.genre = true;
            // The line just before a title marker is the author line, unless it
            // was blank or a rule.
            if (n >= 2 && classes[n - 2].kind != line_kind::dropped &&
                classes[n - 2].kind != line_kind::rule)
                classes[n - 2] = of_kind(line_kind::author);
        } else if (blank) {
            classes.push_back(of_kind(line_kind::dropped));
        } else {
            classes.push_back(heading_class(st.pending_tag, st.pending_marker));
        }
        st.pending_marker = {};
        st.pending_tag = no_tag;
        return;
    }
    if (st.genre) {
        st.genre = false;
        if (!blank) {
            classes.push_back(of_kind(line_kind::genre));
            return;
        }
    }
    if (blank) {
        classes.push_back(of_kind(line_kind::dropped));
        return;
    }
    if (line.starts_with(pre_start)) {
        classes.push_back(of_block(line_kind::block_open, block_type::pre));
        st.pre_depth = 1;
        return;
    }
    if (std::size_t b = block_opener_of(line); b != no_block) {
        classes.push_back(of_block(line_kind::block_open, other_inclusion_type[b]));
        st.expected_closer = b;
        return;
    }
    if (line.starts_with(text_incl_start)) {
        classes.push_back(of_kind(line_kind::text_open));
        st.text_inclusion = true;
        return;
    }
    if (line.starts_with(text_incl_end)) {
        classes.push_back(of_kind(line_kind::text_close));
        st.text_inclusion = false;
        return;
    }
    if (std::size_t tag = heading_tag_of(line); tag != no_tag) {
        st.pending_marker = line;
        st.pending_tag = tag;
        if (!st.text_inclusion) {
            if (tag == static_cast<std::size_t>(heading_role::part)) st.part = true;
            if (tag == static_cast<std::size_t>(heading_role::chapter)) st.chapter = true;
        }
        classes.push_back(of_kind(line_kind::dropped));
        return;
    }
    if (line.starts_with(rule_marker)) {
        classes.push_back(of_kind(line_kind::rule));
    } else if (line.starts_with(list_marker)) {
        classes.push_back(of_kind(line_kind::list_item));
    } else if (line.starts_with(link_marker)) {
        classes.push_back(of_kind(line_kind::link));
    } else if (line.starts_with(note_marker)) {
        classes.push_back(of_kind(line_kind::note));
    } else {
        classes.push_back(of_kind(line_kind::paragraph));
    }
}

// Without parts, or without chapters, the headings below them move up by one
// level each. Headings inside blocks keep their level; so does every heading
// after a block whose closing line became an author line, as that block never
// counts as closed.
void renumber_headings(std::vector<line_class>& classes, int shift)
{
    if (shift == 0) return;
    int depth = 0;
    for (line_class& c : classes) {
        switch (c.kind) {
        case line_kind::block_open:
            ++depth;
            break;
        case line_kind::block_close:
            --depth;
            break;
        case line_kind::heading:
            if (depth == 0 && c.level > shift + 1)
                c.level = static_cast<std::uint8_t>(c.level - shift);
            break;
        default:
            break;
        }
    }
}

// The second character of a block's opener; the closing code is its closer
// reversed, "]" and the closer's first character ("%]" gives "]%", "]]" gives
// "]]").
constexpr char block_char(block_type type, bool closing)
{
    switch (type) {
    case block_type::pre:
        return '=';
    case block_type::formula:
        return '%';
    case block_type::code:
        return '&';
    case block_type::table:
        return '|';
    case block_type::comment:
        return '/';
    case block_type::media:
        return closing ? ']' : '[';
    case block_type::none:
        break;
    }
    return '?';
}

} // namespace

std::string_view heading_class_name(heading_role role)
{
    return zimbrel_h_tags[static_cast<std::size_t>(role)].class_name;
}

std::vector<line_class> classify_lines(const std::vector<std::string_view>& lines)
{
    std::vector<line_class> classes;
    classes.reserve(lines.size());
    classifier_state st;
    for (std::size_t n = 0; n < lines.size(); ++n)
        classify_line(trim_end(lines[n]), n, st, classes);
    renumber_headings(classes, (st.part ? 0 : 1) + (st.chapter ? 0 : 1));
    return classes;
}

std::string classification_code(const line_class& c)
{
    switch (c.kind) {
    case line_kind::dropped:
        return "x";
    case line_kind::heading: {
        std::string code = "h";
        code.push_back(static_cast<char>('0' + c.level));
        code.append(" ").append(heading_class_name(c.role));
        if (c.has_id) code.append("#").append(c.id);
        return code;
    }
    case line_kind::paragraph:
        return "p";
    case line_kind::list_item:
        return "-";
    case line_kind::rule:
        return "_";
    case line_kind::link:
        return "~";
    case line_kind::note:
        return "*";
    case line_kind::author:
        return "c";
    case line_kind::genre:
        return "g";
    case line_kind::text_open:
        return "(";
    case line_kind::text_close:
        return ")";
    case line_kind::block_open:
        return {'[', block_char(c.block, false)};
    case line_kind::block_close:
        return {']', block_char(c.block, true)};
    case line_kind::block_body:
        return "=";
    }
    return "x";
}

pre_markup_list preliminary_markup(const std::vector<std::string_view>& lines)
{
    pre_markup_list codes;
    codes.reserve(lines.size() + 1);
    for (const line_class& c : classify_lines(lines)) codes.push_back(classification_code(c));
    codes.emplace_back("end");
    return codes;
}

} // namespace zb
