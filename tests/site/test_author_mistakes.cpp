// Author mistakes that would otherwise lose a page, a file or a whole site in
// silence: files that look like documents, a source without a home page,
// template lines whose placeholder is not alone, two folders on one page
// address, and a mistyped source folder beside a published site.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "site/site_checks.h"
#include "site/templater.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

// Lets a test ask for one diagnostic code at a time, so other findings in the same small tree do
// not upset its counts.
class author_mistakes : public testing::site_tree {
  protected:
    // The diagnostics of `code` that `zbsite check src` finds.
    std::vector<diagnostic> found(std::string_view code) const
    {
        std::vector<diagnostic> of_code;
        // The check runs anew on each call and so sees what was written since the last one. Its
        // result is a temporary that the loop keeps alive and nobody else uses, so its entries can
        // be moved out.
        for (diagnostic& d : check_source("src", 1).diagnostics)
            if (d.code == code) of_code.push_back(std::move(d));
        return of_code;
    }
};

// One file name to try in src/01-A and the new name that the hint must propose for it.
struct document_like_case {
    std::string name;
    std::string rename; // empty: no warning
};

TEST_F(author_mistakes, a_file_that_looks_like_a_document_is_named_with_its_rename)
{
    // The ending is compared without regard to case, and a doubled ending is folded into one:
    // "страница.TEXT.TXT" becomes "страница.text", not "страница.text.text". The names with an
    // empty rename mark the limits: robots.txt is exempt, ".txt" has no name before its ending,
    // and "archive.txt.gz" ends in something else.
    const std::vector<document_like_case> cases = {
        {"заметки.txt", "заметки.text"},
        {"письма.TEXT", "письма.text"},
        {"Notes.Text", "Notes.text"},
        {"страница.text.txt", "страница.text"},
        {"страница.TEXT.TXT", "страница.text"},
        {"README.md", "README.text"},
        {"robots.txt", ""},
        {"photo.jpg", ""},
        {"page.htm", ""},
        {"news.text", ""},
        {".txt", ""},
        {"archive.txt.gz", ""},
    };
    write("src/index.text", "***\nHome\n");
    for (const document_like_case& c : cases) {
        SCOPED_TRACE(c.name);
        write("src/01-A/" + c.name, "Text\n");
        const std::vector<diagnostic> warnings = found("not-a-document");
        if (c.rename.empty()) {
            // The streamed message is evaluated just when the check fails, which is when there is
            // a first element to read.
            EXPECT_TRUE(warnings.empty()) << warnings.front().message;
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].path, "src/01-A/" + c.name);
            EXPECT_EQ(warnings[0].level, severity::warning);
            // The quote marks are part of the search. Without the closing one, "страница.text"
            // would also be found inside "страница.text.txt", the name the author already has.
            EXPECT_NE(warnings[0].hint.find("\"" + c.rename + "\""), std::string::npos)
                << warnings[0].hint;
        }
        // Each file is taken away before the next is written, so the count of one warning belongs
        // to the current case alone.
        fs::remove_all(root / "src/01-A");
    }
}

TEST_F(author_mistakes, a_source_without_a_home_document_is_told_so)
{
    write("src/01-A/a.text", "***\nA\n");
    const std::vector<diagnostic> warnings = found("no-home-page");
    ASSERT_EQ(warnings.size(), 1u);
    // No document can be blamed here, so the diagnostic carries the source folder itself as its
    // path.
    EXPECT_EQ(warnings[0].path, "src");
    EXPECT_NE(warnings[0].hint.find("index.text"), std::string::npos);
    // A home document of any name ending in ".text" is one.
    write("src/главная.text", "***\nHome\n");
    EXPECT_TRUE(found("no-home-page").empty());
}

TEST_F(author_mistakes, a_link_to_no_page_names_the_page_meant)
{
    write("src/index.text", "***\nHome\n");
    write("src/02-Новости/новости.text", "***\nНовости\n");
    write("src/02-Новости/photo.jpg", "jpg");
    // The targets are listed in the order of the four link texts, and the hints are compared in
    // that order. The first lacks one letter of "Новости", the next two name the folder instead of
    // its page, once as written and once by site name, and the last resembles nothing.
    write("src/03-О нас/о нас.text",
          "***\nО нас\n\nSee ~[one]~, ~[two]~, ~[three]~ and ~[four]~.\n"
          "|~> Новсти.text\n|~> Новости/\n|~> /novosti/\n|~> Совсем другое.text\n");
    std::vector<std::string> hints;
    for (const diagnostic& d : found("missing-page")) hints.push_back(d.hint);
    // The fourth entry is an empty hint, not a shorter list: a link that resembles no page is
    // still reported, just without a guess.
    EXPECT_EQ(hints, (std::vector<std::string>{
                         "did you mean \"novosti.html\", the page of 02-Новости?",
                         "a folder's page lies beside it: did you mean \"novosti.html\"?",
                         "a folder's page lies beside it: did you mean \"novosti.html\"?",
                         "",
                     }));
}

// A page is meant by its site name, by its folder's name as the author wrote
// it (with its order prefix), or by its title; a typing mistake in any of
// them finds it.
TEST_F(author_mistakes, a_link_to_no_page_is_matched_by_folder_name_and_title)
{
    write("src/index.text", "***\nHome\n");
    // The title is the line after "***", and it differs from the folder's name. A match on "Свежие
    // новсти" can therefore come just from the title.
    write("src/02-Новости/новости.text", "Автор\n***\nСвежие новости\n\nТекст.\n");
    write("src/03-Фото/фото.text", "***\nФотографии с моря\n");
    // The near misses are small: "Новсти" lacks one letter, and "поля" differs from "моря" in two.
    // "Совсем другое" is too far from any name or title, so it must get no hint.
    const struct {
        const char* link;
        const char* hint; // empty: none
    } cases[] = {
        {"Новсти.text", "did you mean \"novosti.html\", the page of 02-Новости?"},
        {"02-Новости.text", "did you mean \"novosti.html\", the page of 02-Новости?"},
        {"Свежие новсти.text", "did you mean \"novosti.html\", the page of 02-Новости?"},
        {"Фотографии с моря.text", "did you mean \"foto.html\", the page of 03-Фото?"},
        {"Фотографии с поля.text", "did you mean \"foto.html\", the page of 03-Фото?"},
        {"Совсем другое.text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The same document is overwritten for each case, so the tree holds one bad link at a time
        // and the count below stays at one.
        write("src/04-Ссылка/ссылка.text",
              std::string("***\nСсылка\n\nСм. ~[там]~.\n|~> ") + c.link + "\n");
        const std::vector<diagnostic> missing = found("missing-page");
        ASSERT_EQ(missing.size(), 1u);
        EXPECT_EQ(missing[0].hint, c.hint);
    }
}

// Gives a template's text and where the one expected warning must point. The defaults let a case
// without a warning consist of its text alone.
struct template_case {
    std::string text;
    std::size_t line = 0; // 0: no warning
    // Counts from 1 to the opening "{{", in characters and not bytes. In the case with
    // "<p>Сайт</p><meta content=\"", 3 + 4 + 4 + 15 = 26 characters come first, which gives column
    // 27; counted in bytes it would be 31.
    std::size_t column = 0;
    std::string placeholder = {};
};

TEST(template_check, warns_at_each_placeholder_that_shares_its_line)
{
    // White space around a placeholder does not count as sharing the line, so "  {{title}}  "
    // passes. Names the check does not know are left alone, and so is "{{ title }}" with spaces
    // inside the braces.
    const std::vector<template_case> cases = {
        {"<title>{{title}}</title>\n", 1, 8, "{{title}}"},
        {"<head>\n<div>{{content}}</div>\n", 2, 6, "{{content}}"},
        {"{{title}} — мой сайт\n", 1, 1, "{{title}}"},
        {"<p>Сайт</p><meta content=\"{{meta-url}}\">\n", 1, 27, "{{meta-url}}"},
        {"<nav>{{nav}}</nav>\n", 1, 6, "{{nav}}"},
        {"  {{title}}  \n{{meta-url}}\n\t{{nav}}\n{{nav-file}}\n{{content}}\n"},
        {"<title>{{page-title}}</title>\n", 1, 8, "{{page-title}}"},
        {"<span>{{site-title}}</span>\n", 1, 7, "{{site-title}}"},
        {"<p>{{with-site-title}}\n", 1, 4, "{{with-site-title}}"},
        {"</p>{{end-site-title}}\n", 1, 5, "{{end-site-title}}"},
        {"<head>{{canonical}}\n", 1, 7, "{{canonical}}"},
        {"{{page-title}}\n{{canonical}}\n{{with-site-title}}\n {{site-title}}\n{{end-site-title}}\n"
         "{{without-site-title}}\n{{end-site-title}}\n"},
        {"<p>{{unknown}}</p>\n"},
        {"<p>{{ title }}</p>\n"},
    };
    for (const template_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The name "t.html" is just a label for the diagnostics; the text is handed over directly
        // and no such file is written.
        const std::vector<diagnostic> found = check_template_text("t.html", c.text);
        if (c.line == 0) {
            EXPECT_TRUE(found.empty()) << found.front().message;
            // With no diagnostics there is no found[0], so the checks below must be skipped.
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, "t.html");
        EXPECT_EQ(found[0].line, c.line);
        EXPECT_EQ(found[0].column, c.column);
        EXPECT_EQ(found[0].code, "placeholder-not-alone");
        EXPECT_NE(found[0].message.find(c.placeholder), std::string::npos);
        EXPECT_NE(found[0].hint.find("own"), std::string::npos);
    }
}

TEST_F(author_mistakes, build_and_check_warn_at_the_line_of_the_template)
{
    write_initial_files();
    write("src/index.text", "***\nHome\n");
    write_theme("site", "<head>\n<title>{{title}}</title>\n{{meta-url}}\n</head>\n{{nav}}\n"
                        "{{content}}\n");
    const std::string expected = "site/theme/.template/template.html:2:8: warning: ";
    std::string out, err;
    // A warning leaves the exit status at 0. The build reports it on the error stream, while the
    // check further down prints it as its normal output.
    ASSERT_EQ(run_program(root, "build src site", out, err), 0) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_NE(err.find("[placeholder-not-alone]"), std::string::npos) << err;
    ASSERT_EQ(run_program(root, "check src site", out, err), 0) << err;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // Without a site folder there is no theme to look at, so the template must not be mentioned.
    // This relies on run_program replacing the contents of out, since the check before left the
    // template's name in it.
    ASSERT_EQ(run_program(root, "check src", out, err), 0) << err;
    EXPECT_EQ(out.find("template.html"), std::string::npos) << out;
}

// Two documents whose folders lead to the same page address, and the code of the error that must
// follow.
struct one_address_case {
    std::string first, second; // documents, relative to the source, in the walk's order
    std::string code;
};

TEST_F(author_mistakes, two_folders_on_one_page_address_stop_the_build_before_any_change)
{
    // In the first case the folders differ just in their order prefix, which is not part of the
    // address. In the second, "Новости" is turned into "novosti", which the other folder is
    // already called.
    const std::vector<one_address_case> cases = {
        {"07-Новости/a.text", "08-Новости/b.text", "one-address"},
        {"novosti/a.text", "Новости/b.text", "one-address"},
    };
    write_initial_files();
    write("src/index.text", "***\nHome\n");
    build("src", "site");
    // Taken after a good build, so that the comparison in the loop proves a refused build left the
    // published site alone.
    const auto before = snapshot("site");
    for (const one_address_case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        write("src/" + c.first, "***\nFirst\n");
        write("src/" + c.second, "***\nSecond\n");
        std::string out, err;
        EXPECT_EQ(run_program(root, "build src site", out, err), 1) << out;
        // Both documents are named, the later one at the start of its line.
        EXPECT_NE(err.find("src/" + c.second + ": error: "), std::string::npos) << err;
        EXPECT_NE(err.find("src/" + c.first), std::string::npos) << err;
        EXPECT_NE(err.find("[" + c.code + "]"), std::string::npos) << err;
        EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
        EXPECT_EQ(snapshot("site"), before);
        EXPECT_EQ(run_program(root, "check src", out, err), 1) << out;
        // A document lying directly in src would have an empty parent_path(), and this would then
        // remove src as a whole. Writing the home document again below gives the next case a
        // proper start either way.
        fs::remove_all(root / "src" / fs::path(c.first).parent_path());
        fs::remove_all(root / "src" / fs::path(c.second).parent_path());
        write("src/index.text", "***\nHome\n");
    }
}

TEST_F(author_mistakes, a_missing_source_beside_a_published_site_is_refused)
{
    write_initial_files();
    write("мой сайт/index.text", "***\nHome\n");
    build("мой сайт", "site");
    // The snapshot covers the whole tree and not just the site, so a source folder created under
    // the mistyped name would show up as a difference.
    const auto before = snapshot(".");
    std::string out, err;
    EXPECT_EQ(run_program(root, "build 'мо сайт' site", out, err), 1) << out;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("zbsite: error: мо сайт: "), std::string::npos) << err;
    EXPECT_NE(err.find("did you mean мой сайт?"), std::string::npos) << err;
    // The suggested command repeats the name as typed, quoted because it holds a space;
    // "elsewhere" below needs no quotes.
    EXPECT_NE(err.find("zbsite new 'мо сайт'"), std::string::npos) << err;
    EXPECT_EQ(snapshot("."), before); // no source made, the site as it was

    // Nothing near: no guess.
    EXPECT_EQ(run_program(root, "build elsewhere site", out, err), 1) << out;
    EXPECT_EQ(err.find("did you mean"), std::string::npos) << err;
    EXPECT_NE(err.find("zbsite new elsewhere"), std::string::npos) << err;
    EXPECT_EQ(snapshot("."), before);
}

TEST_F(author_mistakes, the_first_run_fills_the_source_and_says_so_even_when_quiet)
{
    write_initial_files();
    std::string out, err;
    // Unlike in the test before, neither folder exists yet, so the build may fill the source with
    // starter content. The option -q empties the normal output, but the warning goes to the error
    // stream and must still appear.
    ASSERT_EQ(run_program(root, "build -q notes notes-site", out, err), 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("notes: warning: "), std::string::npos) << err;
    EXPECT_NE(err.find("[starter-source]"), std::string::npos) << err;
    EXPECT_TRUE(exists("notes/index.text"));
    // The next build has its source: nothing more to say.
    ASSERT_EQ(run_program(root, "build -q notes notes-site", out, err), 0) << err;
    EXPECT_EQ(err.find("starter-source"), std::string::npos) << err;
}

} // namespace
} // namespace zb
