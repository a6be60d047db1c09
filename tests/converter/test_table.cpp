// Table blocks: splitting rows into cells, the header and alignment line, and
// the table element in the common frame of blocks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/table.h"
#include "ZimbrelHTML_converter/zbtohtml.h"

namespace zb {
namespace {

// Each row goes straight to split_table_row, which leaves the spaces around a cell in place;
// trimming belongs to the rendering tested further down. One bar at either edge of the row, past
// any margin of white space, is a border and opens no cell of its own. So "|" gives no cell, "||"
// gives one empty cell between two borders, and "| a | |" gives " a " and " ".
TEST(split_table_row, cells_and_their_boundaries)
{
    // The cases go from plain bars to bars that must not split. In "=[a | b]= | c" the first bar
    // lies between "=[" and "]=", so the only cut is at the second one. In "=[a | b" nothing
    // closes the inclusion, and the bar cuts.
    struct {
        const char* line;
        // Expected cells are views into string literals, which live as long as the program, so the
        // table can hold them without copies.
        std::vector<std::string_view> cells;
    } cases[] = {
        {"a | b\n", {"a ", " b"}},
        {"| a | b |\n", {" a ", " b "}},
        {"  | a | b |  \n", {" a ", " b "}},
        {"a || b\n", {"a ", "", " b"}},
        {"| a | |\n", {" a ", " "}},
        {"a\n", {"a"}},
        {"|a\n", {"a"}},
        {"a|\n", {"a"}},
        {"|\n", {}},
        {"||\n", {""}},
        {"\n", {}},
        {"   \n", {}},
        // The row's margin and a blank line are White_Space of any kind.
        {"\u00A0| a |\u3000\n", {" a "}},
        {"\u202F\v\f\n", {}},
        // A "|" inside an inline inclusion does not split, of any kind.
        {"=[a | b]= | c\n", {"=[a | b]= ", " c"}},
        {"x &[f(a|b)]& | %[|x|]%\n", {"x &[f(a|b)]& ", " %[|x|]%"}},
        // An opener without its closer on the line is plain text.
        {"=[a | b\n", {"=[a ", " b"}},
        // A closer of another kind does not end an inclusion.
        {"=[a ]& | b]= | c\n", {"=[a ]& | b]= ", " c"}},
        // A comment runs to the end of the line, bars and all.
        {"a | b //? why | not\n", {"a ", " b //? why | not"}},
        {"a | b /// hidden | c |\n", {"a ", " b /// hidden | c |"}},
        {"a | b //! do | c\n", {"a ", " b //! do | c"}},
        // "//" without a comment kind splits as usual.
        {"http://x | b\n", {"http://x ", " b"}},
    };
    for (const auto& c : cases) {
        // All rows share the one expectation below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_table_row(c.line), c.cells);
    }
}

// The expected table element from its rows, each given without indentation
// and line end.
std::string table(const std::vector<std::string>& head, const std::vector<std::string>& body)
{
    // The table sits one tab deep because a figure goes around it, and each inner level adds a
    // tab, down to three for a row. The tests compare whole strings, so a change of indentation in
    // the renderer has to be made here too.
    std::string out = "\t<table class=\"incl-body\">\n";
    // A part without rows is left out together with its tags, so table({}, {}) is just the opening
    // and closing table lines.
    if (!head.empty()) {
        out += "\t\t<thead>\n";
        for (const auto& row : head) out += "\t\t\t" + row + "\n";
        out += "\t\t</thead>\n";
    }
    if (!body.empty()) {
        out += "\t\t<tbody>\n";
        for (const auto& row : body) out += "\t\t\t" + row + "\n";
        out += "\t\t</tbody>\n";
    }
    return out + "\t</table>\n";
}

// The frame of a block whose opener and closer carry no class, id, name or description; blocks
// that have them spell out their figure by hand. The element must bring its own line end, as
// table() does, since none is added before the closing tag.
std::string framed(const std::string& element)
{
    return "<figure class=\"inclusion table\">\n" + element + "</figure>\n";
}

// Each case goes through incl_markup, so the opener picks the table renderer. The first separator
// line divides head from body and sets the alignment by column, for th and td alike; a later one
// is a plain row. The width is that of the widest line, the separator included: with rows of 3, 1
// and 4 cells, the header of 3 gets one empty th and the row "1" gets three empty td.
TEST(table_blocks, rows_header_and_alignment)
{
    struct {
        const char* name;
        // The lines between opener and closer, with their line ends; the loop below adds the two
        // outer lines.
        std::vector<std::string> body;
        std::string html;
    } cases[] = {
        {"a header above the separator line, in the common frame",
         {"City | People\n", "--- | ---\n", "Tver | 400\n", "Omsk | 1100\n"},
         framed(
             table({"<tr><th>City</th><th>People</th></tr>"},
                   {"<tr><td>Tver</td><td>400</td></tr>", "<tr><td>Omsk</td><td>1100</td></tr>"}))},
        {"outer bars, spaces and tabs around cells",
         {"| a |\tb |\n", "|---|---|\n", "|  1 | 2\t|\n"},
         framed(table({"<tr><th>a</th><th>b</th></tr>"}, {"<tr><td>1</td><td>2</td></tr>"}))},
        {"no separator line: no header",
         {"a | b\n", "c | d\n"},
         framed(table({}, {"<tr><td>a</td><td>b</td></tr>", "<tr><td>c</td><td>d</td></tr>"}))},
        {"alignment from the colons of the separator line",
         {"L | R | C | N\n", ":--- | ---: | :-: | ---\n", "1 | 2 | 3 | 4\n"},
         framed(table({"<tr><th style=\"text-align: left\">L</th>"
                       "<th style=\"text-align: right\">R</th>"
                       "<th style=\"text-align: center\">C</th><th>N</th></tr>"},
                      {"<tr><td style=\"text-align: left\">1</td>"
                       "<td style=\"text-align: right\">2</td>"
                       "<td style=\"text-align: center\">3</td><td>4</td></tr>"}))},
        {"a separator line first aligns the columns without a header",
         {"| ---: |\n", "| 10 |\n", "| 200 |\n"},
         framed(table({}, {"<tr><td style=\"text-align: right\">10</td></tr>",
                           "<tr><td style=\"text-align: right\">200</td></tr>"}))},
        {"two header rows; a later separator-like line is an ordinary row",
         {"a | b\n", "c | d\n", "-|-\n", "e | f\n", "---\n"},
         framed(table({"<tr><th>a</th><th>b</th></tr>", "<tr><th>c</th><th>d</th></tr>"},
                      {"<tr><td>e</td><td>f</td></tr>", "<tr><td>---</td><td></td></tr>"}))},
        {"ragged rows are filled up to the widest; empty cells stay",
         {"a | b | c\n", "---\n", "1\n", "1 || 3 | 4\n"},
         framed(table({"<tr><th>a</th><th>b</th><th>c</th><th></th></tr>"},
                      {"<tr><td>1</td><td></td><td></td><td></td></tr>",
                       "<tr><td>1</td><td></td><td>3</td><td>4</td></tr>"}))},
        {"a separator wider than the rows widens the table",
         {"a\n", "--- | :-:\n", "b\n"},
         framed(table({"<tr><th>a</th><th style=\"text-align: center\"></th></tr>"},
                      {"<tr><td>b</td><td style=\"text-align: center\"></td></tr>"}))},
        {"blank lines are skipped",
         {"\n", "a | b\n", "  \n", "---|---\n", "\n", "c | d\n", "\n"},
         framed(table({"<tr><th>a</th><th>b</th></tr>"}, {"<tr><td>c</td><td>d</td></tr>"}))},
        {"a separator with other white space than spaces and tabs",
         {"a | b\n", "---\u00A0|\u202F:--\u3000\n", "c | d\n", "\v---|---\f\n"},
         framed(table({"<tr><th>a</th><th style=\"text-align: left\">b</th></tr>"},
                      {"<tr><td>c</td><td style=\"text-align: left\">d</td></tr>",
                       "<tr><td>---</td><td style=\"text-align: left\">---</td></tr>"}))},
        {"cells are trimmed of White_Space of any kind",
         {"\u00A0a\u2003|\u3000b\u202F|\v\n"},
         framed(table({}, {"<tr><td>a</td><td>b</td></tr>"}))},
        {"a row of bars alone is a row of empty cells as wide as the table",
         {"a | b\n", "|\n", "| |\n", "||\n", "c | d\n"},
         framed(table({}, {"<tr><td>a</td><td>b</td></tr>", "<tr><td></td><td></td></tr>",
                           "<tr><td></td><td></td></tr>", "<tr><td></td><td></td></tr>",
                           "<tr><td>c</td><td>d</td></tr>"}))},
        {"a table of bars alone still has one cell per row",
         {"|\n", " | \n"},
         framed(table({}, {"<tr><td></td></tr>", "<tr><td></td></tr>"}))},
        {"a header of bars alone above the separator",
         {"|\n", "---|---\n", "a | b\n"},
         framed(table({"<tr><th></th><th></th></tr>"}, {"<tr><td>a</td><td>b</td></tr>"}))},
        {"only a header",
         {"a | b\n", "--- | ---\n"},
         framed(table({"<tr><th>a</th><th>b</th></tr>"}, {}))},
        {"an empty body gives an empty table", {}, framed(table({}, {}))},
        {"cells get the inline markup of paragraphs, escaped",
         {"**Name** | ``Note``\n", "---|---\n", "a < b & c | H__2__O[*1]\n"},
         framed(table({"<tr><th><strong>Name</strong></th><th><em>Note</em></th></tr>"},
                      {"<tr><td>a &lt; b &amp; c</td><td>H<sub>2</sub>O<a href=\"#text-ftn-1\"  "
                       "class=\"footnote_id\" id=\"ftn-1\"><sup>1</sup></a></td></tr>"}))},
        {"a bar inside an inline inclusion stays in its cell",
         {"Sign | Meaning\n", "---|---\n", "=[|]= | splits cells\n", "&[a || b]& | or\n"},
         framed(
             table({"<tr><th>Sign</th><th>Meaning</th></tr>"},
                   {"<tr><td><span class=\"strincl pre\">|</span></td><td>splits cells</td></tr>",
                    "<tr><td><code class=\"strincl\">a || b</code></td><td>or</td></tr>"}))},
        {"a comment takes the rest of the row into its cell",
         {"a | b //? is 2 | 3 right?\n", "c | d /// hidden | e\n"},
         framed(table({}, {"<tr><td>a</td><td>b <span class=\"comment issue\">is 2 | 3 "
                           "right?</span></td></tr>",
                           "<tr><td>c</td><td>d</td></tr>"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener is bare, which is why framed() with no class or caption fits every case.
        std::vector<std::string> block{"[|\n"};
        block.insert(block.end(), c.body.begin(), c.body.end());
        block.push_back("|]\n");
        // The braces build views into the strings of block, so block has to be complete before
        // this point: adding a line afterwards could move the strings and leave the views
        // dangling.
        EXPECT_EQ(incl_markup({block.begin(), block.end()}), c.html);
    }
}

// The opener "[|prices #t1 Prices & <taxes>" is taken apart into the class prices, the id with its
// "#", and the rest as caption. The caption is written unescaped, in contrast to the cells. The
// words after "|]" become the description, below the table.
TEST(table_blocks, the_common_frame)
{
    struct {
        std::vector<std::string> block;
        std::string html;
    } cases[] = {
        {{"[|prices #t1 Prices & <taxes>\n", "a\n", "|] In roubles\n"},
         "<figure class=\"inclusion table prices\" id=\"#t1\">\n"
         "\t<figcaption>Prices & <taxes></figcaption>\n" +
             table({}, {"<tr><td>a</td></tr>"}) +
             "\t<description>In roubles</description>\n</figure>\n"},
        {{"[|\n", "a\n", "|]\n"}, framed(table({}, {"<tr><td>a</td></tr>"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block[0]);
        EXPECT_EQ(incl_markup({c.block.begin(), c.block.end()}), c.html);
    }
}

// A whole document: the table's rows are block lines, so none of them is read
// as a link, note or list line, and the text after the table goes on.
TEST(table_blocks, in_a_document)
{
    // The outer bar of "|~ link |* note" is a border, which leaves the cells "~ link" and "*
    // note". Outside a block the same first characters would make it a link line. With no
    // separator line, both rows land in the body.
    const conversion_result r = convert_document("[| Signs\n"
                                                 "|~ link |* note\n"
                                                 " - item | ___\n"
                                                 "|] End\n"
                                                 "After.\n");
    EXPECT_EQ(r.fragment, "<figure class=\"inclusion table\">\n\t<figcaption>Signs</figcaption>\n" +
                              table({}, {"<tr><td>~ link</td><td>* note</td></tr>",
                                         "<tr><td>- item</td><td>___</td></tr>"}) +
                              "\t<description>End</description>\n</figure>\n"
                              "<p class=\"text\">After.</p>\n");
    // Link lines are echoed, so an empty echo shows that "|~ link" was not taken as one.
    EXPECT_EQ(r.link_echo, "");
}

} // namespace
} // namespace zb
