#include "site/document.h"

#include <ostream>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace zb {

conversion_result convert_file(const std::string& path)
{
    conversion_result result = convert_document(read_text_file(path));
    for (diagnostic& d : result.diagnostics) d.path = path;
    return result;
}

void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console)
{
    // The source is read and checked in full before the export file is made.
    const std::string text = read_text_file(source_path);
    const std::vector<std::string_view> lines = split_lines(text);
    const std::vector<line_class> classes = classify_lines(lines);

    file_writer out(path_text(export_path));
    // Written in pieces as the loop goes: a long document needs no buffer of
    // its whole fragment.
    std::string fragment, echo;
    constexpr std::size_t chunk = 256 * 1024;
    fragment.reserve(chunk + chunk / 2);
    convert_to_html(lines, classes, fragment, echo, chunk,
                    [&](std::string_view bytes) { out.write(bytes); });
    out.write(fragment);
    out.commit();
    console << echo;
}

} // namespace zb
