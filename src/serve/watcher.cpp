#include "serve/watcher.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/messages.h"
#include "site/names.h"

namespace zb {

namespace fs = std::filesystem;

folder_watcher::folder_watcher(const std::vector<std::string>& roots,
                               const std::vector<std::string>& entries)
    : roots_(roots), entries_(entries)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) fail_errno("inotify", tr("cannot watch the source folder"));
    try {
        rewatch();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

folder_watcher::~folder_watcher()
{
    if (fd_ >= 0) ::close(fd_);
}

void folder_watcher::rewatch()
{
    // The names watched in folders outside the trees are found again.
    for (const auto& [wd, names] : entry_names_)
        if (!folders_.contains(wd)) ::inotify_rm_watch(fd_, wd);
    entry_names_.clear();
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& root : roots_)
        if (fs::is_directory(fs::path(root))) watch_tree(root, seen);
    for (const std::string& entry : entries_) watch_entry(entry);
}

void folder_watcher::watch_entry(const std::string& entry)
{
    // Writes count too: a linked file is copied into the site.
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR;
    const std::size_t slash = entry.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : entry.substr(0, slash);
    // A folder already watched with its tree keeps its mask: it reports
    // more than this already.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return;
        fail_errno(folder, tr("cannot watch the folder"));
    }
    entry_names_[wd].insert(entry.substr(slash + 1));
}

void folder_watcher::watch_tree(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen)
{
    // A link is followed here: the walk takes linked folders as its own.
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // A link back into the tree is watched once (the walk refuses it anyway).
    if (!seen.emplace(st.st_dev, st.st_ino).second) return;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask);
    if (wd < 0) {
        // A folder that went away before it could be watched has nothing to watch.
        if (errno == ENOENT || errno == ENOTDIR) return;
        fail_errno(folder, tr("cannot watch the folder (raise fs.inotify.max_user_watches if it "
                              "says no space left)"));
    }
    folders_[wd] = folder;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const std::string path = folder + "/" + it->path().filename().string();
        // Named as the build's walk names it, so that reports and plans agree.
        if (it->is_directory(type_ec)) {
            watch_tree(path, seen);
        } else if (it->is_symlink(type_ec)) {
            // A link to a file, or to what is not there yet: the file's place
            // is watched, so that an edit of it, or its going and coming back
            // (a folder, say), or the coming of what the build failed on
            // rebuilds.
            const fs::path target = fs::read_symlink(it->path(), type_ec);
            if (!type_ec)
                watch_entry((target.is_absolute() ? target : fs::path(folder) / target)
                                .lexically_normal()
                                .generic_string());
        }
    }
}

bool folder_watcher::take_changes(change_report& changes)
{
    bool changed = false;
    bool entry_came = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                changes.everything = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                folders_.erase(event->wd);
                entry_names_.erase(event->wd);
                continue;
            }
            if (const auto entry = entry_names_.find(event->wd); entry != entry_names_.end()) {
                // Only the watched entries' coming and going counts.
                if (event->len && entry->second.contains(std::string(event->name))) {
                    changed = true;
                    changes.everything = true;
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                        entry_came = true;
                }
                if (!folders_.contains(event->wd)) continue;
            }
            const std::string_view name = event->len ? std::string_view(event->name) : "";
            if (!name.empty() && is_scratch_file_name(name)) continue;
            changed = true;
            const auto folder = folders_.find(event->wd);
            // A nameless event is about the watched folder itself.
            if (name.empty() || (event->mask & IN_ISDIR) || folder == folders_.end()) {
                changes.everything = true;
            } else {
                changes.paths.insert(folder->second + "/" + std::string(name));
            }
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                folder != folders_.end()) {
                std::set<std::pair<dev_t, ino_t>> seen;
                watch_tree(folder->second + "/" + std::string(name), seen);
            }
        }
    }
    // A folder where a link leads, or a theme or source folder made again:
    // watched now, before the rebuild lists it, so that nothing written
    // into it meanwhile goes unseen.
    if (entry_came) rewatch();
    return changed;
}

} // namespace zb
