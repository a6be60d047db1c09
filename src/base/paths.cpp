/*
 * Handles paths as text with "/" between components; only canonical_path asks the file system. Its
 * result has no trailing "/" except for the root, so two spellings of one folder compare equal.
 * Names derived from an entry are measured in bytes, and one that is too long is cut and given a
 * hash.
 */
#include "base/paths.h"
#include "base/messages.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/error.h"

namespace zb {

namespace fs = std::filesystem;

std::string canonical_path(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    if (ec) fail_fs(path, tr("cannot resolve the folder"), ec);
    std::string text = p.generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool same_or_inside(std::string_view inner, std::string_view outer)
{
    while (outer.size() > 1 && outer.back() == '/') outer.remove_suffix(1);
    if (!inner.starts_with(outer)) return false;
    // A shared beginning is not enough: "/site2" starts with "/site", but "2" follows where "/"
    // must. An `outer` of "/" already ends with the separator, so no further one is looked for.
    return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

std::string_view last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // For "/" alone nothing follows the slash and the result is empty.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_below(std::string_view path, std::string_view root)
{
    if (path.starts_with(root)) path.remove_prefix(root.size());
    return path;
}

std::string fitted_name(std::string_view prefix, std::string_view name, std::string_view suffix)
{
    std::string fitted;
    fitted.reserve(prefix.size() + name.size() + suffix.size());
    fitted.append(prefix);
    if (prefix.size() + name.size() + suffix.size() <= longest_name)
        return fitted.append(name).append(suffix);
    // Too long for the file system: the name's beginning, cut between two
    // characters, and a hash of the whole name that keeps two long names
    // that differ only at their ends apart.
    std::uint64_t hash = 14695981039346656037ULL; // 64-bit FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string mark = "~";
    for (int shift = 60; shift >= 0; shift -= 4) mark.push_back(hex[(hash >> shift) & 15]);
    // Prefix and suffix count for at most 127 here, so `room` is at least 128 and taking the
    // mark's 17 bytes from it cannot wrap below zero. With "." and ".zbsite-lock" (13 bytes)
    // `room` is 242 and up to 225 bytes of the name stay: 1 + 225 + 17 + 12 = 255.
    const std::size_t room =
        longest_name - std::min(longest_name / 2, prefix.size() + suffix.size());
    std::size_t keep = std::min(name.size(), room - mark.size());
    // Not inside a UTF-8 character: continuation bytes are 10xxxxxx.
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return fitted.append(name.substr(0, keep)).append(mark).append(suffix);
}

std::string hidden_sibling_name(std::string_view name, std::string_view suffix)
{
    return fitted_name(".", name, suffix);
}

} // namespace zb
