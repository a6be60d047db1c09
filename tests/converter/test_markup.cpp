/*
 * Checks the conversion of markup to HTML by comparing exact output, from single inline marks up
 * to paragraphs, note blocks and link lines. Most rules stand as tables of input and expected text
 * that run through parameterized tests, and plain tests cover appending, byte offsets and
 * agreement between functions. Link substitution works on text that may already be a finished
 * paragraph, so its cases start from HTML or from bare spans, and a simple step-by-step model
 * checks it on random input. The last group repeats small units 100,000 times, so that a scan
 * which starts over at each opener shows up as a very long run.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/markup.h"

namespace {

// Serves both the selection and the comment tables, and the long-line test takes it as a unit of
// input with the unit of output it must give.
struct text_case {
    std::string input;
    std::string expected;
};

// Prints the input alone, since a failed comparison already shows the expected text. It must stay
// in the type's namespace for GoogleTest to find it.
void PrintTo(const text_case& c, std::ostream* os)
{
    *os << '"' << c.input << '"';
}

// Reserves the whole length first, because the long-line tests ask for 100,000 copies. Zero copies
// give an empty string, which the offset loops use for their first round.
std::string repeat(std::string_view unit, std::size_t times)
{
    std::string s;
    s.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) s.append(unit);
    return s;
}

// Takes the identifier as it is written out, not the reference: "[*1]" has the identifier "1",
// "[**2]" has "*2", and a reference of stars alone keeps them all, so "[*]" has "*". The two
// spaces before the class attribute belong to the exact output.
std::string note_anchor(std::string_view id)
{
    std::string i(id);
    return "<a href=\"#text-ftn-" + i + "\"  class=\"footnote_id\" id=\"ftn-" + i + "\"><sup>" + i +
           "</sup></a>";
}

// --- selections, inline inclusions, note references ---------------------------

class text_selection : public ::testing::TestWithParam<text_case> {};

TEST_P(text_selection, converts_one_line)
{
    EXPECT_EQ(zb::markup_text_selection(GetParam().input), GetParam().expected);
}

// An opener takes the nearest closer after it on its line. In "*****" the first two pairs close at
// once around nothing and the fifth star stays. In "**a\nb** **c**" the first opener finds no
// closer before the line end, so on the next line the stars after "b" open and those before "c"
// close, which leaves the space between them strong and the last pair as text.
INSTANTIATE_TEST_SUITE_P(
    escaping_and_selections, text_selection,
    ::testing::Values(
        // Escaping comes first, so the selections see "&lt;" and never a tag.
        text_case{"a < b **c**", "a &lt; b <strong>c</strong>"},
        text_case{"**a&b** > 1", "<strong>a&amp;b</strong> &gt; 1"},
        text_case{"\"quoted\"", "\"quoted\""},
        // Every row of the table, in its order: em before strong.
        text_case{"``e`` **s** *-d-* ^^p^^ __b__ .-m-. !-g-! ++i++ ~~x~~",
                  "<em>e</em> <strong>s</strong> <dt>d</dt> <sup>p</sup> <sub>b</sub> "
                  "<small>m</small> <big>g</big> <ins>i</ins> <del>x</del>"},
        text_case{"**``x``**", "<strong><em>x</em></strong>"},
        // Every match converts; the text between may be empty.
        text_case{"``a`` and ``b``", "<em>a</em> and <em>b</em>"},
        text_case{"****", "<strong></strong>"}, text_case{"*****", "<strong></strong>*"},
        // An opener without its closer stays, and so does the rest of the row.
        text_case{"a **b", "a **b"}, text_case{"*-a *-b -* c", "<dt>a *-b </dt> c"},
        text_case{"a -* b *- c", "a -* b *- c"},
        // A match never spans a line end.
        text_case{"**a\nb** **c**", "**a\nb<strong> </strong>c**"}));

// A closer uses up both its characters. In "=[a]=[b]=" the second "=" belongs to the first closer,
// so "[b]=" has no opener left and stays text. In "=[a]& %[b]% &[c]%" the first opener has no "]="
// anywhere, so it is passed over and "%[b]%" still converts; with "]=" at the end instead,
// everything between becomes the content of the first inclusion.
INSTANTIATE_TEST_SUITE_P(
    inline_inclusions, text_selection,
    ::testing::Values(
        // Escaped, but no selections inside.
        text_case{"=[a**b**<c]=", "<span class=\"strincl pre\">a**b**&lt;c</span>"},
        text_case{"&[x & y]&", "<code class=\"strincl\">x &amp; y</code>"},
        text_case{"%[x<y]%", "<math class=\"strincl\">x&lt;y</math>"},
        text_case{"=[]=", "<span class=\"strincl pre\"></span>"},
        // Text that merely begins with an inclusion character is plain text.
        text_case{"=5 is more", "=5 is more"}, text_case{"%d of it", "%d of it"},
        text_case{"&c.", "&amp;c."}, text_case{"&[x]&&y", "<code class=\"strincl\">x</code>&amp;y"},
        // The scan passes over an opener without a closer and goes on after
        // each closer.
        text_case{"=[a]=[b]=", "<span class=\"strincl pre\">a</span>[b]="},
        text_case{"=[a &[b]& c", "=[a <code class=\"strincl\">b</code> c"},
        text_case{"=[a]& %[b]% &[c]%", "=[a]&amp; <math class=\"strincl\">b</math> &amp;[c]%"},
        // The nearest closer of the kind, across openers and closers of others.
        text_case{"=[a]& %[b]% &[c]=", "<span class=\"strincl pre\">a]&amp; %[b]% &amp;[c</span>"},
        // Inclusions do not nest: the nearest closer of the same kind ends it.
        text_case{"=[a &[b]= c]&", "<span class=\"strincl pre\">a &amp;[b</span> c]&amp;"},
        // An inclusion stays within its line.
        text_case{"=[a\n]= =[b]=", "=[a\n]= <span class=\"strincl pre\">b</span>"},
        // A selection does not reach across an inclusion.
        text_case{"**a =[x]= b**", "**a <span class=\"strincl pre\">x</span> b**"},
        text_case{"**a** =[**b**]= **c**",
                  "<strong>a</strong> <span class=\"strincl pre\">**b**</span> "
                  "<strong>c</strong>"}));

// A reference with digits loses its first star in the identifier. In "x[**] y **z**" the stars
// inside the brackets pair with those before "z", so no reference is left when the note step looks
// for one; in "see[**]" they have no partner and the reference survives. "½" is a number character
// but not a decimal digit, so "[*½]" stays text.
INSTANTIATE_TEST_SUITE_P(
    note_references, text_selection,
    ::testing::Values(text_case{"a[*] b[*]", "a" + note_anchor("*") + " b" + note_anchor("*")},
                      text_case{"x[*1] y[**2]", "x" + note_anchor("1") + " y" + note_anchor("*2")},
                      text_case{"z[***]", "z" + note_anchor("***")},
                      // Two stars alone are no match for the strong row: a reference "**".
                      text_case{"see[**]", "see" + note_anchor("**")},
                      // Digits of any script.
                      text_case{"a[*\u0663\u0664]", "a" + note_anchor("\u0663\u0664")},
                      text_case{"[[*12]", "[" + note_anchor("12")},
                      // Not references.
                      text_case{"[1] [*a] [*1a] [*", "[1] [*a] [*1a] [*"},
                      text_case{"[*\u00BD]", "[*\u00BD]"},
                      // Selections run first, so strong can take a two-star reference.
                      text_case{"x[**] y **z**", "x[<strong>] y </strong>z**"}));

TEST(text_selection, every_row_converts_at_every_offset)
{
    // Openers and closers at every position of a 16-byte stretch and across
    // its end, after plain and after Cyrillic text.
    const struct {
        const char* open;
        const char* close;
        const char* tag;
    } rows[] = {{"``", "``", "em"},  {"**", "**", "strong"}, {"*-", "-*", "dt"},
                {"^^", "^^", "sup"}, {"__", "__", "sub"},    {".-", "-.", "small"},
                {"!-", "-!", "big"}, {"++", "++", "ins"},    {"~~", "~~", "del"}};
    for (const auto& row : rows) {
        // Forty offsets move the delimiters past two 16-byte boundaries. The Latin filler reaches
        // each byte position; the Cyrillic letter takes two bytes in UTF-8, so it moves them in
        // steps of two, up to byte 78.
        for (std::size_t offset = 0; offset < 40; ++offset) {
            for (std::string_view filler : {"a", "Ж"}) {
                std::string before = repeat(filler, offset);
                std::string input = before + row.open + "x" + row.close + " y";
                std::string expected = before + "<" + row.tag + ">x</" + row.tag + "> y";
                EXPECT_EQ(zb::markup_text_selection(input), expected) << input;
            }
        }
    }
}

TEST(text_selection_append, appends_to_the_buffer)
{
    std::string out = "kept ";
    zb::append_text_selection(out, "**a**");
    // The buffer already holds tags from the first call; they must come through unescaped, with
    // the new text placed after them.
    zb::append_text_selection(out, " &[b]&");
    EXPECT_EQ(out, "kept <strong>a</strong> <code class=\"strincl\">b</code>");
}

// --- comments ------------------------------------------------------------------

class comment : public ::testing::TestWithParam<text_case> {};

// Runs each case through both forms, the one that returns a new string and the one that edits its
// argument, so the two cannot drift apart.
TEST_P(comment, marks_the_rest_of_the_line)
{
    EXPECT_EQ(zb::markup_comment(GetParam().input), GetParam().expected);
    std::string in_place = GetParam().input;
    zb::apply_comment(in_place);
    EXPECT_EQ(in_place, GetParam().expected);
}

// The comment ends before the line end, so "\n" stays outside the span, and a hidden remark leaves
// the next line alone. White space after the marker goes, but white space before it and at the end
// of the remark stays. In "a ////? b" the first three slashes already form the hidden marker, so
// "/? b" is dropped with the rest and no issue span appears.
INSTANTIATE_TEST_SUITE_P(
    markers, comment,
    ::testing::Values(
        text_case{"text //? why not", "text <span class=\"comment issue\">why not</span>"},
        text_case{"text //! fix  \n", "text <span class=\"comment todo\">fix  </span>\n"},
        text_case{"text /// later", "text "}, text_case{"text /// later\nnext", "text \nnext"},
        text_case{"a //? ", "a <span class=\"comment issue\"></span>"},
        text_case{"a //?", "a <span class=\"comment issue\"></span>"},
        // Backslashes are literal text.
        text_case{"a //? see C:\\Users", "a <span class=\"comment issue\">see C:\\Users</span>"},
        text_case{"a //? \\1 $1 \\\\", "a <span class=\"comment issue\">\\1 $1 \\\\</span>"},
        // Leading white space of every kind goes.
        text_case{"a\u00A0//?\u3000\tb", "a\u00A0<span class=\"comment issue\">b</span>"},
        // Only the first marker counts; "//" before any other character is none.
        text_case{"a //? one //! two", "a <span class=\"comment issue\">one //! two</span>"},
        text_case{"http://host //x //", "http://host //x //"}, text_case{"a ////? b", "a "},
        text_case{"no marker", "no marker"}));

TEST(comment, marker_is_found_at_every_offset_among_closing_tags)
{
    // Closing tags put a "/" everywhere; "/ " and "</" are no markers.
    for (std::size_t offset = 0; offset < 40; ++offset) {
        // Gives exactly offset + 2 bytes before the marker: offset 6 makes one "</b>", two letters
        // and "/ ", 8 bytes in all. The space after the last slash keeps it from joining the
        // marker that follows.
        std::string before = repeat("</b>", offset / 4) + std::string(offset % 4, 'a') + "/ ";
        EXPECT_EQ(zb::markup_comment(before + "//? why\n"),
                  before + "<span class=\"comment issue\">why</span>\n")
            << offset;
        EXPECT_EQ(zb::markup_comment(before + "//! do"),
                  before + "<span class=\"comment todo\">do</span>");
        EXPECT_EQ(zb::markup_comment(before + "///"), before);
        // Two slashes at the very end have no third character to make them a marker.
        EXPECT_EQ(zb::markup_comment(before + "//x //"), before + "//x //");
    }
}

// --- paragraphs ------------------------------------------------------------------

struct paragraph_case {
    std::string line;
    // Zero gives the class "text"; the greater depths tried here, 1 and 3, both give "incl".
    int depth;
    std::string expected;
};

void PrintTo(const paragraph_case& c, std::ostream* os)
{
    *os << '"' << c.line << "\" depth " << c.depth;
}

class paragraph : public ::testing::TestWithParam<paragraph_case> {};

TEST_P(paragraph, is_wrapped)
{
    EXPECT_EQ(zb::markup_text_paragraph(GetParam().line, GetParam().depth), GetParam().expected);
}

// The results depend on the order of steps: inline markup, then the comment, then the trim, then
// the closing tag. For "text /// later\n" the remark goes first and leaves "text ", which the trim
// shortens to "text". For "x //! y  \n" the span is closed before the trim, so its spaces are no
// longer at the end.
INSTANTIATE_TEST_SUITE_P(
    lines, paragraph,
    ::testing::Values(
        paragraph_case{"a **b**  \n", 0, "<p class=\"text\">a <strong>b</strong></p>\n"},
        paragraph_case{"a **b**\n", 1, "<p class=\"incl\">a <strong>b</strong></p>\n"},
        paragraph_case{"x", 3, "<p class=\"incl\">x</p>\n"},
        paragraph_case{"", 0, "<p class=\"text\"></p>\n"},
        paragraph_case{" \u3000\n", 0, "<p class=\"text\"></p>\n"},
        // A marker inside an inclusion starts a comment that takes the
        // closing tag along.
        paragraph_case{
            "&[x //? y]& z", 0,
            "<p class=\"text\"><code class=\"strincl\">x <span class=\"comment issue\">y</code> "
            "z</span></p>\n"},
        // The hidden remark goes, and the space before it with the trim.
        paragraph_case{"text /// later\n", 0, "<p class=\"text\">text</p>\n"},
        // Trailing white space inside a comment stays inside its span.
        paragraph_case{"x //! y  \n", 0,
                       "<p class=\"text\">x <span class=\"comment todo\">y  </span></p>\n"}));

TEST(paragraph_append, leaves_earlier_output_alone)
{
    // Holds a comment marker and a space in front of the closing tag on purpose: a comment search
    // that began at the start of the buffer, not at the new paragraph, would change it.
    std::string out = "<pre>//? not this one </pre>\n";
    const std::string before = out;
    zb::append_text_paragraph(out, "a //? b", 0);
    EXPECT_EQ(out, before + "<p class=\"text\">a <span class=\"comment issue\">b</span></p>\n");
}

// --- note blocks -------------------------------------------------------------------

TEST(footnote, writes_one_paragraph_per_note_line)
{
    // The identifier runs from after "|*" or, for stars alone, takes in the stars, and a space or
    // a tab ends it. The last note shows that its text is copied as it stands: "<" is not escaped,
    // and "**c**" and "[*]" are not converted.
    std::vector<std::string_view> notes = {"|* First\n", "|*2 Second  \n", "|**3\tThird",
                                           "|** Stars", "|*4 a<b **c** [*]"};
    EXPECT_EQ(zb::markup_footnote(notes),
              "<div class=\"footnotes\">\n"
              "<hr>\n"
              "\t<p id=\"text-ftn-*\"><a href=\"#ftn-*\"><sup>*</sup></a> <span>First</span></p>\n"
              "\t<p id=\"text-ftn-2\"><a href=\"#ftn-2\"><sup>2</sup></a> <span>Second</span></p>\n"
              "\t<p id=\"text-ftn-*3\"><a href=\"#ftn-*3\"><sup>*3</sup></a> "
              "<span>Third</span></p>\n"
              "\t<p id=\"text-ftn-**\"><a href=\"#ftn-**\"><sup>**</sup></a> "
              "<span>Stars</span></p>\n"
              "\t<p id=\"text-ftn-4\"><a href=\"#ftn-4\"><sup>4</sup></a> "
              "<span>a<b **c** [*]</span></p>\n"
              "</div>\n");
}

TEST(footnote, note_id_matches_its_reference)
{
    // The reference "[**7]" and the note line "|**7" lead to each other.
    std::string ref = zb::markup_text_selection("x[**7]");
    // Both sides drop one star, so "[**7]" and "|**7" meet at "*7". The reference carries the id
    // "ftn-*7" and points to "text-ftn-*7", and the note does the reverse; changing a prefix on
    // one side alone breaks both jumps.
    std::string block = zb::markup_footnote({"|**7 n"});
    EXPECT_NE(ref.find("href=\"#text-ftn-*7\""), std::string::npos);
    EXPECT_NE(ref.find("id=\"ftn-*7\""), std::string::npos);
    EXPECT_NE(block.find("<p id=\"text-ftn-*7\"><a href=\"#ftn-*7\">"), std::string::npos);
}

// --- links -------------------------------------------------------------------------

struct link_case {
    std::string name;
    std::string paragraph;
    // The views refer to string literals, which live as long as the program, so copying a case
    // leaves none of them dangling.
    std::vector<std::string_view> lines;
    std::string expected;
};

void PrintTo(const link_case& c, std::ostream* os)
{
    *os << c.name;
}

class links : public ::testing::TestWithParam<link_case> {};

TEST_P(links, are_substituted)
{
    // The call must be given a place for its echo; these cases check only the HTML, and the echo
    // has a test of its own.
    std::string console;
    EXPECT_EQ(zb::markup_text_links(GetParam().paragraph, GetParam().lines, console),
              GetParam().expected);
}

// For each link line the first "~[" in the text becomes the anchor, then the first "]~" becomes
// "</a>", wherever they stand. With "a ]~ ~[b]~" and one line, the opener before "b" is replaced,
// but the first closer is the one after "a", so "</a>" lands ahead of its anchor. An inserted
// target is searched as well: "p]~q" in the first line gets its own "]~" replaced, and the closer
// after "a" waits for the second line.
INSTANTIATE_TEST_SUITE_P(
    link_lines, links,
    ::testing::Values(
        link_case{"internal_and_external",
                  "<p class=\"text\">See ~[the page]~ and ~[this]~.</p>\n",
                  {"|~> My Page.text (Read it)\n", "|~ ../about.html\n"},
                  "<p class=\"text\">See <a href=\"my_page.html\" title=\"Read it\">the page</a> "
                  "and <a href=\"../about.html\">this</a>.</p>\n"},
        link_case{"internal_russian_name",
                  "~[n]~",
                  {"|~>>  Новости 2.text"},
                  "<a href=\"novosti_2.html\">n</a>"},
        link_case{"external_is_not_slugged",
                  "~[n]~",
                  {"|~ Big Page.text"},
                  "<a href=\"Big Page.html\">n</a>"},
        link_case{"text_extension_only_at_the_end",
                  "~[a]~ ~[b]~",
                  {"|~ a.text.bak", "|~ a.text/b.text"},
                  "<a href=\"a.text.bak\">a</a> <a href=\"a.html/b.html\">b</a>"},
        link_case{"escaped_target_and_title",
                  "~[a]~",
                  {"|~ a&b<c>.html (x<y & z)"},
                  "<a href=\"a&amp;b&lt;c&gt;.html\" title=\"x&lt;y &amp; z\">a</a>"},
        link_case{"empty_parentheses",
                  "~[a]~ ~[b]~ ~[c]~",
                  {"|~ a.html ()", "|~ b.html (  ) ", "|~ c.html ("},
                  "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <a href=\"c.html\">c</a>"},
        link_case{"title_runs_to_the_last_character",
                  "~[a]~ ~[b]~",
                  {"|~ x.html (Read it) now", "|~ y.html (  two spaces ) \n"},
                  "<a href=\"x.html\" title=\"Read it) now\">a</a> "
                  "<a href=\"y.html\" title=\" two spaces\">b</a>"},
        link_case{"title_trailing_white_space_removed",
                  "~[a]~",
                  {"|~ x (t\t)"},
                  "<a href=\"x\" title=\"t\">a</a>"},
        link_case{"close_before_open",
                  "<p class=\"text\">a ]~ ~[b]~</p>\n",
                  {"|~ x"},
                  "<p class=\"text\">a </a> <a href=\"x\">b]~</p>\n"},
        link_case{"surplus_spans_stay", "~[a]~ ~[b]~", {"|~ x"}, "<a href=\"x\">a</a> ~[b]~"},
        link_case{"surplus_lines_change_nothing",
                  "~[a]~",
                  {"|~ x", "|~ y", "|~ z"},
                  "<a href=\"x\">a</a>"},
        link_case{"close_shares_its_tilde_with_an_open",
                  "~[a]~[b]~",
                  {"|~ 1", "|~ 2"},
                  "<a href=\"1\">a</a>[b</a>"},
        link_case{"open_takes_the_tilde_of_a_close", "x]~[a", {"|~ 1"}, "x]<a href=\"1\">a"},
        // A delimiter inside an anchor is found by the searches that follow.
        link_case{"close_inside_an_earlier_anchor",
                  "~[a]~ ~[b]~",
                  {"|~ p]~q", "|~ r"},
                  "<a href=\"p</a>q\">a</a> <a href=\"r\">b]~"},
        link_case{"open_inside_an_earlier_anchor",
                  "~[a]~",
                  {"|~ ~[x", "|~ y"},
                  "<a href=\"<a href=\"y\">x\">a</a>"}));

TEST(links, back_to_back_spans_lose_delimiters_to_the_del_row)
{
    // The selections run before the links and read each "~~" as a deletion mark, so of three
    // openers and three closers only the first "~[" and the last "]~" remain.
    std::string html = zb::markup_text_paragraph("~[a]~~[b]~~[c]~", 0);
    EXPECT_EQ(html, "<p class=\"text\">~[a]<del>[b]</del>[c]~</p>\n");
    std::string console;
    // The first line uses up both remaining delimiters, so the other two find nothing to replace.
    EXPECT_EQ(zb::markup_text_links(html, {"|~ 1", "|~ 2", "|~ 3"}, console),
              "<p class=\"text\"><a href=\"1\">a]<del>[b]</del>[c</a></p>\n");
}

TEST(links, echo_each_line_and_its_target)
{
    std::string console;
    zb::markup_text_links("~[a]~", {"|~> My Page.text (Read it)\n", "|~  a&b  ", "|~ surplus"},
                          console);
    // The echo adds its own line end after the line as given, so the first line, which already
    // ends in one, is followed by an empty line. The target is shown as the author wrote it,
    // without title, slug or escaping, and a line with no span left is echoed too.
    EXPECT_EQ(console, "|~> My Page.text (Read it)\n\nMy Page.text\n"
                       "|~  a&b  \na&b\n"
                       "|~ surplus\nsurplus\n");
}

// The substitution, step by step as the rules say it: the first "~[" of the
// whole text, then the first "]~" of the result, for each link line.
std::string links_reference(std::string html, const std::vector<std::string_view>& lines)
{
    for (std::string_view line : lines) {
        // Skips the three characters "|~ " and takes the rest as the target. There is no slug,
        // title, extension or escape handling, so this model fits only plain lines such as those
        // of the random test.
        std::string anchor = "<a href=\"" + std::string(line.substr(3)) + "\">";
        if (auto at = html.find("~["); at != std::string::npos) html.replace(at, 2, anchor);
        // Searches from the start again, after the opener has been replaced. The order decides who
        // gets a shared tilde: in "x]~[a" the opener takes it, and no closer is left.
        if (auto at = html.find("]~"); at != std::string::npos) html.replace(at, 2, "</a>");
    }
    return html;
}

TEST(links, match_the_step_by_step_rules_on_random_paragraphs)
{
    // The fixed seed makes a failing round come back the same on the next run.
    std::mt19937 random(12345);
    // So few characters make delimiters frequent and let them overlap often, as in "]~[".
    const std::string alphabet = "~[]a";
    const std::vector<std::string_view> all_lines = {"|~ 0", "|~ 1", "|~ 2", "|~ 3",
                                                     "|~ 4", "|~ 5", "|~ 6"};
    for (int round = 0; round < 5000; ++round) {
        std::string paragraph(random() % 16, ' ');
        for (char& c : paragraph) c = alphabet[random() % alphabet.size()];
        // Takes the first 0 to 6 lines, so the end stays within the list and there may be fewer or
        // more lines than spans.
        std::vector<std::string_view> lines(all_lines.begin(),
                                            all_lines.begin() + random() % all_lines.size());
        std::string console;
        ASSERT_EQ(zb::markup_text_links(paragraph, lines, console),
                  links_reference(paragraph, lines))
            << "paragraph \"" << paragraph << "\" with " << lines.size() << " link lines";
    }
}

// --- long lines ------------------------------------------------------------------------

constexpr std::size_t many = 100'000;

TEST(long_lines, unclosed_openers_of_every_kind_pass_through)
{
    // Openers whose closer never comes: each must be given up once per line,
    // not searched for again from every later opener.
    const std::vector<text_case> units = {
        {"*-a", "*-a"},   {".-a", ".-a"},           {"!-a", "!-a"},
        {"=[a", "=[a"},   {"&[a", "&amp;[a"},       {"%[a", "%[a"},
        {"[*1 ", "[*1 "}, {"=[&[%[", "=[&amp;[%["}, {"=[x]&", "=[x]&amp;"},
    };
    for (const text_case& unit : units) {
        std::string line = repeat(unit.input, many) + "\n";
        EXPECT_EQ(zb::markup_text_selection(line), repeat(unit.expected, many) + "\n")
            << "unit \"" << unit.input << "\"";
    }
}

TEST(long_lines, symmetric_openers_pair_up)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"``", "em"}, {"**", "strong"}, {"^^", "sup"}, {"__", "sub"}, {"++", "ins"}, {"~~", "del"},
    };
    for (const auto& [delimiter, tag] : rows) {
        // An odd count: every pair converts and the last opener stays.
        std::string line = repeat(delimiter + "a", many + 1);
        // Two units form one pair: "**a**a" gives "<strong>a</strong>a". The 100,001 openers make
        // 50,000 pairs, and the one left over stays as text.
        std::string expected = repeat("<" + tag + ">a</" + tag + ">a", many / 2) + delimiter + "a";
        EXPECT_EQ(zb::markup_text_selection(line), expected) << "delimiter " << delimiter;
    }
}

TEST(long_lines, many_inclusions_and_references_convert)
{
    // Each unit brings its own "=" on both sides, so "=[a]==[a]=" leaves the second opener whole,
    // unlike the shared one in "=[a]=[b]=".
    EXPECT_EQ(zb::markup_text_selection(repeat("=[a]=", many)),
              repeat("<span class=\"strincl pre\">a</span>", many));
    EXPECT_EQ(zb::markup_text_selection(repeat("[*]", many)), repeat(note_anchor("*"), many));
}

TEST(long_lines, comment_and_paragraph_scans_pass_through)
{
    // Full of slashes, single and double, but "//" is followed here only by "a", and the space at
    // the end of a unit keeps it from joining the next, so no marker ever forms.
    std::string line = repeat("/ /x//a ", many);
    EXPECT_EQ(zb::markup_comment(line), line);
    // The paragraph trims trailing white space, so just the last space of the whole line is
    // missing.
    EXPECT_EQ(zb::markup_text_paragraph(line, 0),
              "<p class=\"text\">" + line.substr(0, line.size() - 1) + "</p>\n");
}

TEST(long_lines, many_links_in_one_paragraph)
{
    std::vector<std::string_view> lines(many, "|~ x");
    std::string console;
    // There are as many link lines as spans, so each span must get its anchor and its closing tag,
    // with the spaces between them kept.
    EXPECT_EQ(zb::markup_text_links(repeat("~[a]~ ", many), lines, console),
              repeat("<a href=\"x\">a</a> ", many));
    EXPECT_EQ(console, repeat("|~ x\nx\n", many));
}

} // namespace
