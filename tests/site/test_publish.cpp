// Building for where the site is published: every address a page holds leads
// to a file of the site under a base path and relative to the page, on every
// page, with the menu in every page or in the menu file; the sitemap names
// every page once, absolutely and escaped; the title and language settings
// reach the pages; the settings never change the console.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "site/build.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

class publishing : public testing::site_tree {
  protected:
    void write_source() const;
};

// A template with every kind of address: the theme's files, the home page,
// the search box's script, the menu (in the page or in the menu file) and the
// content; `search` false leaves out the search line.
std::string publish_template(bool menu_file, bool search = true)
{
    return std::string("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n{{page-title}}\n"
                       "{{canonical}}\n{{meta-url}}\n"
                       "<link rel=\"stylesheet\" href=\"/theme/style.css\">\n"
                       "<script src=\"/theme/site.js\"></script>\n</head>\n<body>\n"
                       "<a href=\"/\"><img src=\"/theme/logo.svg\" alt=\"\"></a>\n"
                       "{{with-site-title}}\n<b>\n{{site-title}}\n</b>\n{{end-site-title}}\n"
                       "{{without-site-title}}\n<b>Default name</b>\n{{end-site-title}}\n") +
           (search ? "{{search}}\n" : "") + (menu_file ? "{{nav-file}}\n" : "{{nav}}\n") +
           "{{content}}\n</body>\n</html>\n";
}

// A source with pages at three depths, a picture, links between them and a
// folder whose name needs escaping in a URL.
void publishing::write_source() const
{
    write("src/index.text",
          "***\nHome\n\nSee ~[news]~.\n|~> /News.text\n\n[[ Logo\n/news/Photo.png (photo)\n]]\n");
    write("src/01-News/news.text", "***\nNews\n\nBack ~[home]~ and ~[deep]~.\n|~> /index.text\n"
                                   "|~> /News/Sport/Ski.text\n");
    write("src/01-News/Photo.png", "png");
    write("src/01-News/01-Sport/sport.text", "***\nSport\n\nUp ~[one]~.\n|~> /News.text\n");
    write("src/01-News/01-Sport/01-Ski/ski.text",
          "***\nSki\n\n[[ Photo\n/news/Photo.png (photo)\n]]\n");
    write("src/02-Q&A/qa.text", "***\nQ&A\n\nText.\n");
    write("site/theme/style.css", "body{}\n");
    write("site/theme/site.js", "\n");
    write("site/theme/logo.svg", "<svg/>\n");
    write("site/theme/search.js", "\n");
}

// Every href and src of `html`, as written.
std::vector<std::string> addresses_of(std::string_view html)
{
    std::vector<std::string> found;
    for (std::string_view attribute : {" href=\"", " src=\""}) {
        for (std::size_t at = html.find(attribute); at != std::string_view::npos;
             at = html.find(attribute, at + 1)) {
            const std::size_t from = at + attribute.size();
            found.emplace_back(html.substr(from, html.find('"', from) - from));
        }
    }
    return found;
}

// The site path ("/news/sport.html") that `address` on the page `page`
// ("/news.html") leads to, as a browser resolves it when the site lies under
// `base` ("/" or "/deep/x/"); empty when it leads outside the site.
std::string resolve(std::string address, std::string_view page, std::string_view base)
{
    address = address.substr(0, address.find_first_of("?#"));
    std::string joined =
        address.starts_with('/')
            ? address
            : std::string(base) + std::string(page.substr(1, page.rfind('/'))) + address;
    if (!joined.starts_with(base)) return {};
    std::vector<std::string> parts;
    std::string_view rest = std::string_view(joined).substr(base.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    if (path.empty() || joined.ends_with('/')) path += "/index.html";
    return path;
}

TEST_F(publishing, every_address_of_every_page_leads_to_a_file_of_the_site)
{
    struct publish_case {
        const char* what;
        const char* settings;
        const char* base; // the path the site is read under
        bool menu_file;
        bool relative;
    };
    const publish_case cases[] = {
        {"relative addresses", "relative_urls = true\n", "/", false, true},
        {"relative addresses, menu file", "relative_urls = true\n", "/", true, true},
        {"a base path", "base_url = \"/deep/sub/path/\"\n", "/deep/sub/path/", false, false},
        {"a base URL with a host, menu file", "base_url = \"https://e.org/notes/\"\n", "/notes/",
         true, false},
        {"relative addresses under a base path", "base_url = \"/deep/\"\nrelative_urls = true\n",
         "/deep/", false, true},
    };
    for (const publish_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "src");
        fs::remove_all(root / "site");
        write_source();
        write("src/zbsite.toml", c.settings);
        write_theme("site", publish_template(c.menu_file));
        build("src", "site");
        EXPECT_FALSE(exists("site/zbsite.toml"));
        std::size_t pages = 0, checked = 0;
        for (const auto& [path, text] : snapshot("site")) {
            if (!path.ends_with(".html") || path.starts_with("theme/")) continue;
            ++pages;
            const std::string page = "/" + path; // "/news.html"
            for (const std::string& address : addresses_of(text)) {
                if (address.starts_with("https://")) continue;
                if (c.relative) {
                    EXPECT_FALSE(address.starts_with('/')) << page << ": " << address;
                }
                const std::string target = resolve(address, page, c.base);
                ++checked;
                EXPECT_TRUE(!target.empty() && exists("site" + target))
                    << page << ": " << address << " leads to " << target;
            }
            // The menu address is the page's own, as its links write it.
            const std::size_t meta = text.find("name=\"menu-url\" content=\"");
            ASSERT_NE(meta, std::string::npos) << page;
            const std::size_t from = meta + 25;
            EXPECT_EQ(resolve(text.substr(from, text.find('"', from) - from), page, c.base), page);
        }
        EXPECT_EQ(pages, c.menu_file ? 6u : 5u);
        EXPECT_GT(checked, 6 * pages);
    }
}

TEST_F(publishing, the_sitemap_names_every_page_once_absolutely_and_escaped)
{
    write_source();
    write("src/zbsite.toml", "base_url = \"https://example.org/notes\"\n");
    write_theme("site", publish_template(true));
    build("src", "site");
    const std::string sitemap = read("site/sitemap.xml");
    EXPECT_TRUE(sitemap.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
                                    "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"));
    EXPECT_TRUE(sitemap.ends_with("</urlset>\n"));
    std::multiset<std::string> locs;
    for (std::size_t at = sitemap.find("<url><loc>"); at != std::string::npos;
         at = sitemap.find("<url><loc>", at + 1)) {
        const std::size_t from = at + 10;
        const std::string loc = sitemap.substr(from, sitemap.find("</loc>", from) - from);
        locs.insert(loc);
        // A W3C date and time after each.
        const std::size_t lastmod = sitemap.find("</loc><lastmod>", from);
        EXPECT_EQ(sitemap.substr(lastmod + 15 + 10, 1), "T");
        EXPECT_EQ(sitemap.substr(lastmod + 15 + 19, 11), "Z</lastmod>");
    }
    // Every page once, the menu file not (it is no page of its own); "&"
    // escaped for XML, nothing else in need of it.
    EXPECT_EQ(locs, (std::multiset<std::string>{
                        "https://example.org/notes/index.html",
                        "https://example.org/notes/news.html",
                        "https://example.org/notes/news/sport.html",
                        "https://example.org/notes/news/sport/ski.html",
                        "https://example.org/notes/q&amp;a.html",
                    }));
    EXPECT_EQ(read("site/robots.txt"),
              "User-agent: *\nAllow: /\n\nSitemap: https://example.org/notes/sitemap.xml\n");
    EXPECT_NE(read("site/news.html")
                  .find("<link rel=\"canonical\" href=\"https://example.org/notes/news.html\">\n"),
              std::string::npos);

    // The author's own robots.txt is published instead; without a host
    // neither file is made.
    write("src/robots.txt", "User-agent: *\nDisallow: /\n");
    build("src", "site");
    EXPECT_EQ(read("site/robots.txt"), "User-agent: *\nDisallow: /\n");
    write("src/zbsite.toml", "base_url = \"/notes/\"\n");
    fs::remove(root / "src/robots.txt");
    build("src", "site");
    EXPECT_FALSE(exists("site/sitemap.xml"));
    EXPECT_FALSE(exists("site/robots.txt"));
}

TEST_F(publishing, title_and_language_reach_every_page_and_the_console_stays)
{
    write_source();
    write_theme("site", publish_template(false));
    build("src", "site");
    const std::string before = build("src", "site");
    const std::string plain = read("site/news.html");
    EXPECT_NE(plain.find("<html lang=\"ru\">"), std::string::npos);
    EXPECT_NE(plain.find("<title>News</title>\n<meta"), std::string::npos);
    EXPECT_NE(plain.find("<b>Default name</b>\n"), std::string::npos);

    write("src/zbsite.toml", "title = \"Notes & <more>\"\nlanguage = \"en-GB\"\n"
                             "relative_urls = true\nbase_url = \"https://e.org/x/\"\n");
    EXPECT_EQ(build("src", "site"), before);
    const std::string page = read("site/news.html");
    EXPECT_NE(page.find("<html lang=\"en-GB\">"), std::string::npos);
    EXPECT_NE(page.find("<title>News \xE2\x80\x94 Notes &amp; &lt;more&gt;</title>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<b>\nNotes &amp; &lt;more&gt;</b>\n"), std::string::npos);
    EXPECT_EQ(page.find("Default name"), std::string::npos);
}

TEST_F(publishing, an_address_inside_an_inline_script_is_a_warning_at_its_template_line)
{
    write_source();
    write("src/zbsite.toml", "relative_urls = true\n");
    write_theme("site", "<head>\n<script>\nfetch(\"/search.json\");\n</script>\n"
                        "<style>.a{background:url(/theme/a.png)}</style>\n</head>\n{{content}}\n");
    std::vector<diagnostic> warnings;
    std::ostringstream console;
    build_options options = build_options::with_console(console, 1);
    options.diagnostics = [&](const diagnostic& d) {
        if (d.code == "inline-address") warnings.push_back(d);
    };
    zimbrel_website_creating("src", "site", options);
    std::string text;
    for (const diagnostic& d : warnings) text += diagnostic_text(d);
    EXPECT_EQ(text,
              "site/theme/.template/template.html:3: warning: the address \"/search.json\" in an "
              "inline script or style cannot be rebased for the site's base URL or relative "
              "addresses [inline-address]\nsite/theme/.template/template.html:3: note: move the "
              "script or style into a file of the theme, or build the address from the page's "
              "own\nsite/theme/.template/template.html:5: warning: the address \"/theme/a.png\" "
              "in an inline script or style cannot be rebased for the site's base URL or "
              "relative addresses [inline-address]\nsite/theme/.template/template.html:5: note: "
              "move the script or style into a file of the theme, or build the address from the "
              "page's own\n");

    // At the root, root-relative addresses work as they are: no warning.
    write("src/zbsite.toml", "");
    warnings.clear();
    options = build_options::with_console(console, 1);
    options.diagnostics = [&](const diagnostic& d) {
        if (d.code == "inline-address") warnings.push_back(d);
    };
    zimbrel_website_creating("src", "site", options);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(publishing, search_off_gives_the_pages_of_a_template_without_the_search_line)
{
    // The pages and every other file of the site, not the theme.
    auto published = [&] {
        std::map<std::string, std::string> files = snapshot("site");
        std::erase_if(files, [](const auto& file) { return file.first.starts_with("theme/"); });
        return files;
    };
    write_source();
    write_theme("site", publish_template(false, false));
    build("src", "site");
    const std::map<std::string, std::string> without_line = published();

    write_theme("site", publish_template(false));
    build("src", "site");
    EXPECT_TRUE(exists("site/search-index/index.js"));
    EXPECT_NE(read("site/news.html").find("search.js"), std::string::npos);

    write("src/zbsite.toml", "search = false\n");
    build("src", "site");
    EXPECT_FALSE(exists("site/search-index"));
    EXPECT_EQ(published(), without_line);
}

} // namespace
} // namespace zb
