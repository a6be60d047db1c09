/*
 * Reads one folder of the source tree and turns it into a sorted, classified list. Each raw
 * directory entry is checked, followed if it is a link, given a kind and paired with a sort key;
 * the keys are dropped once the order is set. The folder's own kind is then worked out from that
 * list alone, so whatever the listing leaves out has no effect on it.
 */
#include "site/listing.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "site/names.h"

namespace zb {

namespace {

// Lets unique_ptr close the directory stream, also when an error is thrown halfway through the
// listing.
struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

source_folder list_folder(const std::string& path)
{
    std::unique_ptr<DIR, dir_closer> dir(::opendir(path.c_str()));
    if (!dir) fail_errno(path, tr("cannot list the folder"));
    // The key is computed once per entry and kept beside it, so the sort need not rebuild it at
    // every comparison.
    struct keyed {
        std::u32string key;
        source_entry entry;
    };
    std::vector<keyed> found;
    std::vector<std::string> skipped;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) fail_errno(path, tr("cannot list the folder"));
            break;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (find_invalid_utf8(name) != std::string_view::npos)
            fail(path + "/" + printable_text(name), tr("the name is not valid UTF-8 text (its bad "
                                                       "bytes are shown as \\xNN); rename it"));
        // An editor's lock file may be a link that leads nowhere: left out
        // before it is followed.
        if (e->d_type != DT_DIR && is_scratch_file_name(name)) {
            skipped.emplace_back(name);
            continue;
        }
        source_entry entry;
        entry.name = name;
        bool folder = e->d_type == DT_DIR;
        bool special = e->d_type == DT_FIFO || e->d_type == DT_SOCK || e->d_type == DT_CHR ||
                       e->d_type == DT_BLK;
        // Some file systems report DT_UNKNOWN for everything, so those entries need a stat just as
        // links do.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // Links count by what they lead to; one that leads nowhere could
            // be neither read nor copied.
            struct stat st;
            std::string full = path + "/" + entry.name;
            const bool found = ::stat(full.c_str(), &st) == 0;
            if (!found && errno == ENOENT && is_broken_link(full))
                fail_broken_link(full, tr("remove the link from the source folder, or make it "
                                          "point to a file or folder that exists"));
            folder = found && S_ISDIR(st.st_mode);
            special = found && !folder && !S_ISREG(st.st_mode);
            // stat has already followed the link, so for an entry of unknown type only lstat can
            // still tell a linked folder from a real one.
            if (e->d_type == DT_LNK)
                entry.is_link = folder;
            else if (folder) {
                struct stat lst;
                entry.is_link = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
            }
        }
        // A pipe would block the build for ever, and none of these can be copied.
        if (special)
            fail(path + "/" + entry.name,
                 tr("not a regular file or folder (a pipe, socket or device), so it can be neither "
                    "read nor copied; remove it from the source folder"));
        entry.kind = folder                    ? entry_kind::folder
                     : is_text_file_name(name) ? entry_kind::text_file
                                               : entry_kind::other_file;
        found.push_back({order_key(name), std::move(entry)});
    }
    // Different names may share a key; comparing the names themselves then keeps the order
    // independent of the one readdir gives.
    std::sort(found.begin(), found.end(), [](const keyed& a, const keyed& b) {
        return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
    });
    source_folder listing;
    listing.entries.reserve(found.size());
    for (keyed& k : found) listing.entries.push_back(std::move(k.entry));
    std::sort(skipped.begin(), skipped.end());
    listing.skipped = std::move(skipped);
    return listing;
}

folder_kind kind_of(const source_folder& folder)
{
    // Subfolders count as other: one text file beside one subfolder gives text_and_other, and a
    // folder holding only scratch files is empty.
    bool text = false, other = false;
    for (const source_entry& entry : folder.entries) {
        if (entry.kind == entry_kind::text_file)
            text = true;
        else
            other = true;
    }
    if (text && other) return folder_kind::text_and_other;
    if (other) return folder_kind::other_only;
    return text ? folder_kind::only_text : folder_kind::empty;
}

// Lists the folder afresh on each call, so it throws for the same bad entries as list_folder.
std::string check_folder(const std::string& path)
{
    switch (kind_of(list_folder(path))) {
    case folder_kind::empty:
        return "empty";
    case folder_kind::only_text:
        return "only_text";
    case folder_kind::other_only:
        return "ff!text";
    case folder_kind::text_and_other:
        break;
    }
    return "ff&text";
}

} // namespace zb
