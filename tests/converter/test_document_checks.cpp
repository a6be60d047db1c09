// The document checks that find text an author wrote and the page does not
// show: a heading marker line that carries prose, a second title block, a
// picture without its alternative text. Each case is a small document and
// every finding of the new codes it must give, at its line and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <vector>

#include "ZimbrelHTML_converter/zbtohtml.h"

namespace zb {
namespace {

// Place and code of one diagnostic, cut down to what the cases compare; line and column count from
// 1, as "--- Да." gives 1:5: three marker characters, one space, then the text.
struct finding {
    std::size_t line;
    std::size_t column;
    std::string code;
    // Compares all three fields, so a right code at a wrong place still fails.
    friend bool operator==(const finding&, const finding&) = default;
};

// GoogleTest finds this function through the argument's namespace, so it must stay beside the
// type; without it a failed comparison shows the struct as raw bytes.
void PrintTo(const finding& f, std::ostream* os)
{
    *os << f.line << ":" << f.column << " " << f.code;
}

struct check_case {
    std::string name;
    std::string document;
    std::vector<finding> expected;
    // Left out of a case, it is empty and the wording goes unchecked.
    std::string said = {}; // a piece of the first finding's message or hint
};

// Diagnostics with other codes are skipped below, so a case document may raise them without
// failing.
constexpr std::string_view new_codes[] = {"dropped-text", "second-title", "picture-without-text"};

// A dropped-text column points at the text that is lost, not at the marker. In "=== #intro
// Введение" the marker fills columns 1 to 3, the identifier 5 to 10, and the lost word starts at
// 12. A second title is reported at its own marker, while the message names the line of the first.
const std::vector<check_case> cases = {
    // Prose that begins with a heading marker.
    {"dash_of_dialogue",
     "--- Кто там? --- спросил он.\nОн открыл дверь.\n",
     {{1, 5, "dropped-text"}},
     "\"Кто там? --- спросил он.\""},
    {"dash_hint_names_the_dash", "--- Да.\nНет.\n", {{1, 5, "dropped-text"}}, "\"—\" (a dash)"},
    {"ellipsis_without_space",
     "...и тогда он ушёл.\nКонец.\n",
     {{1, 4, "dropped-text"}},
     "\"…\" (an ellipsis)"},
    {"text_before_an_identifier", "=== Введение #vvedenie\nStart\n", {{1, 5, "dropped-text"}}},
    {"text_after_an_identifier", "=== #intro Введение\nStart\n", {{1, 12, "dropped-text"}}},
    {"title_marker_with_text", "*** Рассказ\nTitle\n", {{1, 5, "dropped-text"}}},
    {"identifier_alone_is_used", "=== #intro\nStart\n", {}},
    {"marker_characters_only", "----------\nText\n=== ===\nHead\n", {}},
    {"two_characters_are_no_marker", "-- text\n.. more\n", {}},
    {"inside_a_block_it_is_text", "[=\n--- not a marker here\n=]\n", {}},
    {"marker_and_text_with_a_leading_space", " --- Кто там?\n", {}},
    // Title blocks.
    {"second_title_block",
     "Author\n***\nTitle\nGenre\n\nText\n***\nScene two\n",
     {{7, 1, "second-title"}},
     "line 2"},
    {"every_title_after_the_first",
     "***\nOne\n\n***\nTwo\n\n***\nThree\n",
     {{4, 1, "second-title"}, {7, 1, "second-title"}}},
    {"one_title_block", "Author\n***\nTitle\nGenre\n\n=== #a\nHead\n", {}},
    {"title_heading_text_is_not_a_marker", "***\n***\nText\n", {}},
    // Pictures.
    {"picture_without_text", "[[\ncat.jpg\n]]\n", {{2, 1, "picture-without-text"}}, "cat.jpg ("},
    {"named_picture_indented", "[[img A cat\n  cat.jpg\n]]\n", {{2, 3, "picture-without-text"}}},
    {"picture_with_text", "[[\ncat.jpg (A cat)\n]]\n", {}},
    {"decoration_marked_by_empty_parentheses", "[[\nline.png ()\n]]\n", {}},
    {"video_and_audio_need_none", "[[video\nclip.mp4\n]]\n[[audio\nsound.wav\n]]\n", {}},
    {"empty_media_block", "[[\n]]\n", {}},
    {"second_body_line_is_not_the_address", "[[\ncat.jpg (A cat)\nmore.jpg\n]]\n", {}},
};

class document_checks : public testing::TestWithParam<check_case> {};

TEST_P(document_checks, find_each_mistake_once_at_its_place)
{
    const check_case& c = GetParam();
    const conversion_result result = convert_document(c.document);
    std::vector<finding> found;
    // Points into the result's own list, which stays alive and unchanged until the test ends.
    const diagnostic* first = nullptr;
    for (const diagnostic& d : result.diagnostics) {
        if (std::find(std::begin(new_codes), std::end(new_codes), d.code) == std::end(new_codes))
            continue;
        found.push_back({d.line, d.column, d.code});
        EXPECT_EQ(d.level, severity::warning);
        EXPECT_FALSE(d.hint.empty()) << d.code;
        if (!first) first = &d;
    }
    // The order of the findings counts too. This check does not stop the test, so the wording
    // below is still compared after a mismatch.
    EXPECT_EQ(found, c.expected);
    // With nothing found there is no message to search, and the comparison above has already
    // failed for such a case.
    if (!c.said.empty() && first) {
        EXPECT_NE((first->message + " " + first->hint).find(c.said), std::string::npos)
            << first->message << " / " << first->hint;
    }
}

// The case name becomes part of the test name, so it must be unique and hold only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, document_checks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<check_case>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace zb
