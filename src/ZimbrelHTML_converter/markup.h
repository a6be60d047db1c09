// Inline markup: the transforms that turn running text into HTML (selections,
// inline inclusions, note references, comments, paragraphs, note blocks,
// links), each writing into a caller's buffer. Their forms that return a new
// string are in low_level.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zb {

// Inline inclusions, escaping, selections and note references of one line.
void append_text_selection(std::string& out, std::string_view text);

// The first comment marker ("//?", "//!", "///") of one line of HTML,
// rewritten in place with the rest of its line.
void apply_comment(std::string& html);

// One paragraph line wrapped as "<p class=...>...</p>\n"; a non-zero
// inclusion depth gives the class "incl", zero gives "text".
void append_text_paragraph(std::string& out, std::string_view line, int inclusion_depth);

// One note block from a group of consecutive note lines ("|*...").
void append_footnote(std::string& out, const std::vector<std::string_view>& note_lines);

// Substitutes the links of `link_lines` ("|~...") into the link spans of one
// wrapped paragraph, appending the result to `out`. Each link line and its
// target, each followed by "\n", are appended to `echo` (the link echo that
// the build prints), their control characters escaped as printable_text()
// does.
void append_text_links(std::string& out, std::string_view paragraph_html,
                       const std::vector<std::string_view>& link_lines, std::string& echo);

// The first note reference ("[*1]", "[**]") at or after `from` in `s`: its
// offset, with its note id in `id`; npos when there is none.
std::size_t next_note_reference(std::string_view s, std::size_t from, std::string_view& id);

// The note id of a note line ("|*1 text" gives "1", "|** text" gives "**").
std::string_view note_line_id(std::string_view line);

// The target of a link line as written ("|~> News.text (title)" gives
// "News.text"), and the address its anchor points to, before HTML escaping
// ("news.html": a slug for "|~>" lines, ".text" made ".html").
std::string_view link_line_target(std::string_view line);
std::string link_line_address(std::string_view line);

} // namespace zb
