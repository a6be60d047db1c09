// Paths as text with "/" separators: their canonical form, how they nest, and
// their parts.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// The absolute form of `path` with symbolic links, "." and ".." resolved. The
// part that does not exist yet is kept as written after its nearest existing
// parent. An error names `path`.
std::string canonical_path(const std::string& path);

// `inner` is `outer` or lies inside it. Both are canonical paths.
bool same_or_inside(std::string_view inner, std::string_view outer);

// The last component of `path`, trailing "/" ignored ("a/b/" gives "b").
std::string_view last_component(std::string_view path);

// `path` without the leading `root` ("/site/news.html" below "/site" gives
// "/news.html"); `path` itself when it does not begin with `root`.
std::string_view path_below(std::string_view path, std::string_view root);

// The hidden name of what zbsite keeps beside the entry named `name`: "." +
// `name` + `suffix` (".site.zbsite-lock" for "site" and ".zbsite-lock").
std::string hidden_sibling_name(std::string_view name, std::string_view suffix);

} // namespace zb
