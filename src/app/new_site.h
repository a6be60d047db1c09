// `zbsite new FOLDER`: a new source folder holding the starter documents.
#pragma once

#include <string>

#include "site/options.h"

namespace zb {

// Writes the starter documents (the `content` folder of the starter files)
// into `folder`, which must not exist or be an empty folder; missing parent
// folders are made. The documents are copied into a hidden temporary folder
// beside `folder` first (fault point "starter-copied") and then put in
// place whole, so a stop at any point leaves `folder` either whole or as it
// was: a new folder is the copy renamed; an existing empty folder is
// exchanged with the copy in one step (fault point "exchanged"), keeping its
// permissions and owner. Where it cannot be exchanged (it is the working
// directory, a mount point, on a file system that cannot, or of an owner
// this process cannot give), it stays the same folder and each top-level
// entry is renamed in whole (fault point "entry-moved"): a folder that holds
// nothing but a part of the starter documents, as a stop there leaves it, is
// completed by the next call. Temporary folders that stopped calls for
// `folder` left are deleted first. Existing files are never changed. Throws
// zb::error, naming the folder and what to do, when `folder` is not empty or
// not a folder, or when the copy fails (nothing is then left behind).
// Returns the folder's absolute path.
std::string new_source_folder(const std::string& folder, const build_options& options = {});

// The site folder suggested for the source folder `folder`: a sibling named
// after it with "-site" appended ("notes" gives "notes-site"), written
// relative to the same place as `folder`.
std::string suggested_site_folder(const std::string& folder);

} // namespace zb
