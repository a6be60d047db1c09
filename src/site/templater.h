// Page templating: the page template cut at its placeholder lines, and the
// finished pages poured from it.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "site/settings.h"

namespace zb {

// The template cut at its placeholder lines: text pieces and placeholders
// alternate, starting and ending with a text piece (pieces may be empty), so
// texts.size() == placeholders.size() + 1. The menu is already in the texts.
struct template_fragments {
    std::vector<std::string> texts;
    std::vector<std::string> placeholders;
    // With a link to the menu file: the menu, for the menu file's page (see
    // nav_file_pieces()), so that the menu is rendered once for both.
    std::string nav_file_menu;
    // The template has a "{{search}}" line and the settings keep the search:
    // the site gets a search index.
    bool search = false;

    // The site settings the pages are made with.
    site_settings settings;
    // The site's name, escaped as text: the title setting, or the name the
    // build gives pages without a title.
    std::string site_title;
    // Whether root-relative addresses are rebased (see site/addresses.h);
    // then `root_addresses` holds, for each text, where its root-relative
    // addresses stand.
    bool rebase = false;
    std::vector<std::vector<std::size_t>> root_addresses;
    // The texts rebased for each root the pages have seen (the root depends
    // on a page's folder depth alone, or on nothing), made once and shared by
    // copies of these fragments; see page_pieces().
    struct rebased_texts;
    std::shared_ptr<rebased_texts> rebased = std::make_shared<rebased_texts>();
    // An address in an inline script or style of the template that cannot
    // be rebased: a warning each, at its line of the template.
    std::vector<diagnostic> warnings;
};

// The template's texts rebased for one page root each: "prefix" and whether
// it is relative, with the texts made for it.
struct template_fragments::rebased_texts {
    struct made {
        std::string prefix;
        bool relative = false;
        std::vector<std::string> texts;
    };
    std::mutex lock;
    std::vector<std::unique_ptr<made>> roots; // few: one per folder depth at most
};

// Reads the template and cuts it. A line that is "{{nav}}" (trimmed) becomes
// the menu; one that is "{{nav-file}}" becomes `nav_file_link` (the link to
// the menu file, see nav_file_link()); one that is "{{search}}" becomes the
// search box (see search_box()) unless the settings turn the search off, when
// it becomes nothing; any other line whose trimmed text begins with "{{" is a
// placeholder; every other line stays as read, line end included. With
// `nav_file_link`, nav_file_menu keeps the menu.
// With `settings`: a `language` replaces the lang attribute of the template's
// <html> tag (or is added to it), the title fills "{{site-title}}" and
// "{{page-title}}" (`site_name` does without it), and addresses are rebased
// as the settings say. The lines between a "{{with-site-title}}" line and an
// "{{end-site-title}}" line are kept only when the title is set, those after
// "{{without-site-title}}" only when it is not; these three lines are dropped.
template_fragments template_preparation(const std::string& template_path, std::string html_menu,
                                        std::string_view nav_file_link = {},
                                        const site_settings& settings = {},
                                        std::string_view site_name = {});

// What a "{{search}}" line becomes in every page: the search box, hidden
// until the theme's script (theme/search.js, loaded after it) shows it and
// finds the index beside its own address.
std::string_view search_box();

// `html` with `language` as the lang attribute of its first <html> tag;
// `html` itself without such a tag.
std::string with_language(std::string_view html, std::string_view language);

// The placeholders that a template line holding only one of them is replaced
// by (or, for the site title's three, that keep or drop the lines up to the
// next "{{end-site-title}}"); on a line with anything else they stay as
// written.
inline constexpr std::string_view template_placeholders[] = {
    "{{title}}",
    "{{page-title}}",
    "{{site-title}}",
    "{{with-site-title}}",
    "{{without-site-title}}",
    "{{end-site-title}}",
    "{{canonical}}",
    "{{meta-url}}",
    "{{nav}}",
    "{{nav-file}}",
    "{{content}}",
    "{{search}}",
};

// One warning ("placeholder-not-alone", at the template's line and column)
// for each line of the template text `text` (read from `template_path`, which
// the warnings name) that holds a placeholder with other text beside it, as
// "<title>{{title}}</title>" does: it stays literal text in every page.
std::vector<diagnostic> check_template_text(const std::string& template_path,
                                            std::string_view text);
// The same for the template file at `template_path`.
std::vector<diagnostic> check_template(const std::string& template_path);

// The theme folder of the site folder `site_path`: "SITE/theme".
std::string theme_path(const std::string& site_path);
// Its page template: "SITE/theme/.template/template.html".
std::string template_path(const std::string& site_path);

// The menu file: a page of the site ("menu.html" in the site folder) that
// holds the whole menu, written once when the template asks for it with a
// "{{nav-file}}" line instead of carrying the menu in every page.
inline constexpr std::string_view nav_file_name = "menu.html";
// Whether the template at `template_path` has a "{{nav-file}}" line.
bool template_uses_nav_file(const std::string& template_path);
// Whether template_preparation of the template at `template_path` with
// `settings` gives the site a search index (template_fragments::search), to
// know before the menu is made; false for a template that cannot be read,
// which template_preparation then reports.
bool template_uses_search(const std::string& template_path, const site_settings& settings);
// What a "{{nav-file}}" line becomes in every page: a plain link to the menu
// file, which the theme's script replaces with the menu it holds.
std::string nav_file_link();
// The content of the menu file's page as pieces: the menu in an element of
// class "nav-file-menu", where the theme's script finds it; views into
// `html_menu` and constants, as the menu of a large site is megabytes long
// and is not copied.
std::array<std::string_view, 4> nav_file_pieces(std::string_view html_menu);

// The title of a page fragment: the text of the heading on the first line
// where "<h1" is followed by the ">" that ends its tag (one inside a quoted
// attribute value does not) and then by "</h1>", that is the text between
// this ">" and the line's last "</h1>", with its tags removed. A tag is "<"
// followed by a letter, "/", "!" or "?", up to the next ">" outside quoted
// attribute values; everything else (entities, a lone "<" or ">") stays as
// it is. Nothing when no line has that form.
std::optional<std::string> page_title(std::string_view fragment);

// The menu address of the page written at `page_base` + ".html", a path in the
// site folder `site_path`: "/news.html", "/index.html". Pages and the menu
// take their addresses from here.
std::string page_address(std::string_view site_path, std::string_view page_base);

// The bytes of a finished page, in order, as views into the template and the
// arguments (nothing is copied): the template's texts with "{{title}}",
// "{{meta-url}}" and "{{content}}" filled (a '"' of `menu_url` written as
// "&quot;" in the attribute); "{{page-title}}" as "{{title}}" with the site's
// title after the page's, "{{site-title}}" as the site's title, and
// "{{canonical}}" as the page's link rel="canonical" where the base URL has a
// host (nothing elsewhere); other placeholders as their text. Where the
// template rebases addresses, the root-relative addresses of the texts and of
// the content, and the menu address, are rebased for the page at `menu_url`.
// `pieces` is emptied first.
void page_pieces(std::vector<std::string_view>& pieces, const template_fragments& templ,
                 std::string_view title, std::string_view menu_url, std::string_view content);

// The same with the content in several pieces, one after the other.
void page_pieces(std::vector<std::string_view>& pieces, const template_fragments& templ,
                 std::string_view title, std::string_view menu_url,
                 std::span<const std::string_view> content);

// Appends a finished page to `out`.
void append_page(std::string& out, const template_fragments& templ, std::string_view title,
                 std::string_view menu_url, std::string_view content);

// Turns the page fragment "X.htm" (a file in the site folder `site_path`)
// into the page "X.html" and deletes the fragment. `pieces` is reused.
void wrap_fragment(const std::string& site_path, const std::string& fragment_path,
                   const template_fragments& templ, std::vector<std::string_view>& pieces);
// The same for a fragment anywhere: the page gets `menu_url` as its address and
// `default_title` when the fragment has no title.
void wrap_fragment(const std::string& fragment_path, std::string_view default_title,
                   std::string_view menu_url, const template_fragments& templ,
                   std::vector<std::string_view>& pieces);

} // namespace zb
