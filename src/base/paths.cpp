#include "base/paths.h"
#include "base/messages.h"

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
    return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

std::string_view last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_below(std::string_view path, std::string_view root)
{
    if (path.starts_with(root)) path.remove_prefix(root.size());
    return path;
}

std::string hidden_sibling_name(std::string_view name, std::string_view suffix)
{
    std::string hidden;
    hidden.reserve(1 + name.size() + suffix.size());
    hidden.append(".").append(name).append(suffix);
    return hidden;
}

} // namespace zb
