/*
 * Escapes by copying the runs between special characters whole and appending an entity for each
 * such character, after whatever the caller's string already holds.
 */
#include "ZimbrelHTML_converter/escape.h"

#include "ZimbrelHTML_converter/low_level.h"
#include "base/scan.h"

namespace zb {

void append_escaped(std::string& out, std::string_view s)
{
    std::size_t start = 0;
    for (std::size_t i; (i = find_html_reserved(s, start)) != std::string_view::npos;
         start = i + 1) {
        out.append(s.data() + start, i - start);
        // The last case takes whatever is left, so find_html_reserved() must stop only at these
        // three characters.
        out.append(s[i] == '&' ? "&amp;" : s[i] == '<' ? "&lt;" : "&gt;");
    }
    // For "a<b" this adds the final "b"; without a match, all of `s`.
    out.append(s.data() + start, s.size() - start);
}

std::string markup_reserved_char(std::string_view s)
{
    std::string out;
    // The 8 spare bytes cover two "&", which grow by 4 each.
    out.reserve(s.size() + 8);
    append_escaped(out, s);
    return out;
}

void append_attribute_value(std::string& out, std::string_view value)
{
    for (std::size_t quote; (quote = value.find('"')) != std::string_view::npos;) {
        out.append(value.substr(0, quote)).append(quote_entity);
        // Shortens only the local view, so the next search starts after this quote.
        value.remove_prefix(quote + 1);
    }
    out.append(value);
}

} // namespace zb
