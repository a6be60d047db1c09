#include "base/files.h"
#include "base/messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/error.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/text.h"

namespace zb {

namespace {

// A name for a temporary file beside `path`: hidden, and unique to this
// process and call, so two writers never meet.
std::string temporary_name(std::string_view path)
{
    static std::atomic<unsigned long> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    std::string temp(path.substr(0, name_at));
    const std::string suffix =
        ".zbsite-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    temp.append(hidden_sibling_name(path.substr(name_at), suffix));
    return temp;
}

} // namespace

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return {err, std::generic_category()};
    // A file system without the flag: check, then rename.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)))
        return std::make_error_code(std::errc::file_exists);
    std::filesystem::rename(from, to, ec);
    return ec;
}

temporary_folder::temporary_folder(const std::filesystem::path& target) : target_(target)
{
    const std::string pattern =
        (target.parent_path() /
         hidden_sibling_name(target.filename().string(), ".zbsite-new-XXXXXX"))
            .string();
    // A run that removes stale folders can take a new one in the moment
    // between its making and its lock, and delete it: another is made then.
    for (int attempt = 0; path_.empty(); ++attempt) {
        std::string made = pattern;
        if (::mkdtemp(made.data()) == nullptr)
            fail_errno(path_text(target), tr("cannot make a temporary folder beside it"));
        const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) {
            const int err = errno;
            ::rmdir(made.c_str());
            errno = err;
            fail_errno(path_text(target), tr("cannot make a temporary folder beside it"));
        }
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::lstat(made.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                path_ = made;
                lock_fd_ = fd;
                break;
            }
        } else if (fd >= 0 && errno != EWOULDBLOCK) {
            // A file system without locks: the folder is used unlocked.
            path_ = made;
        }
        const int err = errno;
        if (fd >= 0) ::close(fd);
        if (path_.empty() && attempt == 8) {
            errno = err;
            fail_errno(path_text(target), tr("cannot make a temporary folder beside it"));
        }
    }
    // mkdtemp makes it private; the tree gets the permissions of a new folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path_.c_str(), 0777 & ~mask);
}

temporary_folder::~temporary_folder()
{
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::error_code temporary_folder::commit()
{
    const std::error_code ec = rename_no_replace(path_, target_);
    if (!ec) path_.clear();
    return ec;
}

std::vector<std::filesystem::path>
remove_stale_temporary_folders(const std::filesystem::path& folder, std::string_view target_name,
                               bool any_target_starting)
{
    constexpr std::string_view folder_mark = ".zbsite-new-";
    constexpr std::size_t random_part = 6; // mkdtemp's XXXXXX
    const std::string pattern = hidden_sibling_name(target_name, ".zbsite-new-XXXXXX");
    const std::string_view exact_start =
        std::string_view(pattern).substr(0, pattern.size() - random_part);
    std::vector<std::filesystem::path> stale;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temporary_name(name) || name.size() < folder_mark.size() + random_part + 2 ||
            name.substr(name.size() - random_part - folder_mark.size(), folder_mark.size()) !=
                folder_mark)
            continue;
        const bool ours = any_target_starting
                              ? std::string_view(name).substr(1).starts_with(target_name)
                              : name.size() == pattern.size() && name.starts_with(exact_start);
        if (ours) stale.push_back(it->path());
    }
    std::vector<std::filesystem::path> removed;
    for (const std::filesystem::path& p : stale) {
        // Only a folder (never a link) that nobody holds: taking its lock
        // shows that the run that made it has ended.
        const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(p.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            std::error_code remove_ec;
            std::filesystem::remove_all(p, remove_ec);
            if (!remove_ec) removed.push_back(p);
        }
        ::close(fd);
    }
    return removed;
}

bool is_broken_link(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
           ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void fail_broken_link(const std::string& path, std::string_view what_to_do)
{
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    fail(path, ec ? filled(tr("a broken symbolic link: it points to nothing, which does not "
                              "exist; {1}"),
                           {what_to_do})
                  : filled(tr("a broken symbolic link: it points to {1}, which does not exist; "
                              "{2}"),
                           {path_text(target), what_to_do}));
}

bool is_temporary_name(std::string_view name)
{
    if (!name.starts_with('.')) return false;
    // temporary_folder: ".NAME.zbsite-new-XXXXXX".
    constexpr std::string_view folder_mark = ".zbsite-new-";
    if (name.size() > folder_mark.size() + 7 &&
        name.substr(name.size() - 6 - folder_mark.size(), folder_mark.size()) == folder_mark)
        return true;
    // file_writer: ".NAME.zbsite-PID-N".
    const std::size_t at = name.rfind(".zbsite-");
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view numbers = name.substr(at + 8);
    const std::size_t dash = numbers.find('-');
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(numbers.substr(0, dash)) &&
           digits(numbers.substr(dash + 1));
}

std::string read_text_file(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_errno(path_text(path), tr("cannot open for reading"));
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } fd_closer{fd};
    // Straight into the text, sized from the open file with a byte to spare
    // to meet the end: a regular file that has given its size and fewer
    // bytes than asked for is at its end, so one read takes a whole
    // document. Anything else (a pipe, a file of the kernel's whose size says
    // nothing, a file that grows meanwhile) is read until it gives nothing.
    struct stat st;
    std::size_t expected = 0;
    bool regular = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        expected = static_cast<std::size_t>(st.st_size);
        regular = true;
    }
    std::string text;
    // A long document's text is mapped in huge pages where the kernel can.
    text.reserve(large_buffer_size(expected + 1) - 1);
    advise_large_buffer(text.data(), text.capacity());
    text.resize(expected + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(path_text(path), tr("cannot read"));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got < text.size()) {
            if (regular && expected != 0 && got >= expected) break;
            continue;
        }
        text.resize(text.size() + text.size() / 2 + 4096);
    }
    text.resize(got);
    std::size_t bad = find_invalid_utf8(text);
    if (bad != std::string::npos) {
        // The bytes of its line before it are valid: its column counts them.
        const std::size_t line_start = text.find_last_of("\n\r", bad == 0 ? 0 : bad - 1);
        const std::size_t from = line_start == std::string::npos || bad == 0 ? 0 : line_start + 1;
        fail_at(path_text(path), line_number_at(text, bad),
                count_chars(std::string_view(text).substr(from, bad - from)) + 1,
                tr("not valid UTF-8 text; save the file as UTF-8"));
    }
    normalise_line_ends(text);
    return text;
}

file_writer::file_writer(std::string path, int mode, write_place place) : path_(std::move(path))
{
    temp_ = place == write_place::in_place ? path_ : temporary_name(path_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // In place, a file already there (an earlier step of the same plan wrote
    // that name) is replaced as a rename would: removed, then made anew.
    if (fd_ < 0 && errno == EEXIST && place == write_place::in_place &&
        ::unlink(temp_.c_str()) == 0)
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) fail_errno(path_, tr("cannot open for writing"));
    // The mode given at creation is cut by the umask; an exact mode is not.
    if (mode >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
        fail_errno(path_, tr("cannot set the permissions"));
}

void file_writer::keep_owner(unsigned uid, unsigned gid)
{
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail_errno(path_, "cannot write");
    if (st.st_uid == uid && st.st_gid == gid) return;
    if (::fchown(fd_, uid, gid) != 0)
        fail(path_, filled(tr("belongs to user {1} (group {2}), and the new file cannot be "
                              "given that owner ({3}), so it is not replaced; run as that user, "
                              "or remove the file first"),
                           {std::to_string(uid), std::to_string(gid), errno_text(errno)}));
}

file_writer::~file_writer()
{
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void file_writer::write(std::span<const std::string_view> pieces)
{
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty()) iov.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd_, iov.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(path_, tr("cannot write"));
        }
        // Skip what was written; a short write leaves part of one piece.
        auto done = static_cast<std::size_t>(n);
        while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
        if (done > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
}

void file_writer::write(std::string_view bytes)
{
    write(std::span<const std::string_view>(&bytes, 1));
}

void file_writer::commit()
{
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_errno(path_, tr("cannot write"));
    if (temp_ != path_ && ::rename(temp_.c_str(), path_.c_str()) != 0)
        fail_errno(path_, tr("cannot write"));
    temp_.clear();
}

void write_file(const std::string& path, std::span<const std::string_view> pieces,
                write_place place)
{
    file_writer out(path, -1, place);
    out.write(pieces);
    out.commit();
}

void write_file(const std::string& path, std::string_view bytes, write_place place)
{
    file_writer out(path, -1, place);
    out.write(bytes);
    out.commit();
}

void file_writer::write_from(int fd)
{
    // The kernel copies without passing the bytes through here where it can.
    for (;;) {
        const ssize_t n = ::copy_file_range(fd, nullptr, fd_, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        fail_errno(path_, tr("cannot write"));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(path_, tr("cannot read the file copied here"));
        }
        if (n == 0) return;
        write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

void copy_file(const std::string& from, const std::string& to, write_place place)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail_errno(to, filled(tr("cannot copy {1}"), {from}));
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } in_closer{in};
    struct stat st;
    if (::fstat(in, &st) != 0) fail_errno(to, filled(tr("cannot copy {1}"), {from}));
    // The copy keeps the source's permission bits: a read-only file stays
    // read-only.
    file_writer out(to, static_cast<int>(st.st_mode & 07777), place);
    out.write_from(in);
    out.commit();
}

} // namespace zb
