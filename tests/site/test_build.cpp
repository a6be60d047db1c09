// Whole builds: the typical road, rebuilds, console lines, pages written at
// once, failures and the refusals that keep foreign folders safe.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "site/build.h"
#include "site/initial.h"
#include "site/site_checks.h"
#include "site/templater.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

using site_build = testing::site_tree;

// A template small enough to spell out whole pages in the tests.
constexpr std::string_view plain_template = "{{title}}\n{{meta-url}}\n{{content}}\n";

// Spells out the page expected from plain_template. The template breaks the line after
// {{meta-url}}, yet the expected page has nothing between the meta tag and the content, while the
// title keeps its break. No final break is added here, so callers pass content that already ends
// in one.
std::string plain_page(std::string_view title, std::string_view url, std::string_view content)
{
    return "<title>" + std::string(title) + "</title>\n<meta name=\"menu-url\" content=\"" +
           std::string(url) + "\">" + std::string(content);
}

// Starts with no site folder, so the build has to make it and take the theme from the starter
// files before it writes pages. The expected names show the mapping: "01-" is dropped, capitals
// become small, a space becomes "_", and the text of a folder becomes a page beside that folder,
// as 01-News/news.text gives news.html.
TEST_F(site_build, the_typical_road_gives_the_pages_byte_for_byte)
{
    // Puts known starter files under the test's root, which the lookup prefers. Without them it
    // would fall back to the initial_files of the source tree, and the expected bytes would depend
    // on those.
    write_initial_files();
    write("src/index.text", "***\nHome\n\nWelcome\n");
    write("src/01-News/news.text", "***\nNews\n\nHi\n");
    // The first two bytes are not valid UTF-8, so this also proves that a picture is copied as raw
    // bytes and not read as text.
    write("src/01-News/Photo 1.JPG", "\xFF\xD8picture");

    EXPECT_EQ(build("src", "site"), "run| Starts creating a site site from a folder src. [main]\n"
                                    "Site folder site not found. [initial]\n"
                                    "Site folder site is created. [initial]\n"
                                    "ok | Initialisation completed. [initial]\n"
                                    "end| Site site is completed. [main]\n");
    EXPECT_EQ(listing("site"), "index.html\nnews.html\nnews/photo_1.jpg\n"
                               "theme/.template/template.html\ntheme/style.css\n");
    // The menu holds News but not the home page, on both pages alike. The title line under "***"
    // appears twice, as the page title and as the h1 heading.
    EXPECT_EQ(read("site/news.html"),
              "<head>\n<title>News</title>\n<meta name=\"menu-url\" "
              "content=\"/news.html\"></head><body>\n<ul>\n<li>\n<a "
              "href=\"/news.html\">News</a>\n</li></ul>\n<h1 class=\"title\">News</h1>\n<p "
              "class=\"text\">Hi</p>\n</body>\n");
    EXPECT_EQ(read("site/index.html"),
              "<head>\n<title>Home</title>\n<meta name=\"menu-url\" "
              "content=\"/index.html\"></head><body>\n<ul>\n<li>\n<a "
              "href=\"/news.html\">News</a>\n</li></ul>\n<h1 class=\"title\">Home</h1>\n<p "
              "class=\"text\">Welcome</p>\n</body>\n");
    EXPECT_EQ(read("site/news/photo_1.jpg"), "\xFF\xD8picture");
}

// Builds three times over one site: a first build, a second with foreign files added, and a third
// after a source folder is gone. Output outside theme must follow the source, while theme must
// stay as it was found.
TEST_F(site_build, a_rebuild_deletes_old_output_and_keeps_every_byte_of_the_theme)
{
    write_initial_files();
    write("src/index.text", "***\nHome\n\nWelcome\n");
    write("src/01-News/news.text", "***\nNews\n\nHi\n");
    write("src/02-Old/old.text", "Old\n");
    write("src/02-Old/old.jpg", "old");
    build("src", "site");
    // These go in after the first build, so they are in neither the source nor the starter theme.
    // An .htm file and a dotfile are among them because those are the kinds a build might convert
    // or pass over; in theme they must stay untouched.
    write("site/theme/fonts/f.woff", "\x00\x01 font");
    write("site/theme/keep.htm", "<p>theme</p>\n");
    write("site/theme/.hidden", "h");
    write("site/stray.txt", "stray");
    fs::create_directories(root / "site/stray/deeper");
    // Taken after the extra theme files are written and before the second build, so the later
    // comparisons cover those files too.
    const auto theme = snapshot("site/theme");
    const std::string news = read("site/news.html");

    EXPECT_EQ(build("src", "site"), "run| Starts creating a site site from a folder src. [main]\n"
                                    "ok | Old files in site is deleted. [initial]\n"
                                    "ok | Initialisation completed. [initial]\n"
                                    "end| Site site is completed. [main]\n");
    EXPECT_EQ(snapshot("site/theme"), theme);
    // The template is poured once per page, build after build.
    EXPECT_EQ(read("site/news.html"), news);

    // With its source folder gone, old.html and old/old.jpg must vanish from the site. The listing
    // below also shows that stray.txt was deleted, though no build had made it.
    fs::remove_all(root / "src/02-Old");
    build("src", "site");
    EXPECT_EQ(snapshot("site/theme"), theme);
    EXPECT_EQ(listing("site"), "index.html\nnews.html\ntheme/.hidden\n"
                               "theme/.template/template.html\ntheme/fonts/f.woff\n"
                               "theme/keep.htm\ntheme/style.css\n");
}

// Pins the order of the echo. The folder 01-A is handled before index.text, so the link of the
// subpage is printed before that of the home page, in between the lines for initialisation and for
// the end.
TEST_F(site_build, console_lines_come_in_order_with_the_link_echo)
{
    write_initial_files();
    write("src/index.text", "See ~[the page]~ now.\n|~> My Page.text (Read it)\n");
    write("src/01-A/a.text", "Go ~[there]~.\n|~ b.html\n");
    // For each link the console gets the link line as written, an empty line and then the bare
    // target. The target is echoed as My Page.text, while the page itself links to my_page.html.
    EXPECT_EQ(build("src", "site"), "run| Starts creating a site site from a folder src. [main]\n"
                                    "Site folder site not found. [initial]\n"
                                    "Site folder site is created. [initial]\n"
                                    "ok | Initialisation completed. [initial]\n"
                                    "|~ b.html\n\nb.html\n"
                                    "|~> My Page.text (Read it)\n\nMy Page.text\n"
                                    "end| Site site is completed. [main]\n");
    // The text in brackets after the target becomes the title attribute, and the target follows
    // the same renaming as files do: My Page.text turns into my_page.html.
    EXPECT_NE(read("site/index.html")
                  .find("<p class=\"text\">See <a href=\"my_page.html\" title=\"Read it\">the "
                        "page</a> now.</p>\n"),
              std::string::npos);
}

TEST_F(site_build, a_missing_source_folder_is_filled_from_the_starter_content)
{
    // Passing plain_template makes the starter theme use it, so the page can be checked with
    // plain_page instead of against the default template.
    write_initial_files(plain_template);
    EXPECT_EQ(build("new/src", "site"),
              "run| Starts creating a site site from a folder new/src. [main]\n"
              "Source folder new/src not found. [initial]\n"
              "Source folder new/src is created. [initial]\n"
              "Site folder site not found. [initial]\n"
              "Site folder site is created. [initial]\n"
              "ok | Initialisation completed. [initial]\n"
              "end| Site site is completed. [main]\n");
    // The starter text must arrive in the new source folder unchanged, as the author goes on
    // editing that copy. The page is then built from it in the same run.
    EXPECT_EQ(read("new/src/index.text"), read("initial_files/content/index.text"));
    EXPECT_EQ(read("site/index.html"),
              plain_page("Starter", "/index.html",
                         "<h1 class=\"title\">Starter</h1>\n<p class=\"text\">First page.</p>\n"));
}

// Both folders share a missing parent. Making the source creates that parent, and the console
// still reports the site folder itself as missing. Non-Latin folder names on the command are
// printed and used as given, without the renaming applied to names inside the source.
TEST_F(site_build, source_and_site_folders_in_a_missing_folder_are_made_with_it)
{
    write_initial_files(plain_template);
    EXPECT_EQ(build("Документы/Заметки", "Документы/Сайт"),
              "run| Starts creating a site Документы/Сайт from a folder Документы/Заметки. [main]\n"
              "Source folder Документы/Заметки not found. [initial]\n"
              "Source folder Документы/Заметки is created. [initial]\n"
              "Site folder Документы/Сайт not found. [initial]\n"
              "Site folder Документы/Сайт is created. [initial]\n"
              "ok | Initialisation completed. [initial]\n"
              "end| Site Документы/Сайт is completed. [main]\n");
    EXPECT_TRUE(fs::is_regular_file(root / "Документы/Сайт/index.html"));
    // A site folder deeper down gets all its missing parent folders.
    EXPECT_EQ(build("src2", "a/b/site"),
              "run| Starts creating a site a/b/site from a folder src2. [main]\n"
              "Source folder src2 not found. [initial]\n"
              "Source folder src2 is created. [initial]\n"
              "Site folder a/b/site not found. [initial]\n"
              "Site folder a/b/site is created. [initial]\n"
              "ok | Initialisation completed. [initial]\n"
              "end| Site a/b/site is completed. [main]\n");
}

// Covers two degrees of damage. When theme exists but its template file is missing, that one file
// is restored; when theme is missing as a whole, the complete starter theme is copied.
TEST_F(site_build, missing_theme_or_template_is_restored_from_the_starter_files)
{
    write_initial_files(plain_template);
    write("src/index.text", "Home\n");
    write("site/old.html", "old");
    // This keeps the folder .template in place, which the repair needs: without that folder the
    // build ends with an error, as a later test shows.
    write("site/theme/.template/other.css", "kept");
    EXPECT_EQ(build("src", "site"),
              "run| Starts creating a site site from a folder src. [main]\n"
              "Site file site/theme/.template/template.html not found. [initial]\n"
              "Site file site/theme/.template/template.html is created. [initial]\n"
              "ok | Old files in site is deleted. [initial]\n"
              "ok | Initialisation completed. [initial]\n"
              "end| Site site is completed. [main]\n");
    // No style.css appears, although the starter theme has one: the repair adds the template and
    // leaves the rest of an existing theme as the owner has it.
    EXPECT_EQ(listing("site"),
              "index.html\ntheme/.template/other.css\ntheme/.template/template.html\n");

    // An empty site folder: only the theme is missing.
    fs::remove_all(root / "site");
    // An empty folder passes the check that refuses a filled folder without a theme. Nothing is in
    // it to delete, so the line about old files is absent from the console as well.
    fs::create_directories(root / "site");
    EXPECT_EQ(build("src", "site"), "run| Starts creating a site site from a folder src. [main]\n"
                                    "Site folder site/theme not found. [initial]\n"
                                    "Site folder site/theme is created. [initial]\n"
                                    "ok | Initialisation completed. [initial]\n"
                                    "end| Site site is completed. [main]\n");
    EXPECT_EQ(listing("site"), "index.html\ntheme/.template/template.html\ntheme/style.css\n");
}

// A title comes from a heading marked with "***". A page without one, or with a "===" heading as
// in ski.text, falls back to the last part of the site path, here mysite.
TEST_F(site_build, titles_and_menu_addresses)
{
    // The site lies one folder deeper than in most tests. The menu addresses must still start at
    // the site itself, as /news.html and not /www/mysite/news.html.
    write_theme("www/mysite", "{{title}}\n{{meta-url}}\n");
    write("src/index.text", "No title here.\n");
    write("src/01-News/news.text", "***\nTom > Jerry\n");
    write("src/01-News/pic.png", "png");
    write("src/01-News/01-Sport/sport.text", "***\nSport\n");
    write("src/01-News/01-Sport/02-Ski/ski.text", "===\nSki\n");
    build("src", "www/mysite");
    const std::pair<const char*, const char*> pages[] = {
        {"www/mysite/index.html",
         "<title>mysite</title>\n<meta name=\"menu-url\" content=\"/index.html\">"},
        // The whole title line, ">" and all (it was once cut down to " Jerry").
        {"www/mysite/news.html",
         "<title>Tom > Jerry</title>\n<meta name=\"menu-url\" content=\"/news.html\">"},
        {"www/mysite/news/sport.html",
         "<title>Sport</title>\n<meta name=\"menu-url\" content=\"/news/sport.html\">"},
        {"www/mysite/news/sport/ski.html",
         "<title>mysite</title>\n<meta name=\"menu-url\" content=\"/news/sport/ski.html\">"},
    };
    // The path is added to the message because one assertion serves all four pages, and a failure
    // would otherwise not tell which page it was.
    for (const auto& [path, page] : pages) EXPECT_EQ(read(path), page) << path;
}

// The template is the menu alone, so a page equals its menu. A subpage's list is nested inside the
// li of its parent, and the home page is left out.
TEST_F(site_build, the_menu_mirrors_the_folders_with_pages)
{
    write_theme("site", "{{nav}}\n");
    write("src/index.text", "Home\n");
    write("src/01-News/news.text", "News\n");
    write("src/01-News/01-Sport/sport.text", "Sport\n");
    write("src/02-About/about.text", "About\n");
    write("src/03-Files/doc.pdf", "pdf");
    // The folder 03-Files has no text of its own, so it gets no menu entry, and neither does the
    // page below it. That page is still written, as site/files/hidden_page.html, and carries the
    // same menu as the home page.
    write("src/03-Files/Hidden Page/page.text", "No entry\n");
    build("src", "site");
    const std::string menu = "<ul>\n"
                             "<li>\n<a href=\"/news.html\">News</a>\n"
                             "<ul>\n<li>\n<a href=\"/news/sport.html\">Sport</a>\n</li></ul>\n"
                             "</li>"
                             "<li>\n<a href=\"/about.html\">About</a>\n</li>"
                             "</ul>\n";
    EXPECT_EQ(read("site/index.html"), menu);
    EXPECT_EQ(read("site/files/hidden_page.html"), menu);
}

// Pages are written finished, at once; ".htm" files copied from the source
// still end up as templating would leave them.
TEST_F(site_build, copied_pages_and_fragments_end_as_templating_leaves_them)
{
    // One source tree with its expected result. The listing leaves out the template, which the
    // loop appends, and pages names just the files whose content matters to the case.
    struct copy_case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        const char* listing;
        std::vector<std::pair<const char*, std::string>> pages;
    };
    // Neither text has a "***" heading, so both titles are the name of the site folder, "site".
    // The cases below must build into a folder of that name.
    const std::string home = plain_page("site", "/index.html", "<p class=\"text\">Home</p>\n");
    const std::string news = plain_page("site", "/news.html", "<p class=\"text\">News</p>\n");
    // The outcome depends on which file is taken first and on its ending. Capitals come before
    // small letters, so the folder News is taken before news.htm. A later .htm copy then replaces
    // the page and is wrapped in the template, while a later .html copy is dropped. A copied
    // fragment gets its title from its h1 of class title, or the site name if it has none.
    const copy_case cases[] = {
        {"a copied index.htm taken before the home page is replaced by it",
         {{"src/index.htm", "<p>copy</p>\n"}, {"src/index.text", "Home\n"}},
         "index.html\n",
         {{"site/index.html", home}}},
        {"a copied news.htm taken after the page is wrapped over it",
         {{"src/index.text", "Home\n"},
          {"src/News/news.text", "News\n"},
          {"src/news.htm", "<h1 class=\"title\">Copy</h1>\n"}},
         "index.html\nnews.html\n",
         {{"site/news.html", plain_page("Copy", "/news.html", "<h1 class=\"title\">Copy</h1>\n")}}},
        {"a copy renamed onto a page already written is dropped",
         {{"src/index.text", "Home\n"},
          {"src/News/news.text", "News\n"},
          {"src/News.html", "copy"}},
         "index.html\nnews.html\n",
         {{"site/news.html", news}}},
        {"a copy under its own name onto a page already written is dropped",
         {{"src/index.text", "Home\n"},
          {"src/News/news.text", "News\n"},
          {"src/news.html", "copy"}},
         "index.html\nnews.html\n",
         {{"site/news.html", news}}},
        {"a copied index.html taken before the home page is replaced by the page",
         {{"src/index.html", "copy"}, {"src/index.text", "Home\n"}},
         "index.html\n",
         {{"site/index.html", home}}},
        {"a copied .htm file anywhere becomes a page",
         {{"src/index.text", "Home\n"},
          {"src/01-Docs/docs.text", "Docs\n"},
          {"src/01-Docs/Old Page.htm", "<h1 class=\"title\">Old</h1>\n"},
          {"src/01-Docs/notes.htm", "<p>notes</p>\n"}},
         "docs.html\ndocs/notes.html\ndocs/old_page.html\nindex.html\n",
         {{"site/docs/old_page.html",
           plain_page("Old", "/docs/old_page.html", "<h1 class=\"title\">Old</h1>\n")},
          {"site/docs/notes.html", plain_page("site", "/docs/notes.html", "<p>notes</p>\n")}}},
    };
    for (const copy_case& c : cases) {
        // Both trees are removed so that no file of an earlier case can satisfy or upset this one.
        // The theme has to be written again afterwards, since it lives inside the site folder.
        fs::remove_all(root / "src");
        fs::remove_all(root / "site");
        write_theme("site", plain_template);
        for (const auto& [path, text] : c.files) write(path, text);
        build("src", "site");
        // The template line can simply be appended because every expected page name sorts before
        // "theme".
        EXPECT_EQ(listing("site"), c.listing + std::string("theme/.template/template.html\n"))
            << c.what;
        for (const auto& [path, page] : c.pages) EXPECT_EQ(read(path), page) << c.what;
    }
}

// The build writes finished pages at once; the fragment route (walk, menu,
// templating over the site) must give the very same site.
// Editors' backups, swap and lock files and desktops' folder metadata are
// never published, while an author's other dotfiles are; the check names
// what a build leaves out, in the order of the walk.
TEST_F(site_build, scratch_files_are_left_out_and_named_by_the_check)
{
    // The names cover a backup suffix, swap files, a lock name and folder metadata, both at the
    // top and in a subfolder. The last one is alone in its folder, which must therefore leave
    // nothing in the site.
    for (const char* path :
         {"src/index.text~", "src/.index.text.swp", "src/.DS_Store", "src/News/.news.text.swo",
          "src/News/.news.text.swx", "src/News/#news.text#", "src/News/4913", "src/News/Thumbs.db",
          "src/News/desktop.ini", "src/Only scratch/notes.text~"})
        write(path, "scratch");
    write("src/index.text", "***\nHome\n");
    write("src/News/news.text", "***\nNews\n");
    write("src/News/photo.png", "png");
    // A dotfile that is not scratch: it must reach the site, so a leading dot alone may not be the
    // reason to skip a file.
    write("src/.htaccess", "deny");
    write("src/News/a.swp", "not a swap file: no dot in front");
    // An editor's lock file is a link that leads nowhere.
    fs::create_symlink("someone@host.4242", root / "src/News/.#news.text");
    write_theme("site");

    build("src", "site");
    EXPECT_EQ(listing("site"), ".htaccess\nindex.html\nnews.html\nnews/a.swp\nnews/photo.png\n"
                               "theme/.template/template.html\n");
    const check_report report = check_source("src", 1);
    // Skipped names of a folder come before those of its subfolders, so src/index.text~ precedes
    // src/News. Within one folder the order is by bytes, which puts Thumbs.db before desktop.ini.
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{"src/.DS_Store", "src/.index.text.swp", "src/index.text~",
                                        "src/News/#news.text#", "src/News/.#news.text",
                                        "src/News/.news.text.swo", "src/News/.news.text.swx",
                                        "src/News/4913", "src/News/Thumbs.db",
                                        "src/News/desktop.ini", "src/Only scratch/notes.text~"}));
    // Leaving scratch files out is not a problem to report: even the link that leads nowhere is
    // listed as skipped and raises no diagnostic.
    EXPECT_TRUE(report.diagnostics.empty());
}

// Runs one source through the driver and through the separate steps, then compares the two sites.
// A change in how pages are written has to keep both routes equal, including who wins when copies
// and pages meet.
TEST_F(site_build, pages_written_at_once_match_the_fragment_route)
{
    // Mixes the awkward inputs in one tree: copies competing with pages under .htm and .html, a
    // folder with two texts, a folder with no text, and a dot folder beside a dotfile.
    const std::pair<const char*, const char*> files[] = {
        {"src/index.htm", "<p>copied home</p>\n"},
        {"src/index.text", "***\nHome\n\nWelcome ~[x]~.\n|~ x.html\n"},
        {"src/index.html", "copied"},
        {"src/News/news.text", "***\nNews\n"},
        {"src/News/Photo 1.JPG", "jpg"},
        {"src/News/01-Sport/sport.text", "***\nSport > Ski\n"},
        {"src/News/02-Empty/.keep", ""},
        {"src/news.htm", "<h1 class=\"title\">Copied news</h1>\n"},
        {"src/News.html", "copied"},
        {"src/02-Docs/Old Page.htm", "<p>old</p>\n"},
        {"src/02-Docs/notes.html", "notes"},
        {"src/02-Docs/01-Deep/deep.text", "Deep\n"},
        {"src/02-Docs/01-Deep/deep.htm", "<p>deep copy</p>\n"},
        {"src/03-Two/a.text", "***\nFirst\n"},
        {"src/03-Two/b.text", "***\nSecond\n"},
        {"src/.hidden/x.text", "hidden\n"},
        {"src/.htaccess", "deny"},
    };
    for (const auto& [path, text] : files) write(path, text);
    // Both paths end in "site" because that name serves as the title of pages without a heading.
    // Different last parts would make the two sites differ for that reason alone.
    write_theme("direct/site", testing::road_template);
    write_theme("route/site", testing::road_template);
    write("direct/site/theme/keep.htm", "<p>theme</p>\n");
    write("route/site/theme/keep.htm", "<p>theme</p>\n");

    std::ostringstream direct_console;
    zimbrel_website_creating("src", "direct/site", build_options::with_console(direct_console));

    std::ostringstream route_console;
    // The first step of the fragment route fills the site and returns the menu. The menu is
    // complete only after this walk, which is why the template is applied in a second pass over
    // the site.
    const menu_list menu =
        html_structure_creating("src", "route/site", "route/site", route_console);
    convert_htm_to_html("route/site", "route/site/theme/.template/template.html",
                        html_menu_creating(menu));

    // Compares whole trees, so the theme counts too: keep.htm must survive the conversion pass
    // under its own name.
    EXPECT_EQ(snapshot("direct/site"), snapshot("route/site"));
    // The walk's output must appear in the driver's console as one unbroken run; the driver adds
    // its own lines around it.
    EXPECT_NE(direct_console.str().find(route_console.str()), std::string::npos);
    // Equality alone would also hold if both routes went wrong in the same way, so the result is
    // pinned here. The two texts of 03-Two share one page, two.html, and the folder .hidden is not
    // published.
    EXPECT_EQ(listing("direct/site"),
              ".htaccess\ndocs/deep.html\ndocs/deep/deep.html\ndocs/notes.html\n"
              "docs/old_page.html\nindex.html\nnews.html\nnews/empty/.keep\nnews/photo_1.jpg\n"
              "news/sport.html\ntheme/.template/template.html\ntheme/keep.htm\ntwo.html\n");
}

TEST_F(site_build, failures_name_what_failed_and_write_no_end_line)
{
    struct failure_case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        const char* message_start;
    };
    const failure_case cases[] = {
        {"two folders with one site name",
         {{"src/index.text", "Home\n"},
          {"src/01-News/a.text", "A\n"},
          {"src/01-News/a.jpg", "a"},
          {"src/02-News/b.text", "B\n"},
          {"src/02-News/b.jpg", "b"}},
         "src/02-News: error: cannot make its site folder \"/news\": src/01-News takes this site "
         "name already [name-collision]\n"},
        {"a copy renamed onto a page fragment name",
         {{"src/index.text", "Home\n"}, {"src/News/news.text", "News\n"}, {"src/News.htm", "x"}},
         "src/News.htm: error: cannot copy it to \"/news.htm\": src/News/news.text takes this site "
         "name already"},
        {"a site folder onto a page fragment name",
         {{"src/index.text", "Home\n"},
          {"src/News/news.text", "News\n"},
          {"src/News.htm/a.jpg", "a"}},
         "src/News.htm: error: cannot make its site folder \"/news.htm\": src/News/news.text takes "
         "this site name already"},
        {"a document that is not UTF-8",
         {{"src/index.text", "Home\n"}, {"src/01-A/a.text", "ok\nbad \xC3\x28\n"}},
         "src/01-A/a.text:2:5: not valid UTF-8 text"},
    };
    for (const failure_case& c : cases) {
        fs::remove_all(root / "src");
        fs::remove_all(root / "site");
        write_theme("site", plain_template);
        for (const auto& [path, text] : c.files) write(path, text);
        std::ostringstream console;
        std::string message = error_of(
            [&] { zimbrel_website_creating("src", "site", build_options::with_console(console)); });
        // Compares the start of the message, which names the file or folder at fault; the cases
        // leave any wording after it open.
        EXPECT_TRUE(message.starts_with(c.message_start)) << c.what << ": " << message;
        EXPECT_EQ(console.str().find("end|"), std::string::npos) << c.what;
    }
}

// The counterpart of the repair test: theme exists but has no .template folder, so the template
// cannot be put back. The error must come while the old site is still whole.
TEST_F(site_build, a_theme_without_its_template_folder_ends_the_build_before_deleting)
{
    write_initial_files();
    write("src/index.text", "Home\n");
    write("site/theme/style.css", "css");
    write("site/old.html", "old");
    std::ostringstream console;
    std::string message = error_of(
        [&] { zimbrel_website_creating("src", "site", build_options::with_console(console)); });
    EXPECT_TRUE(message.starts_with("site/theme/.template/template.html: ")) << message;
    // The console stops after "not found", with no "is created" line and no line about deleted
    // files.
    EXPECT_EQ(console.str(), "run| Starts creating a site site from a folder src. [main]\n"
                             "Site file site/theme/.template/template.html not found. [initial]\n");
    EXPECT_EQ(read("site/old.html"), "old");
}

TEST_F(site_build, a_symbolic_link_loop_in_the_source_ends_the_build)
{
    write_theme("site", plain_template);
    write("src/index.text", "Home\n");
    write("src/01-A/a.text", "A\n");
    // The target is resolved from the folder that holds the link, so ".." in 01-A leads back to
    // src. Following it would walk src/01-A/back/01-A/back and so on without end.
    fs::create_directory_symlink("..", root / "src/01-A/back");
    std::ostringstream console;
    std::string message = error_of(
        [&] { zimbrel_website_creating("src", "site", build_options::with_console(console)); });
    EXPECT_TRUE(message.starts_with("src/01-A/back: the symbolic link leads back to")) << message;
    EXPECT_EQ(console.str().find("end|"), std::string::npos);
}

// The refusals that protect folders a build must not empty: checked before
// anything is made or deleted, so both trees stay as they were.
TEST_F(site_build, refuses_folders_that_are_not_apart_or_not_a_site)
{
    struct refusal_case {
        const char* what;
        const char* source;
        const char* site;
        const char* reason;
    };
    // Starter files are present, so a refusal below cannot stem from a failed lookup of them.
    write_initial_files();
    write("src/index.text", "Home\n");
    // This inner site has a complete theme and would pass as a site elsewhere. Its place inside
    // the source is thus the one reason left to refuse it.
    write("src/inner/site/theme/.template/template.html", "{{content}}\n");
    write("made/theme/.template/template.html", "{{content}}\n");
    // Emptying made would delete this source along with the old pages, which is why the check
    // works in both directions.
    write("made/src/index.text", "Inside\n");
    write("full/keep.txt", "precious");
    write("file-site", "a file");
    fs::create_directory_symlink("src", root / "alias");
    // Several paths do not exist yet, such as src/new-site, alias/new/site and made/new-src. The
    // check must place them by their existing parents, links resolved, since comparing the written
    // paths would not show that alias/new/site lies in src.
    const refusal_case cases[] = {
        {"the same folder", "src", "src", "the source and site folders are the same folder"},
        {"the same folder through a link", "src", "alias", "the same folder"},
        {"a new site inside the source", "src", "src/new-site", "lies inside the source folder"},
        {"a site inside the source", "src", "src/inner/site", "lies inside the source folder"},
        {"a site inside the source through a link", "src", "alias/new/site",
         "lies inside the source folder"},
        {"the source inside the site", "made/src", "made", "lies inside the site folder"},
        {"a new source inside the site", "made/new-src", "made", "lies inside the site folder"},
        {"a site folder with files and no theme", "src", "full",
         "is not empty and holds no theme folder"},
        {"a site path that is a file", "src", "file-site", "not a folder"},
    };
    for (const refusal_case& c : cases) {
        // Takes the whole test root, not one tree, so a folder made anywhere by a refused build
        // would show up.
        const auto before = snapshot();
        std::ostringstream console;
        std::string message = error_of([&] {
            zimbrel_website_creating(c.source, c.site, build_options::with_console(console));
        });
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
        // Both paths are quoted as the caller gave them: for the link case the message says alias,
        // not the folder it leads to.
        EXPECT_NE(message.find(std::string("site ") + c.site + " from " + c.source),
                  std::string::npos)
            << c.what << ": " << message;
        // Not even the "run|" line may appear, so the refusal has to happen before the driver
        // prints anything.
        EXPECT_EQ(console.str(), "") << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
}

// Checks what the command line adds to the driver: status 0 with the console lines on standard
// output, or status 1 with the error on standard error.
TEST_F(site_build, the_program_builds_and_refuses_like_the_driver)
{
    write_initial_files();
    write("src/index.text", "***\nHome\n\nWelcome\n");
    std::string out, err;
    EXPECT_EQ(testing::run_program(root, "build src site", out, err), 0) << err;
    EXPECT_EQ(out, "run| Starts creating a site site from a folder src. [main]\n"
                   "Site folder site not found. [initial]\n"
                   "Site folder site is created. [initial]\n"
                   "ok | Initialisation completed. [initial]\n"
                   "end| Site site is completed. [main]\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(exists("site/index.html"));

    write("full/keep.txt", "precious");
    // The third pair has src/.. as the source, which is the test root and so contains the site
    // src. It is refused only if ".." is resolved before the paths are compared.
    const char* refused[] = {"build src full", "build src src/site", "build src/.. src"};
    for (const char* args : refused) {
        const auto before = snapshot();
        EXPECT_EQ(testing::run_program(root, args, out, err), 1) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_TRUE(err.starts_with("zbsite: error: cannot build the site "))
            << args << ": " << err;
        // The count of line breaks holds the error to a single line, whatever the reason is.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << err;
        EXPECT_EQ(snapshot(), before) << args;
    }
}

// Ten sections of 99 pages each. The total catches pages lost or overwritten on a larger tree, and
// the two reads at the end sample names and content deep inside it.
TEST_F(site_build, a_thousand_page_tree_builds_completely)
{
    write_theme("site", plain_template);
    write("src/index.text", "***\nHome\n\nStart.\n");
    for (int s = 0; s < 10; ++s) {
        const std::string section = "src/" + std::to_string(s) + "-Раздел " + std::to_string(s);
        write(section + "/section.text", "***\nРаздел " + std::to_string(s) + "\n");
        for (int p = 0; p < 99; ++p) {
            // The number is padded to two digits, giving 00 to 98, so that order by name equals
            // order by number. The prefix is dropped from the site name, leaving page_42 for
            // "42-Page 42".
            const std::string folder = section + "/" + (p < 10 ? "0" : "") + std::to_string(p) +
                                       "-Page " + std::to_string(p);
            write(folder + "/page.text",
                  "***\nPage " + std::to_string(s) + "." + std::to_string(p) + "\n\nText.\n");
            // Holds for p = 0, 10, up to 90, which is ten pictures in each section and 100 in all.
            if (p % 10 == 0) write(folder + "/Picture " + std::to_string(p) + ".JPG", "jpg");
        }
    }
    build("src", "site");
    int pages = 0, pictures = 0, fragments = 0;
    for (const auto& [name, content] : snapshot("site")) {
        pages += name.ends_with(".html");
        pictures += name.ends_with(".jpg");
        fragments += name.ends_with(".htm");
    }
    // The home page, 10 section pages, 10 times 99 subpages and template.html, which also ends in
    // .html: 1002 files.
    EXPECT_EQ(pages, 1 + 10 + 990 + 1); // with the template
    EXPECT_EQ(pictures, 100);
    // A leftover .htm file would be a fragment that never became a page.
    EXPECT_EQ(fragments, 0);
    // The Cyrillic folder name is turned into Latin letters, so "7-Раздел 7" becomes razdel_7 in
    // both the path and the menu address, while titles keep their own script.
    EXPECT_EQ(read("site/razdel_7/page_42.html"),
              plain_page("Page 7.42", "/razdel_7/page_42.html",
                         "<h1 class=\"title\">Page 7.42</h1>\n<p class=\"text\">Text.</p>\n"));
    EXPECT_EQ(read("site/razdel_3/page_50/picture_50.jpg"), "jpg");
}

TEST_F(site_build, starter_files_are_looked_up_in_the_working_directory_first)
{
    // Nothing has been written under the test root yet, so the lookup falls back to the path fixed
    // at compile time.
    EXPECT_EQ(initial_files_folder(), fs::path(ZBSITE_SOURCE_DIR) / "initial_files");
    // An empty folder is enough to win: the lookup goes by its existence and not by what it holds.
    fs::create_directories(root / "initial_files");
    EXPECT_EQ(initial_files_folder(), root / "initial_files");
}

} // namespace
} // namespace zb
