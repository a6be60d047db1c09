// The menu file: a template with a "{{nav-file}}" line has the menu written
// once, into "menu.html", and every page links to it instead of carrying it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "site/build.h"
#include "site/navigation.h"
#include "site/plan.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

constexpr std::string_view nav_file_template =
    "<head>\n  {{title}}\n{{meta-url}}\n</head><body>\n<nav>\n{{nav-file}}\n</nav>\n"
    "{{content}}\n</body>\n";

class nav_file : public testing::site_tree {
  protected:
    void write_source() const
    {
        write("src/index.text", "***\nHome\n\nWelcome.\n");
        write("src/01-News/news.text", "***\nNews\n\nToday.\n");
        write("src/02-About/about.text", "About us.\n");
        write("src/02-About/Team/team.text", "***\nTeam\n\nWe.\n");
    }
};

TEST_F(nav_file, pages_link_to_the_menu_file_which_holds_the_menu_once)
{
    write_source();
    write_theme("inline");
    build("src", "inline");
    write_theme("site", nav_file_template);
    const std::string console = build("src", "site");

    const std::string link = "<a class=\"nav-file\" href=\"/menu.html\">Menu</a>\n";
    // The menu the inline template carries in every page.
    const std::string inline_page = read("inline/news.html");
    const std::size_t menu_from = inline_page.find("</head><body>\n") + 14;
    const std::string menu = inline_page.substr(menu_from, inline_page.find("<h1") - menu_from);
    ASSERT_NE(menu.find("<a href=\"/about/team.html\">"), std::string::npos) << inline_page;
    ASSERT_TRUE(menu.ends_with("</ul>\n")) << menu;

    for (const char* page : {"index.html", "news.html", "about.html", "about/team.html"}) {
        const std::string html = read(std::string("site/") + page);
        EXPECT_NE(html.find("<nav>\n" + link + "</nav>\n"), std::string::npos) << page << html;
        EXPECT_EQ(html.find("<a href=\"/about/team.html\">"), std::string::npos) << page;
    }
    // A page of the site with the template's title and address, the menu as
    // its content.
    EXPECT_EQ(read("site/menu.html"),
              "<head>\n<title>site</title>\n<meta name=\"menu-url\" content=\"/menu.html\">"
              "</head><body>\n<nav>\n" +
                  link + "</nav>\n<div class=\"nav-file-menu\">\n" + menu + "</div>\n</body>\n");
    // The console is that of the same site with the menu in every page.
    EXPECT_EQ(console.find("menu"), std::string::npos) << console;
}

TEST_F(nav_file, a_source_name_that_takes_the_menu_files_name_is_a_collision)
{
    struct collision_case {
        std::string file;
        std::string message_start;
    };
    const collision_case cases[] = {
        {"src/Menu/menu.text",
         "site/menu.html: error: the page of src/Menu/menu.text would take the name"},
        {"src/menu.html", "site/menu.html: error: the copy of src/menu.html would take the name"},
        {"src/menu.htm",
         "site/menu.html: error: the page fragment site/menu.htm would take the name"},
    };
    for (const collision_case& c : cases) {
        fs::remove_all(root / "src");
        fs::remove_all(root / "site");
        write_source();
        write(c.file, "***\nMenu\n\nText.\n");
        // With the menu in every page the name is free.
        write_theme("site");
        build("src", "site");
        write_theme("site", nav_file_template);
        const std::string before = read("site/index.html");
        const std::string message = error_of([&] { build("src", "site"); });
        EXPECT_TRUE(message.starts_with(c.message_start)) << message;
        EXPECT_NE(message.find("{{nav-file}}"), std::string::npos) << message;
        // Found while planning: the site is left as it was.
        EXPECT_EQ(read("site/index.html"), before);
    }
}

} // namespace
} // namespace zb
