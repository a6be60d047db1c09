#include "ZimbrelHTML_converter/zbtohtml.h"

#include "ZimbrelHTML_converter/text.h"

namespace zb {

void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console)
{
    std::string fragment = convert_file_to_fragment(source_path, console);
    write_text_file(export_path, fragment);
}

std::string convert_file_to_fragment(const std::filesystem::path& source_path, std::ostream& console)
{
    return convert_document(read_text_file(source_path), console);
}

std::string convert_document(std::string_view text, std::ostream& console)
{
    auto lines = split_lines(text);
    std::string out;
    convert_to_html(lines, preliminary_markup(lines), out, console);
    return out;
}

void convert_to_html(const std::vector<std::string_view>&, const pre_markup_list&, std::string&,
                     std::ostream&)
{
}

} // namespace zb
