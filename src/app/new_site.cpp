#include "app/new_site.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "site/initial.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

// `folder` without trailing separators ("notes/" is "notes"); the root stays.
fs::path without_trailing_separators(const std::string& folder)
{
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::u8path(text);
}

[[noreturn]] void fail_new(const std::string& folder, std::string_view why)
{
    throw error(filled(tr("cannot make the new source folder {1}: {2}"), {folder, why}));
}

// True when `a` and `b` are the same tree: the same names, kinds, link
// targets and file contents.
bool same_tree(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const fs::file_status sa = fs::symlink_status(a, ec), sb = fs::symlink_status(b, ec);
    if (sa.type() != sb.type()) return false;
    if (fs::is_symlink(sa)) return fs::read_symlink(a, ec) == fs::read_symlink(b, ec);
    if (fs::is_regular_file(sa)) {
        std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
        return in_a && in_b &&
               std::equal(std::istreambuf_iterator<char>(in_a), std::istreambuf_iterator<char>(),
                          std::istreambuf_iterator<char>(in_b), std::istreambuf_iterator<char>());
    }
    if (!fs::is_directory(sa)) return false;
    std::vector<fs::path> names_a, names_b;
    for (fs::directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec))
        names_a.push_back(it->path().filename());
    for (fs::directory_iterator it(b, ec), end; !ec && it != end; it.increment(ec))
        names_b.push_back(it->path().filename());
    if (ec) return false;
    std::sort(names_a.begin(), names_a.end());
    std::sort(names_b.begin(), names_b.end());
    if (names_a != names_b) return false;
    for (const fs::path& name : names_a)
        if (!same_tree(a / name, b / name)) return false;
    return true;
}

// True when the entries `present` of `target` are some, not all, of the
// entries of the starter documents `starter`, each exactly as there: what a
// `zbsite new` stopped while it moved them in leaves.
bool is_part_of_starter(const fs::path& target, const std::vector<fs::path>& present,
                        const fs::path& starter)
{
    std::size_t starter_entries = 0;
    std::error_code ec;
    for (fs::directory_iterator it(starter, ec), end; !ec && it != end; it.increment(ec))
        ++starter_entries;
    if (ec || present.size() >= starter_entries) return false;
    for (const fs::path& name : present)
        if (!same_tree(target / name, starter / name)) return false;
    return true;
}

// Puts the starter documents of `copy` in place of the empty folder `target`
// in one step, exchanging the two folders, so that a stop leaves the empty
// folder or the whole starter documents. The folder keeps its permissions
// and owner. False, with nothing changed, where it cannot be so: the folder
// is the working directory of this run (and likely of the shell that
// started it, which would be left in a deleted folder), a symbolic link, a
// mount point, on a file system that cannot exchange folders, or of an owner
// this process cannot give.
bool exchange_with_copy(const std::string& folder, const fs::path& target, temporary_folder& copy,
                        const build_options& options)
{
    struct stat st {};
    struct stat here {};
    // A link to a folder stays a link to it: its folder is filled.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (::stat(".", &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino))
        return false;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::chown(copy.path().c_str(), st.st_uid, st.st_gid) != 0)
        return false;
    if (::chmod(copy.path().c_str(), st.st_mode & 07777) != 0) return false;
    const fs::path copied = copy.path();
    auto exchange = [&] {
        return ::renameat2(AT_FDCWD, copied.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) ==
               0;
    };
    if (!exchange()) return false;
    options.at("exchanged");
    // The copy's name now holds the empty folder, which goes.
    if (::rmdir(copied.c_str()) == 0 || errno == ENOENT) {
        copy.release();
        return true;
    }
    // Someone put something into it meanwhile (or it may not be deleted
    // here): it goes back in place as it is, and the copy is back in `copy`.
    const int err = errno;
    if (!exchange()) {
        copy.release();
        errno = err;
        fail_errno(path_text(copied),
                   filled(tr("this was the folder {1}, and the starter documents are now in its "
                             "place; move what it holds back by hand"),
                          {path_text(target)}));
    }
    if (err == ENOTEMPTY || err == EEXIST)
        fail_new(folder, tr("the folder is not empty, and zbsite new never changes existing "
                            "files; choose a new or empty folder"));
    return false;
}

} // namespace

std::string new_source_folder(const std::string& folder, const build_options& options)
{
    if (folder.empty())
        throw error(tr("no folder is given to make the new source folder in; choose one"));
    const fs::path given = without_trailing_separators(folder);
    std::error_code ec;
    fs::path target = fs::absolute(given, ec).lexically_normal();
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    if (ec || !target.has_filename()) fail_new(folder, tr("choose a folder by its name"));

    // What a stopped `zbsite new` of this folder left beside it goes first.
    remove_stale_temporary_folders(target.parent_path(), target.filename().string());

    const fs::path starter = initial_files_folder() / "content";
    if (!fs::is_directory(starter, ec))
        fail(path_text(starter), tr("the starter files are incomplete: this is missing; reinstall "
                                    "zbsite or restore its initial_files folder"));

    // An existing folder is used only when it is empty, or holds nothing but
    // a part of the starter documents, as a stopped `zbsite new` left it.
    bool fill_existing = false;
    std::vector<fs::path> present; // starter entries already there
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            fail_new(folder, tr("it exists and is not a folder; choose a new folder name"));
        fill_existing = true;
        for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
            present.push_back(it->path().filename());
        if (ec) fail_new(folder, tr("cannot list it") + (": " + ec.message()));
        if (!present.empty() && !is_part_of_starter(target, present, starter))
            fail_new(folder, tr("the folder is not empty, and zbsite new never changes existing "
                                "files; choose a new or empty folder"));
    } else if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fail_new(folder, tr("it is a symbolic link to nothing; choose a new folder name"));
    }

    fs::create_directories(target.parent_path(), ec);
    if (ec) fail_new(folder, tr("cannot make the folder it goes in") + (": " + ec.message()));

    temporary_folder copy(target);
    fs::copy(starter, copy.path(), fs::copy_options::recursive, ec);
    if (ec)
        fail_new(folder,
                 filled(tr("cannot copy the starter documents from {1}"), {path_text(starter)}) +
                     ": " + ec.message());
    options.at("starter-copied");

    if (!fill_existing) {
        ec = copy.commit();
        if (ec)
            fail_new(folder,
                     tr("cannot move the starter documents into place") + (": " + ec.message()));
        return path_text(target);
    }
    if (present.empty() && exchange_with_copy(folder, target, copy, options))
        return path_text(target);

    // The folder stays the same folder: its new entries are renamed in one
    // by one, and taken back out if one of them cannot be. A stop half way
    // leaves whole entries of the starter documents, which the next `zbsite
    // new` of the folder completes.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(copy.path(), ec), end; !ec && it != end; it.increment(ec))
        if (std::find(present.begin(), present.end(), it->path().filename()) == present.end())
            entries.push_back(it->path().filename());
    if (ec)
        fail_new(folder, tr("cannot list the copied starter documents") + (": " + ec.message()));
    std::vector<fs::path> moved;
    for (const fs::path& name : entries) {
        ec = rename_no_replace(copy.path() / name, target / name);
        if (ec) {
            std::error_code back_ec;
            for (const fs::path& done : moved)
                fs::rename(target / done, copy.path() / done, back_ec);
            fail_new(folder,
                     tr("cannot move the starter documents into place") + (": " + ec.message()));
        }
        moved.push_back(name);
        options.at("entry-moved");
    }
    return path_text(target);
}

std::string suggested_site_folder(const std::string& folder)
{
    const fs::path given = without_trailing_separators(folder);
    const std::string name = given.filename().string();
    if (!name.empty() && name != "." && name != "..") return given.string() + "-site";
    // "." or "..": named after the folder it stands for, beside it.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(fs::absolute(given, ec), ec);
    const std::string real_name = real.filename().string();
    if (real_name.empty()) return "site";
    return (given / "..").lexically_normal().string() + "/" + real_name + "-site";
}

} // namespace zb
