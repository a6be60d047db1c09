// The files that tell search engines about a site published at a base URL
// with a host: "sitemap.xml" (every page, by its absolute address) and
// "robots.txt" (which names the sitemap).
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "site/settings.h"

namespace zb {

inline constexpr std::string_view sitemap_file_name = "sitemap.xml";
inline constexpr std::string_view robots_file_name = "robots.txt";

// One page of the sitemap: its menu address ("/news.html") and the time its
// document was last changed, when known.
struct sitemap_page {
    std::string_view menu_url;
    std::optional<std::time_t> modified;
};

// The absolute address of the page at `menu_url` under `base`: the origin,
// the base path, then the page's path, every byte that an address cannot
// hold as it is (not ASCII, a space, a quote, "%"...) written as "%XX".
std::string absolute_address(const base_address& base, std::string_view menu_url);

// The sitemap: a <url> with <loc> (escaped for XML) and, when known,
// <lastmod> (UTC, "2024-05-01T10:00:00Z") for each page, in the given order.
std::string sitemap_xml(const base_address& base, std::span<const sitemap_page> pages);

// robots.txt: every page may be read, and the sitemap is at the base URL.
std::string robots_txt(const base_address& base);

} // namespace zb
