// Pathological documents: deep nesting, openers that never close, one huge
// line, a million lines. Each must convert completely and give exactly the
// fragment that its small form gives, repeated. How the time grows with the
// size is measured by bench_pathological; here only CTest's timeout bounds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "../../bench/pathological_inputs.h"
#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/markup.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "ZimbrelHTML_converter/zbtohtml.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace zb {
namespace {

using pathological::repeat;

// What one conversion gives: the HTML, and the text echoed for link lines, which convert takes
// from link_echo.
struct converted {
    std::string fragment;
    std::string console;
};

// Runs the whole converter on one document. Both strings are moved out of the local result, so
// fragments of many megabytes are not copied on the way to the comparison.
converted convert(std::string_view text)
{
    conversion_result r = convert_document(text);
    return converted{std::move(r.fragment), std::move(r.link_echo)};
}

// Compares without printing megabytes on a mismatch.
void expect_same(const std::string& actual, const std::string& expected)
{
    // Prints two numbers at most and does not end the test, so the byte comparison below still
    // runs when the sizes differ.
    EXPECT_EQ(actual.size(), expected.size());
    if (actual == expected) return;
    // If one string is a prefix of the other, the scan stops at the shorter length. That keeps
    // both substr calls in range, as a start equal to the size is allowed.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Shows up to 120 bytes, starting 40 before the difference: a mismatch at byte 100 prints
    // bytes 60 to 179. Nearer the start than 40 the excerpt begins at 0, since at - 40 would wrap
    // around.
    ADD_FAILURE() << "first difference at byte " << at << ": got \""
                  << actual.substr(at > 40 ? at - 40 : 0, 120) << "\", expected \""
                  << expected.substr(at > 40 ? at - 40 : 0, 120) << "\"";
}

// Must stay even, because expected_inline splits it into n / 2 opener and closer pairs.
constexpr std::size_t hundred_thousand = 100'000;

TEST(pathological, hundred_thousand_nested_text_inclusions)
{
    // Stays alive for the whole test, as the split lines are views into it.
    const std::string text = pathological::nested_text_inclusions(hundred_thousand);
    auto lines = split_lines(text);
    pre_markup_list codes = preliminary_markup(lines);
    // One code for each of the 100,000 openers, one for the inner line, one for each closer, and
    // the final "end". It is an ASSERT because the next check indexes into the list.
    ASSERT_EQ(codes.size(), 2 * hundred_thousand + 2);
    // The openers take indexes 0 to 99,999, so the inner paragraph sits at exactly 100,000.
    EXPECT_EQ(codes[hundred_thousand], "p");

    expect_same(convert(text).fragment,
                repeat("<figure class=\"inclusion text norm\">\n\t<text class=\"incl-body\">",
                       hundred_thousand) +
                    "<p class=\"incl\">inner</p>\n" +
                    repeat("\t\t</text>\n</figure>\n", hundred_thousand));
}

// What the paragraph of 100,000 pieces of one kind becomes (inside the
// paragraph element). Openers that are their own closers pair up.
std::string expected_inline(std::string_view kind)
{
    const std::size_t n = hundred_thousand;
    // Two pieces make one pair: the first marker opens, the second closes, and the "a" after each
    // stays. Thus 100,000 pieces give 50,000 elements, each followed by a plain "a".
    auto pairs = [&](std::string_view tag) {
        return repeat("<" + std::string(tag) + ">a</" + std::string(tag) + ">a", n / 2);
    };
    if (kind == "em") return pairs("em");
    if (kind == "strong") return pairs("strong");
    if (kind == "sup") return pairs("sup");
    if (kind == "sub") return pairs("sub");
    if (kind == "ins") return pairs("ins");
    if (kind == "del") return pairs("del");
    // From here to note_reference the closer differs from the opener and never comes, so the
    // openers must come out as literal text.
    if (kind == "dt") return repeat("*-a", n);
    if (kind == "small") return repeat(".-a", n);
    if (kind == "big") return repeat("!-a", n);
    if (kind == "pre_span") return repeat("=[a", n);
    // The ampersand is still escaped although no span opens, so escaping must not depend on
    // finding the closer.
    if (kind == "code_span") return repeat("&amp;[a", n);
    if (kind == "formula_span") return repeat("%[a", n);
    if (kind == "note_reference") return repeat("[*a", n);
    // The single link line fills only the first opener. The other n - 1 stay literal, and no
    // closing tag appears because the text holds no "]~".
    if (kind == "link_span") return "<a href=\"x\">a" + repeat("~[a", n - 1);
    // A comment needs no closer: the first marker opens it up to the end of the line, and the
    // remaining n - 1 markers are plain text inside it.
    if (kind == "comment")
        return "<span class=\"comment issue\">" + repeat("//?", n - 1) + "</span>";
    // A kind added to inline_kinds without an expectation above fails here by name, instead of
    // only showing up as a confusing mismatch.
    ADD_FAILURE() << "no expectation for " << kind;
    return {};
}

// Holds no state of its own; it only ties the test below to the list of inline kinds.
class unclosed_inline : public ::testing::TestWithParam<pathological::inline_kind> {};

TEST_P(unclosed_inline, hundred_thousand_openers_on_one_line)
{
    const pathological::inline_kind& kind = GetParam();
    converted c = convert(pathological::unclosed_openers(kind.piece, hundred_thousand));
    expect_same(c.fragment, "<p class=\"text\">" + expected_inline(kind.name) + "</p>\n");
    // The same echo is expected for every kind, not just link_span: the link line, a blank line
    // and its target.
    EXPECT_EQ(c.console, "|~ x\n\nx\n");
}

// GoogleTest accepts only unique, non-empty names of letters, digits and underscores here, so the
// name of an inline kind must keep to that.
INSTANTIATE_TEST_SUITE_P(pathological, unclosed_inline,
                         ::testing::ValuesIn(pathological::inline_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::size_t five_mb = 5 * 1024 * 1024;

TEST(pathological, five_megabyte_paragraph_with_every_inline_transform)
{
    const std::string line = pathological::long_line(five_mb);
    // The number of whole chunks in the line; the integer division drops a tail shorter than one
    // chunk, such as a line end.
    const std::size_t chunks = line.size() / pathological::long_line_chunk.size();
    ASSERT_GE(line.size(), five_mb);
    // One chunk after conversion. The chunks that follow the first "//!" must still look like
    // this, as inline markup keeps working inside the comment while later markers stay literal.
    const std::string chunk =
        "слово <strong>жирное</strong> <em>курсив</em> <span class=\"strincl pre\">x&lt;y</span> "
        "<code class=\"strincl\">a&amp;b</code> <a href=\"#text-ftn-1\"  class=\"footnote_id\" "
        "id=\"ftn-1\"><sup>1</sup></a> <del>del</del> a &lt; b //! ";
    // Cuts the four bytes of "//! ", since the first marker and the space after it give way to the
    // opening of the comment span.
    const std::string before_marker = chunk.substr(0, chunk.size() - 4);
    // The first "//!" takes the rest of the line into its comment.
    expect_same(convert(line).fragment, "<p class=\"text\">" + before_marker +
                                            "<span class=\"comment todo\">" +
                                            repeat(chunk, chunks - 1) + "</span></p>\n");
}

// One huge input with the exact fragment it must give; the name only labels failures.
struct long_line_case {
    const char* name;
    std::string text;
    std::string fragment;
};

std::vector<long_line_case> long_line_cases()
{
    const std::size_t n = five_mb;
    const std::string a = repeat("a", n);
    // Counts are divided by the bytes of the repeated piece, so each long line has about n bytes.
    // The no-break space and "Ж" take two bytes in UTF-8, hence n / 2. Output may be larger: n
    // escaped "less than" signs make about 20 MB. Of the many identifiers after the text inclusion
    // opener, a single id is expected.
    return {
        {"heading", "===\n" + a + "\n", "<h2 class=\"th1\">" + a + "</h2>\n"},
        {"without_line_end", a, "<p class=\"text\">" + a + "</p>\n"},
        {"of_no_break_spaces", repeat("\u00a0", n / 2) + "\nx\n", "<p class=\"text\">x</p>\n"},
        {"in_a_preformatted_block", "[=\n" + repeat("<", n) + "\n=]\n",
         "<figure class=\"inclusion pre\">\n\t<pre class=\"incl-body\">" + repeat("&lt;", n) +
             "</pre>\n</figure>\n"},
        {"opening_a_text_inclusion", "[(" + repeat(" #a", n / 3) + "\n)]\n",
         "<figure class=\"inclusion text norm\" id=\"a\">\n\t<text class=\"incl-body\">\t\t</"
         "text>\n</figure>\n"},
        {"list_item", " - " + repeat("``a``", n / 5) + "\n",
         "<ul>\n   <li>" + repeat("<em>a</em>", n / 5) + "</li>\n</ul>\n"},
        {"link_target", "~[a]~\n|~> " + repeat("Ж", n / 2) + ".text\n",
         "<p class=\"text\"><a href=\"" + repeat("zh", n / 2) + ".html\">a</a></p>\n"},
        {"note_line", "|*1 " + a + "\n",
         "<div class=\"footnotes\">\n<hr>\n\t<p id=\"text-ftn-1\"><a "
         "href=\"#ftn-1\"><sup>1</sup></a> <span>" +
             a + "</span></p>\n</div>\n"},
    };
}

TEST(pathological, five_megabyte_line_of_every_line_kind)
{
    // The comparison does not stop the test, so one failing kind does not hide the others, and the
    // trace names the kind that failed.
    for (const long_line_case& c : long_line_cases()) {
        SCOPED_TRACE(c.name);
        expect_same(convert(c.text).fragment, c.fragment);
    }
}

constexpr std::size_t million = 1'000'000;

TEST(pathological, million_lines_of_every_kind_convert_like_one_cycle)
{
    // Has to cover whole periods of the generated lines, with no list, block or note group running
    // over the join; otherwise repeating one cycle's output would not equal the output of many.
    constexpr std::size_t cycle = 24;
    // Rounds up, so at least a million lines are converted: 41,667 cycles of 24 make 1,000,008
    // lines.
    const std::size_t cycles = (million + cycle - 1) / cycle;
    converted one = convert(pathological::many_lines(cycle));
    converted all = convert(pathological::many_lines(cycle * cycles));
    // Without this, a converter that returned nothing would pass, as nothing repeated is still
    // nothing.
    ASSERT_FALSE(one.fragment.empty());
    expect_same(all.fragment, repeat(one.fragment, cycles));
    expect_same(all.console, repeat(one.console, cycles));
}

// Same shape as long_line_case, but the size comes from the number of lines instead of the length
// of one.
struct many_lines_case {
    const char* name;
    std::string text;
    std::string fragment;
};

std::vector<many_lines_case> many_lines_cases()
{
    const std::size_t n = million;
    // Counts are reduced for lines that frame a block. With nested blocks the outermost pair
    // becomes the figure, leaving n / 2 - 1 openers and as many closers as text; the last closer
    // is written apart because the line end before the closing tag is dropped. A block that never
    // closes gives no output at all.
    return {
        {"paragraphs", repeat("p\n", n), repeat("<p class=\"text\">p</p>\n", n)},
        {"blank", repeat(" \n", n), ""},
        {"one_list", repeat(" - i\n", n), "<ul>\n" + repeat("   <li>i</li>\n", n) + "</ul>\n"},
        {"one_note_group", repeat("|*1 n\n", n),
         "<div class=\"footnotes\">\n<hr>\n" +
             repeat("\t<p id=\"text-ftn-1\"><a href=\"#ftn-1\"><sup>1</sup></a> "
                    "<span>n</span></p>\n",
                    n) +
             "</div>\n"},
        {"headings", repeat("===\nH\n", n / 2), repeat("<h2 class=\"th1\">H</h2>\n", n / 2)},
        {"one_preformatted_block", "[=\n" + repeat("x\n", n - 2) + "=]\n",
         "<figure class=\"inclusion pre\">\n\t<pre class=\"incl-body\">" + repeat("x\n", n - 3) +
             "x</pre>\n</figure>\n"},
        {"nested_preformatted_blocks", repeat("[=\n", n / 2) + repeat("=]\n", n / 2),
         "<figure class=\"inclusion pre\">\n\t<pre class=\"incl-body\">" +
             repeat("[=\n", n / 2 - 1) + repeat("=]\n", n / 2 - 2) + "=]</pre>\n</figure>\n"},
        {"a_block_never_closed", "[&\n" + repeat("x\n", n), ""},
        {"text_inclusion_closers_without_openers", repeat(")]\n", n - 1) + "p\n",
         repeat("\t\t</text>\n</figure>\n", n - 1) + "<p class=\"incl\">p</p>\n"},
    };
}

TEST(pathological, million_lines_of_one_kind)
{
    for (const many_lines_case& c : many_lines_cases()) {
        SCOPED_TRACE(c.name);
        expect_same(convert(c.text).fragment, c.fragment);
    }
}

TEST(pathological, million_link_lines_fill_one_paragraph)
{
    // Two link lines fill the two spans. The other 999,998 find nothing left to fill but must
    // still be echoed.
    converted c = convert("~[a]~ ~[b]~\n" + repeat("|~ x\n", million));
    expect_same(c.fragment, "<p class=\"text\"><a href=\"x\">a</a> <a href=\"x\">b</a></p>\n");
    // Eight bytes of echo per link line, so 8,000,000 in all. Only the size is compared, which
    // keeps a failure message short.
    EXPECT_EQ(c.console.size(), million * std::string_view("|~ x\n\nx\n").size());
}

// Anchors that hold "~[" land inside the anchor before them, each one level
// deeper, and their titles' "]~" take every "</a>".
TEST(pathological, hundred_thousand_link_lines_whose_anchors_hold_link_delimiters)
{
    // The target is "~[" and the title "]~". After one line the only "~[" left is the one inside
    // the new href, so the second line's anchor goes there. Each title's "]~" comes before the
    // paragraph's own, which is therefore still there at the end.
    converted c = convert("~[a]~\n" + repeat("|~ ~[ (]~)\n", hundred_thousand));
    expect_same(c.fragment, "<p class=\"text\">" + repeat("<a href=\"", hundred_thousand) + "~[" +
                                repeat("\" title=\"</a>\">", hundred_thousand) + "a]~</p>\n");
}

// The link spans are filled as if each link line's anchor replaced the first
// "~[" of the whole paragraph and then "</a>" the first "]~", one after the
// other, also when a search lands inside an anchor written before.
TEST(pathological, link_spans_are_filled_as_if_replaced_one_by_one)
{
    // A fixed seed, with plain remainders in place of library distributions, gives the same rounds
    // on every platform, so a failure can be repeated.
    std::mt19937 rng(20240601);
    // Gives 0 to longest characters. The tiny alphabets make whole and half delimiters frequent.
    auto random_text = [&](std::string_view alphabet, std::size_t longest) {
        std::string text(rng() % (longest + 1), ' ');
        for (char& ch : text) ch = alphabet[rng() % alphabet.size()];
        return text;
    };
    std::string console;
    for (int round = 0; round < 200000; ++round) {
        const std::string paragraph = random_text("~[]a<>", 16);
        std::vector<std::string> lines;
        std::string expected = paragraph;
        for (std::size_t n = 1 + rng() % 5; n > 0; --n) {
            const std::string target = "a" + random_text("~[]a", 5) + "a";
            // A title that is present has at least two characters, so an empty string can stand
            // for a link line without one.
            const std::string title = rng() % 2 ? "a" + random_text("~[]a", 4) + "a" : "";
            lines.push_back("|~ " + target + (title.empty() ? "" : " (" + title + ")") + "\n");
            const std::string anchor = "<a href=\"" + target + "\"" +
                                       (title.empty() ? "" : " title=\"" + title + "\"") + ">";
            // Each search starts again from the beginning of the text, anchors already written
            // included. The opener goes first, so the "]~" search can hit the anchor just
            // inserted. The two are independent: a missing delimiter skips only its own half.
            if (std::size_t at = expected.find("~["); at != std::string::npos)
                expected.replace(at, 2, anchor);
            if (std::size_t at = expected.find("]~"); at != std::string::npos)
                expected.replace(at, 2, "</a>");
        }
        // Built only after the last push_back, because a growing vector moves its strings and
        // would leave earlier views dangling.
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        ASSERT_EQ(markup_text_links(paragraph, views, console), expected)
            << "paragraph " << paragraph << ", first link line " << lines.front();
    }
}

TEST(pathological, million_lines_ended_by_lone_carriage_returns_from_a_file)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("zb-pathological-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ".text");
    // Two bytes per line, so about 2 MB. Going through a file covers the reading step along with
    // the conversion.
    write_file(file.string(), repeat("p\r", million));
    std::string fragment = convert_document(read_text_file(file)).fragment;
    // Done before the comparison, so a mismatch leaves no file behind.
    std::filesystem::remove(file);
    expect_same(fragment, repeat("<p class=\"text\">p</p>\n", million));
}

} // namespace
} // namespace zb
