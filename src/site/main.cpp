#include "site/main.h"

#include <algorithm>
#include <ostream>

#include "site/initial.h"
#include "site/navigation.h"
#include "site/plan.h"
#include "site/templater.h"
#include "site/writer.h"

namespace zb {

void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console, build_summary* summary)
{
    const std::string theme_path = site_path + "/theme";
    const std::string template_path = theme_path + "/.template/template.html";
    check_site_folders(source_path, site_path);
    console << "run| Starts creating a site " << site_path << " from a folder " << source_path
            << ". [main]\n";
    prepare_site_folders(source_path, site_path, theme_path, template_path, console);

    // The whole site is planned, and the template read, before the old site
    // is deleted: a failure here leaves it as it was.
    const build_plan plan = html_structure_creating(source_path, site_path);
    require_no_collisions(plan);
    const template_fragments templ =
        template_preparation(template_path, html_menu_creating(plan.menu));

    clear_site_folder(site_path, console);
    write_site(plan, templ, console);
    console << "end| Site " << site_path << " is completed. [main]\n";
    if (summary)
        summary->pages = static_cast<std::size_t>(
            std::count_if(plan.steps.begin(), plan.steps.end(), [](const plan_step& step) {
                return step.what == plan_step::action::write_page ||
                       step.what == plan_step::action::wrap_copy;
            }));
}

} // namespace zb
