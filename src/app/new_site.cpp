#include "app/new_site.h"

#include <string_view>
#include <system_error>
#include <vector>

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

} // namespace

std::string new_source_folder(const std::string& folder)
{
    if (folder.empty())
        throw error(tr("no folder is given to make the new source folder in; choose one"));
    const fs::path given = without_trailing_separators(folder);
    std::error_code ec;
    fs::path target = fs::absolute(given, ec).lexically_normal();
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    if (ec || !target.has_filename()) fail_new(folder, tr("choose a folder by its name"));

    // An existing folder is used only when it is empty.
    bool fill_existing = false;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            fail_new(folder, tr("it exists and is not a folder; choose a new folder name"));
        fill_existing = fs::directory_iterator(target, ec) == fs::directory_iterator();
        if (ec) fail_new(folder, tr("cannot list it") + (": " + ec.message()));
        if (!fill_existing)
            fail_new(folder, tr("the folder is not empty, and zbsite new never changes existing "
                                "files; choose a new or empty folder"));
    } else if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fail_new(folder, tr("it is a symbolic link to nothing; choose a new folder name"));
    }

    const fs::path starter = initial_files_folder() / "content";
    if (!fs::is_directory(starter, ec))
        fail(path_text(starter), tr("the starter files are incomplete: this is missing; reinstall "
                                    "zbsite or restore its initial_files folder"));

    fs::create_directories(target.parent_path(), ec);
    if (ec) fail_new(folder, tr("cannot make the folder it goes in") + (": " + ec.message()));

    temporary_folder copy(target);
    fs::copy(starter, copy.path(), fs::copy_options::recursive, ec);
    if (ec)
        fail_new(folder,
                 filled(tr("cannot copy the starter documents from {1}"), {path_text(starter)}) +
                     ": " + ec.message());

    if (!fill_existing) {
        ec = copy.commit();
        if (ec)
            fail_new(folder,
                     tr("cannot move the starter documents into place") + (": " + ec.message()));
        return path_text(target);
    }

    // The folder stays the same folder (it may be someone's working
    // directory): its new entries are renamed in one by one, and taken back
    // out if one of them cannot be.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(copy.path(), ec), end; !ec && it != end; it.increment(ec))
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
