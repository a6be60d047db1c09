// Building a site beside the published one and swapping it in whole: a
// failed, killed or concurrent build leaves the published site as it was, and
// a reader never sees half a site.
#pragma once

#include <string>

#include "site/options.h"

namespace zb {

// Undoes what a killed build left: kept entries (theme, version control) that
// were already moved into the new folder go back into the site folder (where
// the site folder has one again, the parked one goes beside the site folder
// as SITE.theme-parked, which options.diagnostics is told: it is never
// deleted), and the new folder is deleted. Every command that writes a site
// calls it first, with the site's build lock held.
void remove_leftover_build(const std::string& site_path, const build_options& options = {});

// Makes the empty folder that the new site is written into, with the
// permission bits of the site folder and, where this process may give it,
// its owner and group; returns it.
std::string make_fresh_site(const std::string& site_path);

// When root builds the site of another user: gives `folder` (what the build
// wrote, inside or beside the site folder) and everything in it but version
// control to the site folder's owner and group, so that the user's next
// build can replace it. Does nothing for any other user.
void give_to_site_owner(const std::string& site_path, const std::string& folder);

// Moves the kept entries of the site folder into `fresh`, exchanges the two
// folders, and deletes the old site (fault points "kept-moved", "swapped"); an
// old site that cannot be deleted once the new one is in place is a warning.
// Where the file system cannot exchange folders, the old site's entries are
// deleted and the new ones moved in one by one, which options.diagnostics is
// told.
void swap_in_site(const std::string& site_path, const std::string& fresh,
                  const build_options& options);

} // namespace zb
