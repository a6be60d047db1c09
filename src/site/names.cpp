/*
 * Splits a source name into its order prefix and the rest, makes the menu name and the slug from
 * that rest, and sorts and classifies names. Both cleaning functions cut at the length
 * order_prefix_length returns, so menu and site name drop the same bytes. No state is kept between
 * calls.
 */
#include "site/names.h"

#include <utf8proc.h>

#include "ZimbrelHTML_converter/trslt.h"
#include "base/text.h"

namespace zb {

std::size_t order_prefix_length(std::string_view name)
{
    std::size_t pos = 0;
    // A separator needs no digit before it: "-x" gives 1 and "12~News" gives 3, while "2024" runs
    // off the end and gives 0.
    while (pos < name.size()) {
        if (name[pos] == '-' || name[pos] == '~') return pos + 1;
        std::size_t next = pos;
        if (!is_decimal_digit(decode_utf8(name, next))) return 0;
        pos = next;
    }
    return 0;
}

std::u32string order_key(std::string_view name)
{
    std::u32string key;
    key.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        auto b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80) {
            key.push_back(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
            ++pos;
            continue;
        }
        char32_t c = decode_utf8(name, pos);
        key.push_back(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
    return key;
}

std::string clean_menu_name(std::string_view name)
{
    return std::string(name.substr(order_prefix_length(name)));
}

std::string clean_folder_name(std::string_view name)
{
    return trslt(name.substr(order_prefix_length(name)));
}

bool is_text_file_name(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    // The comparison is by exact bytes, so "a.TEXT" is not a text file.
    return (dot == std::string_view::npos ? name : name.substr(dot + 1)) == "text";
}

bool name_order_less(std::string_view a, std::string_view b)
{
    std::u32string ka = order_key(a), kb = order_key(b);
    return ka != kb ? ka < kb : a < b;
}

bool is_scratch_file_name(std::string_view name)
{
    constexpr std::string_view swap_ends[] = {".swp", ".swo", ".swx"};
    constexpr std::string_view desktop_files[] = {".DS_Store", "Thumbs.db", "desktop.ini"};
    if (name.ends_with('~') || name == "4913" || name.starts_with(".#")) return true;
    if (name.size() > 1 && name.starts_with('#') && name.ends_with('#')) return true;
    // The size test asks for six bytes or more: ".x.swp" matches, ".swp" and "..swp" do not.
    for (std::string_view end : swap_ends)
        if (name.size() > end.size() + 1 && name.starts_with('.') && name.ends_with(end))
            return true;
    for (std::string_view desktop : desktop_files)
        if (name == desktop) return true;
    return false;
}

} // namespace zb
