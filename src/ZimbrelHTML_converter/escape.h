// HTML escaping of running text and of attribute values.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// Appends `s` with "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", in that
// order; quote marks stay.
void append_escaped(std::string& out, std::string_view s);

// What every '"' of an attribute value becomes, so that the value cannot end
// the attribute early.
inline constexpr std::string_view quote_entity = "&quot;";
// Appends `value` for use between the double quotes of an attribute: every
// '"' written as "&quot;", every other byte as it is (a value already escaped
// as text stays so, and a value without '"' is copied unchanged).
void append_attribute_value(std::string& out, std::string_view value);

} // namespace zb
