#include "ZimbrelHTML_converter/zbtohtml.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>

#include "ZimbrelHTML_converter/escape.h"
#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/markup.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "ZimbrelHTML_converter/syntax.h"
#include "ZimbrelHTML_converter/table.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "base/memory.h"
#include "base/text.h"

namespace zb {

using std::string_view;

namespace {

using block_lines = std::span<const string_view>;

// --- small text helpers ----------------------------------------------------------

// `s` without its first `n` characters (the whole tail when it is shorter).
string_view drop_chars(string_view s, std::size_t n)
{
    std::size_t pos = 0;
    for (; n > 0 && pos < s.size(); --n)
        pos += utf8_sequence_length(static_cast<unsigned char>(s[pos]));
    return pos < s.size() ? s.substr(pos) : string_view{};
}

std::size_t white_space_at(string_view s, std::size_t pos)
{
    auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) return (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) ? 1 : 0;
    return white_space_prefix_length(s.substr(pos));
}

// The next run of characters other than white space at or after `pos`, which
// moves past it; empty when none is left.
string_view next_token(string_view s, std::size_t& pos)
{
    while (pos < s.size()) {
        std::size_t n = white_space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    std::size_t start = pos;
    while (pos < s.size() && white_space_at(s, pos) == 0)
        pos += utf8_sequence_length(static_cast<unsigned char>(s[pos]));
    if (pos > s.size()) pos = s.size();
    return s.substr(start, pos - start);
}

// The first token that begins with "#", or empty.
string_view first_id_token(string_view s)
{
    std::size_t pos = 0;
    for (string_view token = next_token(s, pos); !token.empty(); token = next_token(s, pos))
        if (token.front() == id_mark) return token;
    return {};
}

// Removes every occurrence of `what` from `s`, left to right, without
// rescanning the joins. `what` must not point into `s`.
void remove_all(std::string& s, string_view what)
{
    if (what.empty()) return;
    std::size_t hit = s.find(what);
    if (hit == std::string::npos) return;
    std::size_t write_at = hit;
    std::size_t read_at = hit + what.size();
    while ((hit = s.find(what, read_at)) != std::string::npos) {
        std::memmove(s.data() + write_at, s.data() + read_at, hit - read_at);
        write_at += hit - read_at;
        read_at = hit + what.size();
    }
    std::memmove(s.data() + write_at, s.data() + read_at, s.size() - read_at);
    s.resize(write_at + s.size() - read_at);
}

// The caption of an inclusion: the opening line without every occurrence of
// its attribute and then of its id, trimmed at both ends. Built in `work`.
string_view inclusion_name(std::string& work, string_view line, string_view attribute,
                           string_view id)
{
    work.assign(line);
    remove_all(work, attribute);
    remove_all(work, id);
    return trim(work);
}

void trim_tail(std::string& out, std::size_t from)
{
    out.resize(from + trim_end(string_view(out).substr(from)).size());
}

// --- the common frame of preformatted, code, formula and comment blocks -------------

void open_frame(std::string& out, string_view kind, string_view cls, string_view id,
                string_view name)
{
    out.append("<figure class=\"inclusion ").append(kind);
    if (!cls.empty()) append_attribute_value(out.append(" "), cls);
    out.append("\"");
    if (!id.empty()) {
        append_attribute_value(out.append(" id=\""), id);
        out.append("\"");
    }
    out.append(">\n");
    if (!name.empty()) out.append("\t<figcaption>").append(name).append("</figcaption>\n");
}

void close_frame(std::string& out, string_view description)
{
    if (!description.empty())
        out.append("\t<description>").append(description).append("</description>\n");
    out.append("</figure>\n");
}

// --- block renderers (append forms) ------------------------------------------------

using renderer = void (*)(std::string& out, block_lines body, string_view cls, string_view id,
                          string_view name, string_view description);

void render_pre(std::string& out, block_lines body, string_view cls, string_view id,
                string_view name, string_view description)
{
    open_frame(out, "pre", resolve_class(abb_classes::pre, cls), id, name);
    out.append("\t<pre class=\"incl-body\">");
    std::size_t start = out.size();
    for (string_view line : body) append_escaped(out, line);
    trim_tail(out, start);
    out.append("</pre>\n");
    close_frame(out, description);
}

void render_code(std::string& out, block_lines body, string_view cls, string_view id,
                 string_view name, string_view description)
{
    open_frame(out, "code", resolve_class(abb_classes::code, cls), id, name);
    out.append("\t<code class=\"incl-body\">");
    std::size_t start = out.size();
    for (string_view line : body) out.append(line);
    trim_tail(out, start);
    out.append("</code>\n");
    close_frame(out, description);
}

// The description is wrapped before the frame sees it, so a formula always
// has a description line, even for an empty description.
void render_formula(std::string& out, block_lines body, string_view cls, string_view id,
                    string_view name, string_view description)
{
    string_view resolved = resolve_class(abb_classes::formula, cls);
    string_view tag = resolved == "math" ? "math" : "div";
    open_frame(out, "formula", resolved, id, name);
    out.append("\t<").append(tag).append(" class=\"incl-body");
    if (!resolved.empty()) append_attribute_value(out.append(" "), resolved);
    out.append("\">");
    for (string_view line : body) out.append(line);
    out.append("\t\t</").append(tag).append(">\n");
    out.append("\t<description>\t<div class=\"descript\">")
        .append(description)
        .append("</div>\n</description>\n");
    out.append("</figure>\n");
}

void render_comment(std::string& out, block_lines body, string_view cls, string_view id,
                    string_view name, string_view description)
{
    string_view resolved = resolve_class(abb_classes::comment, cls);
    if (resolved.empty()) return; // a comment without class stays out of the page
    open_frame(out, "comment", resolved, id, name);
    out.append("\t<div class=\"incl-body\">");
    for (string_view line : body) append_escaped(out, line);
    out.append("\t\t</div>\n");
    close_frame(out, description);
}

bool equals_ignoring_ascii_case(string_view a, string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Elements without content or end tag, compared without case.
bool is_void_element(string_view tag)
{
    constexpr string_view void_elements[] = {"area",   "base",  "br",    "col",  "embed",
                                             "hr",     "img",   "input", "link", "meta",
                                             "source", "track", "wbr"};
    return std::any_of(std::begin(void_elements), std::end(void_elements),
                       [&](string_view v) { return equals_ignoring_ascii_case(tag, v); });
}

// Only the address line ("address (alternative text)") is used; the id is not.
void render_media(std::string& out, block_lines body, string_view cls, string_view,
                  string_view name, string_view description)
{
    if (body.empty()) return;
    string_view line = body.front();
    const media_line parts = read_media_line(line);
    string_view address = parts.has_open ? trim(parts.address) : line;
    const bool has_alt = parts.has_text;
    const string_view alt = trim(parts.text);

    string_view tag = (cls.empty() || cls == picture_class) ? picture_class : cls;
    const bool player =
        equals_ignoring_ascii_case(tag, "video") || equals_ignoring_ascii_case(tag, "audio");
    // A player's accessible name: its alternative text, else the caption's
    // name, else its description; none when the block has no text at all.
    string_view label = !alt.empty() ? alt : !name.empty() ? name : description;
    auto append_source = [&] {
        append_attribute_value(out.append(" src=\""), trslt(address));
        out.append("\"");
        if (has_alt) {
            append_attribute_value(out.append(" alt=\""), alt);
            out.append("\"");
        } else if (equals_ignoring_ascii_case(tag, picture_class)) {
            // A picture written without its text is marked as decoration.
            out.append(" alt=\"\"");
        }
        if (player && !label.empty()) {
            append_attribute_value(out.append(" aria-label=\""), label);
            out.append("\"");
        }
    };
    // A void element ends with "/>"; any other is closed by its end tag, or
    // the browser takes everything after it as its content. Video and audio
    // get the browser's controls.
    auto append_end = [&] {
        if (player) out.append(" controls");
        if (is_void_element(tag))
            out.append("/>");
        else
            out.append("></").append(tag).append(">");
    };

    if (name.empty() && description.empty()) {
        out.append("<").append(tag).append(" class=\"inclusion\"");
        append_source();
        append_end();
        out.append("\n");
        return;
    }
    out.append("<figure class=\"media\">\n\t<").append(tag);
    append_source();
    out.append(" loading=\"lazy\"");
    append_end();
    out.append("\n\t<figcaption>\n");
    if (!name.empty()) out.append("\t\t").append(name).append("\n");
    if (!description.empty()) out.append("\t\t<small>").append(description).append("</small>\n");
    out.append("\t</figcaption>\n</figure>\n");
}

// Rows of cells in the common frame; see table.h for the syntax.
void render_table(std::string& out, block_lines body, string_view cls, string_view id,
                  string_view name, string_view description)
{
    open_frame(out, "table", cls, id, name);
    append_table_element(out, body);
    close_frame(out, description);
}

struct inclusion_func {
    block_type type;
    renderer render;
};

// The block renderers, in the order of block_type (none has no row).
constexpr inclusion_func inclusion_funcs[] = {
    {block_type::pre, render_pre},         {block_type::formula, render_formula},
    {block_type::code, render_code},       {block_type::table, render_table},
    {block_type::comment, render_comment}, {block_type::media, render_media},
};
static_assert(std::size(inclusion_funcs) == block_forms.size());

constexpr bool inclusion_funcs_in_order()
{
    for (std::size_t i = 0; i < std::size(inclusion_funcs); ++i)
        if (inclusion_funcs[i].type != block_forms[i].type) return false;
    return true;
}
static_assert(inclusion_funcs_in_order());

renderer renderer_of(block_type type)
{
    return type == block_type::none ? nullptr
                                    : inclusion_funcs[static_cast<std::size_t>(type) - 1].render;
}

// --- inclusions ------------------------------------------------------------------------

// Renders a collected block of type `type` (opening line, body, closing
// line): the opening line's first token is the opener and the class, its
// first token that begins with "#" the id, the rest the caption; the closing
// line after its closer is the description.
void append_block(std::string& out, std::string& work, block_type type, block_lines block)
{
    const renderer render = renderer_of(type);
    if (block.empty() || !render) return;
    string_view opening = block.front();
    std::size_t pos = 0;
    string_view attribute = next_token(opening, pos);
    string_view cls = drop_chars(attribute, block_marker_size);
    string_view id = first_id_token(opening);

    string_view description =
        block.size() > 1 ? trim(drop_chars(block.back(), block_marker_size)) : string_view{};
    block_lines body = block.size() > 2 ? block.subspan(1, block.size() - 2) : block_lines{};
    string_view name = inclusion_name(work, opening, attribute, id);
    render(out, body, cls, id, name, description);
}

void append_text_inclusion(std::string& out, std::string& work, string_view line, bool tag_is_open)
{
    if (!tag_is_open) {
        out.append("\t\t</text>\n</figure>\n");
        return;
    }
    std::size_t pos = 0;
    string_view attribute = next_token(line, pos);
    string_view cls = drop_chars(attribute, text_inclusion_opener.size());
    string_view id = first_id_token(line);

    out.append("<figure class=\"inclusion text ");
    append_attribute_value(out, cls.empty() ? string_view("norm") : resolve_class(class_abbr, cls));
    out.append("\"");
    if (!id.empty()) {
        append_attribute_value(out.append(" id=\""), id.substr(1));
        out.append("\"");
    }
    out.append(">\n");
    string_view name = inclusion_name(work, line, attribute, id);
    if (!name.empty()) out.append("\t<figcaption>").append(name).append("</figcaption>\n");
    out.append("\t<text class=\"incl-body\">");
}

// A heading: "h2", class "th1", id "intro" with the line "Start" gives
// <h2 class="th1" id="intro">Start</h2>
void append_heading(std::string& out, const line_class& heading, string_view line)
{
    const char tag[] = {'h', static_cast<char>('0' + heading.level)};
    const string_view tag_name(tag, 2);
    out.append("<").append(tag_name).append(" class=\"").append(heading_class_name(heading.role));
    out.append("\"");
    if (heading.has_id) {
        append_attribute_value(out.append(" id=\""), heading.id);
        out.append("\"");
    }
    // HTML knows headings up to h6: the lower levels say what they are.
    if (heading.level >= 7)
        out.append(" role=\"heading\" aria-level=\"").append(tag_name.substr(1)).append("\"");
    out.append(">").append(trim_end(line)).append("</").append(tag_name).append(">\n");
}

void append_plain_paragraph(std::string& out, string_view cls, string_view line)
{
    out.append("<p class=\"").append(cls).append("\">").append(trim_end(line)).append("</p>\n");
}

} // namespace

// --- entry points --------------------------------------------------------------------

conversion_result convert_document(string_view text)
{
    conversion_result result;
    const std::vector<string_view> lines = split_lines(text);
    const std::vector<line_class> classes = classify_lines(lines);
    // Markup makes a fragment about a third longer than its document; the spare
    // room is address space only until it is written.
    result.fragment.reserve(text.size() + text.size() / 2 + 4096);
    convert_to_html(lines, classes, result.fragment, result.link_echo, 0, {});
    document_findings found = check_document(text, lines, classes);
    result.diagnostics = std::move(found.diagnostics);
    result.references = std::move(found.references);
    return result;
}

std::string convert_document_in_pieces(string_view text, std::size_t chunk,
                                       const std::function<void(string_view)>& write,
                                       document_findings* found)
{
    const std::vector<string_view> lines = split_lines(text);
    const std::vector<line_class> classes = classify_lines(lines);
    if (found) *found = check_document(text, lines, classes);
    std::string fragment, echo;
    fragment.reserve(chunk + chunk / 2);
    convert_to_html(lines, classes, fragment, echo, chunk, write);
    write(string_view(fragment));
    return echo;
}

void convert_to_html(const std::vector<string_view>& lines, const std::vector<line_class>& classes,
                     std::string& out, std::string& echo, std::size_t chunk,
                     const std::function<void(string_view)>& flush)
{
    if (classes.size() != lines.size())
        throw std::logic_error("the line classifier gave " + std::to_string(classes.size()) +
                               " classes for " + std::to_string(lines.size()) + " lines");

    // Converter state for this document. The vectors and strings are reused
    // from group to group, so steady state allocates nothing per line.
    std::vector<string_view> collect_inclusion; // the block being collected
    block_type collected_type = block_type::none;
    int inclusion_text_flag = 0;       // text inclusion depth
    string_view a_buffer_line;         // the paragraph held for a link group
    std::vector<string_view> a_list;   // link group
    std::vector<string_view> ftn_list; // note group
    std::string ul_list;               // rendered list items
    std::string item;                  // one list item's text
    std::string work;                  // captions and link paragraphs

    const std::size_t count = lines.size();
    // The echo of a link is its line and its target, which lies in the line:
    // reserved once from the link lines, a long document's echo does not
    // move from buffer to buffer as it grows.
    std::size_t echo_size = echo.size();
    for (std::size_t n = 0; n < count; ++n)
        if (classes[n].kind == line_kind::link) echo_size += 2 * lines[n].size() + 3;
    if (echo_size > echo.capacity()) {
        echo.reserve(large_buffer_size(echo_size + 1) - 1);
        advise_large_buffer(echo.data(), echo.capacity());
    }

    for (std::size_t n = 0; n < count; ++n) {
        if (flush && out.size() >= chunk) {
            flush(out);
            out.clear();
        }
        const string_view line = lines[n];
        const line_class& classified = classes[n];
        // The kind of the next line. Groups (notes, links, list items) end
        // where it differs; the end of the document counts as a dropped line.
        const line_kind next = n + 1 < count ? classes[n + 1].kind : line_kind::dropped;

        if (!collect_inclusion.empty()) {
            collect_inclusion.push_back(line);
            if (classified.kind == line_kind::block_close) {
                append_block(out, work, collected_type, collect_inclusion);
                collect_inclusion.clear();
            }
            continue;
        }

        switch (classified.kind) {
        case line_kind::heading:
            append_heading(out, classified, line);
            break;
        case line_kind::text_open:
            ++inclusion_text_flag;
            append_text_inclusion(out, work, line, true);
            break;
        case line_kind::text_close:
            --inclusion_text_flag;
            append_text_inclusion(out, work, line, false);
            break;
        case line_kind::block_open:
            collect_inclusion.push_back(line);
            collected_type = classified.block;
            break;
        case line_kind::paragraph:
            if (next == line_kind::link)
                a_buffer_line = line;
            else
                append_text_paragraph(out, line, inclusion_text_flag);
            break;
        case line_kind::note:
            ftn_list.push_back(line);
            if (next != line_kind::note) {
                append_footnote(out, ftn_list);
                ftn_list.clear();
            }
            break;
        case line_kind::link:
            a_list.push_back(line);
            if (next != line_kind::link) {
                work.clear();
                append_text_paragraph(work, a_buffer_line, inclusion_text_flag);
                append_text_links(out, work, a_list, echo);
                a_list.clear();
                a_buffer_line = {};
            }
            break;
        case line_kind::list_item:
            item.clear();
            append_text_selection(item, drop_chars(trim_end(line), list_marker.size()));
            apply_comment(item);
            ul_list.append("   <li>").append(item).append("</li>\n");
            if (next != line_kind::list_item) {
                out.append("<ul>\n").append(ul_list).append("</ul>\n");
                ul_list.clear();
            }
            break;
        case line_kind::rule:
            out.append("<hr>\n");
            break;
        case line_kind::author:
            append_plain_paragraph(out, "author", line);
            break;
        case line_kind::genre:
            append_plain_paragraph(out, "genre", line);
            break;
        case line_kind::dropped:
        case line_kind::block_close: // a closer outside a block is classed as text
        case line_kind::block_body:  // block lines are collected above
            break;
        }
    }
}

std::string incl_text_markup(string_view line, bool tag_is_open)
{
    std::string out, work;
    append_text_inclusion(out, work, line, tag_is_open);
    return out;
}

std::string incl_markup(const std::vector<string_view>& block)
{
    std::string out, work;
    if (block.empty()) return out;
    std::size_t pos = 0;
    append_block(out, work, block_type_of_opener(next_token(block.front(), pos)), block);
    return out;
}

namespace {

std::string rendered(renderer render, const block_body& body_list, string_view incl_class,
                     string_view incl_id, string_view incl_name, string_view incl_descr)
{
    std::string out;
    render(out, body_list, incl_class, incl_id, incl_name, incl_descr);
    return out;
}

} // namespace

std::string incl_pre_markup(const block_body& body_list, string_view incl_class,
                            string_view incl_id, string_view incl_name, string_view incl_descr)
{
    return rendered(render_pre, body_list, incl_class, incl_id, incl_name, incl_descr);
}

std::string incl_comment_markup(const block_body& body_list, string_view incl_class,
                                string_view incl_id, string_view incl_name, string_view incl_descr)
{
    return rendered(render_comment, body_list, incl_class, incl_id, incl_name, incl_descr);
}

std::string incl_media_markup(const block_body& body_list, string_view incl_class,
                              string_view incl_id, string_view incl_name, string_view incl_descr)
{
    return rendered(render_media, body_list, incl_class, incl_id, incl_name, incl_descr);
}

std::string incl_table_markup(const block_body& body_list, string_view incl_class,
                              string_view incl_id, string_view incl_name, string_view incl_descr)
{
    return rendered(render_table, body_list, incl_class, incl_id, incl_name, incl_descr);
}

} // namespace zb
