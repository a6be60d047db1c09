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
#include "site/check.h"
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

site_memory::document_entry site_memory::read_entry(const std::string& path,
                                                    const file_stamp& stamp, bool convert) const
{
    document_entry e;
    e.stamp = stamp;
    if (convert) {
        conversion_result converted = convert_file(path);
        e.fragment = std::make_shared<const std::string>(std::move(converted.fragment));
        e.diagnostics = std::move(converted.diagnostics);
        e.references = std::move(converted.references);
        e.link_echo = std::move(converted.link_echo);
    } else {
        e.fragment = std::make_shared<const std::string>(read_text_file(path));
    }
    if (const auto title = page_title(*e.fragment)) {
        e.title = std::string(*title);
        e.has_title = true;
    }
    return e;
}

site_output site_memory::pour(const plan_step& step, const std::string& document,
                              const document_entry& e, const template_fragments& templ,
                              std::uint64_t serial, const std::string& default_title)
{
    site_output page;
    page.what = site_output::kind::page;
    page.document = document;
    page.menu_url = step.menu_url();
    page.fragment = e.fragment;
    page.template_serial = serial;
    const auto old = on_disk_.find(step.target);
    if (old != on_disk_.end() && old->second.what == site_output::kind::page &&
        old->second.fragment == e.fragment && old->second.template_serial == serial &&
        old->second.menu_url == step.menu_url()) {
        page.bytes = old->second.bytes;
        return page;
    }
    page_pieces(pieces_, templ, e.has_title ? std::string_view(e.title) : default_title,
                step.menu_url(), *e.fragment);
    std::string bytes;
    std::size_t size = 0;
    for (std::string_view p : pieces_) size += p.size();
    bytes.reserve(size);
    for (std::string_view p : pieces_) bytes += p;
    page.bytes = std::make_shared<const std::string>(std::move(bytes));
    return page;
}

std::vector<diagnostic>
site_memory::collect_warnings(const std::unordered_map<std::string, document_entry>& fresh) const
{
    // In the order a build prints them.
    std::vector<diagnostic> warnings = plan_.diagnostics;
    const site_index index(plan_);
    for (const plan_step& step : plan_.steps) {
        if (step.what != plan_step::action::write_page) continue;
        auto it = fresh.find(step.source);
        if (it == fresh.end()) it = documents_.find(step.source);
        if (it == documents_.end()) continue;
        warnings.insert(warnings.end(), it->second.diagnostics.begin(),
                        it->second.diagnostics.end());
        index.check_references(step, it->second.references, warnings);
    }
    return warnings;
}

prepared_site site_memory::prepare(std::ostream* echo)
{
    in_step_ = false;
    return prepare_all(echo);
}

prepared_site site_memory::prepare(const change_report& changes, std::ostream* echo)
{
    const bool may_keep_plan = in_step_;
    in_step_ = false;
    prepared_site out;
    if (may_keep_plan && !changes.everything && prepare_changed(changes, echo, out)) return out;
    return prepare_all(echo);
}

bool site_memory::prepare_changed(const change_report& changes, std::ostream* echo,
                                  prepared_site& out)
{
    const std::string theme = site_path_ + "/theme/";
    std::vector<std::pair<const known_source*, file_stamp>> changed;
    for (const std::string& path : changes.paths) {
        if (path.starts_with(theme)) {
            // The template makes every page; the rest of the theme is served as it is.
            if (path.starts_with(theme + ".template/")) return false;
            continue;
        }
        const auto known = known_.find(path);
        struct stat st {};
        if (known == known_.end()) {
            // A name the last walk did not see and that is gone again (an
            // editor's new file renamed over the old one) changes nothing.
            if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;
            return false;
        }
        if (known->second.what == known_source::role::other) return false;
        // Still a file, and so still the same entry of its folder.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        changed.emplace_back(&known->second, stamp_of(path));
    }

    std::unordered_map<std::string, document_entry> fresh;
    for (const auto& [known, stamp] : changed) {
        const plan_step& step = plan_.steps[known->step];
        if (known->what == known_source::role::copy) {
            site_output copy;
            copy.what = site_output::kind::copy;
            copy.source = step.source;
            copy.stamp = stamp;
            out.outputs[step.target] = std::move(copy);
            continue;
        }
        const document_entry& e =
            fresh.emplace(step.source, read_entry(step.source, stamp, true)).first->second;
        ++out.converted;
        out.link_echo += e.link_echo;
        out.outputs[step.target] =
            pour(step, step.source, e, template_, template_serial_, plan_.default_title);
    }
    if (echo) *echo << out.link_echo;

    bool same_warnings = true;
    for (const auto& [path, e] : fresh)
        same_warnings = same_warnings && e.diagnostics == documents_.at(path).diagnostics &&
                        e.references == documents_.at(path).references;
    if (!same_warnings) warnings_ = collect_warnings(fresh);
    out.warnings = warnings_;
    out.pages = pages_;
    out.partial = true;

    // Everything succeeded: keep what was converted.
    for (auto& [path, e] : fresh) {
        document_entry& kept = documents_.at(path);
        e.used_by = kept.used_by;
        kept = std::move(e);
    }
    return true;
}

prepared_site site_memory::prepare_all(std::ostream* echo)
{
    const std::string template_path = site_path_ + "/theme/.template/template.html";
    const bool menu_file = template_uses_nav_file(template_path);
    build_plan plan = html_structure_creating(source_path_, site_path_, menu_file, true);
    require_no_collisions(plan);
    const std::string html_menu = html_menu_creating(plan.menu);
    template_fragments templ =
        template_preparation(template_path, html_menu, menu_file ? nav_file_link() : std::string());
    // The template's own warnings come with the walk's: a new template makes a new plan.
    for (diagnostic& d : check_template(template_path)) plan.diagnostics.push_back(std::move(d));
    const bool same_template = template_serial_ != 0 && templ.texts == template_.texts &&
                               templ.placeholders == template_.placeholders;
    const std::uint64_t serial = same_template ? template_serial_ : template_serial_ + 1;
    const std::uint64_t prepare_number = ++full_prepares_;

    prepared_site out;
    // Documents and fragments read or converted anew by this prepare; the
    // memory takes them only when everything succeeded. Those that did not
    // change are marked as taken and used where they are.
    std::unordered_map<std::string, document_entry> fresh;
    auto entry_for = [&](const std::string& path, bool convert) -> const document_entry& {
        if (auto it = fresh.find(path); it != fresh.end()) return it->second;
        const file_stamp stamp = stamp_of(path);
        if (auto it = documents_.find(path); it != documents_.end() && it->second.stamp == stamp) {
            it->second.used_by = prepare_number;
            return it->second;
        }
        if (convert) ++out.converted;
        document_entry& e = fresh.emplace(path, read_entry(path, stamp, convert)).first->second;
        e.used_by = prepare_number;
        return e;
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
            out.outputs[step.target] =
                pour(step, step.source, e, templ, serial, plan.default_title);
            ++out.pages;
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
            out.outputs[step.target] =
                pour(step, fragment_source, entry_for(fragment_source, false), templ, serial,
                     plan.default_title);
            ++out.pages;
            break;
        }
        case plan_step::action::write_menu_file: {
            document_entry menu;
            menu.fragment =
                std::make_shared<const std::string>(nav_file_content(templ.nav_file_menu));
            out.outputs[step.target] =
                pour(step, step.target, menu, templ, serial, plan.default_title);
            ++out.pages;
            break;
        }
        }
    }
    if (echo) *echo << out.link_echo;

    // Everything succeeded: keep what was read, forget what left the plan.
    std::erase_if(documents_,
                  [&](const auto& kept) { return kept.second.used_by != prepare_number; });
    for (auto& [path, e] : fresh) documents_.insert_or_assign(path, std::move(e));
    template_ = std::move(templ);
    template_serial_ = serial;
    plan_ = std::move(plan);
    pages_ = out.pages;

    // The sources of the plan by path. A document or a copied file whose
    // target no later step fills again can be converted or copied alone.
    known_.clear();
    known_.reserve(plan_.entries.size());
    for (const std::string& entry : plan_.entries) known_.try_emplace(entry);
    std::unordered_map<std::string_view, std::size_t> last_to_fill;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) last_to_fill[plan_.steps[i].target] = i;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        const plan_step& step = plan_.steps[i];
        const bool page = step.what == plan_step::action::write_page;
        // A copied ".htm" file is a page's fragment: only a new plan knows what becomes of it.
        const bool copy =
            step.what == plan_step::action::copy_file && !step.target.ends_with(".htm");
        if ((!page && !copy) || last_to_fill[step.target] != i) continue;
        const auto it = known_.find(step.source);
        if (it == known_.end()) continue;
        it->second.what = page ? known_source::role::document : known_source::role::copy;
        it->second.step = i;
    }
    warnings_ = collect_warnings({});
    out.warnings = warnings_;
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
    for (auto it = on_disk_.rbegin(); !site.partial && it != on_disk_.rend();) {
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
    in_step_ = true;
    return counts;
}

} // namespace zb
