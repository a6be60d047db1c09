/*
 * Makes the texts of the sitemap and of robots.txt in memory and returns them. Both get their
 * addresses from absolute_address, which percent-encodes the path; the sitemap then escapes the
 * result for XML as a second step, since "&" and "'" pass the first one unchanged.
 */
#include "site/sitemap.h"

namespace zb {

namespace {

// Bytes that stand in an address as they are: unreserved and the
// separators a path uses.
bool plain_in_address(unsigned char c)
{
    // "%" is not in the set, so a path that is already encoded would be encoded again ("%20"
    // becomes "%2520"): callers pass plain paths.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' ||
           c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
           c == '=' || c == ':' || c == '@';
}

void append_xml_text(std::string& out, std::string_view s)
{
    for (char c : s) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&apos;");
            break;
        default:
            out.push_back(c);
        }
    }
}

} // namespace

std::string absolute_address(const base_address& base, std::string_view menu_url)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out = base.origin + base.path;
    // The base path has to end with the slash dropped here; robots_txt passes a bare file name and
    // relies on the same.
    if (menu_url.starts_with('/')) menu_url.remove_prefix(1);
    for (char ch : menu_url) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain_in_address(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space (0x20) gives "%20", and the UTF-8 bytes C3 A9 give
            // "%C3%A9". The unsigned copy keeps the index within 0 to 15.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string sitemap_xml(const base_address& base, std::span<const sitemap_page> pages)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const sitemap_page& page : pages) {
        out.append("<url><loc>");
        append_xml_text(out, absolute_address(base, page.menu_url));
        out.append("</loc>");
        if (page.modified) {
            std::tm utc{};
            gmtime_r(&*page.modified, &utc);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
            out.append("<lastmod>").append(stamp).append("</lastmod>");
        }
        out.append("</url>\n");
    }
    out.append("</urlset>\n");
    return out;
}

std::string robots_txt(const base_address& base)
{
    return "User-agent: *\nAllow: /\n\nSitemap: " + absolute_address(base, sitemap_file_name) +
           "\n";
}

} // namespace zb
