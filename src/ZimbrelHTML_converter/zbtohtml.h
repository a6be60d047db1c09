// The document converter: one Zimbrel document in, one page fragment (the
// HTML of the page's body, without frame) out.
//
// The program calls convert_document or convert_document_in_pieces (and
// check_document, document_checks.h). The passes and renderers under them are in
// low_level.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/document_checks.h"
#include "base/diagnostic.h"

namespace zb {

// What one conversion gives: the fragment, the link echo (each link line and
// its target, each followed by "\n", in the order of the document, control
// characters escaped as printable_text() does), what the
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

// Converts `text` as convert_document does, handing the fragment to `write`
// in pieces of at least `chunk` bytes as the line loop goes, and the rest at
// the end, so that a long document needs no buffer of its whole fragment.
// Returns the link echo. With `found`, the document is also checked, from the
// same lines and classes, before the first piece is written, and `found`
// receives what check_document gives; without it, nothing is checked.
std::string convert_document_in_pieces(std::string_view text, std::size_t chunk,
                                       const std::function<void(std::string_view)>& write,
                                       document_findings* found = nullptr);

} // namespace zb
