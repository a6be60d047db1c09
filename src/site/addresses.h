// The addresses a page points to inside the site, written for where the site
// is published: root-relative as the build writes them ("/news.html"), under
// a base path ("/notes/news.html"), or relative to the page
// ("../news.html"), so that the same site works from the disk, at the root of
// a host and under any path.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "site/settings.h"

namespace zb {

// Where the root-relative addresses of HTML stand.
struct address_scan {
    // The offset of the leading "/" of every root-relative address ("/x", not
    // "//host/x") in an href or src attribute of a tag, in order.
    std::vector<std::size_t> rewritable;
    // The offsets of what looks like a root-relative address inside an inline
    // script or style element ("/x" or '/x' in quotes, url(/x)): it cannot be
    // rewritten, as it is not known how the script or style sheet uses it.
    std::vector<std::size_t> unrewritable;
};

// Scans `html` tag by tag. Comments are skipped; the contents of script and
// style elements are not attributes, and are only looked through for
// `unrewritable` addresses.
address_scan scan_root_addresses(std::string_view html);

// What the root of the site is, seen from one page: what takes the place of
// the leading "/" of its root-relative addresses.
struct page_root {
    // "/", "/notes/", "" or "../../": a view into the settings' base path or
    // into a constant.
    std::string_view prefix = "/";
    // Relative to the page: a bare "/" (the home page's folder) then becomes
    // prefix + "index.html", which also opens from the disk.
    bool relative = false;
};

// The root seen from the page whose menu address is `menu_url` ("/a/b.html")
// under `settings`: the base path, or "../" for each folder the page lies in.
// The result may point into `settings`.
page_root page_root_for(const site_settings& settings, std::string_view menu_url);

// Appends to `pieces` the views of `html` that write it with the root-relative
// addresses at `offsets` (see scan_root_addresses) rebased on `root`: views
// into `html`, `root.prefix` and constants only, nothing copied.
void append_rebased(std::vector<std::string_view>& pieces, std::string_view html,
                    std::span<const std::size_t> offsets, const page_root& root);

// One root-relative address ("/x.html", "/") rebased on `root`.
std::string rebased_address(std::string_view address, const page_root& root);

} // namespace zb
