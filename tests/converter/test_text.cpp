/*
 * Checks the text helpers one by one on short literals: white space, escaping, splitting into
 * lines and UTF-8 validation. The last test works on real files, where read_text_file has to
 * normalise line ends, validate the bytes and report the line of a bad one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZimbrelHTML_converter/text.h"

namespace {

namespace fs = std::filesystem;

TEST(white_space, trims_every_unicode_space_and_only_those)
{
    EXPECT_EQ(zb::trim(" \t\u00A0a b\u2003\u3000\r\n"), "a b");
    EXPECT_EQ(zb::trim_end("x\u200B"), "x\u200B"); // zero width space is no white space
    // In UTF-8 this letter ends in the byte 0x85, which as a code point of its own is white space;
    // trimming byte by byte would cut the letter apart.
    EXPECT_EQ(zb::trim_end("x\u00C5"), "x\u00C5");
    EXPECT_TRUE(zb::is_blank("\u00A0\u00A0\n"));
    EXPECT_FALSE(zb::is_blank("\u00A0.\n"));
    auto parts = zb::split_white_space("  [(!\u00A0#tip  Remember\u2028me \n");
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "[(!");
    EXPECT_EQ(parts[1], "#tip");
    EXPECT_EQ(parts[2], "Remember");
    EXPECT_EQ(parts[3], "me");
}

TEST(escaping, replaces_amp_lt_gt_and_keeps_quotes)
{
    EXPECT_EQ(zb::markup_reserved_char("a&b <c> \"d\" 'e'"), "a&amp;b &lt;c&gt; \"d\" 'e'");
}

TEST(lines, split_keeps_line_ends_and_adds_no_empty_last_line)
{
    auto lines = zb::split_lines("a\n\nb\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "\n");
    EXPECT_EQ(zb::split_lines("a\nb").back(), "b");
    EXPECT_TRUE(zb::split_lines("").empty());
}

struct utf8_case {
    std::string bytes;
    // Index where the bad sequence starts, not where it breaks: "a\xED\xA0\x80" gives 1, although
    // only the byte at 2 makes it a surrogate.
    std::size_t first_bad; // npos when valid
};

TEST(utf8, validation_finds_the_first_invalid_byte)
{
    const std::size_t ok = std::string::npos;
    const utf8_case cases[] = {
        {"plain ascii text", ok},
        {"\xEF\xBB\xBF\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", ok},
        {"ab\x80", 2},             // stray continuation byte
        {"a\xC0\xAF", 1},          // overlong form
        {"a\xED\xA0\x80", 1},      // UTF-16 surrogate
        {"abcdefghij\xE2\x82", 10}, // truncated at the end
        {"\xF4\x90\x80\x80", 0},   // beyond U+10FFFF
        {"\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::find_invalid_utf8(c.bytes), c.first_bad) << c.bytes;
}

TEST(read_text_file, normalises_line_ends_and_names_the_bad_line)
{
    fs::path dir = fs::temp_directory_path() / "zb_test_text";
    fs::create_directories(dir);
    {
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // it is read. Binary mode keeps "\r\n" as written.
        std::ofstream(dir / "ends.text", std::ios::binary) << "a\r\nb\rc\n\r\n";
        std::ofstream(dir / "bad.text", std::ios::binary) << "one\r\ntwo\rthree \xC3\x28\n";
    }
    EXPECT_EQ(zb::read_text_file(dir / "ends.text"), "a\nb\nc\n\n");
    try {
        zb::read_text_file(dir / "bad.text");
        FAIL() << "invalid UTF-8 was accepted";
    } catch (const zb::error& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "bad.text").generic_string() + ":3: not valid UTF-8 text");
    }
    EXPECT_THROW(zb::read_text_file(dir / "missing.text"), zb::error);
    fs::remove_all(dir);
}

} // namespace
