// Folder and file names of the source tree: order prefixes, menu and site
// names, text files, scratch files, and the order in which a folder's entries
// are taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zb {

// Length of the order prefix at the start of `name` (decimal digits of any
// script, then "-" or "~"), or 0 when there is none.
std::size_t order_prefix_length(std::string_view name);

// A folder name without its order prefix, as written.
std::string clean_menu_name(std::string_view name);
// A folder name without its order prefix, as a slug.
std::string clean_folder_name(std::string_view name);

// A Zimbrel text file: its name after the last "." (or the whole name) is
// "text".
bool is_text_file_name(std::string_view name);

// A file that an editor or a desktop leaves beside an author's files and that
// is never published: an editor's backup, swap, lock or probe file ("x~",
// ".x.swp", ".x.swo", ".x.swx", ".#x", "#x#", "4913") or a desktop's folder
// metadata (".DS_Store", "Thumbs.db", "desktop.ini"). Other names beginning
// with "." (".htaccess") are an author's own.
bool is_scratch_file_name(std::string_view name);

// The key by which names are ordered: code point by code point after the
// upper-case mapping.
std::u32string order_key(std::string_view name);

// The order in which a folder's entries are taken: by order_key, a name that
// begins another first. Names that map alike are ordered by their bytes, so
// the order never depends on the file system.
bool name_order_less(std::string_view a, std::string_view b);

} // namespace zb
