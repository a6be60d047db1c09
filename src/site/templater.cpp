#include "site/templater.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace zb {

namespace fs = std::filesystem;

template_fragments template_preparation(const std::string& template_path,
                                        std::string_view html_menu, std::string_view nav_file_link)
{
    const std::string text = read_text_file(fs::path(template_path));
    template_fragments templ;
    std::string piece;
    for (std::string_view line : split_lines(text)) {
        std::string_view trimmed = trim(line);
        if (trimmed == "{{nav}}") {
            piece.append(html_menu);
        } else if (trimmed == "{{nav-file}}" && !nav_file_link.empty()) {
            piece.append(nav_file_link);
        } else if (!trimmed.starts_with("{{")) {
            piece.append(line);
        } else {
            templ.texts.push_back(std::move(piece));
            piece.clear();
            templ.placeholders.emplace_back(trimmed);
        }
    }
    templ.texts.push_back(std::move(piece));
    return templ;
}

bool template_uses_nav_file(const std::string& template_path)
{
    const std::string text = read_text_file(fs::path(template_path));
    for (std::string_view line : split_lines(text))
        if (trim(line) == "{{nav-file}}") return true;
    return false;
}

std::string nav_file_link()
{
    std::string link = "<a class=\"nav-file\" href=\"/";
    link.append(nav_file_name).append("\">Menu</a>\n");
    return link;
}

std::string nav_file_content(std::string_view html_menu)
{
    std::string content = "<div class=\"nav-file-menu\">\n";
    content.append(html_menu);
    if (!content.ends_with('\n')) content.push_back('\n');
    content.append("</div>\n");
    return content;
}

std::optional<std::string_view> page_title(std::string_view fragment)
{
    std::size_t from = 0;
    while ((from = fragment.find("<h1", from)) != std::string_view::npos) {
        std::size_t line_end = fragment.find('\n', from);
        if (line_end == std::string_view::npos) line_end = fragment.size();
        // The first "<h1" of the line leaves the widest room for the rest.
        std::string_view rest = fragment.substr(from + 3, line_end - from - 3);
        std::size_t close = rest.rfind("</h1>");
        if (close != std::string_view::npos && close > 0) {
            std::size_t gt = rest.rfind('>', close - 1);
            if (gt != std::string_view::npos) return rest.substr(gt + 1, close - gt - 1);
        }
        from = line_end;
    }
    return std::nullopt;
}

std::string page_address(std::string_view site_path, std::string_view page_base)
{
    std::string address(path_below(page_base, site_path));
    address.append(".html");
    return address;
}

void page_pieces(std::vector<std::string_view>& pieces, const template_fragments& templ,
                 std::string_view title, std::string_view menu_url, std::string_view content)
{
    pieces.clear();
    for (std::size_t i = 0; i < templ.placeholders.size(); ++i) {
        pieces.push_back(templ.texts[i]);
        const std::string& placeholder = templ.placeholders[i];
        if (placeholder == "{{content}}") {
            pieces.push_back(content);
        } else if (placeholder == "{{title}}") {
            pieces.insert(pieces.end(), {"<title>", title, "</title>\n"});
        } else if (placeholder == "{{meta-url}}") {
            pieces.insert(pieces.end(), {"<meta name=\"menu-url\" content=\"", menu_url, "\">"});
        } else {
            pieces.push_back(placeholder);
        }
    }
    pieces.push_back(templ.texts.back());
}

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
    const std::string_view base =
        std::string_view(fragment_path).substr(0, fragment_path.size() - 4); // without ".htm"
    wrap_fragment(fragment_path, last_component(site_path), page_address(site_path, base), templ,
                  pieces);
}

void wrap_fragment(const std::string& fragment_path, std::string_view default_title,
                   std::string_view menu_url, const template_fragments& templ,
                   std::vector<std::string_view>& pieces)
{
    const std::string fragment = read_text_file(fragment_path);
    page_pieces(pieces, templ, page_title(fragment).value_or(default_title), menu_url, fragment);
    write_file(fragment_path + "l", pieces);
    std::error_code ec;
    if (!fs::remove(fs::path(fragment_path), ec) || ec)
        fail(fragment_path, "cannot delete the page fragment: " + ec.message());
}

} // namespace zb
