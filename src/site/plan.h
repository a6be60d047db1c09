// The source tree walk and its result, the build plan: every output of a
// build in the order it is written, the menu tree, and every name collision,
// all known before anything is written. The disk writer, the checker and the
// preview server each consume a plan.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "site/navigation.h"

namespace zb {

struct plan_step {
    enum class action : std::uint8_t {
        make_folder,     // make the folder `target`
        copy_file,       // copy the file `source` to `target`
        write_page,      // convert the document `source` and write its page `target` ("X.html")
        wrap_copy,       // wrap the ".htm" file `source`, copied into the site, as the page
                         // `target`; the copy ("X.htm" beside "X.html") goes
        write_menu_file, // write the menu file `target`: a page that holds the whole menu
    };
    // (The small fields first: a large plan has a step per page and file.)
    action what = action::make_folder;
    // write_page: a file copied earlier to "X.htm" beside the page is deleted,
    // as the page's fragment would have replaced it.
    bool replaces_copy = false;
    // Pages: the length of their menu address, which ends `target`.
    std::uint32_t address_size = 0;
    std::string target; // a path inside the site folder
    std::string source; // a path inside the source folder

    // Pages: their menu address, "/news.html", the end of `target` (kept
    // once, and the same wherever the site folder is built).
    std::string_view menu_url() const
    {
        return std::string_view(target).substr(target.size() - address_size);
    }
};

struct build_plan {
    std::string source_path;
    std::string site_path;
    // The menu tree, unless the walk gave the menu away (see
    // html_structure_creating).
    menu_list menu;
    // A deque: a large plan grows without being moved whole, and without
    // room kept for twice its steps.
    std::deque<plan_step> steps;
    // Only when asked for (see html_structure_creating): every entry of every
    // folder the walk listed, by path, in the order of the walk: those that
    // give no step (hidden or empty folders, a copy that a page takes the
    // place of) too. What is not here was not there.
    std::vector<std::string> entries;
    // The title of pages that have none: the site folder's name.
    std::string default_title;
    // The scratch files that the walk met and left out (see
    // is_scratch_file_name), by path, in the order of the walk.
    std::vector<std::string> skipped;
    // Name collisions (errors: the build would fail on them) and what else the
    // walk found, in the order of the walk.
    std::vector<diagnostic> diagnostics;
};

// Walks the source folder `source_path` depth first and plans the site at
// `site_path`: each text file becomes a page beside its folder (the root's:
// "index.html"), every other file but scratch files is copied under its slug,
// folders that hold
// other files get a site folder, and the folders with pages make the menu.
// The site settings file at the source root is not part of the site.
// Reads the source tree and the site's top level (what survives a clean: the
// theme); writes nothing. A folder it cannot list, a name that is not UTF-8, a
// pipe or device, or a symbolic link that leads back into the walk or into the
// site ends the walk with zb::error. Name collisions do not: each becomes an
// error diagnostic of the plan, and the walk goes on. With `menu_file`, the
// plan ends with writing the menu file (nav_file_name in the site folder), and
// a page, copy or folder of the source that would take its name is a name
// collision. With `list_entries`, the plan lists every entry the walk met
// (build_plan::entries); a build does not need them. With `menu`, the walk
// gives it the menu level by level as it goes (see menu_sink) and the plan
// keeps no menu tree (build_plan::menu stays empty): the menu of a large site
// is not held whole.
build_plan html_structure_creating(const std::string& source_path, const std::string& site_path,
                                   bool menu_file = false, bool list_entries = false,
                                   menu_sink* menu = nullptr);

// Throws zb::error for the first error diagnostic of `plan`, if any: its
// message, then what to do.
void require_no_collisions(const build_plan& plan);

} // namespace zb
