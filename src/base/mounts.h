// Mount points, for the folders a build must not cross into or swap.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

// The mount points of this process (from /proc/self/mountinfo), as absolute
// paths; empty when they cannot be read.
std::vector<std::string> mount_points();

// True when the folder `canonical` (an absolute path, links resolved) is a
// mount point: listed as one, or on another device than its parent.
bool is_mount_point(const std::string& canonical);

// The first mount point that lies strictly inside the folder `canonical`
// (absolute, links resolved), if any.
std::optional<std::string> mount_inside(std::string_view canonical);

} // namespace zb
