#include "site/navigation.h"

#include "ZimbrelHTML_converter/escape.h"

namespace zb {

namespace {

// Written straight into `out`: a level's items are not gathered apart first,
// so rendering a large menu needs no more than the menu itself.
void append_level(std::string& out, const menu_list& menu)
{
    const menu_element* last_page = nullptr;
    bool any_nested = false;
    for (const menu_element& element : menu) {
        if (element.is_page)
            last_page = &element;
        else
            any_nested = true;
    }
    const bool item = last_page && last_page->name != "home";
    if (item) {
        append_attribute_value(out.append("<li>\n<a href=\""), last_page->url);
        out.append("\">").append(last_page->name).append("</a>\n");
    }
    // Any nested level opens the sub-list, even one that renders as nothing.
    if (any_nested) {
        out.append("<ul>\n");
        for (const menu_element& element : menu)
            if (!element.is_page) append_level(out, element.level);
        out.append("</ul>\n");
    }
    if (item) out.append("</li>");
}

} // namespace

std::string html_menu_creating(const menu_list& menu)
{
    std::string out;
    append_level(out, menu);
    return out;
}

} // namespace zb
