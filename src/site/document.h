// One document from its file: read, checked and converted. The converter
// itself reads and prints nothing; these are the wrappers that do.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "ZimbrelHTML_converter/zbtohtml.h"

namespace zb {

// Reads the document at `path` (an error names the file, and the line of bad
// UTF-8) and converts it; its diagnostics name `path`.
conversion_result convert_file(const std::string& path);

// Reads the document at `path` (failing as convert_file() does) and runs its
// checks without rendering it: the diagnostics, naming `path`, and the
// references that convert_file() gives.
document_findings check_file(const std::string& path);

// Converts the document `source_path` and writes its fragment to
// `export_path`, through a temporary file renamed into place, so a failure
// (a full disk, say) leaves an existing export file as it was. Refuses, with
// zb::error and before anything is written: a source that is not a regular
// file (a folder, pipe, socket or device, which could block for ever or never
// end), that cannot be read or is not UTF-8; and an export path that is the
// source file itself under any name (the same path, a symbolic or a hard
// link), naming both; an export path that exists and is not a regular file
// (a folder, device, pipe or socket, which the rename would replace for
// everyone who uses it) or is a symbolic link (which another user may have
// planted to send the fragment elsewhere; the error names its target to give
// instead). An existing export file's permission bits and owner are kept;
// when its owner cannot be kept (another user's file, and no right to give
// it away), that is refused too. An export file that cannot be made fails
// before anything is printed; the link echo goes to `console` once the
// fragment is written.
// With `diagnostics`, the document's checks run too, and what they find
// (naming `source_path` as given) is appended there.
void convert_to_html_fromfile(const std::filesystem::path& source_path,
                              const std::filesystem::path& export_path, std::ostream& console,
                              std::vector<diagnostic>* diagnostics = nullptr);

// As above, but the fragment goes to `fragment` as it is made, and then the
// link echo to `echo`. The source is read and checked in full first, so a
// refused source writes nothing to either.
void convert_to_html_streams(const std::filesystem::path& source_path, std::ostream& fragment,
                             std::ostream& echo, std::vector<diagnostic>* diagnostics = nullptr);

} // namespace zb
