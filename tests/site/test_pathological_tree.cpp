// Pathological source trees: 200 folders, each inside the one before, each a
// page with a picture; and a tree so deep that its paths outgrow what the
// system accepts. The time is measured by bench_pathological; here only
// CTest's timeout bounds it.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "site/build.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

using pathological_tree = testing::site_tree;

std::size_t count(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST_F(pathological_tree, two_hundred_nested_folders_build_every_page_and_the_whole_menu)
{
    constexpr int depth = 200;
    write_initial_files();
    write_theme("site", "{{title}}\n{{meta-url}}\n{{nav}}\n{{content}}\n");
    write("src/index.text", "***\nДом\n");
    std::string folder = "src";
    for (int level = 1; level <= depth; ++level) {
        folder += "/01-Глава";
        write(folder + "/страница.text", "***\nГлава " + std::to_string(level) + "\n");
        write(folder + "/Рисунок " + std::to_string(level) + ".PNG", "png");
    }
    const std::string console = build("src", "site");
    EXPECT_NE(console.find("end| Site site is completed. [main]"), std::string::npos);

    std::string site_folder = "site";
    std::string url;
    for (int level = 1; level <= depth; ++level) {
        SCOPED_TRACE(level);
        url += "/glava";
        const std::string page = read(site_folder + "/glava.html");
        site_folder += "/glava";
        EXPECT_TRUE(page.starts_with("<title>Глава " + std::to_string(level) +
                                     "</title>\n<meta name=\"menu-url\" content=\"" + url +
                                     ".html\">"));
        EXPECT_EQ(count(page, "<a href="), std::size_t(depth));
        EXPECT_EQ(read(site_folder + "/risunok_" + std::to_string(level) + ".png"), "png");
    }
    // The menu nests as deep as the folders.
    const std::string home = read("site/index.html");
    EXPECT_EQ(count(home, "<ul>\n"), std::size_t(depth));
    EXPECT_NE(home.find("<a href=\"" + url + ".html\">Глава</a>\n</li></ul>\n</li></ul>\n"),
              std::string::npos);
}

// Paths longer than the system takes end the build with the system's word
// for it and the path concerned, not with a crash.
TEST_F(pathological_tree, folders_nested_past_the_path_length_limit_end_the_build_clearly)
{
    write_initial_files();
    write_theme("site");
    write("src/index.text", "Home\n");
    const std::string name(200, 'x');
    // Made one short relative step at a time: the whole path is too long.
    fs::current_path(root / "src");
    for (std::size_t length = 3; length <= PATH_MAX; length += name.size() + 1) {
        fs::create_directory(name);
        fs::current_path(name);
    }
    write_file("page.text", "Deep\n");
    fs::current_path(root);

    std::ostringstream console;
    try {
        zimbrel_website_creating("src", "site", build_options::with_console(console));
        ADD_FAILURE() << "the build did not fail";
    } catch (const error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("src/" + name + "/")) << message.substr(0, 300);
        EXPECT_NE(message.find("File name too long"), std::string::npos)
            << message.substr(message.size() > 300 ? message.size() - 300 : 0);
    }
    EXPECT_EQ(console.str().find("end|"), std::string::npos);

    // Deleted from the bottom up, one short relative step at a time.
    fs::current_path(root / "src");
    std::size_t levels = 0;
    for (; fs::is_directory(name); ++levels) fs::current_path(name);
    fs::remove("page.text");
    for (; levels > 0; --levels) {
        fs::current_path("..");
        fs::remove(name);
    }
    fs::current_path(root);
}

} // namespace
} // namespace zb
