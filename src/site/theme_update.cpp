#include "site/theme_update.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/paths.h"
#include "site/initial.h"
#include "site/lock.h"
#include "site/swap.h"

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
// of `to`, so `to` appears whole or not at all (fault point "backup-copied").
std::error_code copy_folder_whole(const fs::path& from, const fs::path& to,
                                  const build_options& options)
{
    std::error_code ec;
    temporary_folder copy(to);
    fs::copy(from, copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) options.at("backup-copied");
    return ec ? ec : copy.commit();
}

} // namespace

void finish_theme_update(const std::string& site_path, const build_options& options)
{
    const fs::path site = fs::u8path(site_path);
    const fs::path ready = site / theme_ready_name, theme = site / "theme";
    std::error_code ec;
    // What a killed update left half copied or set aside (the old theme,
    // copied to its backup already), under the lock: no other run writes
    // there now.
    const std::string half_copied = hidden_sibling_name(theme_ready_name, ".zbsite-new-");
    const std::string set_aside = hidden_sibling_name("theme", ".zbsite-new-");
    std::vector<fs::path> left;
    for (fs::directory_iterator it(site, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (is_temporary_name(name) &&
            (name.starts_with(half_copied) || name.starts_with(set_aside)))
            left.push_back(it->path());
    }
    for (const fs::path& p : left) delete_site_entry(p);
    if (!fs::is_directory(fs::symlink_status(ready, ec))) return;
    if (fs::exists(fs::symlink_status(theme, ec))) {
        // Stopped before the old theme moved: nothing changed yet.
        delete_site_entry(ready);
        return;
    }
    // Stopped between moving the old theme to its backup and putting the
    // new one in place: the update is finished.
    if (::rename(ready.c_str(), theme.c_str()) != 0)
        fail_errno(path_text(ready),
                   filled(tr("cannot finish the update of the theme that was stopped; move "
                             "this folder to {1}"),
                          {path_text(theme)}));
    diagnostic d;
    d.path = site_path;
    d.code = "theme-update-finished";
    d.message = tr("an update of its theme was stopped half way; it is finished now: the "
                   "starter theme is in place and the old one is in its backup beside the site "
                   "folder");
    options.report(d);
}

std::string update_theme(const std::string& site_path, const build_options& options)
{
    return update_theme(site_path, local_stamp(), options);
}

std::string update_theme(const std::string& site_path, std::string_view stamp,
                         const build_options& options)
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
    // A theme parked by a stopped build or update counts: it is put back.
    const auto no_theme = [&] {
        return !fs::is_directory(theme, ec) &&
               !fs::is_directory(fs::u8path(fresh_site_path(site_path)) / "theme", ec) &&
               !fs::is_directory(site / theme_ready_name, ec);
    };
    const auto refuse_no_theme = [&] {
        fail(site_path, tr("holds no theme folder, so it is not a site folder that zbsite build "
                           "wrote; name the site folder, the one whose theme is to be updated"));
    };
    if (no_theme()) refuse_no_theme();

    // No build may move the theme while it is replaced; what a stopped build
    // or update left is put right first.
    const site_lock lock = try_lock_site(site_path);
    if (site_swap_possible(site_path)) remove_leftover_build(site_path, options);
    finish_theme_update(path_text(site), options);
    // And half-made copies of backups, beside the site folder.
    remove_stale_temporary_folders(site.parent_path(), site.filename().string() + ".theme-backup-",
                                   true);
    if (!fs::is_directory(theme, ec)) refuse_no_theme();

    const fs::path starter = initial_files_folder() / "theme";
    if (!fs::exists(starter / ".template/template.html", ec))
        fail(path_text(starter), tr("the starter theme is incomplete (its .template/template.html "
                                    "is missing); reinstall zbsite or restore its initial_files "
                                    "folder"));

    // 1. The starter theme, whole, beside the theme under the name that
    //    says it is ready: from here on a stopped update is finished by the
    //    next command (see finish_theme_update).
    const fs::path ready = site / theme_ready_name;
    {
        temporary_folder fresh(ready);
        fs::copy(starter, fresh.path(), fs::copy_options::recursive, ec);
        if (!ec) ec = fresh.commit();
        if (ec)
            fail_fs(path_text(site),
                    filled(tr("cannot copy the starter theme {1}; the old theme is left as it "
                              "was"),
                           {path_text(starter)}),
                    ec);
    }
    // Until it is the theme, a failure takes the ready copy away.
    struct ready_remover {
        const fs::path& ready;
        bool done = false;
        ~ready_remover()
        {
            std::error_code ignored;
            if (!done) fs::remove_all(ready, ignored);
        }
    } ready_guard{ready};

    // 2. The old theme moves to its backup beside the site folder. Where the
    //    backup lies on another file system, it is copied there and the old
    //    theme set aside inside the site folder until the new one is in place.
    const fs::path backup =
        free_name(site.parent_path() /
                  fitted_name("", site.filename().string(), ".theme-backup-" + std::string(stamp)));
    std::optional<temporary_folder> set_aside;
    ec = rename_no_replace(theme, backup);
    if (ec == std::errc::cross_device_link) {
        ec = copy_folder_whole(theme, backup, options);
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

    options.at("theme-moved");

    // 3. The new theme takes the old one's place; if it cannot, the old one
    //    goes back.
    ec = rename_no_replace(ready, theme);
    if (!ec) ready_guard.done = true;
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
