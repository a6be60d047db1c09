// The disk writer: the sink that writes a build plan's site into a folder.
#pragma once

#include <string>

#include "site/options.h"
#include "site/plan.h"
#include "site/search_index.h"
#include "site/templater.h"

namespace zb {

// Writes the site of `plan` into `folder`: the plan's site folder, or the
// new site folder beside it (every path of the plan's site folder moves into
// it; page addresses and titles stay). Makes its folders, copies its files,
// converts its documents and writes their pages poured into `templ`: each
// file through a temporary file renamed into place in the site folder,
// straight under its own name in the new site folder. Pages are made on
// options.jobs threads and put in place in the plan's order: the site, the
// console lines and a failure are those of one thread. Each page's link echo
// goes to options.console as it goes into place, and its diagnostics, with
// those of its links and media (see site_index), to options.diagnostics.
// `folder` must hold nothing the plan does not expect (it was cleaned, or is
// new). When the template places the search box (templ.search), the search
// index of the documents' pages goes into the folder search_folder_name,
// each page under its place in the menu from `search_paths`.
void write_site(const build_plan& plan, const template_fragments& templ, const std::string& folder,
                const build_options& options, const search_menu_path_table& search_paths = {});

} // namespace zb
