// The document converter: one Zimbrel document in, one page fragment (the
// HTML of the page's body, without frame) out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/premarkup.h"

namespace zb {

// Reads `source_path`, converts it and writes the fragment to `export_path`.
// A source that cannot be read or is not UTF-8 fails before the export file
// is made; an export file that cannot be opened fails before any link line is
// echoed. Link lines are echoed on `console`; the fragment is written at once.
void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console);

// Reads and converts `source_path`, returning the fragment.
std::string convert_file_to_fragment(const std::filesystem::path& source_path,
                                     std::ostream& console);

// Converts a whole document held in memory (LF line ends).
std::string convert_document(std::string_view text, std::ostream& console);

// The line loop: renders `lines` by their codes, appending HTML to `out`.
void convert_to_html(const std::vector<std::string_view>& lines, const pre_markup_list& codes,
                     std::string& out, std::ostream& console);

// The line loop writing as it goes: whenever `out` holds at least `chunk`
// bytes before a line is rendered, `flush` receives them and `out` is
// emptied. What the last lines render stays in `out`.
void convert_to_html(const std::vector<std::string_view>& lines, const pre_markup_list& codes,
                     std::string& out, std::ostream& console, std::size_t chunk,
                     const std::function<void(std::string_view)>& flush);

// Opening (tag_is_open) or closing HTML of a text inclusion.
std::string incl_text_markup(std::string_view line, bool tag_is_open);

// Parses a collected block (opening line, body, closing line) and renders it.
std::string incl_markup(const std::vector<std::string_view>& block);

// The block renderers, one per opener.
using block_body = std::vector<std::string_view>;
std::string incl_pre_markup(const block_body& body_list, std::string_view incl_class,
                            std::string_view incl_id, std::string_view incl_name,
                            std::string_view incl_descr);
std::string incl_code_markup(const block_body& body_list, std::string_view incl_class,
                             std::string_view incl_id, std::string_view incl_name,
                             std::string_view incl_descr);
std::string incl_formula_markup(const block_body& body_list, std::string_view incl_class,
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
