/*
 * Turns a menu tree into a sequence of level and page calls, and holds two sinks for such calls:
 * one builds a tree, the other writes HTML. Both keep a stack of open levels, so each open_level
 * needs its close_level, and the result is whole only after the root closes.
 */
#include "site/navigation.h"

#include "ZimbrelHTML_converter/escape.h"

namespace zb {

void menu_visiting(const menu_list& menu, menu_sink& sink)
{
    const menu_element* last_page = nullptr;
    // The last page must be known before the level opens, since the HTML sink writes its link
    // ahead of the nested lists.
    for (const menu_element& element : menu)
        if (element.is_page) last_page = &element;
    sink.open_level(last_page);
    for (const menu_element& element : menu) {
        if (element.is_page)
            sink.page(element);
        else
            menu_visiting(element.level, sink);
    }
    sink.close_level();
}

void menu_tree_maker::open_level(const menu_element*)
{
    open_.emplace_back();
}

void menu_tree_maker::page(const menu_element& page)
{
    open_.back().push_back(page);
}

void menu_tree_maker::close_level()
{
    menu_list level = std::move(open_.back());
    open_.pop_back();
    // The menu tree holds a level per folder with pages: no room kept to grow.
    level.shrink_to_fit();
    if (open_.empty())
        root_ = std::move(level);
    else
        open_.back().push_back(menu_element::nested(std::move(level)));
}

void menu_html_maker::open_level(const menu_element* page)
{
    // Any nested level opens the sub-list, even one that renders as nothing.
    if (!open_.empty() && !open_.back().list_open) {
        html_.append("<ul>\n");
        open_.back().list_open = true;
    }
    const bool item = page && page->name() != "home";
    if (item) {
        html_.append("<li>\n<a href=\"");
        append_attribute_value(html_, page->url());
        html_.append("\">").append(page->name()).append("</a>\n");
    }
    // Pushed only now, because the test above must see the parent on top.
    open_.push_back({item, false});
}

void menu_html_maker::close_level()
{
    const level closing = open_.back();
    open_.pop_back();
    // A "home" root with one child page gives "<ul>", the child's item, then "</ul>".
    if (closing.list_open) html_.append("</ul>\n");
    if (closing.item) html_.append("</li>");
}

std::string html_menu_creating(const menu_list& menu)
{
    menu_html_maker html;
    menu_visiting(menu, html);
    return html.take();
}

} // namespace zb
