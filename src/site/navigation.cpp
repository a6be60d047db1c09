#include "site/navigation.h"

#include "ZimbrelHTML_converter/escape.h"

namespace zb {

namespace {

// The length of what append_level writes, to size the menu's string once:
// a menu of a large site is megabytes long.
struct length_only {
    std::size_t size = 0;
    length_only& append(std::string_view text)
    {
        size += text.size();
        return *this;
    }
};

void append_url(std::string& out, std::string_view url)
{
    append_attribute_value(out, url);
}

void append_url(length_only& out, std::string_view url)
{
    std::string escaped;
    append_attribute_value(escaped, url);
    out.append(escaped);
}

// Written straight into `out`: a level's items are not gathered apart first.
template <class Out> void append_level(Out& out, const menu_list& menu)
{
    const menu_element* last_page = nullptr;
    bool any_nested = false;
    for (const menu_element& element : menu) {
        if (element.is_page)
            last_page = &element;
        else
            any_nested = true;
    }
    const bool item = last_page && last_page->name() != "home";
    if (item) {
        append_url(out.append("<li>\n<a href=\""), last_page->url());
        out.append("\">").append(last_page->name()).append("</a>\n");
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
    length_only length;
    append_level(length, menu);
    std::string out;
    out.reserve(length.size);
    append_level(out, menu);
    return out;
}

} // namespace zb
