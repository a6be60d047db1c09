// The inline markup as it was done before the single-scan pass: escaping, then
// each selection row over the whole piece, then note references, then the
// comment marker over the finished HTML, each a pass of its own. Slow but
// plain; kept outside the program so that differential tests and the fuzz
// target can check that the program's pass writes the very same bytes.
#pragma once

#include <string>
#include <string_view>

namespace zb::reference {

// Inline inclusions, escaping, selections and note references of `text`.
void append_text_selection(std::string& out, std::string_view text);

// The first comment marker ("//?", "//!", "///") of the HTML from `from` on,
// rewritten in place with the rest of its line.
void apply_comment_from(std::string& html, std::size_t from);

// One paragraph line wrapped as "<p class=...>...</p>\n".
void append_text_paragraph(std::string& out, std::string_view line, int inclusion_depth);

} // namespace zb::reference
