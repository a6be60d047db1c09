#include "ZimbrelHTML_converter/markup.h"

#include <ostream>

namespace zb {

void append_text_selection(std::string& out, std::string_view text) { out.append(text); }
std::string markup_text_selection(std::string_view text) { return std::string(text); }
std::string markup_comment(std::string_view text) { return std::string(text); }
void apply_comment(std::string&) {}
void append_text_paragraph(std::string& out, std::string_view line, int) { out.append(line); }
std::string markup_text_paragraph(std::string_view line, int) { return std::string(line); }
void append_footnote(std::string&, const std::vector<std::string_view>&) {}
std::string markup_footnote(const std::vector<std::string_view>&) { return {}; }
std::string markup_text_links(std::string_view paragraph_html, const std::vector<std::string_view>&,
                              std::ostream&)
{
    return std::string(paragraph_html);
}

} // namespace zb
