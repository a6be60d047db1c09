// The documented low-level interface of the converter: its passes and
// renderers one at a time, under the names the project's design gives them,
// each returning a new string. The program does not call them (it calls
// convert_document, convert_document_in_pieces and check_document, see
// zbtohtml.h and document_checks.h); the tests, the benchmarks and the fuzz targets
// drive them to pin down one transform apart from the others. Each is a thin
// form of what the converter runs: see markup.h, premarkup.h and escape.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/premarkup.h"

namespace zb {

// --- escaping ------------------------------------------------------------------------

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", in that order; quote marks stay.
std::string markup_reserved_char(std::string_view s);

// --- the first pass: classification ------------------------------------------------------

// One code per input line, in order, then one more entry "end".
using pre_markup_list = std::vector<std::string>;

// The text code of one class: "x", "h2 th1#intro", "p", "-", "_", "~", "*",
// "c", "g", "(", ")", "[=" ... "[[", "]=" ... "]]", "=".
std::string classification_code(const line_class& c);

// The codes of `classify_lines`, followed by "end".
pre_markup_list preliminary_markup(const std::vector<std::string_view>& lines);

// --- inline markup (see markup.h) -----------------------------------------------------------

// Inline inclusions, escaping, selections and note references of one line.
std::string markup_text_selection(std::string_view text);
// The first comment marker ("//?", "//!", "///") of one line of HTML.
std::string markup_comment(std::string_view text);
// One paragraph line wrapped as "<p class=...>...</p>\n".
std::string markup_text_paragraph(std::string_view line, int inclusion_depth);
// One note block from a group of consecutive note lines ("|*...").
std::string markup_footnote(const std::vector<std::string_view>& note_lines);
// The links of `link_lines` substituted into the link spans of one wrapped
// paragraph; the link echo appended to `echo`.
std::string markup_text_links(std::string_view paragraph_html,
                              const std::vector<std::string_view>& link_lines, std::string& echo);

// --- the second pass: the line loop and the blocks --------------------------------------------

// The line loop: renders `lines` by their classes (`classes[n]` belongs to
// `lines[n]`), appending HTML to `out` and the link echo to `echo`. Whenever
// `flush` is set and `out` holds at least `chunk` bytes before a line is
// rendered, `flush` receives them and `out` is emptied; what the last lines
// render stays in `out`.
void convert_to_html(const std::vector<std::string_view>& lines,
                     const std::vector<line_class>& classes, std::string& out, std::string& echo,
                     std::size_t chunk = 0,
                     const std::function<void(std::string_view)>& flush = {});

// Opening (tag_is_open) or closing HTML of a text inclusion.
std::string incl_text_markup(std::string_view line, bool tag_is_open);

// Parses a collected block (opening line, body, closing line) and renders it
// by the block its opener names.
std::string incl_markup(const std::vector<std::string_view>& block);

// Block renderers, one per opener, for a collected block taken apart; the
// rest render only through incl_markup.
using block_body = std::vector<std::string_view>;
std::string incl_pre_markup(const block_body& body_list, std::string_view incl_class,
                            std::string_view incl_id, std::string_view incl_name,
                            std::string_view incl_descr);
std::string incl_comment_markup(const block_body& body_list, std::string_view incl_class,
                                std::string_view incl_id, std::string_view incl_name,
                                std::string_view incl_descr);
std::string incl_media_markup(const block_body& body_list, std::string_view incl_class,
                              std::string_view incl_id, std::string_view incl_name,
                              std::string_view incl_descr);
std::string incl_table_markup(const block_body& body_list, std::string_view incl_class,
                              std::string_view incl_id, std::string_view incl_name,
                              std::string_view incl_descr);

} // namespace zb
