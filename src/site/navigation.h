// The navigation menu: the menu tree that the source tree walk returns, and
// its rendering as nested HTML lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

struct menu_element;

// One folder level of the menu tree: page entries and nested levels, in the
// order in which the walk took them.
using menu_list = std::vector<menu_element>;

// A page entry (menu name and URL path) or a nested level for a sub-folder.
// A page's address and name share one string: a large site's menu has an
// entry per page.
struct menu_element {
    bool is_page = true;
    std::uint32_t url_size = 0; // page entries: the address's part of `text`
    std::string text;           // page entries: the address, then the name
    menu_list level;            // nested levels only

    std::string_view name() const { return std::string_view(text).substr(url_size); }
    std::string_view url() const { return std::string_view(text).substr(0, url_size); }

    static menu_element page(std::string_view name, std::string url)
    {
        const auto size = static_cast<std::uint32_t>(url.size());
        url.append(name);
        return menu_element{true, size, std::move(url), {}};
    }
    static menu_element nested(menu_list level)
    {
        return menu_element{false, 0, {}, std::move(level)};
    }
    friend bool operator==(const menu_element&, const menu_element&) = default;
};

// Renders one level and, recursively, its nested levels. A level whose (last)
// page entry is "home" gives only the list of its nested levels; so does a
// level without a page entry (a source root without a text file). Any other
// level gives one list item with the page's link and the nested list. Names
// are written as they stand; a '"' of a URL is written as "&quot;".
std::string html_menu_creating(const menu_list& menu);

} // namespace zb
