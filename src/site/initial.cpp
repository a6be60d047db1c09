#include "site/initial.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/mounts.h"
#include "base/paths.h"
#include "base/text.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

// The folder that holds the running program, or nothing when unknown. The
// preview program stands for the `zbsite` that started it: installed, in the
// bin folder its own folder leads back to (in the build tree they lie side by
// side).
fs::path program_folder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    fs::path folder = exe.parent_path();
    if (exe.filename() == ZBSITE_PREVIEW_PROGRAM) {
        const fs::path bin = (folder / ZBSITE_BIN_FROM_PREVIEW).lexically_normal();
        std::error_code type_ec;
        if (fs::is_regular_file(bin / "zbsite", type_ec)) return bin;
    }
    return folder;
}

// An installed program lives in <prefix>/bin beside <prefix>/share/zbsite.
bool runs_installed(const fs::path& exe_folder, const fs::path& installed_data)
{
    if (exe_folder.empty()) return false;
    if (is_folder(exe_folder.parent_path() / "share/zbsite/initial_files")) return true;
    std::error_code ec1, ec2;
    fs::path installed_bin = fs::weakly_canonical(installed_data / "../../bin", ec1);
    fs::path here = fs::weakly_canonical(exe_folder, ec2);
    return !ec1 && !ec2 && installed_bin == here;
}

// Ends the build when a starter file or folder is not there.
void require_starter(const fs::path& starter)
{
    if (!path_exists(starter))
        fail(path_text(starter), tr("the starter files are incomplete: this is missing; reinstall "
                                    "zbsite or restore its initial_files folder"));
}

// Deletes the temporary folders beside `target` that stopped copies to it
// left and no live run holds (see temporary_folder).
void remove_stale_copies(const fs::path& target)
{
    std::error_code ec;
    fs::path full = fs::absolute(target, ec).lexically_normal();
    if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
    if (ec || !full.has_filename()) return;
    remove_stale_temporary_folders(full.parent_path(), full.filename().string());
}

// Copies the starter folder `from` to `to` whole: into a temporary folder
// beside `to`, renamed into place when complete, so a kill or a full disk
// leaves `to` absent rather than half copied (and its temporary folder,
// which the next copy deletes).
void copy_tree(const fs::path& from, const fs::path& to, const build_options& options)
{
    require_starter(from);
    remove_stale_copies(to);
    std::error_code ec;
    if (to.has_parent_path()) {
        fs::create_directories(to.parent_path(), ec);
        if (ec) fail_fs(path_text(to.parent_path()), tr("cannot make the folder"), ec);
    }
    temporary_folder copy(to);
    fs::copy(from, copy.path(), fs::copy_options::recursive, ec);
    if (!ec) {
        options.at("starter-copied");
        ec = copy.commit();
    }
    if (ec)
        fail_fs(path_text(to), filled(tr("cannot copy the starter folder {1}"), {path_text(from)}),
                ec);
}

// A name of the site folder that only a killed run of zbsite can have left:
// a temporary copy or file, deleted by the next build like any old entry.
bool is_leftover(const fs::path& entry)
{
    return is_temporary_name(path_text(entry.filename()));
}

// The entries of the site folder that a build replaces: all but the kept ones.
std::vector<fs::path> old_site_entries(const std::string& site_path)
{
    std::vector<fs::path> old;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(site_path), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        const bool folder = it->is_directory(type_ec);
        if (is_kept_site_entry(path_text(it->path().filename()), folder)) continue;
        old.push_back(it->path());
    }
    if (ec) fail_fs(site_path, tr("cannot list the site folder"), ec);
    return old;
}

// Removes the temporary files that a killed copy of the template `templ`
// left in its folder (".template.html.zbsite-PID-N"); they would otherwise be
// kept, and published with the theme, for ever.
void remove_template_leftovers(const fs::path& templ)
{
    const std::string prefix = hidden_sibling_name(templ.filename().string(), ".");
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(templ.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && is_temporary_name(name) &&
            e.symlink_status(ec).type() == fs::file_type::regular)
            fs::remove(e.path(), ec);
    }
}

// The theme backup beside the site folder with the latest time in its name
// ("SITE.theme-backup-YYYYMMDD-HHMMSS", see update_theme), if any.
std::optional<fs::path> newest_theme_backup(const std::string& site_path)
{
    const fs::path site(canonical_path(site_path));
    const std::string prefix = path_text(site.filename()) + ".theme-backup-";
    std::optional<fs::path> newest;
    std::error_code ec;
    for (fs::directory_iterator it(site.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (name.starts_with(prefix) && is_folder(it->path()) &&
            (!newest || name > path_text(newest->filename())))
            newest = it->path();
    }
    return newest;
}

} // namespace

std::string fresh_site_path(const std::string& site_path)
{
    const fs::path site(canonical_path(site_path));
    return path_text(site.parent_path() /
                     hidden_sibling_name(path_text(site.filename()), ".zbsite-new"));
}

bool is_kept_site_entry(std::string_view name, bool folder)
{
    // Version control may be a file too: a worktree's or submodule's ".git".
    for (std::string_view kept : kept_folders)
        if (name == kept && (folder || kept != "theme")) return true;
    return !folder && name.starts_with('.') && name.ends_with(".zbsite-lock");
}

void require_no_mount_inside(const std::string& folder)
{
    const std::string canonical = canonical_path(folder);
    if (std::optional<std::string> mount = mount_inside(canonical))
        fail(*mount, filled(tr("another file system is mounted here, inside the site folder "
                               "{1}; a build would delete its files. Unmount it, or mount it "
                               "elsewhere"),
                            {folder}));
}

namespace {

// `bytes` as a reader takes it in: "640 KB", "12.3 MB", "2.1 GB".
std::string size_text(std::uintmax_t bytes)
{
    constexpr std::uintmax_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    auto tenths = [](std::uintmax_t n, std::uintmax_t unit) {
        const std::uintmax_t t = (n * 10 + unit / 2) / unit;
        return std::to_string(t / 10) + "." + std::to_string(t % 10);
    };
    if (bytes < mb) return std::to_string((bytes + kb - 1) / kb) + " KB";
    if (bytes < gb) return tenths(bytes, mb) + " MB";
    return tenths(bytes, gb) + " GB";
}

} // namespace

void require_room_for_new_site(const std::string& site_path)
{
    // What the published site takes, but what a build keeps (moved, not
    // copied): the new site is about as large, and both are on the disk
    // until the swap.
    std::uintmax_t bytes = 0, entries = 0;
    auto count = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return;
        bytes += static_cast<std::uintmax_t>(st.st_blocks) * 512;
        ++entries;
    };
    for (const fs::path& old : old_site_entries(site_path)) {
        count(old);
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(old, ec))) continue;
        for (fs::recursive_directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec))
            count(it->path());
    }
    if (entries == 0) return;
    struct statvfs fs_st {};
    const std::string parent = path_text(fs::path(canonical_path(site_path)).parent_path());
    if (::statvfs(parent.c_str(), &fs_st) != 0) return;
    // Root may use the blocks kept for it; others may not.
    const std::uintmax_t free_blocks = ::geteuid() == 0 ? fs_st.f_bfree : fs_st.f_bavail;
    const std::uintmax_t free_bytes = free_blocks * fs_st.f_frsize;
    // A file system that counts no files (f_files 0) has no limit on them.
    const bool short_of_entries = fs_st.f_files != 0 && fs_st.f_favail < entries;
    if (free_bytes >= bytes && !short_of_entries) return;
    fail(site_path,
         short_of_entries
             ? filled(tr("a build writes the new site beside the published one and replaces it "
                         "only when it is complete, so it needs room for both: about {1} more "
                         "files and folders, and the file system has room for {2}; free some "
                         "and build again"),
                      {std::to_string(entries), std::to_string(fs_st.f_favail)})
             : filled(tr("a build writes the new site beside the published one and replaces it "
                         "only when it is complete, so it needs room for both: about {1} more, "
                         "and the file system has {2} free; free some space and build again"),
                      {size_text(bytes), size_text(free_bytes)}));
}

void delete_site_entry(const fs::path& p)
{
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(p, ec))) {
        // Nor a folder that is itself where another file system is mounted.
        if (is_mount_point(canonical_path(path_text(p))))
            fail(path_text(p), tr("another file system is mounted here, inside the site folder; "
                                  "deleting the folder would delete its files. Unmount it, or "
                                  "mount it elsewhere"));
        require_no_mount_inside(path_text(p));
    }
    fs::remove_all(p, ec);
    std::error_code perm_ec;
    if (ec == std::errc::permission_denied && fs::is_directory(fs::symlink_status(p, perm_ec))) {
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, perm_ec);
        for (auto it = fs::recursive_directory_iterator(p, perm_ec);
             !perm_ec && it != fs::recursive_directory_iterator(); it.increment(perm_ec)) {
            if (it->is_directory(perm_ec) && !it->is_symlink(perm_ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, perm_ec);
        }
        fs::remove_all(p, ec);
    }
    if (ec) fail_fs(path_text(p), tr("cannot delete"), ec);
}

fs::path initial_files_folder()
{
    std::vector<fs::path> tried;
    std::error_code ec;
    fs::path local = fs::current_path(ec) / "initial_files";
    if (ec) fail_fs("initial_files", tr("cannot find the working directory"), ec);
    if (is_folder(local)) return local;
    tried.push_back(local);

    const fs::path exe_folder = program_folder();
    const fs::path installed(ZBSITE_INSTALL_DATA_DIR);
    const fs::path checkout(ZBSITE_SOURCE_DATA_DIR);
    std::vector<fs::path> candidates;
    if (runs_installed(exe_folder, installed)) {
        candidates.push_back(exe_folder.parent_path() / "share/zbsite/initial_files");
        candidates.push_back(installed / "initial_files");
        candidates.push_back(checkout / "initial_files");
    } else {
        candidates.push_back(checkout / "initial_files");
        candidates.push_back(installed / "initial_files");
    }
    for (const fs::path& candidate : candidates) {
        if (is_folder(candidate)) return candidate;
        tried.push_back(candidate);
    }
    std::string where;
    for (const fs::path& p : tried) where.append(where.empty() ? "" : ", ").append(path_text(p));
    throw error(filled(tr("starter files folder initial_files not found; looked in {1}. "
                          "Reinstall zbsite, or run it from the folder that holds initial_files"),
                       {where}));
}

fs::path preview_program()
{
    const fs::path exe_folder = program_folder();
    if (exe_folder.empty())
        fail("/proc/self/exe", tr("cannot find the running program; reinstall zbsite"));
    if (runs_installed(exe_folder, fs::path(ZBSITE_INSTALL_DATA_DIR)))
        return (exe_folder / ZBSITE_PREVIEW_FROM_BIN / ZBSITE_PREVIEW_PROGRAM).lexically_normal();
    return exe_folder / ZBSITE_PREVIEW_PROGRAM;
}

fs::path message_catalogue_folder()
{
    const fs::path exe_folder = program_folder();
    if (runs_installed(exe_folder, fs::path(ZBSITE_INSTALL_DATA_DIR))) {
        const fs::path beside = exe_folder.parent_path() / "share/locale";
        return is_folder(beside) ? beside : fs::path(ZBSITE_INSTALL_LOCALE_DIR);
    }
    return fs::path(ZBSITE_BUILD_LOCALE_DIR);
}

namespace {

// The folders beside the missing folder `path`, as the author would type
// them: `path` with its last name replaced.
std::vector<std::string> sibling_folders(const std::string& path, std::string& parent_text)
{
    const std::size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    parent_text = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(parent_text.empty() ? "." : parent_text), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.') && is_folder(it->path())) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

void refuse_missing_source(const std::string& source_path, const std::string& site_path)
{
    std::string parent;
    const std::vector<std::string> siblings = sibling_folders(source_path, parent);
    const std::string wanted(last_component(source_path));
    const std::string near = nearest_name(wanted, siblings);
    const std::string new_command = "zbsite new " + shell_word(source_path);
    fail(source_path,
         !near.empty() && near != wanted
             ? filled(tr("there is no such source folder, and {1} holds a site already, which a "
                         "build from the starter documents would replace; did you mean {2}? To "
                         "start a new source folder with the starter documents, run `{3}`, then "
                         "build"),
                      {site_path, parent + near, new_command})
             : filled(tr("there is no such source folder, and {1} holds a site already, which a "
                         "build from the starter documents would replace. To start a new source "
                         "folder with the starter documents, run `{2}`, then build"),
                      {site_path, new_command}));
}

diagnostic starter_source_note(const std::string& source_path)
{
    diagnostic d;
    d.path = source_path;
    d.code = "starter-source";
    d.message = tr("there was no source folder here: it now holds the starter documents, a "
                   "short guide to the markup, and the site is built from them");
    d.hint = tr("edit them or put your own documents there; `zbsite new FOLDER` makes such a "
                "folder without building");
    return d;
}

void check_site_folders(const std::string& source_path, const std::string& site_path)
{
    const std::string both =
        filled(tr("cannot build the site {1} from {2}: "), {site_path, source_path});
    // An empty path would stand for the working directory.
    if (source_path.empty()) throw error(both + tr("no source folder is given; choose one"));
    if (site_path.empty()) throw error(both + tr("no site folder is given; choose one"));
    // A link that leads nowhere would be taken for a folder still to make.
    if (is_broken_link(source_path))
        fail_broken_link(source_path, tr("make the folder it points to, or remove the link"));
    if (is_broken_link(site_path))
        fail_broken_link(site_path, tr("make the folder it points to, or remove the link"));
    const std::string source = canonical_path(source_path);
    const std::string site = canonical_path(site_path);
    if (source == site) throw error(both + tr("the source and site folders are the same folder"));
    if (same_or_inside(site, source))
        throw error(both + tr("the site folder lies inside the source folder"));
    if (same_or_inside(source, site))
        throw error(both + tr("the source folder lies inside the site folder"));

    if (path_exists(fs::path(source_path)) && !is_folder(fs::path(source_path)))
        throw error(both + tr("the source path is not a folder"));

    const fs::path site_folder(site_path);
    if (!path_exists(site_folder)) return;
    if (!is_folder(site_folder)) throw error(both + tr("the site path is not a folder"));
    // A mistyped source folder must not replace a published site with the
    // starter documents' one.
    if (!path_exists(fs::path(source_path)) &&
        (is_folder(site_folder / "theme") ||
         is_folder(fs::path(fresh_site_path(site_path)) / "theme")))
        refuse_missing_source(source_path, site_path);
    if (is_broken_link(site_path + "/theme"))
        fail_broken_link(site_path + "/theme",
                         tr("make the folder it points to, or remove the link to get the "
                            "starter theme"));
    // A folder that holds only what a build keeps (a version-control folder
    // of a publishing repository, say) and what a killed run left (the
    // temporary copy of the starter theme) counts as empty. The theme may be in
    // the new folder of a build that was killed just before its swap.
    std::vector<fs::path> old = old_site_entries(site_path);
    std::erase_if(old, is_leftover);
    const bool empty = old.empty();
    if (!empty && !is_folder(site_folder / "theme") &&
        !is_folder(fs::path(fresh_site_path(site_path)) / "theme") &&
        !is_folder(site_folder / theme_ready_name)) {
        // The theme may have gone to a backup, by hand or by an update.
        if (const std::optional<fs::path> backup = newest_theme_backup(site_path))
            throw error(both + filled(tr("the site folder holds no theme folder; its theme may "
                                         "be the backup {1}: move that back to {2} and build "
                                         "again (or choose an empty or new folder)"),
                                      {path_text(*backup), site_path + "/theme"}));
        throw error(both + tr("the site folder is not empty and holds no theme folder, so it is "
                              "not a site that zbsite made; a build would delete its files. "
                              "Choose an empty or new folder"));
    }
}

void prepare_site_folders(const std::string& source_path, const std::string& site_path,
                          const std::string& theme_path, const std::string& template_path,
                          std::ostream& console, const build_options& options)
{
    const fs::path source(source_path), site(site_path), theme(theme_path), templ(template_path);
    std::error_code ec;

    // A copy of the starter documents that was stopped left its temporary
    // folder beside the source folder, made since or not.
    remove_stale_copies(source);
    if (!path_exists(source)) {
        console << "Source folder " << printable_text(source_path) << " not found. [initial]\n";
        copy_tree(initial_files_folder() / "content", source, options);
        console << "Source folder " << printable_text(source_path) << " is created. [initial]\n";
    }
    if (!path_exists(site)) {
        console << "Site folder " << printable_text(site_path) << " not found. [initial]\n";
        if (!fs::create_directory(site, ec) || ec)
            fail_fs(site_path, tr("cannot make the site folder"), ec);
        copy_tree(initial_files_folder() / "theme", theme, options);
        console << "Site folder " << printable_text(site_path) << " is created. [initial]\n";
    }
    if (!path_exists(theme)) {
        console << "Site folder " << printable_text(theme_path) << " not found. [initial]\n";
        copy_tree(initial_files_folder() / "theme", theme, options);
        console << "Site folder " << printable_text(theme_path) << " is created. [initial]\n";
    }
    if (!path_exists(templ)) {
        console << "Site file " << printable_text(template_path) << " not found. [initial]\n";
        const fs::path starter = initial_files_folder() / "theme/.template/template.html";
        require_starter(starter);
        if (!is_folder(templ.parent_path()))
            fail(template_path,
                 filled(tr("cannot copy the starter page template: the folder {1} is missing; "
                           "make it, or delete {2} to get the whole starter theme"),
                        {path_text(templ.parent_path()), theme_path}));
        // Through a temporary file: whole or absent after a kill or a full
        // disk. What a killed copy left beside it goes first: under the
        // build lock, no other run is writing there.
        remove_template_leftovers(templ);
        copy_file(path_text(starter), template_path);
        console << "Site file " << printable_text(template_path) << " is created. [initial]\n";
    }
}

void clear_site_folder(const std::string& site_path, std::ostream& console)
{
    require_no_mount_inside(site_path);
    const std::vector<fs::path> old = old_site_entries(site_path);
    for (const fs::path& p : old) delete_site_entry(p);
    report_site_cleared(site_path, !old.empty(), console);
}

bool site_has_old_files(const std::string& site_path)
{
    return !old_site_entries(site_path).empty();
}

void report_site_cleared(const std::string& site_path, bool had_old_files, std::ostream& console)
{
    if (had_old_files)
        console << "ok | Old files in " << printable_text(site_path) << " is deleted. [initial]\n";
    console << "ok | Initialisation completed. [initial]\n";
}

void structure_init(const std::string& source_path, const std::string& site_path,
                    const std::string& theme_path, const std::string& template_path,
                    std::ostream& console, const build_options& options)
{
    prepare_site_folders(source_path, site_path, theme_path, template_path, console, options);
    clear_site_folder(site_path, console);
}

} // namespace zb
