#include "site/build.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "site/initial.h"
#include "site/navigation.h"
#include "site/plan_outputs.h"
#include "site/search_index.h"
#include "site/sitemap.h"
#include "site/swap.h"
#include "site/theme_update.h"
#include "site/writer.h"

namespace zb {

site_lock open_site(const std::string& source_path, const std::string& site_path,
                    std::ostream& console, const build_options& options, lock_holder holder)
{
    check_site_folders(source_path, site_path);
    // One build at a time; what a killed one left beside the site goes.
    site_lock lock = try_lock_site(site_path, holder);
    if (site_swap_possible(site_path)) remove_leftover_build(site_path, options);
    // And an update of the theme stopped half way is finished: the theme is
    // then there, and not taken for missing.
    finish_theme_update(site_path, options);
    console << "run| Starts creating a site " << printable_text(site_path) << " from a folder "
            << printable_text(source_path) << ". [main]\n";
    std::error_code missing;
    const bool starter_source =
        !std::filesystem::exists(std::filesystem::u8path(source_path), missing);
    prepare_site_folders(source_path, site_path, theme_path(site_path), template_path(site_path),
                         console, options);
    // Said even to a quiet build: the author may have mistyped the folder.
    if (starter_source) options.report(starter_source_note(source_path));
    return lock;
}

site_settings build_settings(const std::string& source_path, const settings_overrides& overrides,
                             const diagnostic_sink& diagnostics)
{
    settings_reading reading = read_site_settings(source_path);
    apply_overrides(reading.settings, overrides);
    if (diagnostics)
        for (const diagnostic& d : reading.diagnostics) diagnostics(d);
    return std::move(reading.settings);
}

std::vector<std::pair<std::string, std::string>> crawler_files(const build_plan& plan,
                                                               const site_settings& settings)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (settings.base.origin.empty()) return files;
    const std::string sitemap_path = plan.site_path + "/" + std::string(sitemap_file_name);
    const std::string robots_path = plan.site_path + "/" + std::string(robots_file_name);
    bool own_sitemap = false, own_robots = false;
    std::vector<sitemap_page> pages;
    for (const plan_step& step : plan.steps) {
        own_sitemap = own_sitemap || step.target == sitemap_path;
        own_robots = own_robots || step.target == robots_path;
        if (step.what != plan_step::action::write_page && step.what != plan_step::action::wrap_copy)
            continue;
        sitemap_page page{step.menu_url(), std::nullopt};
        struct stat st {};
        if (step.what == plan_step::action::write_page && ::stat(step.source.c_str(), &st) == 0)
            page.modified = st.st_mtime;
        pages.push_back(page);
    }
    if (!own_sitemap) files.emplace_back(sitemap_file_name, sitemap_xml(settings.base, pages));
    if (!own_robots) files.emplace_back(robots_file_name, robots_txt(settings.base));
    return files;
}

namespace {

// Takes the menu as the walk finds it into its HTML and, for a search index,
// the table of the pages' menu paths: the menu tree is never made.
class site_menu final : public menu_sink {
  public:
    explicit site_menu(bool search) : search_(search) {}
    void open_level(const menu_element* page) override
    {
        html.open_level(page);
        if (search_) paths.open_level(page);
    }
    void page(const menu_element&) override {}
    void close_level() override
    {
        html.close_level();
        if (search_) paths.close_level();
    }

    menu_html_maker html;
    search_menu_path_maker paths;

  private:
    bool search_;
};

} // namespace

planned_site plan_site(const std::string& source_path, const std::string& site_path,
                       const build_options& options, bool list_entries)
{
    const std::string templ_path = template_path(site_path);
    // The settings file's warnings come first, as the file is read first.
    std::vector<diagnostic> settings_warnings;
    const site_settings settings =
        build_settings(source_path, options.overrides,
                       [&](const diagnostic& d) { settings_warnings.push_back(d); });
    const bool menu_file = template_uses_nav_file(templ_path);
    site_menu menu(template_uses_search(templ_path, settings));
    planned_site planned{
        html_structure_creating(source_path, site_path, menu_file, list_entries, &menu), {}, {}};
    build_plan& plan = planned.plan;
    plan.diagnostics.insert(plan.diagnostics.begin(), settings_warnings.begin(),
                            settings_warnings.end());
    std::size_t errors = 0;
    std::string listed;
    for (const diagnostic& d : plan.diagnostics) {
        if (d.level == severity::error) {
            ++errors;
            if (!options.diagnostics) listed.append(diagnostic_text(d));
        }
        options.report(d);
    }
    if (errors != 0)
        throw error(listed + filled(tr_plural("{1} name collision; nothing was changed",
                                              "{1} name collisions; nothing was changed", errors),
                                    {std::to_string(errors)}));
    // The menu was rendered once, as the walk went; the pages and the menu
    // file take it from the template.
    planned.templ = template_preparation(templ_path, menu.html.take(),
                                         menu_file ? nav_file_link() : std::string(), settings,
                                         plan.default_title);
    if (planned.templ.search) planned.search_paths = menu.paths.take();
    // The template's own warnings come with the walk's: a new template makes
    // a new plan.
    for (diagnostic& d : check_template(templ_path)) {
        options.report(d);
        plan.diagnostics.push_back(std::move(d));
    }
    for (const diagnostic& d : planned.templ.warnings) {
        options.report(d);
        plan.diagnostics.push_back(d);
    }
    return planned;
}

void publish_site(const std::string& site_path, std::ostream& console, const build_options& options,
                  const std::function<void(const std::string& folder)>& write)
{
    if (!site_swap_possible(site_path)) {
        diagnostic d;
        d.path = site_path;
        d.code = "rebuilt-in-place";
        d.message = tr("a mount point or its parent folder cannot be written, so the site is "
                       "rebuilt in place: readers may see missing pages until the build ends, "
                       "and a failed build leaves a partial site");
        options.report(d);
        clear_site_folder(site_path, console);
        write(site_path);
        give_to_site_owner(site_path, site_path);
        return;
    }
    require_no_mount_inside(site_path);
    require_room_for_new_site(site_path);
    report_site_cleared(site_path, site_has_old_files(site_path), console);
    const std::string fresh = make_fresh_site(site_path);
    try {
        write(fresh);
        give_to_site_owner(site_path, fresh);
        give_to_site_owner(site_path, theme_path(site_path));
        options.at("written");
        swap_in_site(site_path, fresh, options);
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

build_summary zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                                       const build_options& options)
{
    std::ostream quiet(nullptr);
    std::ostream& console = options.console ? *options.console : quiet;
    const site_lock lock = open_site(source_path, site_path, console, options);
    // The whole site is planned, and the template read, before the old site
    // is touched: a failure here leaves it as it was.
    const planned_site planned = plan_site(source_path, site_path, options);
    build_summary summary;
    summary.pages = page_count(planned.plan);
    publish_site(site_path, console, options, [&](const std::string& folder) {
        write_site(planned.plan, planned.templ, folder, options, planned.search_paths);
        for (const auto& [name, bytes] : crawler_files(planned.plan, planned.templ.settings))
            write_file(folder + "/" + name, bytes);
    });
    console << "end| Site " << printable_text(site_path) << " is completed. [main]\n";
    return summary;
}

} // namespace zb
