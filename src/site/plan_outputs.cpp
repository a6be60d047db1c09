/*
 * Turns the steps of a build plan into the outputs a sink puts in the site. carry_out passes each
 * step through output_of and hands the result to the sink by kind. For a page, fragment_of makes
 * or reads the text and pour_page then joins it with the template. Outputs and page pieces are
 * views, so the plan, the fragment and the template must outlive them.
 */
#include "site/plan_outputs.h"

#include <algorithm>
#include <utility>

#include "base/files.h"
#include "site/document.h"

namespace zb {

step_output output_of(const plan_step& step)
{
    step_output out;
    out.step = &step;
    out.target = step.target;
    out.source = step.source;
    switch (step.what) {
    case plan_step::action::make_folder:
        out.what = step_output::kind::folder;
        break;
    case plan_step::action::copy_file:
        out.what = step_output::kind::copy;
        // Set from the target's ending, so copies of other types go without the text check.
        out.checks_text = step.target.ends_with(".htm");
        break;
    case plan_step::action::write_page:
    case plan_step::action::wrap_copy:
    case plan_step::action::write_menu_file:
        out.what = step_output::kind::page;
        out.menu_url = step.menu_url();
        // A page's fragment "X.htm" would have replaced a copy of that name;
        // a wrapped copy goes as its page comes.
        const bool wrapped = step.what == plan_step::action::wrap_copy;
        // Dropping the last letter turns the page's path into the copy's: a target ending in
        // "news.html" gives "news.htm".
        if (wrapped || step.replaces_copy)
            out.removes = std::string_view(step.target).substr(0, step.target.size() - 1);
        out.content = step.what == plan_step::action::write_page ? step_output::from::document
                      : wrapped                                  ? step_output::from::fragment
                                                                 : step_output::from::menu;
        break;
    }
    return out;
}

page_fragment fragment_of(const step_output& page)
{
    page_fragment made;
    const std::string source(page.source);
    switch (page.content) {
    case step_output::from::document: {
        conversion_result converted = convert_file(source);
        made.text = std::move(converted.fragment);
        made.link_echo = std::move(converted.link_echo);
        made.diagnostics = std::move(converted.diagnostics);
        made.references = std::move(converted.references);
        break;
    }
    case step_output::from::fragment:
        made.text = read_text_file(source);
        break;
    case step_output::from::menu:
        // Leaves before the title is looked for, so the menu's page has none and pour_page gives
        // it the default title.
        return made;
    }
    made.title = page_title(made.text);
    return made;
}

void pour_page(std::vector<std::string_view>& pieces, const step_output& page,
               const page_fragment& fragment, const template_fragments& templ,
               std::string_view default_title)
{
    // A view of the fragment's own string, not a copy, as the pieces may still point to it after
    // this returns.
    const std::string_view title =
        fragment.title ? std::string_view(*fragment.title) : default_title;
    if (page.content == step_output::from::menu)
        page_pieces(pieces, templ, title, page.menu_url, nav_file_pieces(templ.nav_file_menu));
    else
        page_pieces(pieces, templ, title, page.menu_url, fragment.text);
}

void carry_out(const build_plan& plan, site_sink& sink)
{
    for (const plan_step& step : plan.steps) {
        const step_output out = output_of(step);
        switch (out.what) {
        case step_output::kind::folder:
            sink.folder(out);
            break;
        case step_output::kind::copy:
            sink.copy(out);
            break;
        case step_output::kind::page:
            sink.page(out);
            break;
        }
    }
    // Reached only when no step threw; after an exception the sink is left unfinished.
    sink.finish();
}

std::size_t page_count(const build_plan& plan)
{
    return static_cast<std::size_t>(
        std::count_if(plan.steps.begin(), plan.steps.end(), [](const plan_step& step) {
            const step_output out = output_of(step);
            // Three converted documents, one wrapped fragment and the menu file count as 4.
            return out.what == step_output::kind::page && out.content != step_output::from::menu;
        }));
}

} // namespace zb
