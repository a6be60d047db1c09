// The document checks: a pass over a classified document, apart from its
// rendering, that finds what an author most likely did not mean (a block
// left open, a note nothing refers to, a link line without its span...), and
// collects the addresses that only the site can check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/premarkup.h"
#include "base/diagnostic.h"

namespace zb {

// An address that a document's page points to: an internal link or the
// source of a media block. The site checks resolve it against the build.
struct page_reference {
    enum class kind_t : std::uint8_t { link, media };
    kind_t kind = kind_t::link;
    std::size_t line = 0;   // from 1
    std::size_t column = 0; // characters from 1, where the address starts
    std::string address;    // as the page writes it, before HTML escaping ("news/beach.png")
    std::string written; // as the author typed it ("Новости/Пляж.png"); empty when the same

    friend bool operator==(const page_reference&, const page_reference&) = default;
};

struct document_findings {
    std::vector<diagnostic> diagnostics; // in the order of the lines; no path
    std::vector<page_reference> references;
};

// Checks the document `text` (LF line ends, see read_text_file).
document_findings check_document(std::string_view text);

// Checks the document `text` whose lines (see split_lines) and classes (see
// classify_lines) are given. Only "|~>" link lines give link references: other
// link lines may point anywhere.
document_findings check_document(std::string_view text, const std::vector<std::string_view>& lines,
                                 const std::vector<line_class>& classes);

} // namespace zb
