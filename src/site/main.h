// The site build driver and the source tree walker.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "site/navigation.h"

namespace zb {

// Builds the site at `site_path` from the source folder `source_path`: checks
// that the two folders are apart, prepares the site folder, walks the source
// tree, renders the menu and writes every page. Progress lines go to
// `console`; a failure throws zb::error.
void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console);

// Walks the source folder `source_path` depth first and builds its part of the
// site at `target_path` (inside the site root `site_path`, which URLs are taken
// from): each text file becomes a page fragment (".htm"), every other file is
// copied under its slug, folders that need one get a site folder. Returns the
// menu tree. `folder_marker` is 'i' for the source root, else the last
// character of the folder's order prefix ('-' without one).
menu_list html_structure_creating(const std::string& source_path, const std::string& site_path,
                                  const std::string& target_path, std::ostream& console,
                                  char folder_marker = 'i');

// The kind of a folder by its entries: "empty", "only_text" (text files
// only), "ff!text" (other files or folders, no text file) or "ff&text" (both).
std::string check_folder(const std::string& path);

// A folder name without its order prefix (digits, then "-" or "~"), as written.
std::string clean_menu_name(std::string_view name);
// A folder name without its order prefix, as a slug.
std::string clean_folder_name(std::string_view name);

// A Zimbrel text file: its name after the last "." (or the whole name) is
// "text".
bool is_text_file_name(std::string_view name);

// The order in which a folder's entries are taken: code point by code point
// after the upper-case mapping; a name that begins another comes first. Names
// that map alike are ordered by their bytes, so the order never depends on
// the file system.
bool name_order_less(std::string_view a, std::string_view b);

} // namespace zb
