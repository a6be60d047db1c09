// The line classifier: the first pass over a document. Gives every line a
// class that tells the document converter how to render it.
#pragma once

#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/syntax.h"

namespace zb {

struct line_class {
    line_kind kind = line_kind::dropped;
    block_type block = block_type::none;     // block_open and block_close
    heading_role role = heading_role::title; // headings
    std::uint8_t level = 0;                  // headings: the digit of the tag, 0 to 9
    bool has_id = false;                     // headings: the marker line holds "#"
    std::string_view id; // headings: the marker line's text after its last "#", up to white space

    friend bool operator==(const line_class&, const line_class&) = default;
};

// The class name that a heading role writes ("title", "part", "th1", ...).
std::string_view heading_class_name(heading_role role);

// Classifies the lines of one document, one class per line. `lines` are the
// document's lines as read (LF line ends, see split_lines), each keeping its
// "\n"; the identifiers of the classes point into them.
std::vector<line_class> classify_lines(const std::vector<std::string_view>& lines);

} // namespace zb
