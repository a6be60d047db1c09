// One document from its file: read, checked and converted. The converter
// itself reads and prints nothing; these are the wrappers that do.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "ZimbrelHTML_converter/zbtohtml.h"

namespace zb {

// Reads the document at `path` (an error names the file, and the line of bad
// UTF-8) and converts it; its diagnostics name `path`.
conversion_result convert_file(const std::string& path);

// Converts the document `source_path` and writes its fragment to
// `export_path`, through a temporary file renamed into place. A source that
// cannot be read or is not UTF-8 fails before the export file is made, and an
// export file that cannot be made fails before anything is printed; the link
// echo goes to `console` once the fragment is written.
void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console);

} // namespace zb
