#include "site/navigation.h"

#include "ZimbrelHTML_converter/escape.h"

namespace zb {

namespace {

void append_level(std::string& out, const menu_list& menu)
{
    const menu_element* last_page = nullptr;
    bool any_nested = false;
    std::string items;
    for (const menu_element& element : menu) {
        if (element.is_page) {
            last_page = &element;
        } else {
            any_nested = true;
            append_level(items, element.level);
        }
    }
    // Any nested level opens the sub-list, even one that renders as nothing.
    std::string sub_list;
    if (any_nested) sub_list.append("<ul>\n").append(items).append("</ul>\n");
    if (!last_page || last_page->name == "home") {
        out.append(sub_list);
        return;
    }
    append_attribute_value(out.append("<li>\n<a href=\""), last_page->url);
    out.append("\">").append(last_page->name).append("</a>\n").append(sub_list).append("</li>");
}

} // namespace

std::string html_menu_creating(const menu_list& menu)
{
    std::string out;
    append_level(out, menu);
    return out;
}

} // namespace zb
