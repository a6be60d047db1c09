#include "serve/site_memory.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "site/build.h"
#include "site/initial.h"
#include "site/plan.h"
#include "site/site_checks.h"

namespace zb {

namespace fs = std::filesystem;

file_stamp stamp_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail_errno(path, tr("cannot read the file"));
    file_stamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

site_memory::site_memory(std::string source_path, std::string site_path, build_options options)
    : source_path_(std::move(source_path)), site_path_(std::move(site_path)),
      options_(std::move(options))
{
}

namespace {

// The stamp of the file or folder at `path` itself, or nothing when there is none.
std::optional<file_stamp> stamp_here(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    file_stamp s;
    s.device = st.st_dev;
    s.inode = S_ISDIR(st.st_mode) ? 0 : st.st_ino;
    s.size = S_ISDIR(st.st_mode) ? UINT64_MAX : static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) {
        s.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        s.ctime_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    }
    return s;
}

} // namespace

site_output site_memory::pour(const step_output& page,
                              const std::shared_ptr<const page_fragment>& made,
                              const template_fragments& templ, std::uint64_t serial,
                              const std::string& default_title)
{
    site_output out;
    out.what = site_output::kind::page;
    out.document = page.source.empty() ? std::string(page.target) : std::string(page.source);
    out.menu_url = page.menu_url;
    out.fragment = made;
    out.template_serial = serial;
    const auto old = on_disk_.find(std::string(page.target));
    if (old != on_disk_.end() && old->second.what == site_output::kind::page &&
        old->second.fragment == made && old->second.template_serial == serial &&
        old->second.menu_url == page.menu_url) {
        out.bytes = old->second.bytes;
        return out;
    }
    pour_page(pieces_, page, *made, templ, default_title);
    std::string bytes;
    std::size_t size = 0;
    for (std::string_view p : pieces_) size += p.size();
    bytes.reserve(size);
    for (std::string_view p : pieces_) bytes += p;
    out.bytes = std::make_shared<const std::string>(std::move(bytes));
    return out;
}

void site_memory::add_crawler_files(prepared_site& out) const
{
    for (auto& [name, bytes] : crawler_files(plan_, template_.settings)) {
        site_output file;
        file.what = site_output::kind::page;
        file.bytes = std::make_shared<const std::string>(std::move(bytes));
        out.outputs[site_path_ + "/" + name] = std::move(file);
    }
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
        warnings.insert(warnings.end(), it->second.made->diagnostics.begin(),
                        it->second.made->diagnostics.end());
        index.check_references(step, it->second.made->references, warnings);
    }
    // In the order `zbsite check` and `zbsite build` list them.
    std::stable_sort(warnings.begin(), warnings.end(), diagnostic_order_less);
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
    std::vector<std::pair<std::size_t, std::string>> converted; // step, document
    for (const auto& [known, stamp] : changed) {
        const step_output step = output_of(plan_.steps[known->step]);
        if (known->what == known_source::role::copy) {
            site_output copy;
            copy.what = site_output::kind::copy;
            copy.source = step.source;
            copy.stamp = stamp;
            out.outputs[std::string(step.target)] = std::move(copy);
            continue;
        }
        const document_entry& e =
            fresh
                .emplace(
                    step.source,
                    document_entry{
                        stamp, std::make_shared<const page_fragment>(fragment_of(step)), 0, {}, {}})
                .first->second;
        ++out.converted;
        converted.emplace_back(known->step, step.source);
        out.link_echo += e.made->link_echo;
        out.outputs[std::string(step.target)] =
            pour(step, e.made, template_, template_serial_, plan_.default_title);
    }
    if (search_) {
        // The saved pages in the index; a file of it that goes away takes a
        // full rebuild (which finds the index as it is now).
        for (const auto& [step, path] : converted)
            if (const auto number = search_pages_.find(&plan_.steps[step]);
                number != search_pages_.end())
                search_->replace(number->second,
                                 search_record_of(fresh.at(path), plan_.default_title));
        if (!search_outputs(out.outputs, false)) return false;
    }
    if (echo) *echo << out.link_echo;

    bool same_warnings = true;
    for (const auto& [path, e] : fresh)
        same_warnings = same_warnings &&
                        e.made->diagnostics == documents_.at(path).made->diagnostics &&
                        e.made->references == documents_.at(path).made->references;
    if (!same_warnings) warnings_ = collect_warnings(fresh);
    out.warnings = warnings_;
    out.pages = pages_;
    out.partial = true;
    // The sitemap's dates follow the documents.
    if (!out.outputs.empty()) add_crawler_files(out);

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
    // What a build restores (a deleted template, say) is restored first.
    std::ostream quiet(nullptr);
    prepare_site_folders(source_path_, site_path_, theme_path(site_path_),
                         template_path(site_path_), quiet, options_);
    build_options planning;
    planning.overrides = options_.overrides;
    planned_site planned = plan_site(source_path_, site_path_, planning, true);
    build_plan& plan = planned.plan;
    template_fragments& templ = planned.templ;
    const bool same_template = template_serial_ != 0 && templ.texts == template_.texts &&
                               templ.placeholders == template_.placeholders &&
                               templ.settings == template_.settings &&
                               templ.site_title == template_.site_title;
    const std::uint64_t serial = same_template ? template_serial_ : template_serial_ + 1;
    const std::uint64_t prepare_number = ++full_prepares_;

    prepared_site out;
    // Documents and fragments read or converted anew by this prepare; the
    // memory takes them only when everything succeeded. Those that did not
    // change are marked as taken and used where they are.
    std::unordered_map<std::string, document_entry> fresh;
    auto entry_for = [&](const step_output& page) -> document_entry& {
        const std::string path(page.source);
        if (auto it = fresh.find(path); it != fresh.end()) return it->second;
        const file_stamp stamp = stamp_of(path);
        if (auto it = documents_.find(path); it != documents_.end() && it->second.stamp == stamp) {
            it->second.used_by = prepare_number;
            return it->second;
        }
        if (page.content == step_output::from::document) ++out.converted;
        document_entry e{stamp,
                         std::make_shared<const page_fragment>(fragment_of(page)),
                         prepare_number,
                         {},
                         {}};
        return fresh.emplace(path, std::move(e)).first->second;
    };

    // The documents' pages in the order of the plan, for the search index.
    struct search_item {
        const plan_step* step;
        std::string url;
        document_entry* entry;
    };
    std::vector<search_item> search_items;

    // The memory's sink: every output by its path, the last step to fill a
    // path deciding what it holds.
    class memory_sink final : public site_sink {
      public:
        memory_sink(site_memory& memory, prepared_site& out, const build_plan& plan,
                    const template_fragments& templ, std::uint64_t serial,
                    decltype(entry_for)& entry_for, std::vector<search_item>& search_items)
            : memory_(memory), out_(out), plan_(plan), templ_(templ), serial_(serial),
              entry_for_(entry_for), search_items_(search_items)
        {
        }
        void folder(const step_output& step) override
        {
            out_.outputs[std::string(step.target)] = site_output{};
        }
        void copy(const step_output& step) override
        {
            site_output copy;
            copy.what = site_output::kind::copy;
            copy.source = step.source;
            // A copied ".htm" file becomes a page: its text is checked now.
            if (step.checks_text) {
                step_output fragment = step;
                fragment.what = step_output::kind::page;
                fragment.content = step_output::from::fragment;
                copy.stamp = entry_for_(fragment).stamp;
            } else {
                copy.stamp = stamp_of(copy.source);
            }
            out_.outputs[std::string(step.target)] = std::move(copy);
        }
        void page(const step_output& step) override
        {
            std::shared_ptr<const page_fragment> made;
            if (step.content == step_output::from::menu) {
                made = std::make_shared<const page_fragment>();
            } else {
                document_entry& e = entry_for_(step);
                made = e.made;
                out_.link_echo += made->link_echo;
                if (templ_.search && step.content == step_output::from::document)
                    search_items_.push_back({step.step, std::string(step.menu_url), &e});
            }
            out_.outputs[std::string(step.target)] =
                memory_.pour(step, made, templ_, serial_, plan_.default_title);
            ++out_.pages;
            if (!step.removes.empty()) out_.outputs.erase(std::string(step.removes));
        }

      private:
        site_memory& memory_;
        prepared_site& out_;
        const build_plan& plan_;
        const template_fragments& templ_;
        std::uint64_t serial_;
        decltype(entry_for)& entry_for_;
        std::vector<search_item>& search_items_;
    };
    memory_sink sink(*this, out, plan, templ, serial, entry_for, search_items);
    carry_out(plan, sink);

    // The search index: the last one, when it has the same pages in the
    // same places, with the records that changed; else a new one.
    std::optional<search_index_memory> search;
    std::unordered_map<const plan_step*, std::size_t> search_pages;
    if (templ.search) {
        std::vector<search_index_memory::page> pages;
        pages.reserve(search_items.size());
        for (const search_item& item : search_items) {
            search_pages[item.step] = pages.size();
            pages.push_back({item.url, std::string(planned.search_paths.find(item.url)),
                             search_record_of(*item.entry, plan.default_title)});
        }
        bool same = search_ && search_->pages().size() == pages.size();
        for (std::size_t i = 0; same && i < pages.size(); ++i)
            same = search_->pages()[i].url == pages[i].url &&
                   search_->pages()[i].menu_path == pages[i].menu_path;
        if (same) {
            search = std::move(search_);
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (search->pages()[i].record != pages[i].record)
                    search->replace(i, std::move(pages[i].record));
        } else {
            search.emplace();
            for (search_index_memory::page& page : pages) search->add(std::move(page));
        }
    }
    search_.reset();
    if (echo) *echo << out.link_echo;

    // Everything succeeded: keep what was read, forget what left the plan.
    std::erase_if(documents_,
                  [&](const auto& kept) { return kept.second.used_by != prepare_number; });
    for (auto& [path, e] : fresh) documents_.insert_or_assign(path, std::move(e));
    template_ = std::move(templ);
    template_serial_ = serial;
    plan_ = std::move(plan);
    pages_ = out.pages;
    search_ = std::move(search);
    search_pages_ = std::move(search_pages);
    if (search_)
        search_outputs(out.outputs, true);
    else
        search_files_.clear();
    add_crawler_files(out);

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

std::shared_ptr<const search_record>
site_memory::search_record_of(document_entry& e, const std::string& default_title) const
{
    const std::string& title = e.made->title ? *e.made->title : default_title;
    if (!e.search || e.search_title != title) {
        e.search = std::make_shared<const search_record>(page_search_record(title, e.made->text));
        e.search_title = title;
    }
    return e.search;
}

bool site_memory::search_outputs(std::map<std::string, site_output>& outputs, bool whole)
{
    std::map<std::string, std::shared_ptr<const std::string>> now;
    for (auto& [name, bytes] : search_->files()) now.emplace(std::move(name), std::move(bytes));
    if (!whole)
        for (const auto& [name, bytes] : search_files_)
            if (!now.contains(name)) return false;
    const std::string folder = site_path_ + "/" + std::string(search_folder_name);
    if (whole) outputs[folder] = site_output{};
    for (const auto& [name, bytes] : now) {
        const auto old = search_files_.find(name);
        if (!whole && old != search_files_.end() && old->second == bytes) continue;
        site_output file;
        file.what = site_output::kind::page;
        file.bytes = bytes;
        outputs[folder + "/" + name] = std::move(file);
    }
    search_files_ = std::move(now);
    return true;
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
        // The first write is a build's: the whole site, beside the published
        // one and swapped in.
        std::ostream quiet(nullptr);
        on_disk_.clear();
        written_.clear();
        publish_site(site_path_, clean_console ? *clean_console : quiet, options_,
                     [&](const std::string& folder) { write_outputs(site, folder, counts); });
        // The paths now are those of the site folder.
        written_.clear();
        for (const auto& [path, output] : on_disk_)
            if (const auto stamp = stamp_here(path)) written_.emplace(path, *stamp);
        disk_known_ = true;
        in_step_ = true;
        return counts;
    }
    // Outputs that go away, or change between folder and file: children
    // before their folders (a child sorts after its folder).
    for (auto it = on_disk_.rbegin(); !site.partial && it != on_disk_.rend();) {
        const auto now = site.outputs.find(it->first);
        if (now != site.outputs.end() && is_folder(now->second) == is_folder(it->second)) {
            ++it;
            continue;
        }
        // As in a build: never into another file system mounted there since.
        delete_site_entry(fs::path(it->first));
        ++counts.deleted;
        written_.erase(it->first);
        it = std::make_reverse_iterator(on_disk_.erase(std::next(it).base()));
    }
    // What was changed or deleted by hand since it was written is written
    // again, as a build would: forgotten here, and so compared as new.
    // Only a rebuild that reads everything looks: one after a save of a
    // document stays within its few milliseconds.
    std::vector<std::string> stale;
    for (const auto& [path, output] : on_disk_) {
        if (site.partial) break;
        const auto was = written_.find(path);
        const auto now = stamp_here(path);
        if (was == written_.end() || !now || *now != was->second) stale.push_back(path);
    }
    for (const std::string& path : stale) {
        auto kept = on_disk_.extract(path);
        written_.erase(path);
        std::error_code ec;
        const auto status = fs::symlink_status(fs::path(path), ec);
        if (fs::exists(status) && fs::is_directory(status) != is_folder(kept.mapped()))
            delete_site_entry(fs::path(path));
        site.outputs.try_emplace(path, std::move(kept.mapped()));
    }
    write_outputs(site, site_path_, counts);
    in_step_ = true;
    return counts;
}

void site_memory::write_outputs(prepared_site& site, const std::string& folder,
                                write_counts& counts)
{
    const bool beside = folder != site_path_;
    // New folders before what they hold (a folder sorts before its children).
    for (auto& [path, output] : site.outputs) {
        const auto old = on_disk_.find(path);
        if (old != on_disk_.end() && same_file(old->second, output)) {
            old->second = std::move(output);
            continue;
        }
        const std::string here = beside ? folder + path.substr(site_path_.size()) : path;
        switch (output.what) {
        case site_output::kind::folder:
            if (::mkdir(here.c_str(), 0777) != 0 && errno != EEXIST)
                fail_errno(here, tr("cannot make the site folder"));
            break;
        case site_output::kind::copy:
            copy_file(output.source, here);
            ++counts.written;
            break;
        case site_output::kind::page:
            write_file(here, *output.bytes);
            ++counts.written;
            break;
        }
        if (!beside) {
            if (const auto stamp = stamp_here(here)) written_.insert_or_assign(path, *stamp);
        }
        on_disk_[path] = std::move(output);
    }
}

} // namespace zb
