// Root-relative addresses: which ones are found in HTML, and what they become
// under a base path and relative to a page.
#include <gtest/gtest.h>

#include "base/text.h"
#include "site/addresses.h"

namespace zb {
namespace {

// Scanning yields offsets, append_rebased turns them into a list of pieces, and the loop joins
// those. The pieces are views that own no text, so html and whatever else they refer to must live
// until the loop has copied them.
std::string rebased(std::string_view html, const page_root& root)
{
    // Of the two lists the scan gives, just scan.rewritable is passed on. What it files under
    // unrewritable stays as written, which is why the cases with inline scripts and styles come
    // out with those parts unchanged.
    const address_scan scan = scan_root_addresses(html);
    std::vector<std::string_view> pieces;
    append_rebased(pieces, html, scan.rewritable, root);
    std::string out;
    for (std::string_view p : pieces) out.append(p);
    return out;
}

site_settings relative()
{
    site_settings s;
    s.relative_urls = true;
    return s;
}

site_settings under(std::string path)
{
    site_settings s;
    s.base.path = std::move(path);
    return s;
}

TEST(root_addresses, are_rebased_in_href_and_src_attributes_only)
{
    struct address_case {
        const char* what;
        const char* html;
        const char* relative_two_deep; // on the page "/a/b/c.html"
        const char* under_base;        // under "/notes/"
    };
    // The page "/a/b/c.html" lies two folders deep, so "/news.html" loses its slash and gains
    // "../../", while the base turns it into "/notes/news.html". The bare "/" differs between the
    // modes: a relative address has to name index.html, but under a base "/notes/" is enough. Text
    // around an address, such as odd quoting or spaces, has to survive byte for byte.
    const address_case cases[] = {
        {"links, pictures, style sheets and scripts",
         "<a href=\"/news.html\">N</a><img src=\"/theme/logo.svg\" alt=\"\">"
         "<link rel=\"stylesheet\" href=\"/theme/style.css\"><script src=\"/theme/site.js\">"
         "</script>\n",
         "<a href=\"../../news.html\">N</a><img src=\"../../theme/logo.svg\" alt=\"\">"
         "<link rel=\"stylesheet\" href=\"../../theme/style.css\"><script "
         "src=\"../../theme/site.js\"></script>\n",
         "<a href=\"/notes/news.html\">N</a><img src=\"/notes/theme/logo.svg\" alt=\"\">"
         "<link rel=\"stylesheet\" href=\"/notes/theme/style.css\"><script "
         "src=\"/notes/theme/site.js\"></script>\n"},
        {"single quotes, no quotes, upper case, spaces around '='",
         "<A HREF='/x.html'>x</A><img alt=y src=/p.png><a href = \"/z.html\">",
         "<A HREF='../../x.html'>x</A><img alt=y src=../../p.png><a href = \"../../z.html\">",
         "<A HREF='/notes/x.html'>x</A><img alt=y src=/notes/p.png><a href = "
         "\"/notes/z.html\">"},
        {"the bare root is the home page, with its query and fragment kept",
         "<a href=\"/\">h</a><a href=\"/#top\">t</a><a href=\"/?q\">q</a>",
         "<a href=\"../../index.html\">h</a><a href=\"../../index.html#top\">t</a><a "
         "href=\"../../index.html?q\">q</a>",
         "<a href=\"/notes/\">h</a><a href=\"/notes/#top\">t</a><a href=\"/notes/?q\">q</a>"},
        {"other addresses stay: relative, external, other hosts, anchors",
         "<a href=\"news.html\"></a><a href=\"https://e.org/\"></a><a href=\"//cdn.e.org/x\">"
         "</a><a href=\"#top\"></a><img src=\"\">",
         "<a href=\"news.html\"></a><a href=\"https://e.org/\"></a><a href=\"//cdn.e.org/x\">"
         "</a><a href=\"#top\"></a><img src=\"\">",
         "<a href=\"news.html\"></a><a href=\"https://e.org/\"></a><a href=\"//cdn.e.org/x\">"
         "</a><a href=\"#top\"></a><img src=\"\">"},
        {"other attributes, text, comments and inline scripts stay",
         "<a title=\"/x\" data-href=\"/y\" href=\"/z\">href=\"/t\"</a><!-- <a href=\"/c\"> -->"
         "<script>var a = '<a href=\"/s\">';</script><style>a{background:url(/u.png)}</style>",
         "<a title=\"/x\" data-href=\"/y\" href=\"../../z\">href=\"/t\"</a><!-- <a "
         "href=\"/c\"> --><script>var a = '<a href=\"/s\">';</script><style>a{background:url(/"
         "u.png)}</style>",
         "<a title=\"/x\" data-href=\"/y\" href=\"/notes/z\">href=\"/t\"</a><!-- <a "
         "href=\"/c\"> --><script>var a = '<a href=\"/s\">';</script><style>a{background:url(/"
         "u.png)}</style>"},
        {"a '>' inside a quoted value does not end the tag", "<a title=\"a > b\" href=\"/x\">",
         "<a title=\"a > b\" href=\"../../x\">", "<a title=\"a > b\" href=\"/notes/x\">"},
        {"a tag cut off at the end", "<a href=\"/x", "<a href=\"../../x", "<a href=\"/notes/x"},
    };
    // Both settings are named variables so that they outlive the page_root objects made from them,
    // which the whole loop uses. The other tests pass a temporary just where the page_root is used
    // up within the same expression.
    const site_settings relative_settings = relative(), notes = under("/notes/");
    const page_root deep = page_root_for(relative_settings, "/a/b/c.html");
    const page_root base = page_root_for(notes, "/a/b/c.html");
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rebased(c.html, deep), c.relative_two_deep);
        EXPECT_EQ(rebased(c.html, base), c.under_base);
        // With default settings there is neither a base nor relative addresses, so each case must
        // come back exactly as it went in.
        EXPECT_EQ(rebased(c.html, page_root_for(site_settings(), "/a/b/c.html")), c.html);
    }
}

TEST(root_addresses, relative_ones_climb_one_folder_per_level)
{
    // The number of "../" steps is the number of slashes in the page's address less one:
    // "/index.html" has one slash and gets no step, "/a/b/c/d.html" has four and gets three.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "<a href=\"news.html\">"},
        {"/news.html", "<a href=\"news.html\">"},
        {"/news/sport.html", "<a href=\"../news.html\">"},
        {"/a/b/c/d.html", "<a href=\"../../../news.html\">"},
    };
    for (const auto& [page, expected] : cases)
        EXPECT_EQ(rebased("<a href=\"/news.html\">", page_root_for(relative(), page)), expected)
            << page;
    EXPECT_EQ(rebased_address("/", page_root_for(relative(), "/index.html")), "index.html");
    EXPECT_EQ(rebased_address("/menu.html", page_root_for(relative(), "/a/b.html")),
              "../menu.html");
    const site_settings x = under("/x/");
    // Under a base the depth of the page does not count: from "/a/b.html" the root is still "/x/",
    // with no climbing.
    EXPECT_EQ(rebased_address("/", page_root_for(x, "/a/b.html")), "/x/");
    // An address that is not root-relative comes back unchanged, so a caller need not sort
    // addresses first.
    EXPECT_EQ(rebased_address("https://e.org/", page_root_for(x, "/a.html")), "https://e.org/");
}

TEST(root_addresses, those_in_inline_scripts_and_styles_are_found_apart)
{
    const std::string html = "<script src=\"/theme/a.js\"></script>\n"
                             "<script>\nfetch(\"/menu.html\"); var s = path.split('/');\n"
                             "// a comment\nvar r = /x/; var t = '/*';\n</script>\n"
                             "<style>\n.a { background: url(/theme/b.png) }\n</style>\n"
                             "<SCRIPT>x('/y')</SCRIPT><p>'/not-in-a-script'</p>\n";
    const address_scan scan = scan_root_addresses(html);
    // This must be an ASSERT, since the next check reads element 0.
    ASSERT_EQ(scan.rewritable.size(), 1u);
    // The offset points at the leading slash itself, not at the quote mark before it.
    EXPECT_EQ(html.substr(scan.rewritable[0], 10), "/theme/a.j");
    std::vector<std::size_t> lines;
    for (std::size_t at : scan.unrewritable) lines.push_back(line_number_at(html, at));
    EXPECT_EQ(lines, (std::vector<std::size_t>{3, 8, 10}));
}

} // namespace
} // namespace zb
