// Reading documents and writing files. Every file the program writes goes
// through file_writer: the bytes go to a temporary file in the target's own
// folder, which is renamed into place once it is complete, so an interrupted
// or failed write never leaves a half-written file under the final name.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zb {

// Reads a whole text file, checks that it is UTF-8 (an error names the file and
// line) and turns every CR LF and lone CR into LF. A byte-order mark stays.
std::string read_text_file(const std::filesystem::path& path);

// One file being written. The constructor creates the temporary file beside
// `path` (an error names `path`); write() appends; commit() renames it into
// place, replacing a file of that name. A writer destroyed without commit()
// removes its temporary file and leaves `path` as it was. The new file gets
// the usual permissions (0666 less the umask), or exactly `mode` when given.
class file_writer {
  public:
    explicit file_writer(std::string path, int mode = -1);
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;
    ~file_writer();

    // Appends `pieces` in order with as few system calls as it takes.
    void write(std::span<const std::string_view> pieces);
    void write(std::string_view bytes);
    // Appends everything that can be read from the open file `fd`.
    void write_from(int fd);
    // Closes the file and renames it into place.
    void commit();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

// Writes `pieces` one after the other as the file `path` (see file_writer).
void write_file(const std::string& path, std::span<const std::string_view> pieces);
void write_file(const std::string& path, std::string_view bytes);

// Copies the file `from` to `to` through a temporary file beside `to`, with
// the permission bits of `from`; replaces a file at `to`. An error names `to`
// and `from`.
void copy_file(const std::string& from, const std::string& to);

} // namespace zb
