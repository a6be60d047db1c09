// HTML escaping of running text.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", in that order; quote marks stay.
std::string markup_reserved_char(std::string_view s);
// The same, appended to `out`.
void append_escaped(std::string& out, std::string_view s);

} // namespace zb
