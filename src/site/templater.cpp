/*
 * Turns a theme's template and a page fragment into a finished HTML page. template_preparation
 * cuts the template once, at its placeholder lines, into texts and placeholders; page_pieces then
 * interleaves these with the title, address and content of a page as a list of views, and
 * wrap_fragment writes that list out. When the settings ask for other than the default addresses,
 * root-relative ones are rebased on the way, and the rebased template texts are kept for pages
 * that share a root. The pieces own nothing, so the template and the content must live until they
 * have been written.
 */
#include "site/templater.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ZimbrelHTML_converter/escape.h"
#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/addresses.h"

namespace zb {

namespace fs = std::filesystem;

// The script's address is root-relative on purpose: the box becomes part of a template text, which
// is scanned for such addresses and rebased with the rest.
std::string_view search_box()
{
    return "<div class=\"site-search\" role=\"search\" hidden>\n"
           "<input class=\"site-search-input\" type=\"search\" placeholder=\"Поиск\" "
           "aria-label=\"Поиск по сайту\" autocomplete=\"off\" spellcheck=\"false\" "
           "aria-controls=\"site-search-results\" "
           "aria-autocomplete=\"list\">\n"
           "<div class=\"site-search-results\" id=\"site-search-results\" role=\"listbox\" "
           "aria-label=\"Найденные страницы\" hidden></div>\n"
           "</div>\n"
           "<script src=\"/theme/search.js\" defer></script>\n";
}

// Fills in what is the same on every page (language, menu, link to the menu file, search box) and
// leaves the other placeholders to page_pieces. It keeps one more text than placeholders, either
// of which may be empty, and page_pieces depends on that count.
template_fragments template_preparation(const std::string& template_path, std::string html_menu,
                                        std::string_view nav_file_link,
                                        const site_settings& settings, std::string_view site_name)
{
    std::string text = read_text_file(fs::path(template_path));
    if (!settings.language.empty()) text = with_language(text, settings.language);
    template_fragments templ;
    std::string piece;
    // Lines between "{{with-site-title}}" or "{{without-site-title}}" and
    // "{{end-site-title}}" are kept only with, or without, a title setting.
    bool skipping = false;
    for (std::string_view line : split_lines(text)) {
        std::string_view trimmed = trim(line);
        if (trimmed == "{{with-site-title}}" || trimmed == "{{without-site-title}}") {
            // With a title set, "with" gives false == true, so its lines are kept, and "without"
            // gives false == false, so they are skipped. Blocks do not nest: a second opening line
            // simply decides anew, and a block with no end line runs to the end of the template.
            skipping = settings.title.empty() == (trimmed == "{{with-site-title}}");
            continue;
        }
        if (trimmed == "{{end-site-title}}") {
            skipping = false;
            continue;
        }
        if (skipping) continue;
        if (trimmed == "{{nav}}") {
            piece.append(html_menu);
        } else if (trimmed == "{{nav-file}}" && !nav_file_link.empty()) {
            // Without a link the line falls through to the last branch and is kept as a
            // placeholder, which page_pieces writes back as it stands.
            piece.append(nav_file_link);
        } else if (trimmed == "{{search}}") {
            if (settings.search) piece.append(search_box());
            // True only when the template has the line outside a skipped block and the setting is
            // on.
            templ.search = settings.search;
        } else if (!trimmed.starts_with("{{")) {
            piece.append(line);
        } else {
            // A string that was moved from has no promised content, so it is cleared before the
            // next text is gathered in it.
            templ.texts.push_back(std::move(piece));
            piece.clear();
            templ.placeholders.emplace_back(trimmed);
        }
    }
    // The text after the last placeholder, added even when empty, so that texts[i] comes before
    // placeholder i and one text closes the page.
    templ.texts.push_back(std::move(piece));
    // The menu is moved away only here, after the loop, because each "{{nav}}" line still copies
    // it.
    if (!nav_file_link.empty()) templ.nav_file_menu = std::move(html_menu);

    templ.settings = settings;
    // Escaped once here, so pages can use it as it is.
    append_escaped(templ.site_title, settings.title.empty() ? site_name : settings.title);
    templ.rebase = !settings.default_addresses();
    if (templ.rebase) {
        // Runs parallel to the texts: root_addresses[i] holds the offsets within texts[i], and
        // rebased_texts_for reads both by the same index.
        for (const std::string& t : templ.texts)
            templ.root_addresses.push_back(scan_root_addresses(t).rewritable);
        // The template's own lines: the menu holds no script.
        for (std::size_t at : scan_root_addresses(text).unrewritable) {
            diagnostic d;
            d.path = template_path;
            d.line = line_number_at(text, at);
            d.code = "inline-address";
            // The quoted address ends at the first quote, backtick, closing parenthesis, space or
            // newline. With none of these the count is still huge after the subtraction, and
            // substr stops at the end of the text.
            d.message = filled(
                tr("the address \"{1}\" in an inline script or style cannot be rebased for the "
                   "site's base URL or relative addresses"),
                {printable_text(text.substr(at, text.find_first_of("\"'`) \n", at) - at))});
            d.hint = tr("move the script or style into a file of the theme, or build the address "
                        "from the page's own");
            templ.warnings.push_back(std::move(d));
        }
    }
    return templ;
}

// Reports at most one placeholder a line, the leftmost, when the trimmed line is not exactly a
// placeholder. It takes the text rather than a path, so a template can be checked without being
// read from a file.
std::vector<diagnostic> check_template_text(const std::string& template_path, std::string_view text)
{
    std::vector<diagnostic> found;
    std::size_t number = 0;
    for (std::string_view line : split_lines(text)) {
        ++number;
        const std::string_view trimmed = trim(line);
        std::size_t first = std::string_view::npos;
        std::string_view which;
        for (std::string_view placeholder : template_placeholders) {
            // The line is a placeholder and nothing else; whatever an earlier round found in it is
            // dropped.
            if (trimmed == placeholder) {
                first = std::string_view::npos;
                break;
            }
            const std::size_t at = line.find(placeholder);
            // A failed find gives npos, the largest value, so it never passes this test and needs
            // no check of its own.
            if (at < first) {
                first = at;
                which = placeholder;
            }
        }
        if (first == std::string_view::npos) continue;
        diagnostic d;
        d.path = template_path;
        d.line = number;
        // Columns count from 1: in "<p>{{nav}}" the placeholder is at offset 3, which gives column
        // 4.
        d.column = count_chars(line.substr(0, first)) + 1;
        d.code = "placeholder-not-alone";
        d.message = filled(tr("\"{1}\" shares its line with other text, so it stays as written "
                              "in every page instead of being filled in"),
                           {which});
        d.hint = filled(tr("put \"{1}\" on a line of its own and the text around it on the "
                           "lines before and after: the whole line is replaced"),
                        {which});
        found.push_back(std::move(d));
    }
    return found;
}

std::vector<diagnostic> check_template(const std::string& template_path)
{
    return check_template_text(template_path, read_text_file(fs::path(template_path)));
}

// Sets the lang attribute of the first <html> tag, replacing the one it has or adding one before
// its other attributes. A text without such a tag comes back unchanged.
std::string with_language(std::string_view html, std::string_view language)
{
    // The first "<html" that begins a tag, case ignored.
    std::size_t tag = 0;
    for (;; ++tag) {
        tag = html.find('<', tag);
        if (tag == std::string_view::npos) return std::string(html);
        std::string name(html.substr(tag + 1, 4));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The character after the name must end it, so a longer tag name beginning with "html" is
        // passed over. A text that stops right after the name counts as if ">" followed.
        const char after = tag + 5 < html.size() ? html[tag + 5] : '>';
        if (name == "html" &&
            (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '/'))
            break;
    }
    // With no ">" the whole rest of the text is taken as attributes.
    const std::size_t end = std::min(html.find('>', tag), html.size());
    std::string out(html.substr(0, tag + 5));
    // Its lang attribute, if any: " lang=" with a quoted or a bare value.
    const std::string_view attributes = html.substr(tag + 5, end - tag - 5);
    std::size_t lang = std::string_view::npos;
    for (std::size_t at = 0; (at = attributes.find("lang", at)) != std::string_view::npos;
         at += 4) {
        // White space is required before the name so that "xml:lang" and "hreflang" are not taken
        // for it; the "=" tested below rules out longer names such as "language".
        const bool starts = at > 0 && (attributes[at - 1] == ' ' || attributes[at - 1] == '\t' ||
                                       attributes[at - 1] == '\n');
        std::size_t eq = at + 4;
        while (eq < attributes.size() && attributes[eq] == ' ') ++eq;
        if (starts && eq < attributes.size() && attributes[eq] == '=') {
            lang = at;
            break;
        }
    }
    if (lang == std::string_view::npos) {
        out.append(" lang=\"").append(language).append("\"").append(attributes);
    } else {
        std::size_t value = attributes.find('=', lang) + 1;
        while (value < attributes.size() && attributes[value] == ' ') ++value;
        // In ' lang="en" class="x"' the value starts at 6 and ends at 10, past its closing quote,
        // so the language "de" gives ' lang="de" class="x"'. A quote that is never closed takes
        // the rest of the attributes with it.
        std::size_t value_end = value;
        if (value < attributes.size() && (attributes[value] == '"' || attributes[value] == '\'')) {
            const std::size_t close = attributes.find(attributes[value], value + 1);
            value_end = close == std::string_view::npos ? attributes.size() : close + 1;
        } else {
            while (value_end < attributes.size() && attributes[value_end] != ' ' &&
                   attributes[value_end] != '\t' && attributes[value_end] != '\n' &&
                   attributes[value_end] != '/')
                ++value_end;
        }
        out.append(attributes.substr(0, lang))
            .append("lang=\"")
            .append(language)
            .append("\"")
            .append(attributes.substr(value_end));
    }
    out.append(html.substr(end));
    return out;
}

std::string theme_path(const std::string& site_path)
{
    return site_path + "/theme";
}

std::string template_path(const std::string& site_path)
{
    return theme_path(site_path) + "/.template/template.html";
}

// Makes the same test on trimmed lines as template_preparation. An error while reading goes to the
// caller, unlike in template_uses_search.
bool template_uses_nav_file(const std::string& template_path)
{
    const std::string text = read_text_file(fs::path(template_path));
    for (std::string_view line : split_lines(text))
        if (trim(line) == "{{nav-file}}") return true;
    return false;
}

// Runs the whole preparation with an empty menu, so that the title blocks and the search setting
// count just as they do in a build. A zb::error on the way means no.
bool template_uses_search(const std::string& template_path, const site_settings& settings)
{
    try {
        return template_preparation(template_path, {}, {}, settings, {}).search;
    } catch (const error&) {
        return false;
    }
}

std::string nav_file_link()
{
    std::string link = "<a class=\"nav-file\" href=\"/";
    link.append(nav_file_name).append("\">Menu</a>\n");
    return link;
}

// The second piece is a view of the caller's menu, which must outlive the array. The third adds a
// newline only when the menu does not end with one, so the closing tag starts a line.
std::array<std::string_view, 4> nav_file_pieces(std::string_view html_menu)
{
    return {"<div class=\"nav-file-menu\">\n", html_menu,
            html_menu.ends_with('\n') ? std::string_view() : std::string_view("\n"), "</div>\n"};
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The offset of the first ">" of `s` at or after `from` that stands outside
// a value in double or single quotes, or npos.
std::size_t tag_end(std::string_view s, std::size_t from)
{
    // The quote that opened the current value, or 0 outside one. In '<a title="1>0">' the ">"
    // between the quotes is passed over and the last one is found.
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return npos;
}

// A "<" before a space or a digit, as in "a < b" or "<3", is text and not a tag; so is one that
// ends the string.
bool starts_tag(std::string_view s, std::size_t at)
{
    if (at + 1 >= s.size() || s[at] != '<') return false;
    const char c = s[at + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// `html` without its tags, see page_title().
std::string without_tags(std::string_view html)
{
    std::string text;
    text.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != npos; at = html.find('<', at + 1)) {
        // A "<" before `copied` lies inside a tag already cut, for instance in a quoted value.
        if (at < copied || !starts_tag(html, at)) continue;
        const std::size_t end = tag_end(html, at + 1);
        // A tag that never ends is kept as text, together with all that follows it.
        if (end == npos) break;
        text.append(html, copied, at - copied);
        copied = end + 1;
    }
    text.append(html, copied);
    return text;
}

} // namespace

// Takes the title from the first heading that opens and closes on one line. Entities are left as
// they are, since the result goes into <title> as HTML. An empty heading gives an empty title, not
// nullopt, so wrap_fragment does not fall back to its default.
std::optional<std::string> page_title(std::string_view fragment)
{
    std::size_t from = 0;
    while ((from = fragment.find("<h1", from)) != npos) {
        std::size_t line_end = fragment.find('\n', from);
        if (line_end == npos) line_end = fragment.size();
        // The first "<h1" of the line leaves the widest room for the rest.
        std::string_view rest = fragment.substr(from + 3, line_end - from - 3);
        const std::size_t close = rest.rfind("</h1>");
        if (close != npos) {
            // Only the part before "</h1>" is searched, so the ">" of the closing tag cannot be
            // taken for the end of the opening one. For '<h1 id="a">News <b>1</b></h1>' the title
            // is "News 1".
            const std::size_t open_end = tag_end(rest.substr(0, close), 0);
            if (open_end != npos)
                return without_tags(rest.substr(open_end + 1, close - open_end - 1));
        }
        // A heading left open on its line is passed over, and the search goes on from the next
        // line.
        from = line_end;
    }
    return std::nullopt;
}

// For the site "/srv/site" and the base "/srv/site/news" this gives "/news.html".
std::string page_address(std::string_view site_path, std::string_view page_base)
{
    std::string address(path_below(page_base, site_path));
    address.append(".html");
    return address;
}

// The span points at this call's own parameter, which is enough: the other overload copies the
// views and does not keep the span.
void page_pieces(std::vector<std::string_view>& pieces, const template_fragments& templ,
                 std::string_view title, std::string_view menu_url, std::string_view content)
{
    page_pieces(pieces, templ, title, menu_url, std::span<const std::string_view>(&content, 1));
}

namespace {

// The texts of `templ` with their root-relative addresses rebased on `root`,
// each in one piece: made on the first page with that root and kept, as the
// menu in the texts holds an address for every page, which would otherwise be
// cut into thousands of pieces on every page.
const std::vector<std::string>& rebased_texts_for(const template_fragments& templ,
                                                  const page_root& root)
{
    // The template is const, but its cache sits behind a pointer and can still grow. The lock is
    // held while the texts are made, so two threads that need the same root do not both make them.
    template_fragments::rebased_texts& cache = *templ.rebased;
    std::lock_guard lock(cache.lock);
    for (const auto& made : cache.roots)
        if (made->prefix == root.prefix && made->relative == root.relative) return made->texts;
    auto made = std::make_unique<template_fragments::rebased_texts::made>();
    made->prefix = root.prefix;
    made->relative = root.relative;
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < templ.texts.size(); ++i) {
        pieces.clear();
        append_rebased(pieces, templ.texts[i], templ.root_addresses[i], root);
        std::string& text = made->texts.emplace_back();
        // The sizes are added up first so that each text is allocated once.
        std::size_t size = 0;
        for (std::string_view piece : pieces) size += piece.size();
        text.reserve(size);
        for (std::string_view piece : pieces) text.append(piece);
    }
    // Entries are held by pointer and not changed once added, so the reference returned stays good
    // after the lock is released and while other roots are added.
    cache.roots.push_back(std::move(made));
    return cache.roots.back()->texts;
}

} // namespace

void page_pieces(std::vector<std::string_view>& pieces, const template_fragments& templ,
                 std::string_view title, std::string_view menu_url,
                 std::span<const std::string_view> content)
{
    // Clearing keeps the capacity, so a caller that passes the same vector for page after page
    // saves allocations.
    pieces.clear();
    const page_root root = templ.rebase ? page_root_for(templ.settings, menu_url) : page_root();
    const std::vector<std::string>& texts =
        templ.rebase ? rebased_texts_for(templ, root) : templ.texts;
    auto text = [&](std::size_t i) { pieces.push_back(texts[i]); };
    for (std::size_t i = 0; i < templ.placeholders.size(); ++i) {
        text(i);
        const std::string& placeholder = templ.placeholders[i];
        if (placeholder == "{{content}}") {
            if (!templ.rebase) {
                pieces.insert(pieces.end(), content.begin(), content.end());
                continue;
            }
            // Content differs from page to page, so it is scanned here each time, while the
            // template's texts come from the cache.
            for (std::string_view c : content)
                append_rebased(pieces, c, scan_root_addresses(c).rewritable, root);
        } else if (placeholder == "{{title}}") {
            pieces.insert(pieces.end(), {"<title>", title, "</title>\n"});
        } else if (placeholder == "{{page-title}}") {
            pieces.insert(pieces.end(), {"<title>", title});
            // The test is on the setting and not on site_title, which falls back to the site's
            // name and so would add a suffix to every page. The title "News" with the setting
            // "Zoo" gives "News — Zoo".
            if (!templ.settings.title.empty())
                pieces.insert(pieces.end(), {" — ", templ.site_title});
            pieces.push_back("</title>\n");
        } else if (placeholder == "{{site-title}}") {
            pieces.push_back(templ.site_title);
        } else if (placeholder == "{{meta-url}}" || placeholder == "{{canonical}}") {
            const bool canonical = placeholder == "{{canonical}}";
            // An absolute address needs an origin; without one the placeholder's line vanishes
            // from the page.
            if (canonical && templ.settings.base.origin.empty()) continue;
            std::string_view rest = menu_url;
            if (canonical) {
                pieces.insert(pieces.end(), {"<link rel=\"canonical\" href=\"",
                                             templ.settings.base.origin, templ.settings.base.path});
                // The base path brings the slash, so menu_url must not be empty and must begin
                // with one.
                rest.remove_prefix(1);
            } else {
                pieces.push_back("<meta name=\"menu-url\" content=\"");
                if (templ.rebase && rest.starts_with('/')) {
                    pieces.push_back(root.prefix);
                    rest.remove_prefix(1);
                }
            }
            // The address's '"' as "&quot;", with views into it between.
            for (;;) {
                // For '/a"b.html' the pieces are '/a', the entity and 'b.html'. When no quote is
                // left, npos makes substr take all the rest.
                const std::size_t quote = rest.find('"');
                pieces.push_back(rest.substr(0, quote));
                if (quote == npos) break;
                pieces.push_back(quote_entity);
                rest.remove_prefix(quote + 1);
            }
            pieces.push_back(canonical ? "\">\n" : "\">");
        } else {
            // An unknown placeholder goes out as its trimmed text, without the line's newline.
            pieces.push_back(placeholder);
        }
    }
    text(templ.placeholders.size());
}

// Adds to what `out` already holds. The text is copied before returning, so the arguments need not
// live any longer.
void append_page(std::string& out, const template_fragments& templ, std::string_view title,
                 std::string_view menu_url, std::string_view content)
{
    std::vector<std::string_view> pieces;
    page_pieces(pieces, templ, title, menu_url, content);
    for (std::string_view piece : pieces) out.append(piece);
}

void wrap_fragment(const std::string& site_path, const std::string& fragment_path,
                   const template_fragments& templ, std::vector<std::string_view>& pieces)
{
    // The path must end in ".htm" and lie under the site folder, as its last four characters are
    // cut unchecked. The address made below is a temporary that lives until the inner call
    // returns, by which time the page is written.
    const std::string_view base =
        std::string_view(fragment_path).substr(0, fragment_path.size() - 4); // without ".htm"
    wrap_fragment(fragment_path, last_component(site_path), page_address(site_path, base), templ,
                  pieces);
}

// Replaces the fragment "news.htm" by the page "news.html". `pieces` is only working space: on
// return its views point into strings that are gone, so it may be reused but not read.
void wrap_fragment(const std::string& fragment_path, std::string_view default_title,
                   std::string_view menu_url, const template_fragments& templ,
                   std::vector<std::string_view>& pieces)
{
    const std::string fragment = read_text_file(fragment_path);
    const std::optional<std::string> title = page_title(fragment);
    page_pieces(pieces, templ, title ? std::string_view(*title) : default_title, menu_url,
                fragment);
    // The page is written before the fragment is deleted, so an error thrown here leaves the
    // fragment in place.
    write_file(fragment_path + "l", pieces);
    std::error_code ec;
    // remove returns false without setting `ec` when the file is already gone; that counts as a
    // failure too.
    if (!fs::remove(fs::path(fragment_path), ec) || ec)
        fail_fs(fragment_path, tr("cannot delete the page fragment"), ec);
}

} // namespace zb
