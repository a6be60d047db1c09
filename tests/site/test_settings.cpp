// The settings file: what good files give, the warnings of doubtful ones and
// the errors of broken ones, message for message; base URLs and the command
// line's overrides.
#include <gtest/gtest.h>

#include "base/diagnostic.h"
#include "base/error.h"
#include "site/settings.h"
#include "site_test_support.h"

namespace zb {
namespace {

// The tests hand TOML text straight to parse_site_settings, or a source folder to
// read_site_settings, and compare the resulting settings and messages with literals. Doubtful
// input comes back as diagnostics next to usable settings, while broken input throws error, so the
// two have separate tables and separate loops. parse_base_url is also tried alone, and
// apply_overrides changes one settings object in steps that build on each other. Files are written
// only in the last test, inside the tree of its fixture; elsewhere the path below is just the
// label that messages start with.
constexpr const char* path = "src/zbsite.toml";

// One row of the table. The settings are compared as a whole, so a row also pins every setting its
// file does not mention. A hint is part of the expected text: one misspelt key gives a warning
// line and a note line.
struct settings_case {
    const char* what;
    const char* file;
    site_settings expected;
    const char* warnings; // diagnostic_text of each, one after the other
};

// Sets all but the search, which keeps its default. The address goes in twice: base_url is the
// text as typed and base its parsed form, so "/deep/sub" stands beside {"", "/deep/sub/"}.
site_settings with(std::string title, std::string language, std::string base_url, base_address base,
                   bool relative)
{
    site_settings s;
    s.title = std::move(title);
    s.language = std::move(language);
    s.base_url = std::move(base_url);
    s.base = std::move(base);
    s.relative_urls = relative;
    return s;
}

site_settings without_search()
{
    site_settings s;
    s.search = false;
    return s;
}

// An unknown setting is reported at its key, a bad value at the value: in "title = 3" the 3 is at
// column 9. For a table the column is that of the name, so "[extra]" gives 2:2, and the key inside
// it gets no warning of its own.
TEST(settings_file, gives_the_settings_and_warns_of_what_it_ignores)
{
    // Rows that expect this show that an ignored key or value leaves no trace in the settings.
    const site_settings defaults;
    const settings_case cases[] = {
        {"an empty file gives the defaults", "", defaults, ""},
        {"comments alone give the defaults", "# title = \"x\"\n\n# relative_urls = true\n",
         defaults, ""},
        {"every key",
         "title = \"Мои заметки\"\nlanguage = \"en-GB\"\n"
         "base_url = \"https://example.org/notes/\"\nrelative_urls = true\n",
         with("Мои заметки", "en-GB", "https://example.org/notes/",
              {"https://example.org", "/notes/"}, true),
         ""},
        {"a base path alone, its final slash added", "base_url = '/deep/sub'\n",
         with("", "", "/deep/sub", {"", "/deep/sub/"}, false), ""},
        {"a host without a path lives at the root", "base_url = \"http://example.org\"\n",
         with("", "", "http://example.org", {"http://example.org", "/"}, false), ""},
        {"a byte-order mark before the first key", "\xEF\xBB\xBFtitle = \"T\"\n",
         with("T", "", "", {}, false), ""},
        {"CR LF line ends, lines still counted once",
         "title = \"T\"\r\n\r\ntitel = \"x\"\r\nrelative_urls = false\r\n",
         with("T", "", "", {}, false),
         "src/zbsite.toml:3:1: warning: unknown setting \"titel\"; it is ignored "
         "[unknown-setting]\nsrc/zbsite.toml:3:1: note: did you mean \"title\"?\n"},
        {"the other builders' names get a hint",
         "baseURL = \"/x/\"\nrelativeURLs = true\nlanguageCode = \"ru\"\n", defaults,
         "src/zbsite.toml:1:1: warning: unknown setting \"baseURL\"; it is ignored "
         "[unknown-setting]\nsrc/zbsite.toml:1:1: note: did you mean \"base_url\"?\n"
         "src/zbsite.toml:2:1: warning: unknown setting \"relativeURLs\"; it is ignored "
         "[unknown-setting]\nsrc/zbsite.toml:2:1: note: did you mean \"relative_urls\"?\n"
         "src/zbsite.toml:3:1: warning: unknown setting \"languageCode\"; it is ignored "
         "[unknown-setting]\nsrc/zbsite.toml:3:1: note: did you mean \"language\"?\n"},
        {"a key far from every known one has no hint, a table neither",
         "colour = \"red\"\n[extra]\nx = 1\n", defaults,
         "src/zbsite.toml:1:1: warning: unknown setting \"colour\"; it is ignored "
         "[unknown-setting]\n"
         "src/zbsite.toml:2:2: warning: unknown setting \"extra\"; it is ignored "
         "[unknown-setting]\n"},
        {"values of the wrong type are ignored, the rest is kept",
         "title = 3\nrelative_urls = \"yes\"\nlanguage = \"ru\"\nbase_url = [\"/x/\"]\n",
         with("", "ru", "", {}, false),
         "src/zbsite.toml:1:9: warning: \"title\" takes a string, not a whole number; it is "
         "ignored [setting-type]\n"
         "src/zbsite.toml:2:17: warning: \"relative_urls\" takes true or false, not a string; "
         "it is ignored [setting-type]\n"
         "src/zbsite.toml:4:12: warning: \"base_url\" takes a string, not an array; it is "
         "ignored [setting-type]\n"},
        {"a language that is no tag is ignored", "language = \"русский язык\"\n", defaults,
         "src/zbsite.toml:1:12: warning: \"русский язык\" is not a language tag such as \"ru\" "
         "or \"en-GB\"; it is ignored [setting-value]\n"},
        {"an empty base URL is none", "base_url = \"\"\n", defaults, ""},
        {"the search turned off", "search = false\n", without_search(), ""},
        {"the search only by true or false, a near key hinted", "search = \"no\"\nserach = false\n",
         defaults,
         "src/zbsite.toml:1:10: warning: \"search\" takes true or false, not a string; it is "
         "ignored [setting-type]\n"
         "src/zbsite.toml:2:1: warning: unknown setting \"serach\"; it is ignored "
         "[unknown-setting]\nsrc/zbsite.toml:2:1: note: did you mean \"search\"?\n"},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.what);
        const settings_reading r = parse_site_settings(c.file, path);
        EXPECT_EQ(r.settings, c.expected);
        std::string warnings;
        // Joined without a separator because each text brings its own line end. The order of the
        // diagnostics therefore counts too.
        for (const diagnostic& d : r.diagnostics) warnings += diagnostic_text(d);
        EXPECT_EQ(warnings, c.warnings);
    }
}

// The column is where reading stopped, not where the value began: "tru" fills columns 17 to 19 of
// its line, and the error is at 20, the line end found in place of the "e". That line end appears
// raw inside the message.
TEST(settings_file, a_broken_file_is_an_error_at_its_line_and_column)
{
    // Ends the messages about TOML syntax. The base URL row goes without it, since that file is
    // valid TOML and only its value is refused. It is made a std::string in the rows because two
    // string literals cannot be joined with +.
    constexpr const char* toml = " (the settings file is TOML: lines such as title = \"My notes\")";
    const std::pair<const char*, std::string> cases[] = {
        {"title = \"T\"\nrelative_urls = tru\n",
         "src/zbsite.toml:2:20: Error while parsing boolean: expected 'true', saw 'tru\n'" +
             std::string(toml)},
        {"title = \"unclosed\n",
         "src/zbsite.toml:1:18: Error while parsing string: unescaped control characters other "
         "than TAB (U+0009) are explicitly prohibited" +
             std::string(toml)},
        {"title = \"a\"\ntitle = \"b\"\n",
         "src/zbsite.toml:2:9: Error while parsing key-value pair: cannot redefine existing "
         "string 'title'" +
             std::string(toml)},
        {"\r\n\r\njust words\r\n",
         "src/zbsite.toml:3:6: Error while parsing key-value pair: expected '=', saw 'w'" +
             std::string(toml)},
        {"base_url = \"notes/\"\n",
         "src/zbsite.toml:1:12: the base URL \"notes/\" is neither an http(s) address nor a "
         "path from the root of the host; write it as \"https://example.org/notes/\" or as "
         "\"/notes/\""},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        try {
            parse_site_settings(file, path);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const error& e) {
            // The message is a std::string, so this compares the characters and not two pointers.
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(base_url, is_taken_apart_or_refused)
{
    const std::pair<const char*, base_address> good[] = {
        {"/", {"", "/"}},
        {"/notes", {"", "/notes/"}},
        {"/a/b/c/", {"", "/a/b/c/"}},
        {"https://example.org/notes/", {"https://example.org", "/notes/"}},
        {"https://example.org:8080", {"https://example.org:8080", "/"}},
        {"http://127.0.0.1:9000/deep/sub/path/", {"http://127.0.0.1:9000", "/deep/sub/path/"}},
    };
    for (const auto& [url, expected] : good)
        EXPECT_EQ(parse_base_url(url, "here"), expected) << url;
    // Refused are a path without its leading slash, a scheme other than http(s), a missing scheme
    // or host, spaces, quotes and angle brackets, a query or fragment, and empty, "." or ".."
    // segments.
    const char* bad[] = {"notes/",
                         "ftp://example.org/",
                         "//example.org/",
                         "https:///x/",
                         "/a b/",
                         "/a\"b/",
                         "/x/?q=1",
                         "/x/#top",
                         "/a//b/",
                         "/a/../b/",
                         "/./",
                         "https://e.org/<x>"};
    for (const char* url : bad) {
        try {
            // The second argument says where the address came from and must open the error
            // message, which is checked below only up to its fixed beginning.
            parse_base_url(url, "--base-url");
            ADD_FAILURE() << url << " taken";
        } catch (const error& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("--base-url: the base URL"))
                << e.what();
        }
    }
}

TEST(settings_overrides, the_command_line_wins_over_the_file)
{
    site_settings s =
        parse_site_settings("base_url = \"/a/\"\nrelative_urls = false\n", path).settings;
    // Empty overrides must leave what the file gave.
    apply_overrides(s, {});
    EXPECT_EQ(s.base.path, "/a/");
    EXPECT_FALSE(s.relative_urls);
    apply_overrides(s, {"https://example.org/b", true});
    // The extra parentheses are needed: without them the preprocessor would split the braced value
    // at its comma and give the macro too many arguments.
    EXPECT_EQ(s.base, (base_address{"https://example.org", "/b/"}));
    EXPECT_EQ(s.base_url, "https://example.org/b");
    EXPECT_TRUE(s.relative_urls);
    // An override is held to the same rule as the file: "b/" does not start at the root and is
    // refused with an error.
    EXPECT_THROW(apply_overrides(s, {"b/", false}), error);
}

using settings_on_disk = testing::site_tree;

TEST_F(settings_on_disk, a_missing_file_gives_the_defaults_and_a_present_one_is_read)
{
    // Has to come before the first write, while the source folder holds no settings file; a
    // missing file is not an error.
    EXPECT_EQ(read_site_settings((root / "src").string()).settings, site_settings());
    write("src/zbsite.toml", "relative_urls = true\n");
    EXPECT_TRUE(read_site_settings((root / "src").string()).settings.relative_urls);
    // The byte FF never occurs in UTF-8, which TOML requires, so the file is refused as a whole
    // instead of losing just its title.
    write("src/zbsite.toml", "title = \"\xFF\"\n");
    EXPECT_THROW(read_site_settings((root / "src").string()), error);
}

} // namespace
} // namespace zb
