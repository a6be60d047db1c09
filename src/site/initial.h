// Site folder preparation: the starter files, the checks that keep a build
// away from folders it must not touch, and the clean start of every build.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "site/options.h"

#include "base/diagnostic.h"

namespace zb {

// The starter files folder `initial_files`: the working directory's first;
// otherwise the program's data folder (the installed copy when the program
// runs from an installed location, else the source checkout's). A missing
// folder is an error that says where it was looked for.
std::filesystem::path initial_files_folder();

// The program that holds the launcher window and the preview server, which
// `zbsite serve` and `zbsite gui` hand over to: installed, in its folder under
// the prefix's libexec folder; otherwise (the build tree) beside the running
// program. Found from the running program's own place, never through PATH
// nor the working directory; whether it exists is not checked. Throws
// zb::error when the running program cannot be found.
std::filesystem::path preview_program();

// The folder of the message catalogues (LANGUAGE/LC_MESSAGES/zbsite.mo): the
// installed one when the program runs from an installed location, else the
// build tree's. Never fails: a folder without catalogues gives English.
std::filesystem::path message_catalogue_folder();

// Refuses, before anything is created or deleted, a build that could destroy
// files that are not its own: the source and site folders are the same or one
// lies inside the other (links resolved), or the site folder exists, is not
// empty and holds no folder named "theme" (nor has one waiting from a stopped
// build or update of the theme). Version control (a folder, or a ".git"
// file) and the temporary copies that a killed run left do not make it not
// empty. The error names both folders, and a theme backup beside the site
// folder when there is one, with how to put it back. A source folder, site folder or theme folder
// that is a broken symbolic link is an error naming the link and where it points.
void check_site_folders(const std::string& source_path, const std::string& site_path);

// Throws zb::error for the missing source folder `source_path` while
// `site_path` holds a site: the error names the source, a folder beside it
// whose name is near ("did you mean"), and `zbsite new` to start one.
[[noreturn]] void refuse_missing_source(const std::string& source_path,
                                        const std::string& site_path);

// The warning a build gives when it filled a missing source folder with the
// starter documents.
diagnostic starter_source_note(const std::string& source_path);

// Creates whatever is missing (source folder, site folder, theme, template)
// from the starter files. Each starter tree is copied into a temporary folder
// beside its place and renamed into place, the template through a temporary
// file, so after a kill or a full disk each is whole or absent (and the next
// build copies it again; fault point "starter-copied"); the temporary folders
// that stopped copies left beside the source folder and the theme go first.
// Progress lines go to `console`.
void prepare_site_folders(const std::string& source_path, const std::string& site_path,
                          const std::string& theme_path, const std::string& template_path,
                          std::ostream& console, const build_options& options = {});

// The folder in which the new site of `site_path` is built: ".NAME.zbsite-new"
// beside it (links resolved).
std::string fresh_site_path(const std::string& site_path);

// The folders kept in a site folder by every build: "theme" and
// version-control folders.
inline constexpr std::string_view kept_folders[] = {"theme", ".git", ".hg", ".svn"};

// The name, inside the site folder, of the starter theme copied whole by an
// update of the theme that has not yet put it in place.
inline constexpr std::string_view theme_ready_name = ".theme.zbsite-ready";

// True for the entries of a site folder that every build keeps: the kept
// folders (version control also as a file: the ".git" of a worktree or a
// submodule) and the build lock file. `is_folder` tells whether the entry is
// a folder.
bool is_kept_site_entry(std::string_view name, bool is_folder);

// Deletes everything in the site folder except what every build keeps (its
// theme folder, version-control folders, the build lock), then writes the
// closing lines of the preparation to `console`. Another file system mounted
// anywhere inside the site folder ends it with zb::error before anything is
// deleted.
void clear_site_folder(const std::string& site_path, std::ostream& console);

// True when the site folder holds files that a build replaces.
bool site_has_old_files(const std::string& site_path);

// Writes the closing lines of the preparation, as clear_site_folder does.
void report_site_cleared(const std::string& site_path, bool had_old_files, std::ostream& console);

// Throws zb::error, before a build beside the published site writes
// anything, when the file system of the site folder has less room (space, or
// files and folders) than the published site takes without what every build
// keeps: the new site, about as large, is written beside it. The message says
// how much is needed and free.
void require_room_for_new_site(const std::string& site_path);

// Throws zb::error when another file system is mounted inside `folder`.
void require_no_mount_inside(const std::string& folder);

// prepare_site_folders, then clear_site_folder: the starter files and the clean site
// folder of a build that writes in place.
void structure_init(const std::string& source_path, const std::string& site_path,
                    const std::string& theme_path, const std::string& template_path,
                    std::ostream& console, const build_options& options = {});

// Deletes the file or folder `p` with everything in it, never crossing into
// another file system (nor deleting a folder that is a mount point); read-only folders inside are
// opened up to be deleted.
void delete_site_entry(const std::filesystem::path& p);

} // namespace zb
