#include "site/lock.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/messages.h"
#include "base/mounts.h"
#include "base/paths.h"

namespace zb {

namespace {

std::string parent_of(const std::string& canonical)
{
    const std::size_t slash = canonical.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : canonical.substr(0, slash);
}

// The refusal of a build while the process named by `held` (the lock file's
// "build PID" or "preview PID") holds the site.
std::string held_message(const std::string& site_path, std::string_view held)
{
    const std::size_t space = held.find(' ');
    std::string pid;
    if (space != std::string_view::npos)
        for (char c : held.substr(space + 1))
            if (c >= '0' && c <= '9') pid.push_back(c);
    if (held.starts_with("preview ") && !pid.empty())
        return filled(tr("{1} is being built by another zbsite process (a preview, process {2}, "
                         "which rebuilds it on every save): stop that preview (Ctrl-C where "
                         "`zbsite serve` runs, or close the window), or let it rebuild the site "
                         "for you"),
                      {site_path, pid});
    if (held.starts_with("build ") && !pid.empty())
        return filled(tr("{1} is being built by another zbsite process (a build, process {2}); "
                         "wait until it ends, then try again"),
                      {site_path, pid});
    return filled(tr("{1} is being built by another zbsite process; wait until it ends, then try "
                     "again"),
                  {site_path});
}

} // namespace

site_lock::site_lock(site_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

site_lock& site_lock::operator=(site_lock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

site_lock::~site_lock()
{
    release();
}

void site_lock::release()
{
    // Removed while still held: a process that opens it meanwhile finds,
    // once it holds the lock, that the path names another file, and tries
    // again (see try_lock_site).
    if (fd_ >= 0 && !path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool site_swap_possible(const std::string& site_path)
{
    const std::string site = canonical_path(site_path);
    struct stat st {};
    if (::stat(site.c_str(), &st) != 0) return true;
    if (site == "/" || is_mount_point(site)) return false;
    return ::access(parent_of(site).c_str(), W_OK | X_OK) == 0;
}

std::string site_lock_path(const std::string& site_path)
{
    const std::string site = canonical_path(site_path);
    const std::string name = hidden_sibling_name(last_component(site), ".zbsite-lock");
    if (site_swap_possible(site)) return parent_of(site) + (site == "/" ? "" : "/") + name;
    return site + "/" + name;
}

site_lock try_lock_site(const std::string& site_path, lock_holder holder)
{
    // The lock file lies beside the site folder, so a site folder still to be
    // made gets its missing parent folders now, as "mkdir -p" would.
    struct stat site_st {};
    if (::stat(site_path.c_str(), &site_st) != 0 && errno == ENOENT) {
        const std::filesystem::path parent = std::filesystem::path(site_path).parent_path();
        std::error_code ec;
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        if (ec) fail_fs(site_path, tr("cannot make the folders that hold the site folder"), ec);
    }
    const std::string path = site_lock_path(site_path);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            struct stat st {};
            // Where the lock file cannot be made beside it, neither can the site.
            if (::stat(site_path.c_str(), &st) != 0)
                fail_errno(site_path, tr("cannot make the site folder"));
            fail_errno(path,
                       filled(tr("cannot make the build lock file of the site {1}"), {site_path}));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            char held[64] = {};
            const ssize_t got = ::pread(fd, held, sizeof held - 1, 0);
            ::close(fd);
            if (err == EWOULDBLOCK)
                throw error(held_message(site_path, std::string_view(held, got > 0 ? got : 0)));
            errno = err;
            fail_errno(path, filled(tr("cannot lock the site {1}"), {site_path}));
        }
        // The holder before may have removed the file after it was opened
        // here: only the file at the path counts.
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string holder_line =
            std::string(holder == lock_holder::preview ? "preview " : "build ") +
            std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t put =
                ::pwrite(fd, holder_line.data(), holder_line.size(), 0);
        }
        return site_lock(fd, path);
    }
}

bool site_is_locked(const std::string& site_path)
{
    const std::string path = site_lock_path(site_path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace zb
