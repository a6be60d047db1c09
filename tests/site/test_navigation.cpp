// The navigation menu rendered from menu trees.
#include <gtest/gtest.h>

#include "site/navigation.h"

namespace zb {
namespace {

// The name comes first, then the URL. Both are plain strings, so swapped arguments still compile
// and show up only as wrong HTML.
menu_element page(const char* name, const char* url)
{
    return menu_element::page(name, url);
}
// Takes the level by value so that a table row can pass a braced list, which is then moved into
// the element.
menu_element nested(menu_list level)
{
    return menu_element::nested(std::move(level));
}

// Rows fill these fields by position, so a new field has to go at the end or every row changes.
struct menu_case {
    const char* what;
    menu_list menu;
    // The exact output, line breaks included; an empty string means that the menu renders to
    // nothing.
    const char* html;
};

// The rows pin down two shapes. A level whose page entry is "home" gives a bare list without a
// link of its own, while News with Sport below it gives one list item: the News link, then an
// inner list holding Sport.
TEST(html_menu_creating, renders_levels_as_nested_lists)
{
    const menu_case cases[] = {
        {"two folders beside the home page; the page entry's place does not matter",
         {nested({page("News", "/news.html")}), nested({page("About", "/about.html")}),
          page("home", "/index.html")},
         "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n</li><li>\n<a "
         "href=\"/about.html\">About</a>\n</li></ul>\n"},
        {"home page first",
         {page("home", "/index.html"), nested({page("News", "/news.html")})},
         "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n</li></ul>\n"},
        {"a nested level",
         {page("News", "/news.html"), nested({page("Sport", "/news/sport.html")})},
         "<li>\n<a href=\"/news.html\">News</a>\n<ul>\n<li>\n<a "
         "href=\"/news/sport.html\">Sport</a>\n</li></ul>\n</li>"},
        {"a leaf", {page("News", "/news.html")}, "<li>\n<a href=\"/news.html\">News</a>\n</li>"},
        {"a root with a home page and nothing else", {page("home", "/index.html")}, ""},
        {"a level named home below the root gives only its sub-list",
         {nested({page("home", "/home.html"), nested({page("Deep", "/home/deep.html")})}),
          page("home", "/index.html")},
         "<ul>\n<ul>\n<li>\n<a href=\"/home/deep.html\">Deep</a>\n</li></ul>\n</ul>\n"},
        {"of two page entries on one level the last one's link is rendered",
         {page("A", "/a.html"), page("B", "/b.html")},
         "<li>\n<a href=\"/b.html\">B</a>\n</li>"},
        {"names and URLs are written without escaping",
         {page("Tom & <Jerry>", "/t&j.html")},
         "<li>\n<a href=\"/t&j.html\">Tom & <Jerry></a>\n</li>"},
        {"a quote mark of a URL is an entity, one of a name stays",
         {page("Say \"Hi\"", "/say_\"hi\".html")},
         "<li>\n<a href=\"/say_&quot;hi&quot;.html\">Say \"Hi\"</a>\n</li>"},
        {"a root without a page entry renders like a home level",
         {nested({page("News", "/news.html")})},
         "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n</li></ul>\n"},
        {"an empty root", {}, ""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row by its
    // description.
    for (const menu_case& c : cases) EXPECT_EQ(html_menu_creating(c.menu), c.html) << c.what;
}

} // namespace
} // namespace zb
