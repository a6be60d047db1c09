#include "site/templater.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <climits>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ZimbrelHTML_converter/text.h"

namespace zb {

namespace fs = std::filesystem;

template_fragments template_preparation(const std::string& template_path,
                                        std::string_view html_menu)
{
    const std::string text = read_text_file(fs::path(template_path));
    template_fragments templ;
    std::string piece;
    for (std::string_view line : split_lines(text)) {
        std::string_view trimmed = trim(line);
        if (trimmed == "{{nav}}") {
            piece.append(html_menu);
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

std::string site_folder_name(std::string_view site_path)
{
    while (site_path.size() > 1 && site_path.back() == '/') site_path.remove_suffix(1);
    std::size_t slash = site_path.rfind('/');
    return std::string(slash == std::string_view::npos ? site_path : site_path.substr(slash + 1));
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

void write_file_pieces(const std::string& path, const std::vector<std::string_view>& pieces)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(path, std::string("cannot open for writing: ") + std::strerror(errno));
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty()) iov.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, iov.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            fail(path, std::string("cannot write: ") + std::strerror(saved));
        }
        // Skip what was written; a short write leaves part of one piece.
        auto done = static_cast<std::size_t>(n);
        while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
        if (done > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
    if (::close(fd) != 0) fail(path, std::string("cannot write: ") + std::strerror(errno));
}

void wrap_fragment(const std::string& site_path, const std::string& fragment_path,
                   const template_fragments& templ, std::vector<std::string_view>& pieces)
{
    const std::string fragment = read_text_file(fs::path(fragment_path));
    std::string default_title;
    std::optional<std::string_view> title = page_title(fragment);
    if (!title) {
        default_title = site_folder_name(site_path);
        title = default_title;
    }
    std::string_view address(fragment_path);
    if (address.starts_with(site_path)) address.remove_prefix(site_path.size());
    std::string menu_url(address);
    menu_url.push_back('l');
    page_pieces(pieces, templ, *title, menu_url, fragment);
    write_file_pieces(fragment_path + "l", pieces);
    std::error_code ec;
    if (!fs::remove(fs::path(fragment_path), ec) || ec)
        fail(fragment_path, "cannot delete the page fragment: " + ec.message());
}

namespace {

void create_html_in(const std::string& site_path, const std::string& current_path,
                    const template_fragments& templ, std::vector<std::string_view>& pieces)
{
    // The listing is read whole first: wrapping adds and deletes entries.
    std::vector<std::pair<std::string, bool>> entries; // name, is a folder
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(current_path), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        bool is_folder = it->is_directory(type_ec);
        bool is_file = !is_folder && it->is_regular_file(type_ec);
        std::string name = it->path().filename().string();
        if (is_folder || (is_file && name.ends_with(".htm")))
            entries.emplace_back(std::move(name), is_folder);
    }
    if (ec) fail(current_path, "cannot list the folder: " + ec.message());
    const bool at_top = current_path == site_path;
    for (const auto& [name, is_folder] : entries) {
        std::string path = current_path + "/" + name;
        if (!is_folder)
            wrap_fragment(site_path, path, templ, pieces);
        else if (!(at_top && name == "theme"))
            create_html_in(site_path, path, templ, pieces);
    }
}

} // namespace

void create_html(const std::string& site_path, const std::string& current_path,
                 const template_fragments& templ)
{
    std::vector<std::string_view> pieces;
    create_html_in(site_path, current_path, templ, pieces);
}

void convert_htm_to_html(const std::string& site_path, const std::string& template_path,
                         std::string_view html_menu)
{
    const template_fragments templ = template_preparation(template_path, html_menu);
    create_html(site_path, site_path, templ);
}

} // namespace zb
