// Pathological documents: the inputs on which a careless converter turns
// quadratic or deep. Shared by the pathological tests (which check what the
// converter makes of them) and bench_pathological (which times them at
// growing sizes, to show that the time grows linearly).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zb::pathological {

inline std::string repeat(std::string_view piece, std::size_t n)
{
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s.append(piece);
    return s;
}

// `n` text inclusions, each inside the one before, around one paragraph.
inline std::string nested_text_inclusions(std::size_t n)
{
    return repeat("[(\n", n) + "inner\n" + repeat(")]\n", n);
}

// One kind of inline markup, written `n` times on one line as `piece`. For an
// opener whose closer differs from it, no opener is ever closed; an opener
// that is its own closer pairs with the next one, so at most one stays open.
struct inline_kind {
    const char* name;
    std::string_view piece;
};

inline constexpr inline_kind inline_kinds[] = {
    {"em", "``a"},
    {"strong", "**a"},
    {"dt", "*-a"},
    {"sup", "^^a"},
    {"sub", "__a"},
    {"small", ".-a"},
    {"big", "!-a"},
    {"ins", "++a"},
    {"del", "~~a"},
    {"pre_span", "=[a"},
    {"code_span", "&[a"},
    {"formula_span", "%[a"},
    {"note_reference", "[*a"},
    {"link_span", "~[a"},
    {"comment", "//?"},
};

// A paragraph line of `n` pieces, then a link line, so link spans meet a
// link to fill them.
inline std::string unclosed_openers(std::string_view piece, std::size_t n)
{
    return repeat(piece, n) + "\n|~ x\n";
}

// A chunk of running text that uses every inline transform and converts on
// its own: no delimiter reaches into the next chunk.
inline constexpr std::string_view long_line_chunk =
    "слово **жирное** ``курсив`` =[x<y]= &[a&b]& [*1] ~~del~~ a < b //! ";

// One paragraph line of at least `bytes` bytes, made of whole chunks.
inline std::string long_line(std::size_t bytes)
{
    return repeat(long_line_chunk, (bytes + long_line_chunk.size() - 1) / long_line_chunk.size()) +
           "\n";
}

// Lines of every kind, in a cycle of 24 lines, until `n` lines are written:
// title block, headings, paragraphs, lists, notes, links, a text inclusion,
// and blocks of each kind.
inline std::string many_lines(std::size_t n)
{
    static constexpr std::string_view cycle[] = {
        "Author\n",
        "***\n",
        "Title\n",
        "Genre\n",
        "===\n",
        "Heading\n",
        "A **b** =[c]= [*1] //? d\n",
        " - item ``e``\n",
        " - item\n",
        "|*1 note\n",
        "See ~[it]~.\n",
        "|~> Page.text (Title)\n",
        "[(! #t Tip\n",
        "inside\n",
        ")]\n",
        "[=> #o Out\n",
        "a < b\n",
        "=] Done\n",
        "[&\n",
        "x & y\n",
        "&]\n",
        "[[ Pic\n",
        "Cat.JPG (cat)\n",
        "]]\n",
    };
    std::string s;
    s.reserve(n * 12);
    for (std::size_t i = 0; i < n; ++i) s.append(cycle[i % std::size(cycle)]);
    return s;
}

} // namespace zb::pathological
