// The line classifier. One pass over the lines with a little state (a pending
// heading marker, the title block flags, the open block), then one pass over
// the codes that renumbers the heading levels when the document has no parts or
// no chapters.
//
// Every test looks at a line with its trailing white space removed. A marker
// never holds a line feed, so "the line plus one line feed begins with the
// marker" is the same as "the trimmed line begins with it": the line feed is
// never appended, and nothing is allocated per line (the codes are short enough
// for std::string's small buffer; only headings with an identifier may be longer).
#include "ZimbrelHTML_converter/premarkup.h"

#include <array>
#include <cstddef>

#include "ZimbrelHTML_converter/text.h"

namespace zb {

namespace {

struct heading_tag {
    std::string_view marker; // the first three characters of a marker line
    std::string_view code;   // the code of the heading text line after it
};

constexpr std::array<heading_tag, 10> zimbrel_h_tags{{
    {"***", "h1 title"},
    {"^^^", "h2 part"},
    {"\"\"\"", "h3 chapter"},
    {"===", "h4 th1"},
    {"---", "h5 th2"},
    {"...", "h6 th3"},
    {",,,", "h7 th4"},
    {":::", "h8 th5"},
    {";;;", "h9 th6"},
    {"~~~", "h0 th0"},
}};
constexpr std::size_t title_tag = 0;
constexpr std::size_t part_tag = 1;
constexpr std::size_t chapter_tag = 2;
constexpr std::size_t no_tag = zimbrel_h_tags.size();

// Block openers and, at the same index, the closer that ends the block. The
// preformatted block "[=" ... "=]" is not here: it nests and is handled apart.
constexpr std::array<std::string_view, 5> other_inclusion_start{"[%", "[&", "[|", "[/", "[["};
constexpr std::array<std::string_view, 5> other_inclusion_endstart{"%]", "&]", "|]", "/]", "]]"};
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

// The text after the last "#" of a trimmed marker line, up to its first white
// space, with the "#" in front; empty when the line holds no "#".
std::string_view heading_identifier(std::string_view marker_line)
{
    std::size_t hash = marker_line.rfind('#');
    if (hash == std::string_view::npos) return {};
    std::size_t end = hash + 1;
    while (end < marker_line.size()) {
        if (white_space_prefix_length(marker_line.substr(end)) != 0) break;
        auto b = static_cast<unsigned char>(marker_line[end]);
        end += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    if (end > marker_line.size()) end = marker_line.size();
    return marker_line.substr(hash, end - hash);
}

std::string heading_code(std::size_t tag, std::string_view marker_line)
{
    std::string_view id = heading_identifier(marker_line);
    std::string code;
    code.reserve(zimbrel_h_tags[tag].code.size() + id.size());
    code.append(zimbrel_h_tags[tag].code).append(id);
    return code;
}

// Codes the trimmed line `line` (line n of the document) and appends its code.
void classify_line(std::string_view line, std::size_t n, classifier_state& st,
                   pre_markup_list& codes)
{
    if (st.pre_depth > 0) {
        if (line.starts_with(pre_start)) {
            ++st.pre_depth;
            codes.emplace_back("=");
        } else if (line.starts_with(pre_end)) {
            codes.emplace_back(st.pre_depth > 1 ? "=" : "]=");
            --st.pre_depth;
        } else {
            codes.emplace_back("=");
        }
        return;
    }
    if (st.expected_closer != no_block) {
        std::string_view closer = other_inclusion_endstart[st.expected_closer];
        if (line.starts_with(closer)) {
            codes.emplace_back(std::string{closer[1], closer[0]});
            st.expected_closer = no_block;
        } else {
            codes.emplace_back("=");
        }
        return;
    }
    const bool blank = line.empty();
    if (!st.pending_marker.empty()) {
        if (st.pending_tag == title_tag) {
            codes.emplace_back(zimbrel_h_tags[title_tag].code);
            st.genre = true;
            // The line just before a title marker is the author line, unless it
            // was blank or a rule.
            if (n >= 2 && codes[n - 2] != "x" && codes[n - 2] != "_") codes[n - 2].assign(1, 'c');
        } else if (blank) {
            codes.emplace_back("x");
        } else {
            codes.push_back(heading_code(st.pending_tag, st.pending_marker));
        }
        st.pending_marker = {};
        st.pending_tag = no_tag;
        return;
    }
    if (st.genre) {
        st.genre = false;
        if (!blank) {
            codes.emplace_back("g");
            return;
        }
    }
    if (blank) {
        codes.emplace_back("x");
        return;
    }
    if (line.starts_with(pre_start)) {
        codes.emplace_back(pre_start);
        st.pre_depth = 1;
        return;
    }
    if (std::size_t b = block_opener_of(line); b != no_block) {
        codes.emplace_back(other_inclusion_start[b]);
        st.expected_closer = b;
        return;
    }
    if (line.starts_with(text_incl_start)) {
        codes.emplace_back("(");
        st.text_inclusion = true;
        return;
    }
    if (line.starts_with(text_incl_end)) {
        codes.emplace_back(")");
        st.text_inclusion = false;
        return;
    }
    if (std::size_t tag = heading_tag_of(line); tag != no_tag) {
        st.pending_marker = line;
        st.pending_tag = tag;
        if (!st.text_inclusion) {
            if (tag == part_tag) st.part = true;
            if (tag == chapter_tag) st.chapter = true;
        }
        codes.emplace_back("x");
        return;
    }
    if (line.starts_with(rule_marker)) {
        codes.emplace_back("_");
    } else if (line.starts_with(list_marker)) {
        codes.emplace_back("-");
    } else if (line.starts_with(link_marker)) {
        codes.emplace_back("~");
    } else if (line.starts_with(note_marker)) {
        codes.emplace_back("*");
    } else {
        codes.emplace_back("p");
    }
}

// Without parts, or without chapters, the headings below them move up by one
// level each. Headings inside blocks keep their level; so does every heading
// after a block whose closing line became an author line, as that block never
// counts as closed.
void renumber_headings(pre_markup_list& codes, int shift)
{
    if (shift == 0) return;
    int depth = 0;
    for (std::string& code : codes) {
        switch (code[0]) {
        case '[':
            ++depth;
            break;
        case ']':
            --depth;
            break;
        case 'h':
            if (depth == 0 && code[1] - '0' > shift + 1)
                code[1] = static_cast<char>(code[1] - shift);
            break;
        default:
            break;
        }
    }
}

} // namespace

pre_markup_list preliminary_markup(const std::vector<std::string_view>& lines)
{
    pre_markup_list codes;
    codes.reserve(lines.size() + 1);
    classifier_state st;
    for (std::size_t n = 0; n < lines.size(); ++n) classify_line(trim_end(lines[n]), n, st, codes);
    renumber_headings(codes, (st.part ? 0 : 1) + (st.chapter ? 0 : 1));
    codes.emplace_back("end");
    return codes;
}

} // namespace zb
