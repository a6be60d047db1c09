/*
 * Finds the slashes that begin root-relative addresses in HTML, and puts a prefix in the place of
 * each, as two passes joined by byte offsets. The scan goes forward from one "<" to the next,
 * takes addresses from the attributes of start tags, and only notes those inside scripts and
 * styles. The offsets depend on the HTML alone, so one scan serves any prefix, but they hold only
 * for the very bytes scanned. Rebasing gives out views, so the HTML and the settings behind the
 * prefix must outlive the pieces.
 */
#include "site/addresses.h"

#include <algorithm>

namespace zb {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c)
{
    // ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Only `a` is lowered: `b` must already be in lower case, or its capitals never match.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

// The offset of the first case-insensitive `needle` (lower case) in `s` at
// or after `from`, or npos.
std::size_t find_ignoring_case(std::string_view s, std::string_view needle, std::size_t from)
{
    // Stops only at "<", so a needle has to begin with one. Near the end substr gives a shorter
    // piece, which the size comparison turns down.
    for (std::size_t at = s.find('<', from); at != npos; at = s.find('<', at + 1))
        if (equals_ignoring_case(s.substr(at, needle.size()), needle)) return at;
    return npos;
}

// A root-relative address begins at `at`: "/" not followed by another "/".
bool root_relative_at(std::string_view s, std::size_t at)
{
    return at < s.size() && s[at] == '/' && (at + 1 >= s.size() || s[at + 1] != '/');
}

// The end of the address whose "/" stands at `at`: a bare "/" is followed
// at once by its end (a quote, space, ">", "?" or "#").
bool bare_root_at(std::string_view s, std::size_t at)
{
    if (at + 1 >= s.size()) return true;
    const char c = s[at + 1];
    return c == '"' || c == '\'' || c == '>' || c == '?' || c == '#' || is_space(c);
}

// Looks through the contents of an inline script or style for addresses.
void scan_inline(std::string_view s, std::size_t from, std::size_t to, address_scan& found)
{
    for (std::size_t i = from; i + 2 < to; ++i) {
        const char open = s[i];
        if (open != '"' && open != '\'' && open != '`' && open != '(') continue;
        if (s[i + 1] != '/') continue;
        const char next = s[i + 2];
        if (next == '/' || next == '*' || next == open || is_space(next) ||
            (open == '(' && next == ')'))
            continue;
        found.unrewritable.push_back(i + 1);
    }
}

// Scans the attributes of the tag whose name ends at `at`; returns the
// offset just after its ">" (or the end of `s`).
std::size_t scan_attributes(std::string_view s, std::size_t at, address_scan& found)
{
    while (at < s.size()) {
        while (at < s.size() && (is_space(s[at]) || s[at] == '/')) ++at;
        if (at >= s.size()) break;
        if (s[at] == '>') return at + 1;
        const std::size_t name_start = at;
        // A "/" ends the name only right before ">", as in <br/>. A stray "=" gives an empty name
        // and is consumed below, so each round moves forward.
        while (at < s.size() && !is_space(s[at]) && s[at] != '=' && s[at] != '>' &&
               !(s[at] == '/' && at + 1 < s.size() && s[at + 1] == '>'))
            ++at;
        const std::string_view name = s.substr(name_start, at - name_start);
        while (at < s.size() && is_space(s[at])) ++at;
        // An attribute without a value: `at` already stands on the next name or on ">", which the
        // next round takes.
        if (at >= s.size() || s[at] != '=') continue;
        ++at;
        while (at < s.size() && is_space(s[at])) ++at;
        if (at >= s.size()) break;
        std::size_t value = at;
        // Inside quotes a ">" does not end the tag. With no closing quote the value runs to the
        // end of the text, and its address still counts.
        if (s[at] == '"' || s[at] == '\'') {
            const char quote = s[at];
            value = at + 1;
            const std::size_t end = s.find(quote, value);
            at = end == npos ? s.size() : end + 1;
        } else {
            while (at < s.size() && !is_space(s[at]) && s[at] != '>') ++at;
        }
        // Whole names are compared, so data-src and srcset are left alone. For an empty value
        // `value` stands on the closing quote, which is no slash.
        if ((equals_ignoring_case(name, "href") || equals_ignoring_case(name, "src")) &&
            root_relative_at(s, value))
            found.rewritable.push_back(value);
    }
    return s.size();
}

} // namespace

address_scan scan_root_addresses(std::string_view s)
{
    address_scan found;
    std::size_t at = 0;
    while ((at = s.find('<', at)) != npos) {
        if (s.substr(at, 4) == "<!--") {
            const std::size_t end = s.find("-->", at + 4);
            at = end == npos ? s.size() : end + 3;
            continue;
        }
        if (at + 1 >= s.size()) break;
        const char first = s[at + 1];
        if (first == '/' || first == '!' || first == '?') {
            const std::size_t end = s.find('>', at + 1);
            at = end == npos ? s.size() : end + 1;
            continue;
        }
        // A "<" before a space or digit, as in "a < b", is text; stepping past it keeps find from
        // returning the same one forever.
        if (!is_letter(first)) {
            ++at;
            continue;
        }
        std::size_t name_end = at + 1;
        while (name_end < s.size() && !is_space(s[name_end]) && s[name_end] != '>' &&
               s[name_end] != '/')
            ++name_end;
        const std::string_view name = s.substr(at + 1, name_end - at - 1);
        at = scan_attributes(s, name_end, found);
        const bool script = equals_ignoring_case(name, "script");
        if (script || equals_ignoring_case(name, "style")) {
            const std::size_t close = find_ignoring_case(s, script ? "</script" : "</style", at);
            const std::size_t end = close == npos ? s.size() : close;
            scan_inline(s, at, end, found);
            // Left on the closing tag itself, which the next round skips like any other.
            at = end;
        }
    }
    return found;
}

page_root page_root_for(const site_settings& settings, std::string_view menu_url)
{
    page_root root;
    if (!settings.relative_urls) {
        root.prefix = settings.base.path;
        return root;
    }
    root.relative = true;
    // A path cannot hold more folders than half its longest length.
    static const std::string ups = [] {
        std::string s;
        for (int i = 0; i < 4096; ++i) s.append("../");
        return s;
    }();
    const auto folders =
        static_cast<std::size_t>(std::count(menu_url.begin(), menu_url.end(), '/'));
    // "/a/b.html" has two slashes, so it lies one folder deep and gets the first 3 characters,
    // "../"; "/news.html" gets an empty prefix.
    root.prefix = std::string_view(ups).substr(0, 3 * (folders == 0 ? 0 : folders - 1));
    return root;
}

void append_rebased(std::vector<std::string_view>& pieces, std::string_view html,
                    std::span<const std::size_t> offsets, const page_root& root)
{
    std::size_t copied = 0;
    for (const std::size_t at : offsets) {
        // Offsets must ascend: a smaller one would move `copied` back and repeat bytes. With `<a
        // href="/x.html">` and offset 9, the prefix "../" gives `<a href="`, `../` and `x.html">`.
        if (at > copied) pieces.push_back(html.substr(copied, at - copied));
        if (!root.prefix.empty()) pieces.push_back(root.prefix);
        // An empty prefix would otherwise turn "/#top" into "#top", a place in the same page; it
        // becomes "index.html#top".
        if (root.relative && bare_root_at(html, at)) pieces.push_back("index.html");
        copied = at + 1;
    }
    if (copied < html.size()) pieces.push_back(html.substr(copied));
}

std::string rebased_address(std::string_view address, const page_root& root)
{
    std::vector<std::string_view> pieces;
    const std::size_t at = 0;
    if (root_relative_at(address, 0))
        append_rebased(pieces, address, std::span<const std::size_t>(&at, 1), root);
    else
        pieces.push_back(address);
    std::string out;
    for (std::string_view p : pieces) out.append(p);
    return out;
}

} // namespace zb
