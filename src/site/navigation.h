// The navigation menu: the menu tree that the source tree walk returns, and
// its rendering as nested HTML lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// Takes a menu level by level, depth first, as the source tree walk finds it
// (or as menu_visiting gives a menu tree): a level opens, gives its page
// entries and its nested levels (each opened and closed) in their order, and
// closes. The root level opens first and closes last.
class menu_sink {
  public:
    virtual ~menu_sink() = default;
    // A level opens (nested in the open one, if any). `page` is its page
    // entry that the menu shows, the last of the level, or null for a level
    // without one; valid for the call only.
    virtual void open_level(const menu_element* page) = 0;
    // A page entry of the open level, in its place among the nested levels.
    virtual void page(const menu_element& page) = 0;
    // The open level closes: all of it was given.
    virtual void close_level() = 0;
};

// Gives the menu tree `menu`, the root level, to `sink` level by level.
void menu_visiting(const menu_list& menu, menu_sink& sink);

// Makes the menu tree from a menu given level by level.
class menu_tree_maker final : public menu_sink {
  public:
    void open_level(const menu_element* page) override;
    void page(const menu_element& page) override;
    void close_level() override;
    // The tree, once its root level has closed; the maker is empty after.
    menu_list take() { return std::move(root_); }

  private:
    std::vector<menu_list> open_; // the open levels, the root first
    menu_list root_;
};

// Renders a menu given level by level as html_menu_creating renders its
// tree, straight into one string: no tree is kept.
class menu_html_maker final : public menu_sink {
  public:
    void open_level(const menu_element* page) override;
    void page(const menu_element&) override {}
    void close_level() override;
    // The menu's HTML, once its root level has closed; the maker is empty
    // after.
    std::string take() { return std::move(html_); }

  private:
    struct level {
        bool item = false;      // gives a list item with its page's link
        bool list_open = false; // a nested level opened its sub-list
    };
    std::vector<level> open_;
    std::string html_;
};

// Renders one level and, recursively, its nested levels. A level whose (last)
// page entry is "home" gives only the list of its nested levels; so does a
// level without a page entry (a source root without a text file). Any other
// level gives one list item with the page's link and the nested list. Names
// are written as they stand; a '"' of a URL is written as "&quot;".
std::string html_menu_creating(const menu_list& menu);

} // namespace zb
