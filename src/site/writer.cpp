#include "site/writer.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "site/check.h"
#include "site/conversions.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

// Puts a made page in place, with what goes with it: its link echo on the
// console, its diagnostics with those of its links and media (when `index`
// is set), and the removal of the copy it replaces.
void commit_page(made_page& page, const plan_step& step, std::ostream& console,
                 const diagnostic_sink& diagnostics, const site_index* index)
{
    page.file->commit();
    console << page.link_echo;
    if (diagnostics) {
        for (const diagnostic& d : page.diagnostics) diagnostics(d);
        if (index) {
            std::vector<diagnostic> found;
            index->check_references(step, page.references, found);
            for (const diagnostic& d : found) diagnostics(d);
        }
    }
    if (step.replaces_copy) {
        const std::string copy = step.target.substr(0, step.target.size() - 1);
        std::error_code ec;
        fs::remove(fs::path(copy), ec);
        if (ec) fail_fs(copy, "cannot delete", ec);
    }
}

// Carries out a step other than a page.
void carry_out(const build_plan& plan, const plan_step& step, const template_fragments& templ,
               std::vector<std::string_view>& pieces)
{
    switch (step.what) {
    case plan_step::action::make_folder:
        if (::mkdir(step.target.c_str(), 0777) != 0)
            fail_errno(step.target, "cannot make the site folder");
        break;
    case plan_step::action::copy_file:
        // A copied ".htm" file is wrapped like a page fragment later on:
        // check its text now, so that an error names the source file.
        if (step.target.ends_with(".htm")) read_text_file(step.source);
        copy_file(step.source, step.target);
        break;
    case plan_step::action::wrap_copy:
        wrap_fragment(step.source, plan.default_title, step.menu_url(), templ, pieces);
        break;
    case plan_step::action::write_menu_file:
        page_pieces(pieces, templ, plan.default_title, step.menu_url(),
                    nav_file_pieces(templ.nav_file_menu));
        write_file(step.target, pieces);
        break;
    case plan_step::action::write_page:
        break;
    }
}

// `step` with its paths in the site folder `site` moved into the folder
// `folder` (none when `folder` is empty).
plan_step placed(const plan_step& step, const std::string& site, const std::string& folder)
{
    plan_step moved = step;
    if (folder.empty()) return moved;
    auto move = [&](std::string& path) {
        if (path.starts_with(site)) path = folder + path.substr(site.size());
    };
    move(moved.target);
    if (moved.what == plan_step::action::wrap_copy) move(moved.source);
    return moved;
}

// The paths of the site that a step writes, reads or deletes.
void paths_of(const plan_step& step, std::vector<std::string>& paths)
{
    paths.clear();
    paths.push_back(step.target);
    if (step.what == plan_step::action::wrap_copy) paths.push_back(step.source);
    if (step.what == plan_step::action::write_page && step.replaces_copy)
        paths.push_back(step.target.substr(0, step.target.size() - 1));
}

} // namespace

void write_site(const build_plan& plan, const template_fragments& templ, std::ostream& console,
                const diagnostic_sink& diagnostics, unsigned jobs, const std::string& folder)
{
    // Each step as it is carried out: the plan keeps its paths as planned.
    auto here = [&](const plan_step& step) { return placed(step, plan.site_path, folder); };
    std::vector<std::string_view> pieces;
    // Links and media are checked only for someone who listens.
    std::optional<site_index> checked;
    if (diagnostics) checked.emplace(plan);
    const site_index* index = checked ? &*checked : nullptr;
    const auto documents = std::count_if(plan.steps.begin(), plan.steps.end(), [](const auto& s) {
        return s.what == plan_step::action::write_page;
    });
    if (jobs <= 1 || documents <= 1) {
        for (const plan_step& planned : plan.steps) {
            const plan_step step = here(planned);
            if (step.what != plan_step::action::write_page) {
                carry_out(plan, step, templ, pieces);
                continue;
            }
            made_page page =
                make_page(step.source, step.target, step.menu_url(), templ, plan.default_title);
            commit_page(page, step, console, diagnostics, index);
        }
        return;
    }

    // Pages are made on `jobs` threads, this one among them (see page_pool),
    // and put in place here in the order of the plan: the site, the
    // console and, on a failure, the error and the pages in place before it
    // are those of making one page after the other. A step that touches a
    // path of a page still being made waits for that page.
    page_pool pool(templ, plan.default_title, jobs - 1);
    const std::size_t window = 4 * static_cast<std::size_t>(jobs) + 4;
    std::deque<const plan_step*> in_pool;
    std::unordered_map<std::string, std::size_t> busy; // paths of pages in the pool
    std::vector<std::string> paths, done_paths;
    auto commit_next = [&] {
        const plan_step& step = *in_pool.front();
        made_page page = pool.take();
        in_pool.pop_front();
        paths_of(step, done_paths);
        for (const std::string& p : done_paths)
            if (--busy[p] == 0) busy.erase(p);
        commit_page(page, here(step), console, diagnostics, index);
    };
    for (const plan_step& step : plan.steps) {
        paths_of(step, paths);
        if (step.what == plan_step::action::write_page) {
            while (pool.pending() >= window) commit_next();
            for (const std::string& p : paths) ++busy[p];
            in_pool.push_back(&step);
            plan_step page = here(step);
            std::string address(page.menu_url());
            pool.add(std::move(page.source), std::move(page.target), std::move(address));
            continue;
        }
        for (const std::string& p : paths)
            while (busy.contains(p)) commit_next();
        try {
            carry_out(plan, here(step), templ, pieces);
        } catch (...) {
            // The pages before the failed step go into place first, as they
            // would have one after the other; a failure among them comes first.
            const std::exception_ptr failure = std::current_exception();
            while (!in_pool.empty()) commit_next();
            std::rethrow_exception(failure);
        }
    }
    while (!in_pool.empty()) commit_next();
}

} // namespace zb
