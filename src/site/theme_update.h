// `zbsite update-theme SITE`: the starter theme in place of a site's own, the
// old one kept beside the site folder.
#pragma once

#include <string>
#include <string_view>

#include "site/options.h"

namespace zb {

// Replaces the theme folder of the site folder `site_path` with the starter
// theme (the `theme` folder of the starter files) and keeps the old theme as
// the folder "{site}.theme-backup-{stamp}" beside the site folder, not inside
// it, where the next build would delete it; when that name is taken, "-2",
// "-3" and so on are appended. The starter theme is copied into a hidden
// temporary folder inside the site folder first and renamed into place only
// when the copy is whole, so a failure at any step leaves the old theme where
// it was and nothing behind. Refuses a site folder that does not exist or
// holds no theme folder, a site that another zbsite process is building (it
// takes the site's build lock), and a starter theme without its page
// template. What a stopped build or update left is put right first (also
// half-made copies of backups beside the site folder, fault point
// "backup-copied": a backup on another file system is copied), and a
// stop at any point is finished or undone by the next command (see
// finish_theme_update; fault point "theme-moved": the old theme is in its
// backup, the new one not yet in place).
// Throws zb::error naming the folder and what to do. Returns the backup
// folder's path (absolute). `stamp` is the local time as "YYYYMMDD-HHMMSS";
// the form without it uses the current time. What is put right is told to
// options.diagnostics.
std::string update_theme(const std::string& site_path, const build_options& options = {});
std::string update_theme(const std::string& site_path, std::string_view stamp,
                         const build_options& options = {});

// Finishes an update of the theme of `site_path` that was stopped: with the
// ready copy there and no theme, the copy becomes the theme (the old theme
// already is in its backup; options.diagnostics is told); with both, the
// copy goes, as does a half-made copy. Every command that writes a site calls
// it first, with the site's build lock held.
void finish_theme_update(const std::string& site_path, const build_options& options = {});

} // namespace zb
