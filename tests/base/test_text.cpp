// The text layer: Unicode white space, lines, UTF-8 checking, reading
// documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/scan.h"
#include "base/text.h"
#include "support/errors.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(white_space, trims_every_unicode_space_and_only_those)
{
    EXPECT_EQ(zb::trim(" \t\u00A0a b\u2003\u3000\r\n"), "a b");
    EXPECT_EQ(zb::trim_end("x\u200B"), "x\u200B"); // zero width space is no white space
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

TEST(lines, split_keeps_line_ends_and_adds_no_empty_last_line)
{
    auto lines = zb::split_lines("a\n\nb\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "\n");
    EXPECT_EQ(zb::split_lines("a\nb").back(), "b");
    EXPECT_TRUE(zb::split_lines("").empty());
}

// The count of one byte agrees with a plain loop at every length and
// alignment, across the points where the counters are summed (every 255
// blocks of sixteen) and when every byte matches.
TEST(scan, count_byte_agrees_with_a_plain_count)
{
    std::string text;
    for (std::size_t i = 0; i < 9000; ++i) text.push_back(i % 7 == 0 || i % 13 == 0 ? '\n' : 'a');
    const std::string all(9000, '\n');
    for (const std::string* s : {&std::as_const(text), &all})
        for (std::size_t from : {0, 1, 5, 15})
            for (std::size_t size : {0, 1, 15, 16, 17, 4079, 4080, 4081, 4097, 8191, 8960}) {
                if (from + size > s->size()) continue;
                const std::string_view piece = std::string_view(*s).substr(from, size);
                std::size_t plain = 0;
                for (char c : piece) plain += c == '\n' ? 1 : 0;
                EXPECT_EQ(zb::count_byte(piece, '\n'), plain) << from << " " << size;
            }
    EXPECT_EQ(zb::count_byte(all, 'a'), 0u);
    EXPECT_EQ(zb::count_byte("\xFF\xFF", '\xFF'), 2u);
}

struct utf8_case {
    std::string bytes;
    std::size_t first_bad; // npos when valid
};

TEST(utf8, validation_finds_the_first_invalid_byte)
{
    const std::size_t ok = std::string::npos;
    const utf8_case cases[] = {
        {"plain ascii text", ok},
        {"\xEF\xBB\xBF\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", ok},
        {"ab\x80", 2},              // stray continuation byte
        {"a\xC0\xAF", 1},           // overlong form
        {"a\xED\xA0\x80", 1},       // UTF-16 surrogate
        {"abcdefghij\xE2\x82", 10}, // truncated at the end
        {"\xF4\x90\x80\x80", 0},    // beyond U+10FFFF
        {"\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::find_invalid_utf8(c.bytes), c.first_bad) << c.bytes;
}

// The first invalid byte as a plain decoder finds it, one character at a time.
std::size_t first_invalid_plainly(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80   ? 1
                          : c < 0xC2 ? 0
                          : c < 0xE0 ? 2
                          : c < 0xF0 ? 3
                          : c < 0xF5 ? 4
                                     : 0;
        if (len == 0 || i + len > s.size()) return i;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (b & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::string::npos;
}

TEST(utf8, validation_agrees_with_a_plain_decoder_at_every_alignment)
{
    // Mostly Russian text and ASCII, as documents are, with longer
    // characters and broken sequences placed at every offset of a word.
    const std::string pieces[] = {
        "a",
        " ",
        "\xD0\x96",
        "\xD1\x8F",
        "\xC2\xA0",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\x80",
        "\xC0\xAF",
        "\xC1",
        "\xD0",
        "\xE2\x82",
        "\xED\xA0\x80",
        "\xFF",
        "\xDF\xBF",
    };
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const std::size_t count = next() % 48;
        for (std::size_t k = 0; k < count; ++k) {
            // Two pieces in three are plain letters or spaces.
            std::size_t pick = next() % 3 != 0 ? next() % 4 : next() % std::size(pieces);
            s += pieces[pick];
        }
        ASSERT_EQ(zb::find_invalid_utf8(s), first_invalid_plainly(s)) << testing::PrintToString(s);
    }
    // Long runs of good text, which the scan takes many bytes at a time, with
    // now and then any piece, good or bad, at any offset of a run.
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        const std::size_t count = next() % 300;
        for (std::size_t k = 0; k < count; ++k)
            s += pieces[next() % 60 != 0 ? next() % 4 : next() % std::size(pieces)];
        ASSERT_EQ(zb::find_invalid_utf8(s), first_invalid_plainly(s)) << testing::PrintToString(s);
    }
}

// A translation may put the values anywhere and in any order; other braces,
// such as a template's placeholders, are kept.
TEST(messages, filled_puts_each_value_at_its_places)
{
    const struct {
        std::string_view pattern;
        std::vector<std::string_view> values;
        std::string expected;
    } cases[] = {
        {"the page of {1}", {"Новости"}, "the page of Новости"},
        {"{2} ← {1}", {"a", "b"}, "b ← a"},
        {"\"[*{1}]\" and \"|*{1}\"", {"7"}, "\"[*7]\" and \"|*7\""},
        {"its {{nav-file}} line, {1}", {"x"}, "its {{nav-file}} line, x"},
        {"{1} and {3}", {"one"}, "one and {3}"},
        {"{1}", {"{2}"}, "{2}"},
        {"{0}{", {"v"}, "{0}{"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string out;
        switch (c.values.size()) {
        case 0:
            out = zb::filled(c.pattern, {});
            break;
        case 1:
            out = zb::filled(c.pattern, {c.values[0]});
            break;
        default:
            out = zb::filled(c.pattern, {c.values[0], c.values[1]});
            break;
        }
        EXPECT_EQ(out, c.expected);
    }
    // Without a chosen language the text is the English one itself.
    EXPECT_STREQ(zb::tr("cannot read"), "cannot read");
    EXPECT_STREQ(zb::tr_plural("{1} error", "{1} errors", 1), "{1} error");
    EXPECT_STREQ(zb::tr_plural("{1} error", "{1} errors", 5), "{1} errors");
}

// Another library's message read back through its English pattern: the
// texts at the places, which filled() puts together again; no match when the
// pattern's own text differs or a place would be empty or ambiguous.
TEST(messages, places_of_reads_the_values_at_the_places_of_a_pattern)
{
    const struct {
        std::string_view pattern;
        std::string_view text;
        std::optional<std::vector<std::string>> places;
    } cases[] = {
        {"{1} is required", "SITE is required", std::vector<std::string>{"SITE"}},
        {"{1}: Value {2} not in range {3} to {4}", "--jobs: Value 0 not in range 1 to 1024",
         std::vector<std::string>{"--jobs", "0", "1", "1024"}},
        {"{1}: {2} not in {{3}}", "--format: xml not in {text,json}",
         std::vector<std::string>{"--format", "xml", "text,json"}},
        {"Could not convert: {1} = {2}", "Could not convert: --open = a = b",
         std::vector<std::string>{"--open", "a = b"}},
        {"{2} before {1}", "b before a", std::vector<std::string>{"a", "b"}},
        {"{1} and {3}", "x and y", std::vector<std::string>{"x", "", "y"}},
        {"no places", "no places", std::vector<std::string>{}},
        {"{1} is required", " is required", std::nullopt},
        {"{1} is required", "SITE is required!", std::nullopt},
        {"{1} is required", "SITE was required", std::nullopt},
        {"{1}: {2} not in {{3}}", "--format: xml not in text", std::nullopt},
        {"{1}{2}", "ab", std::nullopt},
        {"no places", "no places!", std::nullopt},
        {"Value {1}", "Value ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.text));
        const auto places = zb::places_of(c.pattern, c.text);
        EXPECT_EQ(places, c.places);
        if (!places || places->size() > 4) continue;
        std::vector<std::string_view> v(places->begin(), places->end());
        v.resize(4);
        EXPECT_EQ(zb::filled(c.pattern, {v[0], v[1], v[2], v[3]}), c.text);
    }
}

TEST(read_text_file, normalises_line_ends_and_names_the_bad_line)
{
    const fs::path dir = zb::testing::make_scratch_folder("zb-test-text");
    zb::testing::write_file(dir / "ends.text", "a\r\nb\rc\n\r\n");
    zb::testing::write_file(dir / "bad.text", "one\r\ntwo\rthree \xC3\x28\n");
    EXPECT_EQ(zb::read_text_file(dir / "ends.text"), "a\nb\nc\n\n");
    EXPECT_EQ(zb::testing::error_of([&] { zb::read_text_file(dir / "bad.text"); }),
              (dir / "bad.text").generic_string() +
                  ":3:7: not valid UTF-8 text; save the file as UTF-8");
    EXPECT_THROW(zb::read_text_file(dir / "missing.text"), zb::error);
    zb::testing::remove_tree(dir);
}

} // namespace
