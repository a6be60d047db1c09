// `zbsite new FOLDER`: a new source folder holding the starter documents.
#pragma once

#include <string>

namespace zb {

// Writes the starter documents (the `content` folder of the starter files)
// into `folder`, which must not exist or be an empty folder; missing parent
// folders are made. The documents are copied into a hidden temporary folder
// beside `folder` first and then renamed into place, so `folder` ends up
// either whole or as it was (for an existing empty folder, each top-level
// entry is renamed in whole). Existing files are never changed. Throws
// zb::error, naming the folder and what to do, when `folder` is not empty or
// not a folder, or when the copy fails (nothing is then left behind).
// Returns the folder's absolute path.
std::string new_source_folder(const std::string& folder);

// The site folder suggested for the source folder `folder`: a sibling named
// after it with "-site" appended ("notes" gives "notes-site"), written
// relative to the same place as `folder`.
std::string suggested_site_folder(const std::string& folder);

} // namespace zb
