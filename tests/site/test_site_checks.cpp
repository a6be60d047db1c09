// `zbsite check` and the warnings of `zbsite build`, through the real program:
// one fixture tree holds one instance of each mistake.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "site/document.h"
#include "site/site_checks.h"
#include "site_test_support.h"
#include "support/program.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

const fs::path check_data = fs::path(ZBSITE_TEST_DATA) / "check";

struct expected_diagnostic {
    std::string path;
    std::size_t line;
    std::string code;
    std::string level = "warning";
};

// What the fixture tree tests/data/check/src holds, each exactly once.
const std::vector<expected_diagnostic> fixture_findings = {
    {"src/01-News/news.text", 3, "missing-media"},
    {"src/02-Blocks/blocks.text", 2, "stray-closer"},
    {"src/02-Blocks/blocks.text", 6, "stray-inclusion-closer"},
    {"src/02-Blocks/blocks.text", 7, "unclosed-inclusion"},
    {"src/02-Blocks/blocks.text", 9, "unclosed-block"},
    {"src/03-news/news.text", 0, "one-address", "error"},
    {"src/04-Café & Co", 0, "unsafe-name"},
    {"src/05-Notes/notes.text", 1, "missing-note"},
    {"src/05-Notes/notes.text", 3, "duplicate-note"},
    {"src/05-Notes/notes.text", 4, "unused-note"},
    {"src/06-Twice/b.text", 0, "two-text-files"},
    {"src/07-Spans/spans.text", 1, "span-without-link"},
    {"src/07-Spans/spans.text", 2, "span-without-link"},
    {"src/07-Spans/spans.text", 5, "link-without-span"},
    {"src/08-Mark/mark.text", 1, "byte-order-mark"},
    {"src/09-Empty/empty.text", 2, "empty-heading"},
    {"src/09-Empty/empty.text", 5, "empty-heading"},
    {"src/11-pics", 0, "name-collision", "error"},
    {"src/12-", 0, "empty-name", "error"},
    {"src/14-Prose/prose.text", 5, "dropped-text"},
    {"src/14-Prose/prose.text", 7, "second-title"},
    {"src/14-Prose/prose.text", 11, "picture-without-text"},
    {"src/15-Letters/письмо.text.txt", 0, "not-a-document"},
    {"src/Theme", 0, "name-collision", "error"},
    {"src/index.text", 6, "missing-page"},
};

// The "PATH:LINE:COLUMN: LEVEL: ... [CODE]" lines of a text report (notes
// left out) as (path, line, code, level).
std::vector<std::tuple<std::string, std::size_t, std::string, std::string>>
parse_report(const std::string& out, std::string& summary)
{
    std::vector<std::tuple<std::string, std::size_t, std::string, std::string>> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": note: ") != std::string::npos) continue;
        std::size_t level_at = line.find(": warning: ");
        std::string level = "warning";
        if (level_at == std::string::npos) {
            level_at = line.find(": error: ");
            level = "error";
        }
        if (level_at == std::string::npos) {
            summary = line;
            continue;
        }
        std::string where = line.substr(0, level_at);
        std::size_t number = 0;
        // "PATH:LINE:COLUMN" or "PATH"; the fixture's paths hold no ":".
        if (std::size_t colon = where.find(':'); colon != std::string::npos) {
            number = std::stoul(where.substr(colon + 1));
            where.resize(colon);
        }
        const std::size_t open = line.rfind(" [");
        found.emplace_back(where, number, line.substr(open + 2, line.size() - open - 3), level);
    }
    return found;
}

TEST(check_command, reports_each_mistake_of_the_fixture_once_at_its_line_with_its_code)
{
    std::string out, err;
    EXPECT_EQ(run_program(check_data, "check src", out, err), 1) << err;
    EXPECT_EQ(err, "");
    std::string summary;
    auto found = parse_report(out, summary);
    std::vector<std::tuple<std::string, std::size_t, std::string, std::string>> expected;
    for (const expected_diagnostic& e : fixture_findings)
        expected.emplace_back(e.path, e.line, e.code, e.level);
    EXPECT_EQ(found, expected) << out; // sorted by path, then line
    EXPECT_EQ(summary, "4 errors, 21 warnings in 12 documents");
    // Hints follow their diagnostic, compiler-like.
    EXPECT_NE(out.find("src/01-News/news.text:3:1: note: did you mean \"news/beach.png\"?\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("src/05-Notes/notes.text:1:15: warning: "), std::string::npos) << out;
    EXPECT_NE(out.find("src/index.text:6:5: warning: "), std::string::npos) << out;
}

TEST(check_command, json_lines_parse_and_carry_every_field)
{
    std::string out, err;
    EXPECT_EQ(run_program(check_data, "check src --format=json", out, err), 1) << err;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              static_cast<std::ptrdiff_t>(fixture_findings.size()));
    const fs::path json =
        fs::temp_directory_path() / ("zbsite-check-" + std::to_string(::getpid()));
    {
        std::ofstream(json) << out;
    }
    const std::string script =
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    d = json.loads(line)\n"
        "    assert set(d) == {\"path\",\"line\",\"column\",\"severity\",\"code\",\"message\","
        "\"hint\"}, d\n"
        "    assert d[\"severity\"] in (\"warning\", \"error\")' '" +
        json.string() + "'";
    EXPECT_EQ(std::system(script.c_str()), 0) << out;
    fs::remove(json);
}

TEST(check_command, werror_fails_on_warnings_and_a_clean_tree_passes)
{
    const fs::path root =
        fs::temp_directory_path() / ("zbsite-check-tree-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "src/01-A");
    std::ofstream(root / "src/index.text") << "***\nHome\n\nSee ~[A]~.\n|~> /A.text\n";
    std::ofstream(root / "src/01-A/a.text") << "***\nA\n\nText[*1].\n|*1 A note.\n";
    std::string out, err;
    EXPECT_EQ(run_program(root, "check src", out, err), 0) << out << err;
    EXPECT_EQ(out, "0 errors, 0 warnings in 2 documents\n");
    std::ofstream(root / "src/01-A/a.text", std::ios::app) << "[=\n";
    EXPECT_EQ(run_program(root, "check src", out, err), 0) << out << err;
    EXPECT_EQ(run_program(root, "check src --werror", out, err), 1) << out << err;
    const std::string many = out;
    EXPECT_EQ(run_program(root, "check src --werror -j 1", out, err), 1) << out << err;
    EXPECT_EQ(out, many);
    fs::remove_all(root);
}

TEST(check_command, the_starter_content_gives_no_diagnostics)
{
    const check_report report =
        check_source((fs::path(ZBSITE_SOURCE_DIR) / "initial_files/content").string());
    std::string listed;
    for (const diagnostic& d : report.diagnostics) listed += diagnostic_text(d);
    EXPECT_EQ(listed, "");
    EXPECT_GT(report.documents, 1u);
}

// The starter guide's page on errors and warnings shows sample documents
// ("[= Разметка с ошибкой: PATH" blocks) and what `zbsite check` prints for
// them ("[=> Вывод проверки" blocks, the command on their first line): the
// samples, checked for real in a Russian locale, give exactly that output.
TEST(check_command, the_starter_guide_shows_what_check_prints)
{
    const fs::path page = fs::path(ZBSITE_SOURCE_DIR) /
                          "initial_files/content/06-Ошибки и предупреждения/страница.text";
    std::ifstream in(page);
    ASSERT_TRUE(in) << page;
    struct block {
        std::string opener;
        std::vector<std::string> lines;
    };
    std::vector<block> blocks;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!inside && line.starts_with("[=")) {
            blocks.push_back({line, {}});
            inside = true;
        } else if (inside && line.starts_with("=]")) {
            inside = false;
        } else if (inside) {
            blocks.back().lines.push_back(line);
        }
    }
    const fs::path root =
        fs::temp_directory_path() / ("zbsite-check-guide-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string sample = "[= Разметка с ошибкой: ";
    std::size_t samples = 0, outputs = 0;
    for (const block& b : blocks) {
        if (!b.opener.starts_with(sample)) continue;
        const fs::path file = root / b.opener.substr(sample.size());
        fs::create_directories(file.parent_path());
        std::ofstream text(file);
        for (const std::string& line : b.lines) text << line << "\n";
        ++samples;
    }
    EXPECT_EQ(samples, 2u);
    // The text output shows its command; the JSON one, one line of that
    // command's output with "--format=json".
    std::string command;
    for (const block& b : blocks) {
        if (!b.opener.starts_with("[=> Вывод проверки") || b.lines.empty()) continue;
        SCOPED_TRACE(b.opener);
        const bool json = b.opener.ends_with("--format=json");
        std::size_t first = 0;
        if (!json) {
            ASSERT_TRUE(b.lines[0].starts_with("$ zbsite ")) << b.lines[0];
            command = b.lines[0].substr(9);
            first = 1;
        }
        ASSERT_FALSE(command.empty());
        const testing::run_result r =
            testing::run_shell("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=ru_RU.UTF-8 " +
                                   testing::shell_quoted(ZBSITE_BINARY) + " " +
                                   (json ? command + " --format=json" : command),
                               root);
        const std::string &out = r.out, &err = r.err;
        std::string shown;
        for (std::size_t i = first; i < b.lines.size(); ++i) shown += b.lines[i] + "\n";
        if (json)
            EXPECT_NE(out.find(shown), std::string::npos) << out;
        else
            EXPECT_EQ(out, shown);
        EXPECT_EQ(err, "");
        ++outputs;
    }
    EXPECT_EQ(outputs, 2u);
    fs::remove_all(root);
}

// The check reads and checks each document without rendering it: what it
// finds is what the conversion finds, on every document at hand.
TEST(check_file, finds_what_the_conversion_finds)
{
    std::size_t documents = 0;
    for (const fs::path& top :
         {check_data / "src", fs::path(ZBSITE_SOURCE_DIR) / "initial_files/content"}) {
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            if (entry.path().extension() != ".text") continue;
            const std::string path = entry.path().string();
            const conversion_result converted = convert_file(path);
            const document_findings found = check_file(path);
            EXPECT_EQ(found.diagnostics, converted.diagnostics) << path;
            EXPECT_EQ(found.references, converted.references) << path;
            ++documents;
        }
    }
    EXPECT_GT(documents, 10u);
}

using check_threads = testing::site_tree;

// The documents are converted on several threads: the report is that of one
// thread, diagnostic for diagnostic, also past a document that cannot be read
// and with more pages than the threads hold at once.
TEST_F(check_threads, give_the_report_of_one_thread)
{
    fs::copy(check_data / "src", root / "src", fs::copy_options::recursive);
    write("src/03-Bad/bad.text", "Fine\n\xC3\x28\n");
    for (int i = 10; i < 50; ++i)
        write("src/13-More/" + std::to_string(i) + "-P/p.text",
              "See ~[it]~.\n|~> /Nowhere " + std::to_string(i) + ".text\n");
    const check_report one = check_source("src", 1);
    const auto count = [&](std::string_view code) {
        return std::count_if(one.diagnostics.begin(), one.diagnostics.end(),
                             [&](const diagnostic& d) { return d.code == code; });
    };
    ASSERT_EQ(count("unreadable"), 1);
    ASSERT_EQ(count("missing-page"), 41);
    for (unsigned jobs : {2u, 3u, 8u}) {
        const check_report many = check_source("src", jobs);
        EXPECT_EQ(many.documents, one.documents) << jobs << " threads";
        EXPECT_EQ(many.diagnostics, one.diagnostics) << jobs << " threads";
    }
}

using capped_diagnostics = testing::site_tree;

// A document that repeats one mistake lists the first ones of its code and
// then one line that counts the rest, so the report grows with the document,
// not with its mistakes; other codes of the same document keep their own
// count. The document's checks and the site's checks of its links alike.
TEST_F(capped_diagnostics, list_the_first_of_each_code_and_count_the_rest)
{
    const auto repeat = [](std::string_view unit, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += unit;
        return text;
    };
    const struct {
        const char* code;
        std::string_view unit; // one mistake, the same number of lines each time
        std::size_t lines;     // of the unit
        std::size_t made;
    } cases[] = {
        {"empty-heading", "===\n\n", 2, 100},
        {"empty-heading", "===\n\n", 2, 101},
        {"empty-heading", "===\n\n", 2, 2500},
        {"missing-page", "See ~[it]~.\n|~> /Nowhere.text\n\n", 3, 350},
        {"unused-note", "|*1 one\n", 1, 0}, // filled in below
    };
    for (const auto& c : cases) {
        const bool notes = std::string_view(c.code) == "unused-note";
        // Lines 1 to 7: a note defined three times, the other mistake.
        std::string text = "Title\n\nFirst [*1].\n|*1 a\n|*1 b\n|*1 c\n\n";
        const std::size_t first_line = 8;
        std::size_t made = c.made;
        if (notes) {
            // Notes of distinct numbers that nothing refers to.
            made = 180;
            for (std::size_t i = 2; i < made + 2; ++i) text += "|*" + std::to_string(i) + " one\n";
        } else {
            text += repeat(c.unit, made);
        }
        SCOPED_TRACE(std::string(c.code) + " x" + std::to_string(made));
        write("src/index.text", text);
        const check_report report = check_source("src", 1);
        std::vector<diagnostic> of_code;
        for (const diagnostic& d : report.diagnostics)
            if (d.code == c.code) of_code.push_back(d);
        const std::size_t listed = std::min<std::size_t>(made, diagnostics_per_code);
        ASSERT_EQ(of_code.size(), listed + (made > listed ? 1 : 0));
        if (made > listed) {
            const diagnostic& summary = of_code.back();
            const std::size_t unit_lines = notes ? 1 : c.lines;
            // At the first one held back, after the ones listed.
            EXPECT_GE(summary.line, first_line + listed * unit_lines);
            EXPECT_LE(summary.line, first_line + (listed + 1) * unit_lines);
            EXPECT_NE(summary.message.find("this and " + std::to_string(made - listed - 1) +
                                           " more warnings of this kind"),
                      std::string::npos)
                << summary.message;
        }
        // The other mistake of the document, duplicate notes, is listed in full.
        EXPECT_EQ(std::count_if(report.diagnostics.begin(), report.diagnostics.end(),
                                [](const diagnostic& d) { return d.code == "duplicate-note"; }),
                  2);
    }
}

class build_warnings : public testing::site_tree {};

TEST_F(build_warnings, go_to_standard_error_and_leave_standard_output_as_it_was)
{
    write_initial_files();
    write("src/index.text", "***\nHome\n\nSee ~[nowhere]~.\n|~> /Nowhere.text\n");
    std::string out, err;
    ASSERT_EQ(run_program(root, "build src site", out, err), 0) << err;
    // The address as typed, and the page address it gives.
    EXPECT_EQ(err, "src/index.text:5:5: warning: the link leads to \"/Nowhere.text\" "
                   "(/nowhere.html), a page the build does not make [missing-page]\n");
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("end| Site site is completed."), std::string::npos) << out;
}

TEST_F(build_warnings, a_name_collision_lists_both_entries_and_changes_nothing)
{
    write_initial_files();
    write("src/index.text", "Home\n");
    write("src/01-News/a.jpg", "a");
    build("src", "site");
    const auto before = snapshot("site");
    write("src/02-News/b.jpg", "b");
    write("src/Theme/t.jpg", "t");
    std::string out, err;
    EXPECT_EQ(run_program(root, "build src site", out, err), 1);
    EXPECT_EQ(err, "src/02-News: error: cannot make its site folder \"/news\": src/01-News takes "
                   "this site name already [name-collision]\n"
                   "src/02-News: note: rename one of the two\n"
                   "src/Theme: error: cannot make its site folder \"/theme\": the theme's folder "
                   "takes this site name already [name-collision]\n"
                   "src/Theme: note: rename it in the source folder; the site keeps this name "
                   "for its theme\n"
                   "zbsite: error: 2 name collisions; nothing was changed\n");
    EXPECT_EQ(out.find("end|"), std::string::npos) << out;
    EXPECT_EQ(snapshot("site"), before);
}

} // namespace
} // namespace zb
