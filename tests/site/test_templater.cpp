// Page templating: cutting the template, page titles, finished pages.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/templater.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

using testing::road_template;
using templater = testing::site_tree;

// Ends in a line feed of its own, as the menu takes the place of a whole template line, line end
// included.
constexpr std::string_view road_menu = "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n</li></ul>\n";

// Cutting gives two lists that interleave: text 0, placeholder 0, text 1, and so on, closing with
// a text. The menu is the same for the whole template, so it is merged into the text around it
// here and leaves no placeholder behind.
TEST_F(templater, cuts_the_template_at_its_placeholder_lines)
{
    write("t.html", road_template);
    template_fragments t = template_preparation("t.html", std::string(road_menu));
    // The empty second text stands between the title and meta-url lines, which follow each other
    // directly. It has to be kept, or the later texts would pair with the wrong placeholders.
    EXPECT_EQ(t.texts,
              (std::vector<std::string>{"<head>\n", "", "</head><body>\n" + std::string(road_menu),
                                        "</body>\n"}));
    EXPECT_EQ(t.placeholders,
              (std::vector<std::string>{"{{title}}", "{{meta-url}}", "{{content}}"}));
}

TEST_F(templater, pours_a_fragment_into_the_template)
{
    write("t.html", road_template);
    template_fragments t = template_preparation("t.html", std::string(road_menu));
    // The page starts out filled to show that append_page adds to the string it is given and does
    // not clear it.
    std::string page = "kept ";
    append_page(page, t, "News", "/news.html",
                "<h1 class=\"title\">News</h1>\n<p class=\"text\">Hi</p>\n");
    // The title element brings its own line feed but the meta element does not, so "</head>"
    // follows the meta element on the same line.
    EXPECT_EQ(page, "kept <head>\n<title>News</title>\n<meta name=\"menu-url\" "
                    "content=\"/news.html\"></head><body>\n<ul>\n<li>\n<a "
                    "href=\"/news.html\">News</a>\n</li></ul>\n<h1 class=\"title\">News</h1>\n<p "
                    "class=\"text\">Hi</p>\n</body>\n");
}

struct template_case {
    const char* what;
    const char* templ;
    const char* page; // for the title "T", the address "/a.html" and the content "C\n"
};

// A line counts as a placeholder when, trimmed, it begins with the braces, and its whole trimmed
// text is then the name. So "{{title}} - My site" is not the title placeholder but an unknown one,
// which is written back as it stands and loses its line feed; that is why the three lines of that
// case run together in the page.
TEST_F(templater, fills_placeholders_only_where_they_stand_alone)
{
    const template_case cases[] = {
        {"a placeholder used twice is filled twice", "{{title}}\n{{content}}\n{{content}}\n",
         "<title>T</title>\nC\nC\n"},
        {"an unknown placeholder is written as its trimmed text, without line end",
         "a\n  {{footer}}  \nb\n", "a\n{{footer}}b\n"},
        {"a placeholder line with more text is another placeholder",
         "{{title}} - My site\n{{nav}}<hr>\n{{meta-url}}\n",
         "{{title}} - My site{{nav}}<hr><meta name=\"menu-url\" content=\"/a.html\">"},
        {"text before the braces makes an ordinary line", "<p>{{title}}</p>\nx {{content}}\n",
         "<p>{{title}}</p>\nx {{content}}\n"},
        {"the menu line is replaced by the menu, white space and all",
         "<nav>\n\t{{nav}} \n</nav>\n", "<nav>\nMENU</nav>\n"},
        {"a byte-order mark makes the first line ordinary text",
         "\xEF\xBB\xBF{{title}}\n{{title}}\n", "\xEF\xBB\xBF{{title}}\n<title>T</title>\n"},
        {"CR LF and lone CR line ends become line feeds", "a\r\n{{content}}\rb\r\n", "a\nC\nb\n"},
        {"a last line without line end stays without", "a\n{{content}}\nb", "a\nC\nb"},
        {"an empty template gives an empty page", "", ""},
    };
    for (const template_case& c : cases) {
        write("t.html", c.templ);
        // "MENU" has no line end, so the expected page shows that none is added after the menu.
        template_fragments t = template_preparation("t.html", "MENU");
        // Holds for the empty template too: one empty text and no placeholder.
        EXPECT_EQ(t.texts.size(), t.placeholders.size() + 1) << c.what;
        std::string page;
        // The line feed after the content comes from "C\n" itself. In "a\r\n{{content}}\rb\r\n"
        // the page is "a\n", then "C\n", then "b\n", with nothing left of the placeholder's own
        // line end.
        append_page(page, t, "T", "/a.html", "C\n");
        EXPECT_EQ(page, c.page) << c.what;
    }
}

TEST_F(templater, places_the_search_box_where_the_search_line_stands_unless_search_is_off)
{
    // The white space around the placeholder goes with its line, so with search off the header
    // closes on the very next line, with no blank line between.
    write("t.html", "<header>\n  {{search}} \n</header>\n{{content}}\n");
    const struct {
        bool search;
        std::string page;
    } cases[] = {
        {true, "<header>\n" + std::string(search_box()) + "</header>\nC\n"},
        {false, "<header>\n</header>\nC\n"},
    };
    for (const auto& c : cases) {
        site_settings settings;
        settings.search = c.search;
        template_fragments t = template_preparation("t.html", "MENU", {}, settings);
        // The flag tells whether a search box went into the fragments, so it follows the setting
        // when the template has the line.
        EXPECT_EQ(t.search, c.search);
        std::string page;
        append_page(page, t, "T", "/a.html", "C\n");
        EXPECT_EQ(page, c.page);
    }
    // Inside a paragraph the braces are ordinary text, so no box is placed and the flag stays
    // false.
    write("t.html", "<p>{{search}}</p>\n{{content}}\n");
    EXPECT_FALSE(template_preparation("t.html", "MENU").search);
}

// The menu rebased for a page is kept for the next page with the same root:
// pages of different depths in turn, from one set of fragments and a copy of
// it, each with its own root.
TEST_F(templater, rebases_the_menu_for_each_page_in_turn)
{
    write("t.html", road_template);
    // The link to "/" is the special one: a relative address has to name a file, so it becomes
    // "index.html", while under a base path it is just "/notes/".
    const std::string menu = "<a href=\"/\">Home</a><a href=\"/a/b.html\">B</a>\n";
    site_settings relative;
    relative.relative_urls = true;
    site_settings based;
    based.base.path = "/notes/";
    struct page_case {
        const char* menu_url;
        const char* menu_relative; // the menu of that page, relative to it
    };
    // The depths run 0, 2, 0, 1, 2, so each page needs another root than the one before it, and a
    // menu kept too long would show at once. "/a/b/c.html" lies two folders down, hence "../../"
    // before both links.
    const page_case pages[] = {
        {"/x.html", "<a href=\"index.html\">Home</a><a href=\"a/b.html\">B</a>\n"},
        {"/a/b/c.html", "<a href=\"../../index.html\">Home</a><a href=\"../../a/b.html\">B</a>\n"},
        {"/y.html", "<a href=\"index.html\">Home</a><a href=\"a/b.html\">B</a>\n"},
        {"/a/d.html", "<a href=\"../index.html\">Home</a><a href=\"../a/b.html\">B</a>\n"},
        {"/a/b/e.html", "<a href=\"../../index.html\">Home</a><a href=\"../../a/b.html\">B</a>\n"},
    };
    const template_fragments rel = template_preparation("t.html", menu, {}, relative);
    // Copied before any page is made from the original, and used in the second round, after the
    // original has served pages of several depths.
    const template_fragments rel_copy = rel;
    const template_fragments base = template_preparation("t.html", menu, {}, based);
    for (int round = 0; round < 2; ++round) {
        for (const page_case& c : pages) {
            SCOPED_TRACE(c.menu_url);
            const template_fragments& t = round == 0 ? rel : rel_copy;
            std::string page;
            append_page(page, t, "T", c.menu_url, "<p><a href=\"/x.html\">x</a></p>\n");
            // The text before the menu is part of the search, so the rebased menu must also stand
            // at its place in the template.
            EXPECT_NE(page.find("</head><body>\n" + std::string(c.menu_relative)),
                      std::string::npos)
                << page;
            std::string under;
            // With a base path the links do not depend on the page's depth, so the same menu is
            // expected for each address.
            append_page(under, base, "T", c.menu_url, "");
            EXPECT_NE(under.find("</head><body>\n<a href=\"/notes/\">Home</a>"
                                 "<a href=\"/notes/a/b.html\">B</a>\n"),
                      std::string::npos)
                << under;
        }
    }
}

TEST(page_title, is_the_text_of_the_first_h1_line_without_its_tags)
{
    struct title_case {
        const char* fragment;
        // No value means that no usable heading line was found; an empty string means a heading
        // without text. The two must stay apart.
        std::optional<std::string> title;
    };
    // The opening tag must be complete on the same line as a later "</h1>", or the search goes on
    // with the next line: "<h1 broken" is passed over and "Second" is found. A ">" inside a quoted
    // attribute does not end a tag. A "<" before a space or a digit, or one that is never closed,
    // is text and stays, and entities are left undecoded.
    const title_case cases[] = {
        {"<h1 class=\"title\">News</h1>\n<p class=\"text\">Hi</p>\n", "News"},
        // A ">" of the text once cut the title down to what followed it, and
        // a tag in it left nothing at all.
        {"<h1 class=\"title\">Tom > Jerry</h1>\n", "Tom > Jerry"},
        {"<h1 class=\"title\">Cats <em>and</em> Dogs</h1>\n", "Cats and Dogs"},
        {"<h1 class=\"title\"><a href=\"x\" title=\"a>b\">Link</a><br/></h1>\n", "Link"},
        {"<h1 class=\"title\">A<!-- note -->B</h1>\n", "AB"},
        {"<h1 class=\"title\">R&amp;D &lt;3, a < b, x<1 y>2</h1>\n",
         "R&amp;D &lt;3, a < b, x<1 y>2"},
        {"<h1 class=\"title\">open <b tag</h1>\n", "open <b tag"},
        {"<h1 class=\"title\" id=\"a>b\">Quoted</h1>\n", "Quoted"},
        {"<h1 class=\"title\" id=\"a&quot;b\">Say \"hi\"</h1>\n", "Say \"hi\""},
        {"<p class=\"author\">A</p>\n<h1 class=\"title\">Late</h1>\n", "Late"},
        {"<h1 class=\"title\"></h1>\n", ""},
        // The text runs to the line's last "</h1>", as a title holding one does.
        {"<h1>A</h1><h1>B</h1>\n", "AB"},
        {"<h1 class=\"title\">\nSplit</h1>\n", std::nullopt},
        {"<h1 broken\n<h1 class=\"title\">Second</h1>\n", "Second"},
        {"</h1> <h1 x=\"y\">\n", std::nullopt},
        {"<h1</h1>\n", std::nullopt},
        {"<h1 id=\"open</h1>\n", std::nullopt},
        {"<h2 class=\"th1\">Start</h2>\n<p class=\"text\">x</p>\n", std::nullopt},
        {"", std::nullopt},
        {"<h1 class=\"title\">No line end</h1>", "No line end"},
    };
    for (const title_case& c : cases) EXPECT_EQ(page_title(c.fragment), c.title) << c.fragment;
}

TEST_F(templater, a_quote_mark_of_the_menu_address_is_an_entity)
{
    write("t.html", "{{meta-url}}\n{{title}}\n");
    template_fragments t = template_preparation("t.html", "");
    std::string page;
    // The same marks are treated in two ways: in the address they would end the content attribute,
    // so they become entities, while in the title they are element text and stay.
    append_page(page, t, "Say \"hi\"", "/\"a\"/b\".html", "");
    EXPECT_EQ(page, "<meta name=\"menu-url\" content=\"/&quot;a&quot;/b&quot;.html\">"
                    "<title>Say \"hi\"</title>\n");
}

TEST(last_component, of_the_site_path_is_the_default_title)
{
    EXPECT_EQ(last_component("D:/web/mysite"), "mysite");
    EXPECT_EQ(last_component("mysite"), "mysite");
    EXPECT_EQ(last_component("/srv/www/mysite/"), "mysite");
}

// A fragment is replaced by its page: "index.htm" is gone from the listing once "index.html" is
// there. The theme's own .htm file keeps its name and bytes, although it lies inside the site
// folder.
TEST_F(templater, wraps_every_fragment_of_the_site_but_leaves_the_theme_alone)
{
    write("mysite/theme/.template/template.html", "{{title}}\n{{meta-url}}\n{{content}}\n");
    write("mysite/theme/keep.htm", "<p>theme</p>\n");
    write("mysite/index.htm", "<h1 class=\"title\">Home</h1>\n");
    // Without a heading the title falls back to the last component of the site path, here
    // "mysite", not to the name of the file.
    write("mysite/news.htm", "<p class=\"text\">No title</p>\n");
    write("mysite/news/deep/page.htm", "<h1 class=\"title\">Deep</h1>\n");
    write("mysite/news/photo.jpg", "JPEG");
    write("mysite/news/keep.html", "old");
    convert_htm_to_html("mysite", "mysite/theme/.template/template.html", "");
    EXPECT_EQ(listing("mysite"), "index.html\nnews.html\nnews/deep/page.html\nnews/keep.html\n"
                                 "news/photo.jpg\ntheme/.template/template.html\ntheme/keep.htm\n");
    EXPECT_EQ(read("mysite/index.html"), "<title>Home</title>\n<meta name=\"menu-url\" "
                                         "content=\"/index.html\"><h1 class=\"title\">Home</h1>\n");
    EXPECT_EQ(read("mysite/news.html"),
              "<title>mysite</title>\n<meta name=\"menu-url\" content=\"/news.html\"><p "
              "class=\"text\">No title</p>\n");
    EXPECT_EQ(read("mysite/news/deep/page.html"),
              "<title>Deep</title>\n<meta name=\"menu-url\" "
              "content=\"/news/deep/page.html\"><h1 class=\"title\">Deep</h1>\n");
    EXPECT_EQ(read("mysite/theme/keep.htm"), "<p>theme</p>\n");
}

TEST_F(templater, a_fragment_that_is_not_utf8_ends_the_wrapping_naming_it)
{
    write("site/theme/.template/template.html", "{{content}}\n");
    // The byte FF cannot occur in UTF-8. It is the first byte of the second line, which gives the
    // ":2:1" in the message.
    write("site/bad.htm", "ok\n\xFF\n");
    try {
        convert_htm_to_html("site", "site/theme/.template/template.html", "");
        FAIL() << "no error";
    } catch (const error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "site/bad.htm:2:1: not valid UTF-8 text; save the file as UTF-8");
    }
}

TEST_F(templater, a_missing_template_is_an_error_naming_it)
{
    EXPECT_THROW(
        {
            try {
                template_preparation("nowhere/template.html", "");
            } catch (const error& e) {
                EXPECT_NE(std::string(e.what()).find("nowhere/template.html"), std::string::npos);
                // Thrown on so that EXPECT_THROW can check the type, after the text was checked
                // here.
                throw;
            }
        },
        error);
}

} // namespace
} // namespace zb
