#include "site/theme_update.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/paths.h"
#include "site/initial.h"
#include "site/lock.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

std::string local_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The first name of "{base}", "{base}-2", "{base}-3", ... that is free.
fs::path free_name(const fs::path& base)
{
    fs::path candidate = base;
    for (int n = 2;; ++n) {
        std::error_code ec; // a path that does not exist sets it too
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
        candidate = base.string() + "-" + std::to_string(n);
    }
}

// Copies the folder `from` to the new name `to` through a temporary sibling
// of `to`, so `to` appears whole or not at all.
std::error_code copy_folder_whole(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    temporary_folder copy(to);
    fs::copy(from, copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec ? ec : copy.commit();
}

} // namespace

std::string update_theme(const std::string& site_path)
{
    return update_theme(site_path, local_stamp());
}

std::string update_theme(const std::string& site_path, std::string_view stamp)
{
    if (site_path.empty())
        throw error(tr("no site folder is given whose theme to update; name the site folder "
                       "that zbsite build wrote"));
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(site_path), ec))
        fail(site_path, fs::exists(fs::u8path(site_path), ec)
                            ? tr("is a file, not a site folder; name the site folder that "
                                 "zbsite build wrote")
                            : tr("there is no such site folder; name the site folder that zbsite "
                                 "build wrote"));
    const fs::path site = fs::u8path(canonical_path(site_path));
    const fs::path theme = site / "theme";
    if (!fs::is_directory(theme, ec))
        fail(site_path, tr("holds no theme folder, so it is not a site folder that zbsite build "
                           "wrote; name the site folder, the one whose theme is to be updated"));

    // No build may move the theme while it is replaced.
    const site_lock lock = try_lock_site(site_path);

    const fs::path starter = initial_files_folder() / "theme";
    if (!fs::exists(starter / ".template/template.html", ec))
        fail(path_text(starter), tr("the starter theme is incomplete (its .template/template.html "
                                    "is missing); reinstall zbsite or restore its initial_files "
                                    "folder"));

    // 1. The starter theme, whole, in a temporary folder beside the theme.
    temporary_folder fresh(theme);
    fs::copy(starter, fresh.path(), fs::copy_options::recursive, ec);
    if (ec)
        fail_fs(path_text(site),
                filled(tr("cannot copy the starter theme {1}; the old theme is left as it was"),
                       {path_text(starter)}),
                ec);

    // 2. The old theme moves to its backup beside the site folder. Where the
    //    backup lies on another file system, it is copied there and the old
    //    theme set aside inside the site folder until the new one is in place.
    const fs::path backup = free_name(
        site.parent_path() / (site.filename().string() + ".theme-backup-" + std::string(stamp)));
    std::optional<temporary_folder> set_aside;
    ec = rename_no_replace(theme, backup);
    if (ec == std::errc::cross_device_link) {
        ec = copy_folder_whole(theme, backup);
        if (!ec) {
            // The old theme takes the place of an empty temporary folder
            // beside it, a name of its own that no one else takes meanwhile;
            // it goes back to `theme` with commit().
            set_aside.emplace(theme);
            fs::rename(theme, set_aside->path(), ec);
            if (ec) set_aside.reset();
            if (ec) {
                std::error_code ignored;
                fs::remove_all(backup, ignored);
            }
        }
    }
    if (ec)
        fail_fs(path_text(backup),
                tr("cannot keep the old theme here; the old theme is left as it "
                   "was"),
                ec);

    // 3. The new theme takes the old one's place; if it cannot, the old one
    //    goes back.
    ec = fresh.commit();
    if (ec) {
        const fs::path old = set_aside ? set_aside->path() : backup;
        // The old theme itself is never deleted on the way back.
        if (set_aside) set_aside->release();
        if (rename_no_replace(old, theme))
            fail_fs(path_text(theme),
                    filled(tr("cannot put the starter theme in place, nor the old theme back: "
                              "the old theme is in {1}"),
                           {path_text(old)}),
                    ec);
        if (set_aside) {
            std::error_code ignored; // the backup was a copy
            fs::remove_all(backup, ignored);
        }
        fail_fs(path_text(theme),
                tr("cannot put the starter theme in place; the old theme is left as it was"), ec);
    }
    // A set-aside old theme, copied to the backup, goes now.
    return path_text(backup);
}

} // namespace zb
