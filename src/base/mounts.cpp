/*
 * Answers questions about a folder by reading the kernel's mount table afresh on each call and
 * comparing path text, so the paths given must already be canonical.
 */
#include "base/mounts.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/paths.h"

namespace zb {

namespace {

// mountinfo writes space, tab, new line and backslash as "\ooo".
std::string unescape_octal(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace

std::vector<std::string> mount_points()
{
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // Decoded only after the split: a space inside a path is still "\040" here, so it cannot
        // end the field.
        if (fields >> id >> parent >> device >> root >> point)
            points.push_back(unescape_octal(point));
    }
    return points;
}

bool is_mount_point(const std::string& canonical)
{
    // The table is asked first because a bind mount within one file system has its parent's device
    // number, which the test below cannot tell apart.
    for (const std::string& point : mount_points())
        if (point == canonical) return true;
    struct stat self {
    }, parent{};
    const std::string up = canonical + "/..";
    if (::stat(canonical.c_str(), &self) != 0 || ::stat(up.c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

std::optional<std::string> mount_inside(std::string_view canonical)
{
    // The length test leaves out a mount point at the folder itself.
    for (const std::string& point : mount_points())
        if (point.size() > canonical.size() && same_or_inside(point, canonical)) return point;
    return std::nullopt;
}

} // namespace zb
