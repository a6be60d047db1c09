// The document converter: one Zimbrel document in, one page fragment (the
// HTML of the page's body, without frame) out.
//
// The program calls convert_document or convert_document_in_pieces (and
// check_document, checks.h). The rest of this header is the documented
// low-level interface under them: the line loop and the block renderers by
// the names the project's design fixes, which the tests drive directly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/checks.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "base/diagnostic.h"

namespace zb {

// What one conversion gives: the fragment, the link echo (each link line and
// its target, each followed by "\n", in the order of the document), what the
// checks found, and the addresses for the site checks. The converter writes
// nothing and prints nothing; its callers do. Diagnostics carry lines and
// columns but no path.
struct conversion_result {
    std::string fragment;
    std::string link_echo;
    std::vector<diagnostic> diagnostics;
    std::vector<page_reference> references;
};

// Converts a whole document held in memory (LF line ends, see read_text_file).
conversion_result convert_document(std::string_view text);

// Converts `text` as convert_document does, without the checks, handing the
// fragment to `write` in pieces of at least `chunk` bytes as the line loop
// goes, and the rest at the end, so that a long document needs no buffer of
// its whole fragment. Returns the link echo.
std::string convert_document_in_pieces(std::string_view text, std::size_t chunk,
                                       const std::function<void(std::string_view)>& write);

// --- the low-level interface ------------------------------------------------------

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

// Parses a collected block (opening line, body, closing line) and renders it.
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
