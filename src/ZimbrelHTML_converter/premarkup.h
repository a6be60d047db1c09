// The line classifier: the first pass over a document. Gives every line a
// classification code that tells the document converter how to render it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zb {

// One code per input line, in order, then one more entry "end".
using pre_markup_list = std::vector<std::string>;

// Classifies the lines of one document. `lines` are the document's lines as
// read (LF line ends, see split_lines), each keeping its "\n".
pre_markup_list preliminary_markup(const std::vector<std::string_view>& lines);

} // namespace zb
