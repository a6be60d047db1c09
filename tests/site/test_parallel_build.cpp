// A build makes its pages on a pool of threads (-j N) and puts them in place
// in the order of its plan. Over trees big enough to fill the pool's window,
// the build must give what making one page at a time gives: the same pages,
// the same console lines in the same order, and on a failure the same error
// at the same document, with exactly the pages before it in place.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "corpus.h"

#include "base/diagnostic.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "site/build.h"
#include "site/navigation.h"
#include "site/templater.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

constexpr int sections = 10;
constexpr int pages_per_section = 30;

std::string section_folder(int s)
{
    return "src/0" + std::to_string(s) + "-Раздел " + std::to_string(s);
}

std::string page_file(int s, int p)
{
    return section_folder(s) + "/" + (p < 10 ? "0" : "") + std::to_string(p) + "-Page " +
           std::to_string(p) + "/page.text";
}

// A document with one or two link lines whose echo names it.
std::string document(const std::string& name, bool two_links)
{
    std::string text = "***\n" + name + "\n\nSee ~[this]~ and ~[that]~ here.\n|~ " + name +
                       "-a.html (A)\n|~> " + name + " b.text\n";
    if (two_links) text += "\nOnce ~[more]~.\n|~ https://example.org/" + name + "\n";
    return text.append("Closing words of ").append(name).append(".\n");
}

class parallel_build : public testing::site_tree {
  protected:
    // 1 + 10 + 300 documents, several link lines each.
    void write_tree() const
    {
        write("src/index.text", document("home", true));
        for (int s = 0; s < sections; ++s) {
            write(section_folder(s) + "/section.text", document("s" + std::to_string(s), false));
            for (int p = 0; p < pages_per_section; ++p)
                write(page_file(s, p),
                      document("p" + std::to_string(s) + "." + std::to_string(p), p % 3 == 0));
        }
    }

    // The fragment route converts each document in turn as the walk meets it.
    std::string route_build(const std::string& site) const
    {
        write_theme(site);
        std::ostringstream console;
        const menu_list menu = html_structure_creating("src", site, site, console);
        convert_htm_to_html(site, site + "/theme/.template/template.html",
                            html_menu_creating(menu));
        return console.str();
    }

    // Builds `source` into "site" (emptied first but for the theme, which is
    // copied from `theme` when given) on `jobs` threads: its files, and its
    // console followed by its diagnostics (those of the links and media too),
    // in the order given.
    std::pair<std::map<std::string, std::string>, std::string>
    build_on(const std::string& source, unsigned jobs, const fs::path& theme = {}) const
    {
        fs::remove_all(root / "site");
        if (theme.empty())
            write_theme("site");
        else {
            fs::create_directories(root / "site");
            fs::copy(theme, root / "site/theme", fs::copy_options::recursive);
        }
        std::ostringstream console;
        std::string diagnostics;
        build_options options = build_options::with_console(console, jobs);
        options.diagnostics = [&](const diagnostic& d) { diagnostics += diagnostic_text(d); };
        zimbrel_website_creating(source, "site", options);
        return {snapshot("site"), console.str() + diagnostics};
    }
};

TEST_F(parallel_build, the_starter_site_and_the_corpus_are_the_same_on_any_number_of_threads)
{
    const fs::path starter = fs::path(ZBSITE_SOURCE_DIR) / "initial_files";
    const auto [starter_files, starter_console] =
        build_on((starter / "content").string(), 1, starter / "theme");
    ASSERT_GT(starter_files.size(), 10u);
    for (unsigned jobs : {2u, 3u, 8u}) {
        const auto [files, console] =
            build_on((starter / "content").string(), jobs, starter / "theme");
        EXPECT_EQ(files, starter_files) << jobs << " threads";
        EXPECT_EQ(console, starter_console) << jobs << " threads";
    }

    // The benchmark corpus: pictures, copies, a hidden folder, every feature
    // of the markup, pages more than the pool holds at once.
    zb::bench::write_site_corpus(root / "corpus", 150, 1);
    const auto [corpus_files, corpus_console] = build_on("corpus", 1);
    ASSERT_GT(corpus_files.size(), 200u);
    ASSERT_NE(corpus_console.find("[missing-page]"), std::string::npos);
    for (unsigned jobs : {2u, 5u}) {
        const auto [files, console] = build_on("corpus", jobs);
        EXPECT_EQ(files, corpus_files) << jobs << " threads";
        EXPECT_EQ(console, corpus_console) << jobs << " threads";
    }
}

TEST_F(parallel_build, many_documents_give_the_pages_and_console_lines_of_one_at_a_time)
{
    write_tree();
    const std::string route_console = route_build("route/site");

    for (unsigned jobs : {1u, 2u, 7u}) {
        fs::remove_all(root / "direct");
        write_theme("direct/site");
        std::ostringstream console;
        zimbrel_website_creating("src", "direct/site", build_options::with_console(console, jobs));

        EXPECT_EQ(snapshot("direct/site"), snapshot("route/site")) << jobs << " threads";
        const std::string head =
            "run| Starts creating a site direct/site from a folder src. [main]\n"
            "ok | Initialisation completed. [initial]\n";
        EXPECT_EQ(console.str(),
                  head + route_console + "end| Site direct/site is completed. [main]\n")
            << jobs << " threads";
    }
    // Every link line was echoed: two per document, and one more in the home
    // page and in every third page.
    const std::string lines = "\n" + route_console;
    std::size_t echoes = 0;
    for (std::size_t at = 0; (at = lines.find("\n|~", at)) != std::string::npos; ++at) ++echoes;
    EXPECT_EQ(echoes, 2 * 311 + 1 + 100);
}

// A document that cannot be converted (bad UTF-8, or a link to itself),
// first, in the middle and last in the walk's order: the build stops there
// with that document's error, on one thread as on several, and the published
// site stays as it was.
TEST_F(parallel_build, a_failed_conversion_stops_the_build_at_that_document)
{
    struct failure_case {
        std::string document;
        bool link_loop;
        std::string message_start;
    };
    const failure_case cases[] = {
        {page_file(0, 0), false, page_file(0, 0) + ":4:5: not valid UTF-8 text"},
        {page_file(5, 17), false, page_file(5, 17) + ":4:5: not valid UTF-8 text"},
        {"src/index.text", false, "src/index.text:4:5: not valid UTF-8 text"},
        {page_file(7, 3), true, page_file(7, 3) + ": cannot open for reading"},
    };
    for (const failure_case& c : cases)
        for (unsigned jobs : {1u, 3u}) {
            const std::string& bad = c.document;
            for (const char* folder : {"src", "site", "route"}) fs::remove_all(root / folder);
            write_tree();
            // No link line before the bad line: what the console shows comes from
            // the documents before it.
            if (c.link_loop) {
                fs::remove(root / bad);
                fs::create_symlink(fs::path(bad).filename(), root / bad);
            } else {
                write(bad, "***\nBroken\n\nbad \xC3\x28 byte\n|~ x.html\n");
            }

            write_theme("route/site");
            std::ostringstream route_console;
            const std::string route_error = error_of(
                [&] { html_structure_creating("src", "route/site", "route/site", route_console); });
            write_theme("site");
            const auto published = snapshot("site");
            std::ostringstream console;
            const std::string message = error_of([&] {
                zimbrel_website_creating("src", "site", build_options::with_console(console, jobs));
            });

            EXPECT_TRUE(message.starts_with(c.message_start)) << message;
            EXPECT_EQ(message, route_error);
            EXPECT_TRUE(console.str().ends_with("ok | Initialisation completed. [initial]\n" +
                                                route_console.str()))
                << bad;
            // The pages were written beside the site, which stays as it was.
            EXPECT_EQ(snapshot("site"), published) << bad;
            EXPECT_FALSE(exists(".site.zbsite-new")) << bad;
        }
}

// A plan with a name collision fails before any page is made.
TEST_F(parallel_build, a_name_collision_fails_before_any_page)
{
    write_tree();
    for (const char* twin : {"01-Twin", "02-Twin"}) {
        write(section_folder(0) + "/" + twin + "/t.text", "T\n");
        write(section_folder(0) + "/" + twin + "/t.jpg", "jpg");
    }
    write_theme("site");
    std::ostringstream console;
    EXPECT_EQ(error_of([&] {
                  zimbrel_website_creating("src", "site", build_options::with_console(console));
              }),
              section_folder(0) +
                  "/02-Twin: error: cannot make its site folder \"/razdel_0/twin\": " +
                  section_folder(0) + "/01-Twin takes this site name already [name-collision]\n" +
                  section_folder(0) + "/02-Twin: note: rename one of the two\n" +
                  "1 name collision; nothing was changed");
    EXPECT_EQ(console.str().find("end|"), std::string::npos);
}

} // namespace
} // namespace zb
