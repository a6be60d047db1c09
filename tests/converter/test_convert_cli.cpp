// `zbsite convert INPUT OUTPUT`, run as a user runs it: the fragment written,
// the link echo on standard output, the error line and exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string repeated(const std::string& s, std::size_t times)
{
    std::string r;
    r.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i) r += s;
    return r;
}

std::string shell_quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

class ConvertCommand : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zbsite-convert-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    run_result run(const std::vector<std::string>& args)
    {
        std::string command = shell_quoted(ZBSITE_BINARY);
        for (const std::string& a : args) command += " " + shell_quoted(a);
        command += " >" + shell_quoted((dir / "stdout").string()) + " 2>" +
                   shell_quoted((dir / "stderr").string());
        int raw = std::system(command.c_str());
        run_result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_file(dir / "stdout");
        r.err = read_file(dir / "stderr");
        return r;
    }

    fs::path dir;
    const fs::path data = fs::path(ZBSITE_TEST_DATA) / "converter";
};

TEST_F(ConvertCommand, StoryFragmentAndLinkEcho)
{
    fs::path output = dir / "story.htm";
    write_file(output, repeated("left over from an earlier run\n", 100));
    run_result r = run({"convert", (data / "story.text").string(), output.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, read_file(data / "story.console"));
    EXPECT_EQ(read_file(output), read_file(data / "story.htm"));
}

TEST_F(ConvertCommand, InvalidUtf8NamesFileAndLineAndWritesNothing)
{
    struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"fine\nbad \xFF byte\nmore\n", "2"},
        {"a\r\nb\rc\nd \xC3\n", "4"}, // CR LF and lone CR end lines too
        {"\xED\xA0\x80", "1"},        // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::path input = dir / "bad.text";
        fs::path output = dir / "bad.htm";
        write_file(input, c.text);
        run_result r = run({"convert", input.string(), output.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string prefix = "zbsite: error: " + input.string() + ":" + c.line + ": ";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one error line";
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(ConvertCommand, MissingInputIsAnError)
{
    fs::path input = dir / "absent.text";
    fs::path output = dir / "absent.htm";
    run_result r = run({"convert", input.string(), output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zbsite: error: " + input.string() + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

// The export file is opened before the lines are converted, so a failure to
// open it comes before any link echo.
TEST_F(ConvertCommand, UnwritableOutputIsAnErrorBeforeAnyEcho)
{
    fs::path output = dir / "no-such-folder" / "story.htm";
    run_result r = run({"convert", (data / "story.text").string(), output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zbsite: error: " + output.string() + ": ", 0), 0u) << r.err;
}

TEST_F(ConvertCommand, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> usages = {
        {"convert"},
        {"convert", "only-one.text"},
        {"convert", "a.text", "b.htm", "c"},
        {"convert", "--no-such-option", "a.text", "b.htm"},
    };
    for (const auto& args : usages) {
        run_result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// About 10 MB of a section that holds every kind of line; each section
// converts alone, so the fragment is the section's fragment repeated.
TEST_F(ConvertCommand, TenMegabyteDocument)
{
    const std::string section = "===\nStart\n"
                                "A **bold** word and =[x<y]= here[*1].\n"
                                " - first item //? check\n - second item\n"
                                "|*1 The note.\n"
                                "See ~[the page]~ now.\n|~> My Page.text (Read it)\n"
                                "[=> #out Output\na < b\n=] Printed\n___\n"
                                "[(! #tip Remember\nHello ``there``\n)]\n"
                                "[[\nCat Photo.JPG (A cat)\n]]\n"
                                "\n";
    std::string story = read_file(data / "story.htm");
    std::string section_html = story.substr(story.find("<h2 "));
    section_html += "<figure class=\"inclusion text advise\" id=\"tip\">\n"
                    "\t<figcaption>Remember</figcaption>\n"
                    "\t<text class=\"incl-body\"><p class=\"incl\">Hello <em>there</em></p>\n"
                    "\t\t</text>\n</figure>\n"
                    "<img class=\"inclusion\" src=\"cat_photo.jpg\" alt=\"A cat\"/>\n";
    const std::size_t times = 10 * 1024 * 1024 / section.size() + 1;

    fs::path input = dir / "big.text";
    fs::path output = dir / "big.htm";
    write_file(input, repeated(section, times));
    run_result r = run({"convert", input.string(), output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(output) == repeated(section_html, times)) << "fragment differs";
    EXPECT_TRUE(r.out == repeated(read_file(data / "story.console"), times)) << "echo differs";
}

TEST_F(ConvertCommand, OneMegabyteLine)
{
    struct {
        std::string unit;
        std::string unit_html;
    } cases[] = {
        {"a **b** <c> =[x]= ``e`` ",
         "a <strong>b</strong> &lt;c&gt; <span class=\"strincl pre\">x</span> <em>e</em> "},
        {"word ", "word "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::size_t times = 1024 * 1024 / c.unit.size() + 1;
        fs::path input = dir / "line.text";
        fs::path output = dir / "line.htm";
        write_file(input, repeated(c.unit, times) + "\n");
        run_result r = run({"convert", input.string(), output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string html = repeated(c.unit_html, times);
        html.pop_back(); // the trailing space is trimmed
        EXPECT_TRUE(read_file(output) == "<p class=\"text\">" + html + "</p>\n");
    }
}

} // namespace
