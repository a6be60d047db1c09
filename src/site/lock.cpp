#include "site/lock.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/mounts.h"
#include "base/paths.h"

namespace zb {

namespace {

std::string parent_of(const std::string& canonical)
{
    const std::size_t slash = canonical.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : canonical.substr(0, slash);
}

} // namespace

site_lock::site_lock(site_lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

site_lock& site_lock::operator=(site_lock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

site_lock::~site_lock()
{
    release();
}

void site_lock::release()
{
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

site_lock try_lock_site(const std::string& site_path)
{
    // The lock file lies beside the site folder, so a site folder still to be
    // made gets its missing parent folders now, as "mkdir -p" would.
    struct stat site_st {};
    if (::stat(site_path.c_str(), &site_st) != 0 && errno == ENOENT) {
        const std::filesystem::path parent = std::filesystem::path(site_path).parent_path();
        std::error_code ec;
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        if (ec) fail_fs(site_path, "cannot make the folders that hold the site folder", ec);
    }
    const std::string path = site_lock_path(site_path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        struct stat st {};
        // Where the lock file cannot be made beside it, neither can the site.
        if (::stat(site_path.c_str(), &st) != 0)
            fail_errno(site_path, "cannot make the site folder");
        fail_errno(path, "cannot make the build lock file of the site " + site_path);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw error(site_path + " is being built by another zbsite process; wait until it "
                                    "ends, then try again");
        errno = err;
        fail_errno(path, "cannot lock the site " + site_path);
    }
    return site_lock(fd);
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
