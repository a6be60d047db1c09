/*
 * Checks the pass that gives each line of a document a short code for its kind, such as "p" for a
 * paragraph, "x" for a blank or marker line and "=" for a line inside a block. Most checks sit in
 * one table of lines and expected codes: classify turns the lines into views with line ends and
 * runs the pass, and the parameterized test compares the whole list. Two further tests start from
 * one text and go through split_lines, to cover a missing last line end and a long document. Codes
 * match lines by position, and a final "end" closes every list.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace {

// Lines are written without their line ends; each gets "\n" as split_lines
// would leave it. The codes are written without the final "end".
struct premarkup_case {
    // Becomes part of the test name, so it must be unique and use only letters, digits and
    // underscores.
    std::string name;
    std::vector<std::string> lines;
    // One entry per line, in the same order. The lines "===" and "Start" need "x" and "h2 th1":
    // the marker itself gives nothing, and the heading code belongs to the line after it.
    std::vector<std::string> codes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// premarkup_case. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const premarkup_case& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the pass on lines written without line ends, skipping split_lines, so a failure in the
// table points at the classification itself.
zb::pre_markup_list classify(const std::vector<std::string>& lines)
{
    std::vector<std::string> ended;
    // All strings are stored before the views are made. Taking views inside this loop would leave
    // them dangling once the vector grows.
    for (const auto& l : lines) ended.push_back(l + "\n");
    std::vector<std::string_view> views(ended.begin(), ended.end());
    return zb::preliminary_markup(views);
}

class premarkup_cases : public ::testing::TestWithParam<premarkup_case> {};

TEST_P(premarkup_cases, gives_the_codes)
{
    // A copy, since GetParam returns a const reference and the closing code still has to be added.
    auto expected = GetParam().codes;
    // Even a document without lines gets this code, so the empty_file case compares against a list
    // of one.
    expected.push_back("end");
    EXPECT_EQ(classify(GetParam().lines), expected);
}

// Two bytes in UTF-8, so a check for white space that looks at single ASCII bytes would miss it.
const std::string nbsp = "\u00A0";

// A line's code can depend on more than the line. A "***" marker turns the text line before it
// into the author "c", even a list item or a block closer, but leaves a blank line or a rule
// alone. Heading levels depend on parts and chapters: "===" gives "h2 th1" with neither, "h3 th1"
// with one of them and "h4 th1" with both, while th1 stays. Only "[=" blocks nest, so "[=", "[=",
// "=]", "=]" gives one block with two inner lines, whereas a second "[%" is plain content and the
// first "%]" ends the block.
INSTANTIATE_TEST_SUITE_P(
    documents, premarkup_cases,
    ::testing::Values(
        premarkup_case{"empty_file", {}, {}},
        premarkup_case{"whole_document",
                       {"Jane Roe", "***", "The Story", "Novel", "", "===", "Start",
                        "A **bold** word and =[x<y]= here[*1].", " - first item //? check",
                        " - second item", "|*1 The note.", "See ~[the page]~ now.",
                        "|~> My Page.text (Read it)", "[=> #out Output", "a < b", "=] Printed",
                        "___"},
                       {"c", "x", "h1 title", "g", "x", "x", "h2 th1", "p", "-", "-", "*", "p", "~",
                        "[=", "=", "]=", "_"}},

        // The title block: author line before the marker, genre line after the title.
        premarkup_case{"title_block_with_author_and_genre",
                       {"Jane Roe", "***", "The Story", "Novel"},
                       {"c", "x", "h1 title", "g"}},
        premarkup_case{"blank_line_after_title_ends_the_title_block",
                       {"Jane Roe", "***", "The Story", "", "Novel"},
                       {"c", "x", "h1 title", "x", "p"}},
        premarkup_case{"title_marker_on_first_line_makes_no_author",
                       {"***", "The Story", "Novel"},
                       {"x", "h1 title", "g"}},
        premarkup_case{"blank_line_before_title_marker_stays",
                       {"Text", "", "***", "The Story"},
                       {"p", "x", "x", "h1 title"}},
        premarkup_case{
            "rule_before_title_marker_stays", {"___", "***", "The Story"}, {"_", "x", "h1 title"}},
        premarkup_case{"list_item_before_title_marker_becomes_author",
                       {" - item", "***", "The Story"},
                       {"c", "x", "h1 title"}},
        premarkup_case{"blank_title_line_still_opens_the_genre",
                       {"***", "", "Next", "More"},
                       {"x", "h1 title", "g", "p"}},
        premarkup_case{"genre_line_is_taken_whatever_it_holds",
                       {"***", "Title", "=== not a marker", "Text"},
                       {"x", "h1 title", "g", "p"}},

        // Heading markers and the line after them.
        premarkup_case{"marker_followed_by_blank_line", {"===", "", "Text"}, {"x", "x", "p"}},
        premarkup_case{"marker_takes_the_next_line_whatever_it_holds",
                       {"...and so on", "[= not an opener", "===", "===", "after"},
                       {"x", "h4 th3", "x", "h2 th1", "p"}},
        premarkup_case{"marker_text_is_dropped_and_identifier_kept",
                       {"=== Intro #intro", "Start", "--- #a#b", "Sub", "===#", "Bare"},
                       {"x", "h2 th1#intro", "x", "h3 th2#b", "x", "h2 th1#"}},
        premarkup_case{"identifier_ends_at_white_space",
                       {"=== #a b", "Start", "=== #c" + nbsp + "d", "Next", "=== # e", "Last"},
                       {"x", "h2 th1#a", "x", "h2 th1#c", "x", "h2 th1#"}},
        premarkup_case{"tilde_heading_is_never_renumbered",
                       {"~~~ #z", "Zero", "===", "One"},
                       {"x", "h0 th0#z", "x", "h2 th1"}},

        // Blocks.
        premarkup_case{"preformatted_blocks_nest",
                       {"[=", "[=", "=]", "=]", "after"},
                       {"[=", "=", "=", "]=", "p"}},
        premarkup_case{"block_lines_keep_blanks_markers_and_openers",
                       {"[= #x", "", "===", "Head", "[%", "=]", "Text"},
                       {"[=", "=", "=", "=", "=", "]=", "p"}},
        premarkup_case{
            "other_blocks_do_not_nest", {"[%", "[%", "%]", "%]"}, {"[%", "=", "]%", "p"}},
        premarkup_case{"other_block_ends_only_at_its_own_closer",
                       {"[|", "=]", "/]", "]]", "|] caption", "[[ media", "]]"},
                       {"[|", "=", "=", "=", "]|", "[[", "]]"}},
        premarkup_case{"each_block_kind_gets_its_codes",
                       {"[&", "&]", "[/", "/]", "[(", ")]"},
                       {"[&", "]&", "[/", "]/", "(", ")"}},
        premarkup_case{"unclosed_block_swallows_the_rest",
                       {"[&", "code", "", "===", "Head", "&", "]&"},
                       {"[&", "=", "=", "=", "=", "=", "="}},
        premarkup_case{"closers_outside_blocks", {"=]", "%]", ")]"}, {"p", "p", ")"}},
        premarkup_case{"block_closer_before_title_becomes_author_and_stops_renumbering",
                       {"[=", "code", "=]", "***", "Title", "", "===", "Head"},
                       {"[=", "=", "c", "x", "h1 title", "x", "x", "h4 th1"}},

        // Heading renumbering.
        premarkup_case{"no_parts_no_chapters_moves_text_headings_up_two",
                       {"===", "A", "---", "B", "...", "C", ",,,", "D", ":::", "E", ";;;", "F"},
                       {"x", "h2 th1", "x", "h3 th2", "x", "h4 th3", "x", "h5 th4", "x", "h6 th5",
                        "x", "h7 th6"}},
        premarkup_case{"chapters_without_parts_move_up_one",
                       {"\"\"\"", "Ch", "===", "A", ";;;", "F"},
                       {"x", "h2 chapter", "x", "h3 th1", "x", "h8 th6"}},
        premarkup_case{"parts_without_chapters_move_up_one",
                       {"^^^", "P", "===", "A"},
                       {"x", "h2 part", "x", "h3 th1"}},
        premarkup_case{"parts_and_chapters_keep_levels",
                       {"^^^", "P", "\"\"\"", "C", "===", "A", ";;;", "F"},
                       {"x", "h2 part", "x", "h3 chapter", "x", "h4 th1", "x", "h9 th6"}},
        premarkup_case{"part_inside_text_inclusion_does_not_count",
                       {"[(", "^^^", "P", "===", "A", ")]", "===", "B"},
                       {"(", "x", "h2 part", "x", "h2 th1", ")", "x", "h2 th1"}},
        premarkup_case{"first_inclusion_closer_clears_the_inclusion",
                       {"[(", "[(", ")]", "^^^", "P", ")]", "===", "A"},
                       {"(", "(", ")", "x", "h2 part", ")", "x", "h3 th1"}},

        // Single-line kinds and white space.
        premarkup_case{"list_item_needs_exactly_one_leading_space",
                       {"- item", " - item", "  - item", " - ", " -"},
                       {"p", "-", "p", "p", "p"}},
        premarkup_case{"rule_link_and_note_lines",
                       {"___ more", "|~> Page.text", "|*1 Note", "|", "__"},
                       {"_", "~", "*", "p", "p"}},
        premarkup_case{"unicode_white_space_lines_are_blank",
                       {nbsp + nbsp, "\t \u2003\u3000", "\u200B"},
                       {"x", "x", "p"}},
        premarkup_case{"trailing_white_space_is_ignored",
                       {" - " + nbsp, "[= ", "=]\u2003", "", "***\t" + nbsp, "Title  ", "",
                        "=== #id \t", "Head"},
                       {"p", "[=", "]=", "x", "x", "h1 title", "x", "x", "h2 th1#id"}}),
    [](const ::testing::TestParamInfo<premarkup_case>& info) { return info.param.name; });

TEST(premarkup, reads_lines_as_split_from_text)
{
    // The last line may lack its line end; the codes are the same.
    const zb::pre_markup_list expected{"c", "x", "h1 title", "g", "end"};
    // The two texts differ only in the last line end. As string literals they outlive the views
    // that split_lines makes of them.
    for (std::string_view text :
         {"Jane Roe\n***\nThe Story\nNovel\n", "Jane Roe\n***\nThe Story\nNovel"}) {
        // Prints the text on failure, because the loop alone would not tell which of the two went
        // wrong.
        EXPECT_EQ(zb::preliminary_markup(zb::split_lines(text)), expected) << text;
    }
}

TEST(premarkup, long_document_is_classified_line_by_line)
{
    // Many blocks and headings in a row: every line gets one code, and state
    // does not leak from one block into the next.
    std::string text;
    zb::pre_markup_list expected;
    // Six lines a round, so 60,000 codes before the final one.
    for (int i = 0; i < 10000; ++i) {
        // The same "===" appears outside and inside the block. Outside it is a marker, "x", and
        // takes just one line, so "Text" is a paragraph again. Inside it is content, "=". If the
        // block stayed open after "&]", the next round's first code would be "=" too.
        text += "===\nHead\nText\n[&\n===\n&]\n";
        // Must list one code per line of the text above, in the same order; a change to one needs
        // the same change to the other.
        for (const char* c : {"x", "h2 th1", "p", "[&", "=", "]&"}) expected.emplace_back(c);
    }
    expected.emplace_back("end");
    // Compares the full lists, so one line with no code or two codes shifts everything after it
    // and fails.
    EXPECT_EQ(zb::preliminary_markup(zb::split_lines(text)), expected);
}

} // namespace
