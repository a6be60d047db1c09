#include "site/swap.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/initial.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The kept entry `name` of the folder `folder` is there: the theme as a
// folder, version control as anything (the ".git" of a worktree or a
// submodule is a file naming its repository).
bool has_kept(const fs::path& folder, std::string_view name)
{
    std::error_code ec;
    const fs::path p = folder / name;
    return name == "theme" ? is_folder(p) : fs::exists(fs::symlink_status(p, ec));
}

void move_entry(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail_errno(path_text(from), filled(tr("cannot move the folder to {1}"), {path_text(to)}));
}

} // namespace

void remove_leftover_build(const std::string& site_path, const build_options& options)
{
    const fs::path fresh(fresh_site_path(site_path));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(fresh, ec))) return;
    const fs::path site(canonical_path(site_path));
    if (is_folder(fresh) && is_folder(site))
        for (std::string_view kept : kept_folders) {
            if (!has_kept(fresh, kept)) continue;
            if (!fs::exists(fs::symlink_status(site / kept, ec))) {
                move_entry(fresh / kept, site / kept);
                continue;
            }
            // The site has one again (made by a program that did not put the
            // parked one back first): the parked one is the author's, and is
            // set beside the site folder rather than deleted.
            const std::string base = fitted_name(
                "", path_text(site.filename()),
                "." + std::string(kept.starts_with('.') ? kept.substr(1) : kept) + "-parked");
            fs::path rescued = site.parent_path() / base;
            for (int n = 2; fs::exists(fs::symlink_status(rescued, ec)); ++n)
                rescued = site.parent_path() / (base + "-" + std::to_string(n));
            move_entry(fresh / kept, rescued);
            diagnostic d;
            d.path = path_text(site / kept);
            d.code = "parked-kept";
            d.message = filled(tr("made again while the site's own was parked by a build that was "
                                  "stopped; the parked one is kept in {1}"),
                               {path_text(rescued)});
            d.hint = tr("compare the two and keep the one you want");
            options.report(d);
        }
    delete_site_entry(fresh);
}

void give_to_site_owner(const std::string& site_path, const std::string& folder)
{
    struct stat site {};
    if (::geteuid() != 0 || ::stat(site_path.c_str(), &site) != 0 ||
        (site.st_uid == 0 && site.st_gid == 0))
        return;
    // Root builds another user's site: what it wrote becomes that user's, so
    // that the user's own next build can replace it.
    auto give = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 &&
            (st.st_uid != site.st_uid || st.st_gid != site.st_gid) &&
            ::lchown(p.c_str(), site.st_uid, site.st_gid) != 0)
            fail_errno(
                path_text(p),
                filled(tr("cannot give it to the owner of the site folder {1}"), {site_path}));
    };
    const bool whole_site = canonical_path(folder) == canonical_path(site_path);
    give(fs::path(folder));
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        // Version control is its owner's business, not the build's.
        if (whole_site && it.depth() == 0 &&
            is_kept_site_entry(path_text(it->path().filename()), true) &&
            path_text(it->path().filename()) != "theme") {
            it.disable_recursion_pending();
            continue;
        }
        give(it->path());
    }
    if (ec)
        fail_fs(folder, filled(tr("cannot list it to give it to the owner of {1}"), {site_path}),
                ec);
}

std::string make_fresh_site(const std::string& site_path)
{
    const std::string fresh = fresh_site_path(site_path);
    struct stat st {};
    const bool known = ::stat(site_path.c_str(), &st) == 0;
    const mode_t mode = known ? (st.st_mode & 07777) : 0777;
    if (::mkdir(fresh.c_str(), 0700) != 0)
        fail_errno(fresh, tr("cannot make the folder of the new site"));
    // The site folder keeps its owner when it is swapped, as far as we may
    // give it: a build run as root leaves a user's site folder the user's.
    if (known && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::chown(fresh.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
        fail_errno(fresh, filled(tr("cannot give the new site the owner of {1}"), {site_path}));
    if (::chmod(fresh.c_str(), mode) != 0)
        fail_errno(fresh, tr("cannot set the permissions of the new site"));
    return fresh;
}

void swap_in_site(const std::string& site_path, const std::string& fresh_path,
                  const build_options& options)
{
    const fs::path site(canonical_path(site_path)), fresh(fresh_path);
    for (std::string_view kept : kept_folders)
        if (has_kept(site, kept)) move_entry(site / kept, fresh / kept);
    options.at("kept-moved");

    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, site.c_str(), RENAME_EXCHANGE) == 0) {
        options.at("swapped");
        // The new site is published: an old one that cannot be deleted (a
        // folder of another user's inside it) is said, not a failed build;
        // the next build tries again.
        try {
            delete_site_entry(fresh);
        } catch (const error& e) {
            diagnostic d;
            d.path = site_path;
            d.code = "old-site-kept";
            d.message =
                filled(tr("the site is built, but its previous version could not be deleted: {1}"),
                       {e.what()});
            d.hint = tr("the next build tries again; delete it by hand if it stays");
            options.report(d);
        }
        return;
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EXDEV && err != EBUSY) {
        errno = err;
        fail_errno(path_text(site),
                   filled(tr("cannot swap in the new site from {1}"), {fresh_path}));
    }
    // No exchange here: the old entries go, the new ones are moved in.
    diagnostic d;
    d.path = site_path;
    d.code = "replaced-one-by-one";
    d.message = tr("this file system cannot swap folders; the old pages are replaced one by one");
    options.report(d);
    std::error_code ec;
    std::vector<fs::path> old;
    for (fs::directory_iterator it(site, ec), end; !ec && it != end; it.increment(ec))
        if (!is_kept_site_entry(path_text(it->path().filename()), is_folder(it->path())))
            old.push_back(it->path());
    if (ec) fail_fs(path_text(site), tr("cannot list the site folder"), ec);
    for (const fs::path& p : old) delete_site_entry(p);
    std::vector<fs::path> fresh_entries;
    for (fs::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec))
        fresh_entries.push_back(it->path());
    if (ec) fail_fs(fresh_path, tr("cannot list the new site"), ec);
    for (const fs::path& p : fresh_entries) move_entry(p, site / p.filename());
    delete_site_entry(fresh);
}

} // namespace zb
