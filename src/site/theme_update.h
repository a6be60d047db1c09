// `zbsite update-theme SITE`: the starter theme in place of a site's own, the
// old one kept beside the site folder.
#pragma once

#include <string>
#include <string_view>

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
// template.
// Throws zb::error naming the folder and what to do. Returns the backup
// folder's path (absolute). `stamp` is the local time as "YYYYMMDD-HHMMSS";
// the one-argument form uses the current time.
std::string update_theme(const std::string& site_path);
std::string update_theme(const std::string& site_path, std::string_view stamp);

} // namespace zb
