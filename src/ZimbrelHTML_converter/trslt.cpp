#include "ZimbrelHTML_converter/trslt.h"

#include <utf8proc.h>

#include "base/text.h"

namespace zb {

namespace {

// The letter table, indexed by the lower-case letter а..я (U+0430..U+044F).
// It decides every URL of every site: it never changes.
constexpr const char* letters[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya",
};
constexpr const char* letter_yo = "yo"; // ё

// Latin letters for a Russian letter, or nullptr for any other character.
const char* russian_letter(char32_t c)
{
    if (c >= 0x0430 && c <= 0x044F) return letters[c - 0x0430];
    if (c >= 0x0410 && c <= 0x042F) return letters[c - 0x0410];
    if (c == 0x0451 || c == 0x0401) return letter_yo;
    return nullptr;
}

bool is_russian_upper(char32_t c)
{
    return (c >= 0x0410 && c <= 0x042F) || c == 0x0401;
}

} // namespace

std::string transliterate_russian(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = decode_utf8(text, pos);
        if (const char* latin = russian_letter(c)) {
            std::string_view group(latin);
            if (is_russian_upper(c) && group[0] != '\'') {
                out.push_back(static_cast<char>(group[0] - 'a' + 'A'));
                group.remove_prefix(1);
            }
            out.append(group);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string trslt(std::string_view text)
{
    // Transliterate and lower-case in one pass: the Latin groups of the table
    // are already lower case, every other letter goes through the case map.
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a')
                                               : static_cast<char>(b));
            ++pos;
            continue;
        }
        char32_t c = decode_utf8(text, pos);
        if (const char* latin = russian_letter(c))
            out.append(latin);
        else
            append_utf8(out,
                        static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    out.resize(trim_end(out).size());
    std::string slug;
    slug.reserve(out.size());
    for (char ch : out) {
        if (ch == '\'') continue;
        slug.push_back(ch == ' ' ? '_' : ch);
    }
    return slug;
}

} // namespace zb
