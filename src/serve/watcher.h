// Watching folder trees for changes through inotify: every folder below the
// watched roots, folders created later included, with scratch files (see
// is_scratch_file_name) left out.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zb {

// What the events read so far say changed. Paths are made as the build's
// walk makes them: a watched root as given, then "/" and a name per level.
struct change_report {
    // An overflow of the event queue, or a folder created, deleted, moved or
    // changed (a watched root included): only reading everything again tells
    // what changed.
    bool everything = false;
    // The files and other names of the watched folders that events named
    // (created, written, deleted, moved in or out, their attributes changed).
    std::set<std::string> paths;

    bool empty() const { return !everything && paths.empty(); }
};

class folder_watcher {
  public:
    // Watches each folder of `roots` (those that exist) and every folder
    // below them, folders reached through symbolic links included (named by
    // the link, as the walk names them). Of each path "FOLDER/NAME" of
    // `entries`, only the coming and going of NAME in FOLDER is watched, and
    // reported as a change of everything (a theme folder replaced, say). An
    // error names the folder that cannot be watched.
    explicit folder_watcher(const std::vector<std::string>& roots,
                            const std::vector<std::string>& entries = {});
    folder_watcher(const folder_watcher&) = delete;
    folder_watcher& operator=(const folder_watcher&) = delete;
    ~folder_watcher();

    // The descriptor to poll for readability.
    int fd() const { return fd_; }

    // Reads the pending events without blocking and adds what they report to
    // `changes`. True when one of them concerns a name that is not an editor's
    // scratch file (a folder moved or created inside a watched one is watched
    // from now on, with its tree).
    bool take_changes(change_report& changes);

    // Watches what is not watched yet: a root or an entry's folder that was
    // replaced or made again, a folder that a symbolic link leads to now, and
    // the place of a link's target that is a file or not there yet.
    // Call after a rebuild that read everything. (take_changes calls it
    // itself when a watched entry comes as a folder, so that the folder is
    // watched before the rebuild reads it.)
    void rewatch();

  private:
    void watch_tree(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen);
    // Watches the coming and going of `entry` ("FOLDER/NAME") in its folder,
    // and the writes to it.
    void watch_entry(const std::string& entry);

    int fd_ = -1;
    std::vector<std::string> roots_;
    std::vector<std::string> entries_;
    std::unordered_map<int, std::string> folders_; // watch descriptor -> folder
    // Watch descriptor -> the names watched in its folder: the entries, and
    // where a symbolic link of the trees leads to a file or to nothing yet.
    std::unordered_map<int, std::set<std::string>> entry_names_;
};

} // namespace zb
