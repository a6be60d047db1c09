// The source tree walk: names, their order, folder kinds, page fragments,
// copied files and the menu tree.
#include <sstream>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "site/build.h"
#include "site/listing.h"
#include "site/names.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

using walker = testing::site_tree;

menu_element page(const char* name, const char* url)
{
    return menu_element::page(name, url);
}
menu_element nested(menu_list level)
{
    return menu_element::nested(std::move(level));
}

// The fragment of a document made of a title and one paragraph.
std::string titled(std::string_view title, std::string_view text)
{
    return "<h1 class=\"title\">" + std::string(title) + "</h1>\n<p class=\"text\">" +
           std::string(text) + "</p>\n";
}
// The source for which titled gives the expected page: titled_doc("News", "Hello") holds a line of
// stars, the title, an empty line and the text, and a walk turns it into titled("News", "Hello").
std::string titled_doc(std::string_view title, std::string_view text)
{
    return "***\n" + std::string(title) + "\n\n" + std::string(text) + "\n";
}

// Both functions drop a prefix of digits, possibly none, up to and including the first "-" or "~".
// The menu name then stays as written, while the folder name is also put in lower case and Latin
// letters with "_" for a space: "01~Новости 1" gives "Новости 1" and "novosti_1".
TEST(clean_names, drop_the_order_prefix_once)
{
    struct name_case {
        const char* name;
        const char* menu_name;
        const char* folder_name;
    };
    // Only the first prefix goes, so "1-2-3" keeps "2-3" and does not shrink to "3". "01 News"
    // keeps its number because a space does not end a prefix, "News-01" because its digits do not
    // come first. "01-" leaves an empty name, which the walk reports as an error in a later test.
    const name_case cases[] = {
        {"01-News", "News", "news"},
        {"-News", "News", "news"},
        {"~Links", "Links", "links"},
        {"2023-News", "News", "news"},
        {"01~Новости 1", "Новости 1", "novosti_1"},
        {"01 News", "01 News", "01_news"},
        {"1-2-3", "2-3", "2-3"},
        {"01-", "", ""},
        {"News-01", "News-01", "news-01"},
        {"٣-Arabic digit", "Arabic digit", "arabic_digit"},
        {"Объявления", "Объявления", "obyavleniya"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(clean_menu_name(c.name), c.menu_name) << c.name;
        EXPECT_EQ(clean_folder_name(c.name), c.folder_name) << c.name;
    }
}

// A name without a dot counts as a whole, so "text" passes and "context" fails: a plain test for
// the ending "text" would take both. The comparison is case-sensitive, and in "news.text.bak" only
// "bak" is looked at.
TEST(is_text_file_name, looks_at_the_text_after_the_last_dot)
{
    EXPECT_TRUE(is_text_file_name("news.text"));
    EXPECT_TRUE(is_text_file_name("text"));
    EXPECT_TRUE(is_text_file_name(".text"));
    EXPECT_TRUE(is_text_file_name("a.b.text"));
    EXPECT_FALSE(is_text_file_name("news.TEXT"));
    EXPECT_FALSE(is_text_file_name("news.text.bak"));
    EXPECT_FALSE(is_text_file_name("news.txt"));
    EXPECT_FALSE(is_text_file_name("context"));
}

TEST(is_scratch_file_name, tells_editor_and_desktop_leftovers_from_authors_files)
{
    for (const char* name : {".a.text.swp", ".a.text.swx", ".a.swo", "a.text~", "~", "4913",
                             ".#a.text", "#a.text#", ".DS_Store", "Thumbs.db", "desktop.ini"})
        EXPECT_TRUE(is_scratch_file_name(name)) << name;
    // Near misses of the names above: ".swp" has no file name before its ending, "a.text.swp" no
    // leading dot, "#" no second sign to close it, and "thumbs.db" differs from "Thumbs.db" in
    // case alone.
    for (const char* name : {"a.text", "4914", "#", "photo.png", "a~b.text", "swp", ".swp",
                             "a.text.swp", ".htaccess", "DS_Store", "thumbs.db", "Desktop.ini.png"})
        EXPECT_FALSE(is_scratch_file_name(name)) << name;
}

// The mapping shows in the middle of the list: "index.text" counts as "INDEX.TEXT" and falls
// between "B" and "Zeta", and "_" (U+005F) comes after "Z" (U+005A). "ёж" comes before "Ёлка"
// because both start with U+0401 once mapped and "Ж" precedes "Л"; "Арбуз" follows since "А" is
// U+0410.
TEST(name_order_less, compares_code_points_after_the_upper_case_mapping)
{
    // Each name sorts before the next one.
    const char* ordered[] = {
        "-News", ".hidden", "01-News",    "02-About", "10-Later", "A",      "abc",
        "abcd",  "B",       "index.text", "Zeta",     "_under",   "~Links", "é",
        "ΩMEGA", "ёж",      "Ёлка",       "Арбуз",    "Як",
    };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(name_order_less(ordered[i], ordered[i + 1]))
            << ordered[i] << " before " << ordered[i + 1];
        EXPECT_FALSE(name_order_less(ordered[i + 1], ordered[i]))
            << ordered[i + 1] << " not before " << ordered[i];
    }
    // Names that map alike keep one fixed order, by their bytes.
    EXPECT_TRUE(name_order_less("Photo.JPG", "photo.JPG"));
    EXPECT_FALSE(name_order_less("photo.JPG", "Photo.JPG"));
    // A name is not less than itself; std::sort requires this of a comparison.
    EXPECT_FALSE(name_order_less("same", "same"));
}

TEST_F(walker, check_folder_tells_the_four_kinds)
{
    fs::create_directories(root / "empty");
    write("only_text/a.text", "");
    write("only_text/b.text", "");
    write("other/pic.jpg", "");
    fs::create_directories(root / "folders/sub");
    write("both/a.text", "");
    // A hidden file counts as something other than text, which moves the folder from only_text to
    // ff&text.
    write("both/.hidden", "");
    // A folder is no text file, even with a name ending in .text, so its parent is ff!text.
    write("text_folder/sub.text/x.jpg", "");
    EXPECT_EQ(check_folder("empty"), "empty");
    EXPECT_EQ(check_folder("only_text"), "only_text");
    EXPECT_EQ(check_folder("other"), "ff!text");
    EXPECT_EQ(check_folder("folders"), "ff!text");
    EXPECT_EQ(check_folder("both"), "ff&text");
    EXPECT_EQ(check_folder("text_folder"), "ff!text");
}

struct walk_result {
    menu_list menu;
    std::string console;
};

// Walks the source and keeps what the walk printed. The site is passed twice because the fragment
// route accepts no target other than the site root and throws otherwise.
walk_result walk_source(const std::string& source, const std::string& site)
{
    std::ostringstream console;
    walk_result r;
    r.menu = html_structure_creating(source, site, site, console);
    r.console = console.str();
    return r;
}

TEST_F(walker, a_folder_with_only_a_text_file_gives_a_page_beside_the_would_be_folder)
{
    write("src/index.text", titled_doc("Home", "Hi"));
    write("src/01-News/news.text", titled_doc("News", "Hello"));
    fs::create_directories(root / "site");
    walk_result r = walk_source("src", "site");
    // "01-News" sorts before "index.text", as digits come before letters, so the folder's level
    // stands first. Addresses end in .html although the files are still .htm fragments: the walk
    // alone runs here, and wrapping is a separate step.
    EXPECT_EQ(r.menu,
              (menu_list{nested({page("News", "/news.html")}), page("home", "/index.html")}));
    EXPECT_EQ(listing("site"), "index.htm\nnews.htm\n");
    EXPECT_EQ(read("site/news.htm"), titled("News", "Hello"));
    EXPECT_EQ(read("site/index.htm"), titled("Home", "Hi"));
}

TEST_F(walker, folder_kinds_decide_site_folders_and_menu_entries)
{
    write("src/index.text", "Home\n");
    // text and a picture: a site folder with the picture, the page beside it
    write("src/01-News/news.text", "News\n");
    write("src/01-News/Photo 1.JPG", "JPEG");
    // pictures only: a site folder, no menu entry
    write("src/02-Gallery/Big Cat.PNG", "PNG");
    // no text file, but sub-folders with text: their pages, no menu entries
    write("src/03-Archive/2020-Old/old.text", "Old\n");
    write("src/03-Archive/2021-Older/Scan.PDF", "PDF");
    write("src/03-Archive/2021-Older/older.text", "Older\n");
    // an empty folder and a hidden folder are skipped; hidden files are copied
    fs::create_directories(root / "src/04-Empty");
    write("src/.git/config.text", "hidden\n");
    write("src/.htaccess", "deny\n");
    // nested menus
    write("src/05-About/about.text", "About\n");
    write("src/05-About/01-Team/team.text", "Team\n");
    // "~" sorts after the letters, so Contacts follows the folder's own about.text, and 01-Team,
    // with its digits, precedes it. The menu below has the same order: Team, About, Contacts.
    write("src/05-About/~Contacts/contacts.text", "Contacts\n");
    fs::create_directories(root / "site");

    walk_result r = walk_source("src", "site");
    // Gallery and Archive are absent: a folder without a text file of its own gives no entry and
    // takes the pages below it out of the menu with it, though Old and Older are still built.
    EXPECT_EQ(r.menu,
              (menu_list{
                  nested({page("News", "/news.html")}),
                  nested({nested({page("Team", "/about/team.html")}), page("About", "/about.html"),
                          nested({page("Contacts", "/about/contacts.html")})}),
                  page("home", "/index.html"),
              }));
    EXPECT_EQ(listing("site"), ".htaccess\n"
                               "about.htm\n"
                               "about/contacts.htm\n"
                               "about/team.htm\n"
                               "archive/old.htm\n"
                               "archive/older.htm\n"
                               "archive/older/scan.pdf\n"
                               "gallery/big_cat.png\n"
                               "index.htm\n"
                               "news.htm\n"
                               "news/photo_1.jpg\n");
    EXPECT_EQ(read("site/news/photo_1.jpg"), "JPEG");
    EXPECT_FALSE(exists("site/empty"));
}

TEST_F(walker, two_text_files_in_one_folder_give_two_entries_and_the_later_page)
{
    write("src/index.text", "Home\n");
    write("src/News/a.text", "First\n");
    write("src/News/b.text", "Second\n");
    fs::create_directories(root / "site");
    walk_result r = walk_source("src", "site");
    // Both entries take name and address from the folder, not from the text files, so they are
    // equal. "index.text" comes first here because "I" sorts before "N" and the folder has no
    // number.
    EXPECT_EQ(r.menu,
              (menu_list{page("home", "/index.html"),
                         nested({page("News", "/news.html"), page("News", "/news.html")})}));
    // a.text and b.text are both written to news.htm in name order, so the second replaces the
    // first.
    EXPECT_EQ(read("site/news.htm"), "<p class=\"text\">Second</p>\n");
}

TEST_F(walker, copies_keep_permission_bits_and_overwrite_by_own_name)
{
    write("src/index.text", "Home\n");
    write("src/Cat.JPG", "first");
    write("src/cat.jpg", "second");
    write("src/Read Only.txt", "ro");
    fs::permissions(root / "src/Read Only.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directories(root / "site");
    walk_source("src", "site");
    // "Cat.JPG" is taken first and renamed; "cat.jpg" already has the slug as
    // its own name and replaces the earlier copy.
    EXPECT_EQ(read("site/cat.jpg"), "second");
    EXPECT_EQ(listing("site"), "cat.jpg\nindex.htm\nread_only.txt\n");
    EXPECT_EQ(fs::status(root / "site/read_only.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(walker, renaming_onto_a_name_an_earlier_file_took_is_an_error)
{
    write("src/Cat.JPG", "first");
    // Both names need renaming to "cat.jpg", so neither may replace the other, unlike the file in
    // the test above that has the slug as its own name. The upper-case forms are equal and "C" is
    // below "c" in bytes: "Cat.JPG" is taken first and the error falls on "cAT.JPG".
    write("src/cAT.JPG", "second");
    fs::create_directories(root / "site");
    std::string message = error_of([] { walk_source("src", "site"); });
    EXPECT_NE(message.find("\"/cat.jpg\""), std::string::npos) << message;
    EXPECT_TRUE(message.starts_with("src/cAT.JPG: ")) << message;
    EXPECT_NE(message.find("src/Cat.JPG takes this site name"), std::string::npos) << message;
}

TEST_F(walker, making_a_site_folder_that_exists_is_an_error_naming_it)
{
    struct collision_case {
        const char* what;
        std::vector<const char*> files;
        const char* path;
        const char* message;
    };
    // The path is the source folder that the message must start with. For two folders with one
    // site name it is the second, 02-News, since the first has taken "/news"; with "01-" and "02-"
    // the first already fails, because nothing is left of its name.
    const collision_case cases[] = {
        {"two folders with one site name",
         {"src/01-News/a.jpg", "src/02-News/b.jpg"},
         "src/02-News",
         "cannot make its site folder \"/news\": src/01-News takes this site name already"},
        {"a root folder named theme",
         {"src/Theme/a.jpg"},
         "src/Theme",
         "cannot make its site folder \"/theme\": the theme's folder takes this site name"},
        {"a folder whose name is only an order prefix",
         {"src/01-/a.jpg", "src/02-/b.jpg"},
         "src/01-",
         "only an order prefix"},
        {"a name whose Latin form is empty after its order prefix",
         {"src/2~Ъ/a.jpg"},
         "src/2~Ъ",
         "the folder's name after its order prefix, \"Ъ\", has an empty Latin form: its site "
         "name drops \"Ъ\" (U+042A), which leaves nothing"},
        {"a name of hard and soft signs, apostrophes and white space, without a prefix",
         {"src/Ъь'Ь \u3000/a.jpg"},
         "src/Ъь'Ь \u3000",
         "the folder's name, \"Ъь'Ь \u3000\", has an empty Latin form: its site name drops "
         "\"Ъ\" (U+042A), \"ь\" (U+044C), \"'\" (U+0027), \"Ь\" (U+042C), \" \" (U+0020), "
         "\"\u3000\" (U+3000), which leaves nothing"},
    };
    for (const collision_case& c : cases) {
        fs::remove_all(root / "src");
        fs::remove_all(root / "site");
        for (const char* f : c.files) write(f, "x");
        fs::create_directories(root / "site/theme");
        std::string message = error_of([] { walk_source("src", "site"); });
        EXPECT_TRUE(message.starts_with(std::string(c.path) + ": ")) << c.what << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST_F(walker, a_symbolic_link_back_into_the_walk_is_an_error_not_an_endless_walk)
{
    write("src/index.text", "Home\n");
    write("src/01-A/a.text", "A\n");
    fs::create_directories(root / "site");
    // The targets are read from the link's own folder, src/01-A: ".." is src, "." and "../01-A"
    // are the folder itself in two spellings, and "../.." is the test's root, above the source
    // tree but containing it.
    const char* targets[] = {"..", ".", "../..", "../01-A"};
    for (const char* target : targets) {
        // fs::remove takes away the link and not the folder it points to, and returns false
        // without an error in the first round, when there is no link yet.
        fs::remove(root / "src/01-A/loop");
        fs::remove_all(root / "site");
        fs::create_directories(root / "site");
        fs::create_directory_symlink(target, root / "src/01-A/loop");
        std::string message = error_of([] { walk_source("src", "site"); });
        EXPECT_TRUE(message.starts_with("src/01-A/loop: ")) << target << ": " << message;
        EXPECT_NE(message.find("never end"), std::string::npos) << target << ": " << message;
    }
}

TEST_F(walker, a_symbolic_link_to_a_folder_elsewhere_is_walked_like_a_folder)
{
    write("src/index.text", "Home\n");
    write("shared/pic.jpg", "JPEG");
    write("shared/shared.text", "Shared\n");
    // The target is relative to src, where the link lies, so it means root/shared. The link's name
    // gives the menu name and the site folder: "01-Common" becomes "Common" and "common", and
    // "shared" appears nowhere.
    fs::create_directory_symlink("../shared", root / "src/01-Common");
    fs::create_directories(root / "site");
    walk_result r = walk_source("src", "site");
    EXPECT_EQ(r.menu,
              (menu_list{nested({page("Common", "/common.html")}), page("home", "/index.html")}));
    EXPECT_EQ(listing("site"), "common.htm\ncommon/pic.jpg\nindex.htm\n");
}

TEST_F(walker, a_symbolic_link_into_the_site_is_an_error)
{
    write("src/index.text", "Home\n");
    fs::create_directories(root / "site");
    fs::create_directory_symlink("../site", root / "src/01-Out");
    write("site/x.jpg", "x");
    std::string message = error_of([] { walk_source("src", "site"); });
    EXPECT_TRUE(message.starts_with("src/01-Out: ")) << message;
    EXPECT_NE(message.find("site folder"), std::string::npos) << message;
}

// Gives the menu, as the walk finds it, to a tree, its HTML and its paths at
// once.
struct menu_by_level final : menu_sink {
    // The three makers get each call with the same argument and in the same order, so a difference
    // between their results comes from the makers and not from the input.
    menu_tree_maker tree;
    menu_html_maker html;
    search_menu_path_maker paths;
    void open_level(const menu_element* p) override
    {
        tree.open_level(p);
        html.open_level(p);
        paths.open_level(p);
    }
    void page(const menu_element& p) override
    {
        tree.page(p);
        html.page(p);
        paths.page(p);
    }
    void close_level() override
    {
        tree.close_level();
        html.close_level();
        paths.close_level();
    }
};

// Every page address of a menu tree, in its order.
void menu_addresses(const menu_list& menu, std::vector<std::string>& out)
{
    for (const menu_element& e : menu) {
        if (e.is_page)
            out.emplace_back(e.url());
        else
            menu_addresses(e.level, out);
    }
}

TEST_F(walker, the_menu_given_level_by_level_is_the_menu_tree_rendered)
{
    // The expected HTML has no link for the page home: "index.text" in the first case leaves no
    // item, nor does "home/home.text" in the third, whose sub-level opens without an item around
    // it.
    const struct {
        const char* what;
        std::vector<const char*> files;
        const char* html; // the menu's HTML, to be sure the case shows something
    } cases[] = {
        {"folder kinds: a picture folder and a folder without a text file leave the menu",
         {"index.text", "01-News/news.text", "01-News/Photo 1.JPG", "02-Gallery/Big Cat.PNG",
          "03-Archive/2020-Old/old.text", "03-Archive/2021-Older/Scan.PDF",
          "03-Archive/2021-Older/older.text", "05-About/about.text", "05-About/01-Team/team.text",
          "05-About/~Contacts/contacts.text"},
         "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n</li><li>\n<a "
         "href=\"/about.html\">About</a>\n<ul>\n<li>\n<a href=\"/about/team.html\">Team</a>\n</"
         "li><li>\n<a href=\"/about/contacts.html\">Contacts</a>\n</li></ul>\n</li></ul>\n"},
        {"two text files of a folder, the page after its nested levels, paths three deep",
         {"index.text", "News/Sport/Football/goal.text", "News/Sport/sport.text", "News/a.text",
          "News/b.text", "Video/Sport/again.text", "Video/video.text"},
         "<ul>\n<li>\n<a href=\"/news.html\">News</a>\n<ul>\n<li>\n<a "
         "href=\"/news/sport.html\">Sport</a>\n<ul>\n<li>\n<a "
         "href=\"/news/sport/football.html\">Football</a>\n</li></ul>\n</li></ul>\n</li><li>\n<a "
         "href=\"/video.html\">Video</a>\n<ul>\n<li>\n<a "
         "href=\"/video/sport.html\">Sport</a>\n</li></ul>\n</li></ul>\n"},
        {"a root without a text file, a level named home below it",
         {"home/home.text", "home/Deep/deep.text", "Plain/plain.text"},
         "<ul>\n<ul>\n<li>\n<a href=\"/home/deep.html\">Deep</a>\n</li></ul>\n<li>\n<a "
         "href=\"/plain.html\">Plain</a>\n</li></ul>\n"},
        {"no page at all", {"pic.jpg", "Media/a.png"}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = "case" + std::to_string(n++);
        for (const char* file : c.files) write(dir + "/src/" + file, "Text\n");
        fs::create_directories(root / dir / "site");
        // The reference: without a sink the walk collects the whole menu in the plan. Neither plan
        // is carried out, so both calls find the same empty site folder.
        const build_plan whole = html_structure_creating(dir + "/src", dir + "/site");
        menu_by_level by_level;
        const build_plan given =
            html_structure_creating(dir + "/src", dir + "/site", false, false, &by_level);
        EXPECT_TRUE(given.menu.empty()) << c.what;
        EXPECT_EQ(given.steps.size(), whole.steps.size()) << c.what;
        EXPECT_EQ(by_level.tree.take(), whole.menu) << c.what;
        const std::string html = by_level.html.take();
        EXPECT_EQ(html, html_menu_creating(whole.menu)) << c.what;
        // Equality of the two renderings alone would also hold if both were wrong in the same way;
        // the literal text settles what they contain.
        EXPECT_EQ(html, c.html) << c.what;
        const search_menu_path_table paths = by_level.paths.take();
        const search_menu_path_table tree_paths = search_menu_paths(whole.menu);
        std::vector<std::string> addresses;
        menu_addresses(whole.menu, addresses);
        addresses.emplace_back("/missing.html");
        for (const std::string& address : addresses)
            EXPECT_EQ(paths.find(address), tree_paths.find(address)) << c.what << ": " << address;
    }
}

} // namespace
} // namespace zb
