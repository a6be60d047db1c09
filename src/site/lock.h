// The build lock of a site folder: one zbsite process at a time writes a
// site. The lock is an flock on the file ".NAME.zbsite-lock" beside the site
// folder NAME, so that it survives the folder being swapped for a new one;
// where the site folder cannot be swapped (see site_swap_possible) the lock
// file lies inside it. The lock is released when its holder ends, however it
// ends.
#pragma once

#include <string>
#include <utility>

namespace zb {

// What holds a site's build lock: a build (`zbsite build`, the window's
// button, `update-theme`) or a preview, which rebuilds on every save.
enum class lock_holder : unsigned char { build, preview };

class site_lock {
  public:
    site_lock() = default;
    site_lock(site_lock&& other) noexcept;
    site_lock& operator=(site_lock&& other) noexcept;
    site_lock(const site_lock&) = delete;
    site_lock& operator=(const site_lock&) = delete;
    ~site_lock();

    bool held() const { return fd_ >= 0; }
    // Releases the lock early and removes the lock file.
    void release();

  private:
    friend site_lock try_lock_site(const std::string& site_path, lock_holder holder);
    site_lock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// True when a new site can be built beside the folder `site_path` and swapped
// in: its parent folder can be written and it is not a mount point. A site
// folder that does not exist yet counts as swappable.
bool site_swap_possible(const std::string& site_path);

// The lock file of the site folder `site_path` (links resolved).
std::string site_lock_path(const std::string& site_path);

// Takes the build lock of `site_path` at once for `holder`, or throws
// zb::error: another zbsite process holds it ("SITE is being built by another
// zbsite process", naming that process and what to do), or the lock file
// cannot be made. A site folder that does not exist yet gets its missing
// parent folders first (the site folder itself is left to make).
site_lock try_lock_site(const std::string& site_path, lock_holder holder = lock_holder::build);

// True when another process holds the build lock of `site_path` now.
bool site_is_locked(const std::string& site_path);

} // namespace zb
