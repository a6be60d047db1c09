#include "site/writer.h"

#include <optional>
#include <ostream>
#include <system_error>

#include <sys/stat.h>

#include "base/error.h"
#include "base/files.h"
#include "site/conversions.h"
#include "site/document.h"

namespace zb {

namespace fs = std::filesystem;

void write_site(const build_plan& plan, const template_fragments& templ, std::ostream& console,
                const diagnostic_sink& diagnostics)
{
    // Documents are converted on a second thread while pages are written; a
    // site of one page has nothing to overlap.
    std::optional<conversions_ahead> ahead;
    if (plan.documents.size() > 1) ahead.emplace(plan.documents);
    std::vector<std::string_view> pieces;

    for (const plan_step& step : plan.steps) {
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
        case plan_step::action::write_page: {
            const conversion_result converted =
                ahead ? ahead->take(step.source) : convert_file(step.source);
            console << converted.link_echo;
            if (diagnostics)
                for (const diagnostic& d : converted.diagnostics) diagnostics(d);
            page_pieces(pieces, templ, page_title(converted.fragment).value_or(plan.default_title),
                        step.menu_url, converted.fragment);
            write_file(step.target, pieces);
            if (step.replaces_copy) {
                const std::string copy = step.target.substr(0, step.target.size() - 1);
                std::error_code ec;
                fs::remove(fs::path(copy), ec);
                if (ec) fail_fs(copy, "cannot delete", ec);
            }
            break;
        }
        case plan_step::action::wrap_copy:
            wrap_fragment(step.source, plan.default_title, step.menu_url, templ, pieces);
            break;
        }
    }
}

} // namespace zb
