// Paths as text with "/" separators: their canonical form, how they nest, and
// their parts.
#pragma once

#include <cstddef>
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

// The longest name of a folder entry on the file systems we write to.
inline constexpr std::size_t longest_name = 255;

// `prefix` + `name` + `suffix`, the name of something that zbsite makes
// after the entry named `name`. When that is longer than longest_name,
// `name` is cut (between characters) and a hash of all of it put after it,
// so that the result fits and two names still give two results.
std::string fitted_name(std::string_view prefix, std::string_view name, std::string_view suffix);

// The hidden name of what zbsite keeps beside the entry named `name`: "." +
// `name` + `suffix` (".site.zbsite-lock" for "site" and ".zbsite-lock"),
// fitted as fitted_name() fits it.
std::string hidden_sibling_name(std::string_view name, std::string_view suffix);

} // namespace zb
