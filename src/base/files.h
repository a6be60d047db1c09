// Reading documents and writing files. Every file the program writes goes
// through file_writer. Into a folder that others read (a published site, the
// output of `convert`), the bytes go to a temporary file in the target's own
// folder, which is renamed into place once it is complete, so an interrupted
// or failed write never leaves a half-written file under the final name. A
// whole folder tree that must appear whole or not at all is made in a hidden
// folder (a temporary_folder, the new site beside the published one) and
// renamed at once; the files inside it, which nobody reads before then, are
// written straight under their own names.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zb {

// Reads a whole text file, checks that it is UTF-8 (an error names the file and
// line) and turns every CR LF and lone CR into LF. A byte-order mark stays.
std::string read_text_file(const std::filesystem::path& path);

// Where a file_writer puts the bytes until commit().
enum class write_place {
    // A temporary file beside the path, renamed over it by commit(): a reader
    // of the folder sees the old file or the new one, whole.
    beside,
    // The path itself (a file there is removed first, never written into):
    // for a folder that nobody reads until it is complete, such as the new
    // site folder.
    in_place,
};

// One file being written. The constructor creates the temporary file beside
// `path`, or `path` itself for write_place::in_place (an error names `path`);
// write() appends; commit() closes the file and renames it into place,
// replacing a file of that name. A writer destroyed without commit() removes
// the file it created and leaves `path` as it was (in place: missing). The
// new file gets the usual permissions (0666 less the umask), or exactly
// `mode` when given.
class file_writer {
  public:
    explicit file_writer(std::string path, int mode = -1, write_place place = write_place::beside);
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;
    ~file_writer();

    // Appends `pieces` in order with as few system calls as it takes.
    void write(std::span<const std::string_view> pieces);
    void write(std::string_view bytes);
    // Appends everything that can be read from the open file `fd`.
    void write_from(int fd);
    // Gives the file the owner `uid` and group `gid` (those of the file it
    // replaces); an error names the path and says whose file it is.
    void keep_owner(unsigned uid, unsigned gid);
    // Closes the file and renames it into place (in place: closes it).
    void commit();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string temp_; // the file created, until committed: beside `path_`, or `path_`
    int fd_ = -1;
};

// Writes `pieces` one after the other as the file `path` (see file_writer).
void write_file(const std::string& path, std::span<const std::string_view> pieces,
                write_place place = write_place::beside);
void write_file(const std::string& path, std::string_view bytes,
                write_place place = write_place::beside);

// Copies the file `from` to `to` through a temporary file beside `to` (or
// straight into `to` for write_place::in_place), replacing a file at `to`,
// with the permission bits of `from`. An error names
// `to` and `from`.
void copy_file(const std::string& from, const std::string& to,
               write_place place = write_place::beside);

// Renames `from` to `to` unless something already has the name `to`; on a
// file system that cannot refuse in the same step, `to` is checked first.
// Returns the error, if any (file_exists when `to` is taken).
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// A folder tree being made for `target`: a new, empty, hidden folder created
// beside `target` (in the folder that holds it, so on the same file system),
// named ".NAME.zbsite-new-XXXXXX", with the permissions a new folder gets.
// Fill it through path(), then commit() to rename it to `target` in one step,
// so `target` appears whole or not at all. Destroyed without a successful
// commit() (or release()), the folder is deleted with everything in it; a kill
// leaves it behind under its hidden name, for remove_stale_temporary_folders.
// While the object lives it holds a lock on the folder, which tells others
// that the folder is in use (the lock ends with the process, however it
// ends). The constructor throws zb::error naming `target` when the folder
// cannot be made.
class temporary_folder {
  public:
    explicit temporary_folder(const std::filesystem::path& target);
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;
    ~temporary_folder();

    const std::filesystem::path& path() const { return path_; }
    // Renames the folder to the target, which must not exist (then
    // file_exists is returned). On success the folder is the target's and is
    // no longer deleted; on failure nothing changes and the error is returned.
    [[nodiscard]] std::error_code commit();
    // Gives the folder up: it stays where it is, whatever it holds, and is no
    // longer deleted (for a folder that came to hold something to keep).
    void release() { path_.clear(); }

  private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int lock_fd_ = -1; // the folder, open and locked while it is ours
};

// What a stopped run left: deletes, in the folder `folder`, the folders that
// a temporary_folder made for a target named `target_name` (".NAME.zbsite-
// new-XXXXXX"), or, with `any_target_starting`, for any target whose name
// begins so, that no live process holds (see temporary_folder). Links,
// files and folders that another process holds are left alone, as is what
// cannot be deleted. Returns the paths deleted.
std::vector<std::filesystem::path>
remove_stale_temporary_folders(const std::filesystem::path& folder, std::string_view target_name,
                               bool any_target_starting = false);

// True when `path` is a symbolic link that leads to nothing: what it points
// to (or a link on the way) does not exist.
bool is_broken_link(const std::string& path);

// Throws zb::error: "PATH: a broken symbolic link: it points to TARGET, which
// does not exist; WHAT_TO_DO".
[[noreturn]] void fail_broken_link(const std::string& path, std::string_view what_to_do);

// True for the names that file_writer and temporary_folder give their
// temporary files and folders: what a killed run can have left behind.
bool is_temporary_name(std::string_view name);

} // namespace zb
