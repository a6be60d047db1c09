// Building a site beside the published one and swapping it in whole: a
// failed, killed or concurrent build leaves the published site as it was, and
// a reader never sees half a site.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// Called at the named points of a build ("starter-copied", "written",
// "kept-moved", "swapped"); null in the program. Tests set it to kill or fail a build at such a
// point.
using build_hook_fn = void (*)(std::string_view point);
extern build_hook_fn build_hook;

// Calls build_hook, if set, with `point`.
inline void at_build_point(std::string_view point)
{
    if (build_hook) build_hook(point);
}

// The folder in which the new site of `site_path` is built: ".NAME.zbsite-new"
// beside it (links resolved).
std::string fresh_site_path(const std::string& site_path);

// True for the entries of a site folder that every build keeps: the folder
// "theme", version-control folders (".git", ".hg", ".svn") and the build lock
// file. `is_folder` tells whether the entry is a folder.
bool is_kept_site_entry(std::string_view name, bool is_folder);

// Undoes what a killed build left: kept entries (theme, version control) that
// were already moved into the new folder go back into the site folder, and
// the new folder is deleted. Call with the site's build lock held.
void remove_leftover_build(const std::string& site_path);

// Makes the empty folder that the new site is written into, with the
// permission bits of the site folder and, where this process may give it,
// its owner and group; returns it.
std::string make_fresh_site(const std::string& site_path);

// Moves the kept entries of the site folder into `fresh`, exchanges the two
// folders, and deletes the old site. Where the file system cannot exchange
// folders, the old site's entries are deleted and the new ones moved in one
// by one (said on standard error).
void swap_in_site(const std::string& site_path, const std::string& fresh);

} // namespace zb
