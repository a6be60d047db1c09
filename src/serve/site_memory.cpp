#include "serve/site_memory.h"

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "site/document.h"
#include "site/initial.h"
#include "site/navigation.h"
#include "site/plan.h"

namespace zb {

namespace fs = std::filesystem;

file_stamp stamp_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail_errno(path, "cannot read the file");
    file_stamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

site_memory::site_memory(std::string source_path, std::string site_path)
    : source_path_(std::move(source_path)), site_path_(std::move(site_path))
{
}

prepared_site site_memory::prepare(std::ostream* echo)
{
    const std::string template_path = site_path_ + "/theme/.template/template.html";
    const bool menu_file = template_uses_nav_file(template_path);
    const build_plan plan = html_structure_creating(source_path_, site_path_, menu_file);
    require_no_collisions(plan);
    template_fragments templ = template_preparation(template_path, html_menu_creating(plan.menu),
                                                    menu_file ? nav_file_link() : std::string());
    const bool same_template = template_serial_ != 0 && templ.texts == template_.texts &&
                               templ.placeholders == template_.placeholders;
    const std::uint64_t serial = same_template ? template_serial_ : template_serial_ + 1;

    prepared_site out;
    out.warnings = plan.diagnostics;
    // Documents and fragments read or converted by this prepare; the memory
    // takes them only when everything succeeded.
    std::unordered_map<std::string, document_entry> fresh;
    auto entry_for = [&](const std::string& path, bool convert) -> const document_entry& {
        if (auto it = fresh.find(path); it != fresh.end()) return it->second;
        const file_stamp stamp = stamp_of(path);
        if (auto it = documents_.find(path); it != documents_.end() && it->second.stamp == stamp)
            return fresh.emplace(path, it->second).first->second;
        document_entry e;
        e.stamp = stamp;
        if (convert) {
            conversion_result converted = convert_file(path);
            e.fragment = std::make_shared<const std::string>(std::move(converted.fragment));
            e.diagnostics = std::move(converted.diagnostics);
            e.link_echo = std::move(converted.link_echo);
            ++out.converted;
        } else {
            e.fragment = std::make_shared<const std::string>(read_text_file(path));
        }
        if (const auto title = page_title(*e.fragment)) {
            e.title = std::string(*title);
            e.has_title = true;
        }
        return fresh.emplace(path, std::move(e)).first->second;
    };
    std::vector<std::string_view> pieces;
    auto pour = [&](const std::string& target, const std::string& document,
                    const std::string& menu_url, const document_entry& e) {
        site_output page;
        page.what = site_output::kind::page;
        page.document = document;
        page.menu_url = menu_url;
        page.fragment = e.fragment;
        page.template_serial = serial;
        const auto old = on_disk_.find(target);
        if (old != on_disk_.end() && old->second.what == site_output::kind::page &&
            old->second.fragment == e.fragment && old->second.template_serial == serial &&
            old->second.menu_url == menu_url) {
            page.bytes = old->second.bytes;
        } else {
            page_pieces(pieces, templ, e.has_title ? std::string_view(e.title) : plan.default_title,
                        menu_url, *e.fragment);
            std::string bytes;
            std::size_t size = 0;
            for (std::string_view p : pieces) size += p.size();
            bytes.reserve(size);
            for (std::string_view p : pieces) bytes += p;
            page.bytes = std::make_shared<const std::string>(std::move(bytes));
        }
        out.outputs[target] = std::move(page);
        ++out.pages;
    };

    for (const plan_step& step : plan.steps) {
        switch (step.what) {
        case plan_step::action::make_folder:
            out.outputs[step.target] = site_output{};
            break;
        case plan_step::action::copy_file: {
            site_output copy;
            copy.what = site_output::kind::copy;
            copy.source = step.source;
            // A copied ".htm" file becomes a page: its text is checked now.
            copy.stamp = step.target.ends_with(".htm") ? entry_for(step.source, false).stamp
                                                       : stamp_of(step.source);
            out.outputs[step.target] = std::move(copy);
            break;
        }
        case plan_step::action::write_page: {
            const document_entry& e = entry_for(step.source, true);
            out.link_echo += e.link_echo;
            out.warnings.insert(out.warnings.end(), e.diagnostics.begin(), e.diagnostics.end());
            pour(step.target, step.source, step.menu_url, e);
            if (step.replaces_copy)
                out.outputs.erase(step.target.substr(0, step.target.size() - 1));
            break;
        }
        case plan_step::action::wrap_copy: {
            const auto copied = out.outputs.find(step.source);
            if (copied == out.outputs.end() || copied->second.what != site_output::kind::copy)
                fail(step.source, "the page fragment to wrap was not copied; build again");
            const std::string fragment_source = copied->second.source;
            out.outputs.erase(copied);
            pour(step.target, fragment_source, step.menu_url, entry_for(fragment_source, false));
            break;
        }
        case plan_step::action::write_menu_file: {
            document_entry menu;
            menu.fragment = std::make_shared<const std::string>(
                nav_file_content(html_menu_creating(plan.menu)));
            pour(step.target, step.target, step.menu_url, menu);
            break;
        }
        }
    }
    if (echo) *echo << out.link_echo;

    // Everything succeeded: keep what was read, forget what left the plan.
    documents_ = std::move(fresh);
    template_ = std::move(templ);
    template_serial_ = serial;
    return out;
}

namespace {

bool same_file(const site_output& a, const site_output& b)
{
    if (a.what != b.what) return false;
    switch (a.what) {
    case site_output::kind::folder:
        return true;
    case site_output::kind::copy:
        return a.source == b.source && a.stamp == b.stamp;
    case site_output::kind::page:
        return a.bytes == b.bytes || *a.bytes == *b.bytes;
    }
    return false;
}

bool is_folder(const site_output& o)
{
    return o.what == site_output::kind::folder;
}

} // namespace

write_counts site_memory::write(prepared_site&& site, std::ostream* clean_console)
{
    write_counts counts;
    if (!disk_known_) {
        std::ostringstream quiet;
        clear_site_folder(site_path_, clean_console ? *clean_console : quiet);
        on_disk_.clear();
        disk_known_ = true;
    }
    // Outputs that go away, or change between folder and file: children
    // before their folders (a child sorts after its folder).
    for (auto it = on_disk_.rbegin(); it != on_disk_.rend();) {
        const auto now = site.outputs.find(it->first);
        if (now != site.outputs.end() && is_folder(now->second) == is_folder(it->second)) {
            ++it;
            continue;
        }
        std::error_code ec;
        fs::remove_all(fs::path(it->first), ec);
        if (ec) fail_fs(it->first, "cannot delete", ec);
        ++counts.deleted;
        it = std::make_reverse_iterator(on_disk_.erase(std::next(it).base()));
    }
    // New folders before what they hold (a folder sorts before its children).
    for (auto& [path, output] : site.outputs) {
        const auto old = on_disk_.find(path);
        if (old != on_disk_.end() && same_file(old->second, output)) {
            old->second = std::move(output);
            continue;
        }
        switch (output.what) {
        case site_output::kind::folder:
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
                fail_errno(path, "cannot make the site folder");
            break;
        case site_output::kind::copy:
            copy_file(output.source, path);
            ++counts.written;
            break;
        case site_output::kind::page:
            write_file(path, *output.bytes);
            ++counts.written;
            break;
        }
        on_disk_[path] = std::move(output);
    }
    return counts;
}

} // namespace zb
