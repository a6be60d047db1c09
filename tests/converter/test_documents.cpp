// Whole documents through the converter: the cases of
// tests/data/converter/documents.txt, each a Zimbrel source with the fragment
// and the link echo it must give (the file's head tells its form).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/zbtohtml.h"
#include "support/files.h"

namespace zb {
namespace {

struct document_case {
    std::string name;
    std::size_t line = 0; // the line of "## NAME" in the file
    std::string source;
    std::string fragment;
    std::string link_echo;
};

constexpr std::string_view fence = "````````````````";

// The cases of `text`; a line out of the file's form fails the test.
std::vector<document_case> cases_of(std::string_view text)
{
    std::vector<document_case> cases;
    bool in_case = false;
    std::string* part = nullptr; // the part being read
    bool drop_last_line_end = false;
    const std::vector<std::string> lines = testing::lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!in_case) {
            if (line.starts_with("## ")) {
                cases.push_back({line.substr(3), i + 1, {}, {}, {}});
                in_case = true;
            }
            continue;
        }
        document_case& c = cases.back();
        if (!line.starts_with(fence)) {
            if (part == nullptr)
                ADD_FAILURE() << "line " << i + 1 << ": text before the first part";
            else
                part->append(line).append("\n");
            continue;
        }
        if (drop_last_line_end && !c.source.empty()) c.source.pop_back();
        const std::string_view kind = std::string_view(line).substr(fence.size());
        drop_last_line_end = kind == " source, no final line end";
        if (kind == " source" || drop_last_line_end) {
            part = &c.source;
        } else if (kind == " fragment") {
            part = &c.fragment;
        } else if (kind == " link echo") {
            part = &c.link_echo;
        } else if (kind.empty()) {
            part = nullptr;
            in_case = false;
        } else {
            ADD_FAILURE() << "line " << i + 1 << ": no such part:" << kind;
        }
    }
    EXPECT_FALSE(in_case) << "the last case has no closing fence";
    return cases;
}

TEST(convert_document, whole_documents_give_their_fragment_and_link_echo)
{
    const std::string file = std::string(ZBSITE_TEST_DATA) + "/converter/documents.txt";
    const std::vector<document_case> cases = cases_of(testing::read_file(file));
    ASSERT_FALSE(cases.empty()) << file;
    for (const document_case& c : cases) {
        SCOPED_TRACE(file + ":" + std::to_string(c.line) + ": " + c.name);
        const conversion_result r = convert_document(c.source);
        EXPECT_EQ(r.fragment, c.fragment);
        EXPECT_EQ(r.link_echo, c.link_echo);
    }
}

} // namespace
} // namespace zb
