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

#include <cstddef>
#include <cstdint>

#include "ZimbrelHTML_converter/low_level.h"
#include "base/memory.h"
#include "base/text.h"

namespace zb {

namespace {

constexpr std::size_t no_tag = zimbrel_h_tags.size();
constexpr std::size_t no_block = other_inclusion_type.size();

struct classifier_state {
    std::string_view pending_marker; // trimmed marker line, empty when none
    std::size_t pending_tag = no_tag;
    bool genre_next = false; // the line after a title is the genre line
    bool has_part = false;
    bool has_chapter = false;
    std::size_t expected_closer = no_block;
    bool in_text_inclusion = false;
    std::size_t pre_depth = 0;
};

// The heading marker that `line` begins with, or no_tag. Every marker is one
// character three times.
std::size_t marker_tag_of(std::string_view line)
{
    if (line.size() < heading_marker_size || line[0] != line[1] || line[1] != line[2])
        return no_tag;
    for (std::size_t i = 0; i < zimbrel_h_tags.size(); ++i) {
        if (zimbrel_h_tags[i].marker[0] == line[0]) return i;
    }
    return no_tag;
}

// The index in other_inclusion_type of the block that `line` opens, or
// no_block.
std::size_t block_opener_of(std::string_view line)
{
    if (line.size() < block_marker_size || line[0] != block_opener_lead) return no_block;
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
    line_class heading;
    heading.kind = line_kind::heading;
    heading.role = static_cast<heading_role>(tag);
    heading.level = zimbrel_h_tags[tag].level;
    const std::size_t hash = marker_line.rfind(id_mark);
    if (hash == std::string_view::npos) return heading;
    heading.has_id = true;
    std::size_t end = hash + 1;
    while (end < marker_line.size()) {
        if (white_space_prefix_length(marker_line.substr(end)) != 0) break;
        end += utf8_sequence_length(static_cast<unsigned char>(marker_line[end]));
    }
    if (end > marker_line.size()) end = marker_line.size();
    heading.id = marker_line.substr(hash + 1, end - hash - 1);
    return heading;
}

// Classifies the trimmed line `line` (line n of the document) and appends its
// class.
void classify_line(std::string_view line, std::size_t n, classifier_state& state,
                   std::vector<line_class>& classes)
{
    if (state.pre_depth > 0) {
        if (line.starts_with(opener_of(block_type::pre))) {
            ++state.pre_depth;
            classes.push_back(of_kind(line_kind::block_body));
        } else if (line.starts_with(closer_of(block_type::pre))) {
            classes.push_back(state.pre_depth > 1
                                  ? of_kind(line_kind::block_body)
                                  : of_block(line_kind::block_close, block_type::pre));
            --state.pre_depth;
        } else {
            classes.push_back(of_kind(line_kind::block_body));
        }
        return;
    }
    if (state.expected_closer != no_block) {
        if (line.starts_with(other_inclusion_endstart[state.expected_closer])) {
            classes.push_back(
                of_block(line_kind::block_close, other_inclusion_type[state.expected_closer]));
            state.expected_closer = no_block;
        } else {
            classes.push_back(of_kind(line_kind::block_body));
        }
        return;
    }
    const bool blank = line.empty();
    if (!state.pending_marker.empty()) {
        if (state.pending_tag == static_cast<std::size_t>(heading_role::title)) {
            classes.push_back(heading_class(state.pending_tag, {}));
            state.genre_next = true;
            // The line just before a title marker is the author line, unless it
            // was blank or a rule.
            if (n >= 2 && classes[n - 2].kind != line_kind::dropped &&
                classes[n - 2].kind != line_kind::rule)
                classes[n - 2] = of_kind(line_kind::author);
        } else if (blank) {
            classes.push_back(of_kind(line_kind::dropped));
        } else {
            classes.push_back(heading_class(state.pending_tag, state.pending_marker));
        }
        state.pending_marker = {};
        state.pending_tag = no_tag;
        return;
    }
    if (state.genre_next) {
        state.genre_next = false;
        if (!blank) {
            classes.push_back(of_kind(line_kind::genre));
            return;
        }
    }
    if (blank) {
        classes.push_back(of_kind(line_kind::dropped));
        return;
    }
    if (line.starts_with(opener_of(block_type::pre))) {
        classes.push_back(of_block(line_kind::block_open, block_type::pre));
        state.pre_depth = 1;
        return;
    }
    if (std::size_t opener = block_opener_of(line); opener != no_block) {
        classes.push_back(of_block(line_kind::block_open, other_inclusion_type[opener]));
        state.expected_closer = opener;
        return;
    }
    if (line.starts_with(text_inclusion_opener)) {
        classes.push_back(of_kind(line_kind::text_open));
        state.in_text_inclusion = true;
        return;
    }
    if (line.starts_with(text_inclusion_closer)) {
        classes.push_back(of_kind(line_kind::text_close));
        state.in_text_inclusion = false;
        return;
    }
    if (std::size_t tag = marker_tag_of(line); tag != no_tag) {
        state.pending_marker = line;
        state.pending_tag = tag;
        if (!state.in_text_inclusion) {
            if (tag == static_cast<std::size_t>(heading_role::part)) state.has_part = true;
            if (tag == static_cast<std::size_t>(heading_role::chapter)) state.has_chapter = true;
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

} // namespace

std::string_view heading_class_name(heading_role role)
{
    return heading_tag_of(role).class_name;
}

std::vector<line_class> classify_lines(const std::vector<std::string_view>& lines)
{
    std::vector<line_class> classes;
    classes.reserve(large_buffer_count(lines.size(), sizeof(line_class)));
    advise_large_buffer(classes.data(), classes.capacity() * sizeof(line_class));
    classifier_state state;
    for (std::size_t n = 0; n < lines.size(); ++n)
        classify_line(trim_end(lines[n]), n, state, classes);
    renumber_headings(classes, (state.has_part ? 0 : 1) + (state.has_chapter ? 0 : 1));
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
        return std::string(opener_of(c.block));
    case line_kind::block_close:
        // The closer reversed: "%]" gives "]%", "]]" gives "]]".
        return {closer_of(c.block)[1], closer_of(c.block)[0]};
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
