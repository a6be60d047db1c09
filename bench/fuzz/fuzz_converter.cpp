// Fuzz target for the converter: arbitrary bytes as one document. The bytes go
// the way a document file goes: UTF-8 check (invalid text is refused, as the
// file reader refuses it), line ends made LF, classification, conversion to a
// page fragment in memory. Besides the sanitizers, it checks what must hold
// for every document:
// - the UTF-8 check agrees with utf8proc's decoder;
// - one classification code per line, then "end";
// - the fragment is valid UTF-8 and the same on a second conversion;
// - link substitution with many link lines at once gives what one link line
//   at a time gives (the first line taken as the paragraph, the next ones as
//   its link lines);
// - the inline pass writes what the multi-pass inline markup it replaced
//   writes, for every line as a paragraph and for the whole text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/markup.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "ZimbrelHTML_converter/zbtohtml.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "inline_markup_reference.h"

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz_converter: %s\n", what);
    std::abort();
}

// Offset of the first byte that utf8proc does not decode as a scalar value.
std::size_t reference_invalid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c;
        utf8proc_ssize_t n =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        if (n <= 0 || c < 0) return i;
        i += static_cast<std::size_t>(n);
    }
    return std::string_view::npos;
}

// CR LF and lone CR become LF, as the file reader does.
std::string with_lf_line_ends(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text.push_back(bytes[i]);
            continue;
        }
        text.push_back('\n');
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t bad = zb::find_invalid_utf8(bytes);
    if (bad != reference_invalid_utf8(bytes)) broken("the UTF-8 check disagrees with utf8proc");
    if (bad != std::string_view::npos) {
        if (zb::line_number_at(bytes, bad) == 0) broken("line number 0");
        return 0; // refused, as a document file would be
    }

    const std::string text = with_lf_line_ends(bytes);
    const std::vector<std::string_view> lines = zb::split_lines(text);
    const zb::pre_markup_list codes = zb::preliminary_markup(lines);
    if (codes.size() != lines.size() + 1 || codes.back() != "end")
        broken("not one classification code per line");
    const std::vector<zb::line_class> classes = zb::classify_lines(lines);
    for (std::size_t n = 0; n < classes.size(); ++n)
        if (zb::classification_code(classes[n]) != codes[n])
            broken("a class and its code disagree");

    std::string fragment, console;
    zb::convert_to_html(lines, classes, fragment, console);
    if (zb::find_invalid_utf8(fragment) != std::string_view::npos)
        broken("the fragment is not valid UTF-8");
    const zb::conversion_result again = zb::convert_document(text);
    if (again.fragment != fragment || again.link_echo != console)
        broken("a second conversion gives another fragment");

    for (std::string_view line : lines) {
        std::string now, before;
        zb::append_text_paragraph(now, line, 0);
        zb::reference::append_text_paragraph(before, line, 0);
        if (now != before) broken("the inline pass differs from the multi-pass inline markup");
    }
    {
        std::string now, before;
        zb::append_text_selection(now, text);
        zb::reference::append_text_selection(before, text);
        if (now != before) broken("the inline pass differs on a text of several lines");
    }

    if (lines.size() >= 2) {
        const std::vector<std::string_view> links(
            lines.begin() + 1, lines.begin() + std::min<std::size_t>(lines.size(), 33));
        std::string one_by_one(lines.front());
        for (std::string_view link : links)
            one_by_one = zb::markup_text_links(one_by_one, {link}, console);
        if (zb::markup_text_links(lines.front(), links, console) != one_by_one)
            broken("link lines at once differ from one link line at a time");
    }
    return 0;
}
