// The inline pass against the multi-pass inline markup it replaced
// (tests/reference): the very same bytes for every line of the test and seed
// documents, the starter site and a large random corpus of lines dense in
// markup. And the vector scan for marks against its plain loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZimbrelHTML_converter/inline_scan.h"
#include "ZimbrelHTML_converter/markup.h"
#include "base/files.h"
#include "base/scan.h"
#include "base/text.h"
#include "inline_markup_reference.h"

namespace {

namespace fs = std::filesystem;

// Checks one text the ways the converter uses the inline markup: as running
// text, as a paragraph (comment marker and trailing white space), as a list
// item (running text, then the comment marker). Returns an empty string or
// what differs.
std::string differences(std::string_view text)
{
    std::string now, before;
    zb::append_text_selection(now, text);
    zb::reference::append_text_selection(before, text);
    if (now != before) return "running text:\n  now    " + now + "\n  before " + before;

    now = "x";
    before = "x";
    zb::append_text_paragraph(now, text, 0);
    zb::reference::append_text_paragraph(before, text, 0);
    if (now != before) return "paragraph:\n  now    " + now + "\n  before " + before;

    now.clear();
    before.clear();
    zb::append_text_selection(now, text);
    zb::apply_comment(now);
    zb::reference::append_text_selection(before, text);
    zb::reference::apply_comment_from(before, 0);
    if (now != before) return "list item:\n  now    " + now + "\n  before " + before;
    return {};
}

// Every line of the documents under `dir` (".text" files), each as a
// paragraph line with its "\n", and each document whole as one text.
void expect_same_for_documents(const fs::path& dir)
{
    std::size_t documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".text") continue;
        ++documents;
        const std::string text = zb::read_text_file(entry.path());
        for (std::string_view line : zb::split_lines(text)) {
            std::string diff = differences(line);
            ASSERT_EQ(diff, "") << entry.path() << "\n  line: " << line;
        }
        ASSERT_EQ(differences(text), "") << entry.path() << " as one text";
    }
    EXPECT_GT(documents, 0u) << "no documents under " << dir;
}

TEST(inline_pass, same_bytes_as_before_for_the_test_and_seed_documents)
{
    expect_same_for_documents(ZBSITE_TEST_DATA);
    expect_same_for_documents(fs::path(ZBSITE_SOURCE_DIR) / "bench" / "fuzz" / "seeds");
}

TEST(inline_pass, same_bytes_as_before_for_the_starter_site)
{
    expect_same_for_documents(fs::path(ZBSITE_SOURCE_DIR) / "initial_files" / "content");
}

// Pieces that lines dense in markup are made of: every delimiter, their
// characters alone and doubled, inclusion openers and closers, note
// references with ASCII and other digits, escaped characters, comment
// markers, white space of more than one byte, and plain letters.
constexpr std::string_view pieces[] = {
    "``",  "**", "*-", "-*",     "^^", "__", ".-",  "-.",  "!-",  "-!",  "++",   "~~",
    "`",   "*",  "-",  "^",      "_",  ".",  "!",   "+",   "~",   "***", "--",   "..",
    "=[",  "]=", "&[", "]&",     "%[", "]%", "[",   "]",   "[*",  "[**", "[*1]", "[*12]",
    "[*]", "٣",  "7",  "&",      "<",  ">",  "//?", "//!", "///", "//",  "/",    "~[",
    "]~",  " ",  " ",  "\u3000", "a",  "я",  "bc",  "=",   "%",   "?",   "\t",   "\n",
};

std::string random_line(std::mt19937& rng, std::size_t max_pieces, bool newlines)
{
    std::string line;
    const std::size_t count = rng() % (max_pieces + 1);
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view p = pieces[rng() % std::size(pieces)];
        if (p == "\n" && !newlines) p = " ";
        line.append(p);
    }
    return line;
}

TEST(inline_pass, same_bytes_as_before_for_random_lines_dense_in_markup)
{
    std::mt19937 rng(20240517);
    for (int i = 0; i < 200000; ++i) {
        // Short lines find the corner cases, long ones the interplay of rows.
        std::string line = random_line(rng, i % 4 == 0 ? 60 : 12, false);
        if (rng() % 2 == 0) line.push_back('\n');
        std::string diff = differences(line);
        ASSERT_EQ(diff, "") << "line: " << line;
    }
}

TEST(inline_pass, same_bytes_as_before_for_texts_of_several_lines)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text = random_line(rng, 40, true);
        std::string diff = differences(text);
        ASSERT_EQ(diff, "") << "text: " << text;
    }
}

// --- the scan for marks -----------------------------------------------------------

TEST(inline_marks, vector_scans_agree_with_the_plain_loop_at_every_offset_and_length)
{
    using scan = bool (*)(std::string_view, std::vector<std::size_t>&);
    std::vector<std::pair<const char*, scan>> scans{{"chosen", zb::find_inline_marks}};
#if defined(__x86_64__) && defined(__SSE2__)
    scans.emplace_back("SSE2", zb::inline_marks_detail::find_inline_marks_sse2);
    if (zb::cpu_has_avx2())
        scans.emplace_back("AVX2", zb::inline_marks_detail::find_inline_marks_avx2);
#endif
    // Bytes of every class, and their neighbours in the byte order.
    constexpr std::string_view alphabet = "`*-^_.!+~&<>[/\n ,aZ)\x80\xd0\xff";
    std::mt19937 rng(3);
    std::string buffer(100, ' ');
    for (int round = 0; round < 2000; ++round) {
        for (char& c : buffer) c = alphabet[rng() % alphabet.size()];
        const std::size_t from = rng() % 33;
        for (std::size_t length = 0; from + length <= buffer.size(); ++length) {
            const std::string_view s = std::string_view(buffer).substr(from, length);
            std::vector<std::size_t> plain;
            const bool plain_slashes = zb::find_inline_marks_plain(s, plain);
            for (const auto& [name, find] : scans) {
                std::vector<std::size_t> marks;
                const bool slashes = find(s, marks);
                ASSERT_EQ(marks, plain) << name << ", offset " << from << ", length " << length;
                ASSERT_EQ(slashes, plain_slashes)
                    << name << ", offset " << from << ", length " << length;
            }
        }
    }
}

TEST(inline_marks, marks_escaped_characters_brackets_and_delimiter_pairs_only)
{
    struct mark_case {
        std::string_view text;
        std::vector<std::size_t> marks;
        bool slashes;
    };
    const mark_case cases[] = {
        {"", {}, false},
        {"plain words, one. two - three", {}, false},
        {"a & b < c > d [e]", {2, 6, 10, 14}, false},
        {"**a** *-b-* .. -", {0, 3, 6, 9, 12}, false},
        {"***", {0, 1}, false},
        {"http://x /y/", {}, true},
        {"a//?", {}, true},
        {"~[link]~", {1}, false},
        {"0123456789abcdef**", {16}, false},
        {"0123456789abcde**", {15}, false},
    };
    for (const mark_case& c : cases) {
        std::vector<std::size_t> marks;
        EXPECT_EQ(zb::find_inline_marks(c.text, marks), c.slashes) << c.text;
        EXPECT_EQ(marks, c.marks) << c.text;
    }
}

} // namespace
