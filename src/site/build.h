// A build of a site, from its opening to the swap: the one opening that the
// command line, the window and the preview share, the plan with its template,
// and the site written whole beside the published one.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "site/lock.h"
#include "site/options.h"
#include "site/plan.h"
#include "site/search_index.h"
#include "site/settings.h"
#include "site/templater.h"

namespace zb {

// Opens a build of `site_path` from `source_path`: checks that the two folders
// are apart (see check_site_folders), takes the site's build lock, undoes what
// a killed build left beside it and finishes an update of the theme that was
// stopped (what is put right so is said to options.diagnostics), writes the "run|" line to
// `console` and creates what is missing from the starter files (a source folder made so is said to
// options.diagnostics). Returns the lock, held until the build (or the preview, as `holder` says)
// ends. A refusal throws zb::error.
site_lock open_site(const std::string& source_path, const std::string& site_path,
                    std::ostream& console, const build_options& options,
                    lock_holder holder = lock_holder::build);

// The settings of the source folder `source_path` with `overrides` applied;
// the settings file's warnings go to `diagnostics` when set. A broken file
// throws zb::error.
site_settings build_settings(const std::string& source_path, const settings_overrides& overrides,
                             const diagnostic_sink& diagnostics);

// The sitemap and robots.txt of `plan`, by their names in the site folder,
// when `settings` have a base URL with a host (nothing otherwise); a file of
// the plan at either name (the author's own) is kept and not made. The
// sitemap's dates are those of the documents' files.
std::vector<std::pair<std::string, std::string>> crawler_files(const build_plan& plan,
                                                               const site_settings& settings);

// A site planned and its template read, ready to be written.
struct planned_site {
    build_plan plan;
    template_fragments templ;
    // With a search index (templ.search): each page's place in the menu.
    search_menu_path_table search_paths;
};

// Plans the site and reads its template with the site settings (the source
// folder's settings file, options.overrides applied), writing nothing: a
// template with a
// "{{nav-file}}" line has the menu written once, into the menu file. The
// plan's diagnostics, then the template's (kept in the plan's too), go to
// options.diagnostics; name collisions end it with zb::error (listed in the
// message when there is no sink). With
// `list_entries`, the plan lists every entry the walk met.
planned_site plan_site(const std::string& source_path, const std::string& site_path,
                       const build_options& options, bool list_entries = false);

// Writes the site whole: `write` is given the folder to write it in, a new
// empty folder beside the published site, which is swapped in when `write`
// is done; a failure there leaves the published site as it was and names the
// site folder, not the new one. Where the site folder is a mount point or its
// parent folder cannot be written, the site folder is emptied but what every
// build keeps and written in place, which options.diagnostics is told.
// Writes the closing lines of the preparation to `console`.
void publish_site(const std::string& site_path, std::ostream& console, const build_options& options,
                  const std::function<void(const std::string& folder)>& write);

// What a finished build made.
struct build_summary {
    // The pages written: converted documents and wrapped ".htm" copies.
    std::size_t pages = 0;
};

// Builds the site at `site_path` from the source folder `source_path`: opens
// the build (open_site), plans it (plan_site: every name collision is found
// here, before anything is touched) and writes every page and copy
// (write_site) into a new folder that replaces the published site when
// complete (publish_site), with the sitemap and robots.txt that the settings
// ask for. A failure throws zb::error.
build_summary zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                                       const build_options& options);

} // namespace zb
