#include "site/main.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "site/initial.h"
#include "site/lock.h"
#include "site/navigation.h"
#include "site/plan.h"
#include "site/swap.h"
#include "site/templater.h"
#include "site/threads.h"
#include "site/writer.h"

namespace zb {

void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console, build_summary* summary, unsigned jobs,
                              const diagnostic_sink& diagnostics)
{
    const std::string theme_path = site_path + "/theme";
    const std::string template_path = theme_path + "/.template/template.html";
    check_site_folders(source_path, site_path);
    // The new site is built beside the old one and swapped in when complete,
    // where the site folder can be swapped; one build at a time.
    const bool swap = site_swap_possible(site_path);
    const site_lock lock = try_lock_site(site_path);
    if (swap) remove_leftover_build(site_path);
    console << "run| Starts creating a site " << site_path << " from a folder " << source_path
            << ". [main]\n";
    std::error_code missing;
    const bool starter_source =
        !std::filesystem::exists(std::filesystem::u8path(source_path), missing);
    prepare_site_folders(source_path, site_path, theme_path, template_path, console);
    // Said even to a quiet build: the author may have mistyped the folder.
    if (starter_source && diagnostics) diagnostics(starter_source_note(source_path));

    // The whole site is planned, and the template read, before the old site
    // is touched: a failure here leaves it as it was. A template with a
    // "{{nav-file}}" line has the menu written once, into the menu file,
    // instead of into every page.
    const bool menu_file = template_uses_nav_file(template_path);
    build_plan plan = html_structure_creating(source_path, site_path, menu_file);
    std::size_t errors = 0;
    std::string listed;
    for (const diagnostic& d : plan.diagnostics) {
        if (d.level == severity::error) {
            ++errors;
            if (!diagnostics) listed.append(diagnostic_text(d));
        }
        if (diagnostics) diagnostics(d);
    }
    if (errors != 0)
        throw error(listed + std::to_string(errors) +
                    (errors == 1 ? " name collision" : " name collisions") +
                    "; nothing was changed");
    // The menu is rendered once; the pages and the menu file take it from
    // the template, so the menu tree is not kept while the site is written.
    std::string html_menu = html_menu_creating(plan.menu);
    plan.menu = menu_list();
    const template_fragments templ = template_preparation(
        template_path, std::move(html_menu), menu_file ? nav_file_link() : std::string());
    if (diagnostics)
        for (const diagnostic& d : check_template(template_path)) diagnostics(d);
    const std::size_t pages = static_cast<std::size_t>(
        std::count_if(plan.steps.begin(), plan.steps.end(), [](const plan_step& step) {
            return step.what == plan_step::action::write_page ||
                   step.what == plan_step::action::wrap_copy;
        }));
    const unsigned threads = jobs == 0 ? page_threads(pages) : jobs;

    if (!swap) {
        std::cerr << "zbsite: warning: " << printable_text(site_path)
                  << " is a mount point or its parent folder cannot be written, so the site is "
                     "rebuilt in place: readers may see missing pages until the build ends, and "
                     "a failed build leaves a partial site\n";
        clear_site_folder(site_path, console);
        write_site(plan, templ, console, diagnostics, threads);
    } else {
        require_no_mount_inside(site_path);
        report_site_cleared(site_path, site_has_old_files(site_path), console);
        const std::string fresh = make_fresh_site(site_path);
        try {
            write_site(plan, templ, console, diagnostics, threads, fresh);
            at_build_point("written");
            swap_in_site(site_path, fresh);
        } catch (const error& e) {
            // The published site is as it was; the half-built one goes, and
            // messages name the site folder, not the folder it was built in.
            try {
                remove_leftover_build(site_path);
            } catch (const error&) {
                // The next build removes it.
            }
            std::string message = e.what();
            for (std::size_t at = 0; (at = message.find(fresh, at)) != std::string::npos;
                 at += site_path.size())
                message.replace(at, fresh.size(), site_path);
            throw error(message);
        }
    }
    console << "end| Site " << site_path << " is completed. [main]\n";
    if (summary) summary->pages = pages;
}

} // namespace zb
