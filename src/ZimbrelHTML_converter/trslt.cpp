#include "ZimbrelHTML_converter/trslt.h"

#include <utf8proc.h>

#include "base/text.h"

namespace zb {

namespace {

// The letter table, indexed by the lower-case letter а..я (U+0430..U+044F).
// It decides every URL of every site: it never changes.
constexpr std::string_view letters[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya",
};
constexpr std::string_view letter_yo = "yo"; // ё

// Latin letters for a Russian letter, or an empty view for any other
// character.
std::string_view russian_letter(char32_t c)
{
    if (c >= 0x0430 && c <= 0x044F) return letters[c - 0x0430];
    if (c >= 0x0410 && c <= 0x042F) return letters[c - 0x0410];
    if (c == 0x0451 || c == 0x0401) return letter_yo;
    return {};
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
        if (std::string_view group = russian_letter(c); !group.empty()) {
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

void append_trslt(std::string& out, std::string_view text)
{
    // Transliterate and lower-case in one pass: the Latin groups of the table
    // are already lower case, every other letter goes through the case map.
    const std::size_t start = out.size();
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a')
                                               : static_cast<char>(b));
            ++pos;
            continue;
        }
        // Russian letters are two bytes, D0 or D1 and a continuation byte.
        if ((b == 0xD0 || b == 0xD1) && pos + 1 < text.size()) {
            const char32_t c = static_cast<char32_t>((b & 0x1F) << 6) |
                               (static_cast<unsigned char>(text[pos + 1]) & 0x3F);
            if (std::string_view latin = russian_letter(c); !latin.empty()) {
                out.append(latin);
                pos += 2;
                continue;
            }
        }
        char32_t c = decode_utf8(text, pos);
        if (std::string_view latin = russian_letter(c); !latin.empty())
            out.append(latin);
        else
            append_utf8(out,
                        static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    out.resize(start + trim_end(std::string_view(out).substr(start)).size());
    // Apostrophes removed and spaces made "_", in place.
    std::size_t kept = start;
    for (std::size_t i = start; i < out.size(); ++i) {
        const char ch = out[i];
        if (ch == '\'') continue;
        out[kept++] = ch == ' ' ? '_' : ch;
    }
    out.resize(kept);
}

std::string trslt(std::string_view text)
{
    std::string slug;
    slug.reserve(text.size() + text.size() / 2);
    append_trslt(slug, text);
    return slug;
}

} // namespace zb
