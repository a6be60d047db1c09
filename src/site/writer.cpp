#include "site/writer.h"

#include <deque>
#include <exception>
#include <optional>
#include <ostream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "site/page_pool.h"
#include "site/plan_outputs.h"
#include "site/search_index.h"
#include "site/site_checks.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

class disk_sink final : public site_sink {
  public:
    disk_sink(const build_plan& plan, const template_fragments& templ, const std::string& folder,
              const build_options& options, const search_menu_path_table& search_paths)
        : plan_(plan), templ_(templ), folder_(folder), options_(options),
          // In the new site folder, which nobody reads before it is swapped
          // in whole, each file is written under its own name; in the
          // published site folder (rebuilt in place) through a temporary
          // file renamed over it.
          place_(folder == plan.site_path ? write_place::beside : write_place::in_place),
          search_paths_(search_paths), total_(options.progress ? page_count(plan) : 0)
    {
        if (templ.search) {
            search_folder_ = folder_ + "/" + std::string(search_folder_name);
            if (::mkdir(search_folder_.c_str(), 0777) != 0)
                fail_errno(search_folder_, tr("cannot make the folder of the search index"));
            search_.emplace();
        }
        // Links and media are checked only for someone who listens.
        if (options.diagnostics) index_.emplace(plan);
        const std::size_t pages = page_count(plan);
        const unsigned jobs = threads_for(options.jobs, pages);
        if (jobs > 1 && pages > 1) {
            window_ = 4 * static_cast<std::size_t>(jobs) + 4;
            pool_.emplace(
                [this](const plan_step& step, const std::string& source, const std::string& target,
                       const std::string& menu_url) {
                    step_output out;
                    out.step = &step;
                    out.what = step_output::kind::page;
                    out.source = source;
                    out.menu_url = menu_url;
                    return make_page(out, target);
                },
                jobs - 1); // this thread makes pages too, while it waits for one
        }
    }

    void folder(const step_output& out) override
    {
        const std::string target = here(out.target);
        settled(
            [&] {
                if (::mkdir(target.c_str(), 0777) != 0)
                    fail_errno(target, tr("cannot make the site folder"));
            },
            target);
    }

    void copy(const step_output& out) override
    {
        const std::string target = here(out.target);
        settled(
            [&] {
                const std::string source(out.source);
                if (out.checks_text) read_text_file(source);
                copy_file(source, target, place_);
            },
            target);
    }

    void page(const step_output& out) override
    {
        std::string target = here(out.target);
        std::string removes = out.removes.empty() ? std::string() : here(out.removes);
        if (!pool_ || out.content != step_output::from::document) {
            settled(
                [&] {
                    made_page made = make_page(out, target);
                    commit(made, out, removes);
                },
                target, removes);
            return;
        }
        // Pages are made on the pool's threads while this one goes on
        // through the plan, and put in place here in the order of the plan.
        // A step that touches a path of a page still being made waits for it.
        while (pool_->pending() >= window_) commit_next();
        ++busy_[target];
        if (!removes.empty()) ++busy_[removes];
        pending_.push_back({out, target, removes});
        pool_->add(*out.step, std::string(out.source), std::move(target),
                   std::string(out.menu_url));
    }

    void finish() override
    {
        while (!pending_.empty()) commit_next();
        if (search_) search_->finish([this](const search_file& file) { write_search_file(file); });
    }

  private:
    struct waiting {
        step_output out; // views into the plan
        std::string target, removes;
    };

    // `path` of the plan's site folder, in the folder written to.
    std::string here(std::string_view path) const
    {
        if (folder_ == plan_.site_path || !path.starts_with(plan_.site_path))
            return std::string(path);
        return folder_ + std::string(path.substr(plan_.site_path.size()));
    }

    // Makes the page `out` at `target`, its file not committed. A document's
    // diagnostics are followed by those of its links and media, checked here
    // (on the thread that makes the page) rather than as it goes into place.
    made_page make_page(const step_output& out, const std::string& target) const
    {
        page_fragment fragment = fragment_of(out);
        std::vector<std::string_view> pieces;
        pour_page(pieces, out, fragment, templ_, plan_.default_title);
        made_page made;
        made.file = std::make_unique<file_writer>(target, -1, place_);
        made.file->write(pieces);
        made.link_echo = std::move(fragment.link_echo);
        made.diagnostics = std::move(fragment.diagnostics);
        if (index_ && out.content == step_output::from::document)
            index_->check_references(*out.step, fragment.references, made.diagnostics);
        if (templ_.search && out.content == step_output::from::document)
            made.search = page_search_record(fragment.title ? std::string_view(*fragment.title)
                                                            : plan_.default_title,
                                             fragment.text);
        return made;
    }

    // Puts a made page in place, with what goes with it: its link echo on the
    // console, its diagnostics with those of its links and media, and the
    // removal of the copy it replaces.
    void commit(made_page& made, const step_output& out, const std::string& removes)
    {
        made.file->commit();
        if (search_ && made.search) {
            const std::optional<search_file> file =
                search_->add(out.menu_url, search_paths_.find(out.menu_url), *made.search);
            if (file) write_search_file(*file);
        }
        if (options_.console) *options_.console << made.link_echo;
        if (options_.diagnostics)
            for (const diagnostic& d : made.diagnostics) options_.diagnostics(d);
        if (!removes.empty()) {
            std::error_code ec;
            fs::remove(fs::path(removes), ec);
            if (ec) fail_fs(removes, tr("cannot delete"), ec);
        }
        if (options_.progress) options_.progress(++done_, total_);
    }

    void commit_next()
    {
        waiting next = std::move(pending_.front());
        pending_.pop_front();
        made_page made = pool_->take();
        for (const std::string* p : {&next.target, &next.removes})
            if (!p->empty() && --busy_[*p] == 0) busy_.erase(*p);
        commit(made, next.out, next.removes);
    }

    // Runs `work` once no page still being made touches `path` or `other`;
    // on its failure the pages before it go into place first, as they would
    // have one after the other (a failure among them comes first).
    template <class Work>
    void settled(Work&& work, const std::string& path, const std::string& other = {})
    {
        if (!pool_) {
            work();
            return;
        }
        while (busy_.contains(path) || (!other.empty() && busy_.contains(other))) commit_next();
        try {
            work();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            while (!pending_.empty()) commit_next();
            std::rethrow_exception(failure);
        }
    }

    void write_search_file(const search_file& file)
    {
        write_file(search_folder_ + "/" + file.name, file.content, place_);
    }

    const build_plan& plan_;
    const template_fragments& templ_;
    const std::string& folder_;
    const build_options& options_;
    const write_place place_;
    const search_menu_path_table& search_paths_;
    std::string search_folder_;
    std::optional<search_index_builder> search_;
    std::optional<site_index> index_;
    std::size_t total_ = 0, done_ = 0;
    std::size_t window_ = 0;
    std::deque<waiting> pending_;
    std::unordered_map<std::string, std::size_t> busy_; // paths of pages in the pool
    std::optional<page_pool> pool_;                     // last: its workers use the above
};

} // namespace

void write_site(const build_plan& plan, const template_fragments& templ, const std::string& folder,
                const build_options& options, const search_menu_path_table& search_paths)
{
    disk_sink sink(plan, templ, folder, options, search_paths);
    carry_out(plan, sink);
}

} // namespace zb
