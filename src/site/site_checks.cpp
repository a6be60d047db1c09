#include "site/site_checks.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "ZimbrelHTML_converter/trslt.h"
#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/document.h"
#include "site/page_pool.h"
#include "site/plan_outputs.h"
#include "site/templater.h"

namespace zb {

namespace {

// The site folder that `zbsite check` plans into: it is never made, and only
// gives the plan's targets a root to stand below.
constexpr std::string_view planned_site = "/zbsite-check-site";

bool is_external(std::string_view address)
{
    if (address.starts_with("//")) return true;
    // "scheme:" before any "/", "?" or "#".
    const std::size_t colon = address.find(':');
    return colon != std::string_view::npos && address.find_first_of("/?#") > colon;
}

// `address` resolved against the page address `page` ("/news.html"), as an
// absolute path of the site without query and fragment, "." and ".." taken
// out; a path that ends with "/" names the folder's "index.html".
std::string resolve(std::string_view address, std::string_view page)
{
    address = address.substr(0, address.find_first_of("?#"));
    std::string joined;
    if (address.starts_with('/'))
        joined = address;
    else
        joined.append(page.substr(0, page.rfind('/') + 1)).append(address);
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path;
    for (std::string_view part : parts) path.append("/").append(part);
    if (path.empty() || joined.ends_with('/')) path.append("/index.html");
    return path;
}

std::string_view last_name(std::string_view path)
{
    return path.substr(path.rfind('/') + 1);
}

// How a page would write the site path `target`: below its own folder
// relative to it, elsewhere absolute.
std::string address_from(std::string_view page, std::string_view target)
{
    const std::string_view folder = page.substr(0, page.rfind('/') + 1);
    if (target.starts_with(folder)) return std::string(target.substr(folder.size()));
    return std::string(target);
}

// The title of the document `source` as its author wrote it: the line after
// its title marker "***" (which an author line may precede); empty when it
// has none or cannot be read.
std::string document_title(const std::string& source)
{
    if (!source.ends_with(".text")) return {};
    std::string text;
    try {
        text = read_text_file(std::filesystem::u8path(source));
    } catch (const error&) {
        return {};
    }
    // Lines one at a time: the title is near the start of a long document.
    const std::string_view all = text;
    std::size_t start = 0;
    const auto next_line = [&] {
        const std::size_t end = std::min(all.find('\n', start), all.size() - 1) + 1;
        const std::string_view line = all.substr(start, end - start);
        start = end;
        return line;
    };
    for (std::size_t seen = 0; start < all.size() && seen < 3;) {
        const std::string_view line = trim(next_line());
        if (line.empty()) continue;
        ++seen;
        if (line.starts_with("***"))
            return start < all.size() ? std::string(trim(next_line())) : std::string();
    }
    return {};
}

// What the checks make of one document: its diagnostics and its links and
// media, as its conversion gives them (it is not rendered: nothing would read
// the HTML); a document that cannot be read gives an error diagnostic instead.
made_page checked_document(const std::string& source)
{
    made_page page;
    try {
        document_findings found = check_file(source);
        page.diagnostics = std::move(found.diagnostics);
        page.references = std::move(found.references);
    } catch (const error& e) {
        diagnostic d;
        d.path = source;
        d.level = severity::error;
        d.code = "unreadable";
        if (e.line() != 0) {
            // The place (a byte that is not UTF-8) goes where every place goes.
            d.line = e.line();
            d.column = e.column();
            d.message = e.detail();
        } else {
            std::string_view what = e.what();
            // The message names the file already.
            if (what.starts_with(source + ": ")) what.remove_prefix(source.size() + 2);
            d.message = what;
        }
        page.diagnostics.push_back(std::move(d));
    }
    return page;
}

} // namespace

site_index::site_index(const build_plan& plan) : plan_(plan), root_(plan.site_path)
{
    // The folder the steps write into: the site folder, or the folder a new
    // site is built in before it is swapped in (a page's target ends with its
    // address).
    for (const plan_step& step : plan.steps) {
        if (step.what == plan_step::action::write_page) {
            root_ = std::string_view(step.target)
                        .substr(0, step.target.size() - step.menu_url().size());
            break;
        }
    }
    const auto folders = std::count_if(plan.steps.begin(), plan.steps.end(), [](const auto& s) {
        return s.what == plan_step::action::make_folder;
    });
    folders_.reserve(static_cast<std::size_t>(folders));
    files_.reserve(plan.steps.size() - static_cast<std::size_t>(folders));
    std::uint32_t number = 0;
    for (const plan_step& step : plan.steps)
        (step.what == plan_step::action::make_folder ? folders_ : files_).push_back(number++);
    const auto by_address = [this](std::uint32_t a, std::uint32_t b) {
        return path_of(a) < path_of(b);
    };
    std::sort(folders_.begin(), folders_.end(), by_address);
    // Every file by its last name, in the plan's order within a name.
    by_name_ = files_;
    std::stable_sort(by_name_.begin(), by_name_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return last_name(path_of(a)) < last_name(path_of(b));
    });
    std::sort(files_.begin(), files_.end(), by_address);
    files_.erase(
        std::unique(files_.begin(), files_.end(),
                    [this](std::uint32_t a, std::uint32_t b) { return path_of(a) == path_of(b); }),
        files_.end());
}

void site_index::check_references(const plan_step& page,
                                  const std::vector<page_reference>& references,
                                  std::vector<diagnostic>& out) const
{
    diagnostic_cap cap;
    for (const page_reference& ref : references) {
        const std::string_view address = ref.address;
        if (address.empty() || address.starts_with('#') || is_external(address)) continue;
        const std::string path = resolve(address, page.menu_url());
        const auto is_at = [&](const std::vector<std::uint32_t>& steps) {
            const auto it = std::lower_bound(
                steps.begin(), steps.end(), std::string_view(path),
                [this](std::uint32_t step, std::string_view p) { return path_of(step) < p; });
            return it != steps.end() && path_of(*it) == path;
        };
        if (path.starts_with("/theme/") || is_at(files_) || is_at(folders_)) continue;
        const bool link = ref.kind == page_reference::kind_t::link;
        if (!cap.admit(link ? "missing-page" : "missing-media", ref.line, ref.column,
                       severity::warning))
            continue;
        diagnostic d;
        d.path = page.source;
        d.line = ref.line;
        d.column = ref.column;
        // The address as the author typed it, and where it leads when that
        // differs.
        const std::string shown = printable_text(ref.written.empty() ? address : ref.written);
        const std::string leads = printable_text(path);
        const bool differs = shown != leads;
        if (ref.kind == page_reference::kind_t::link) {
            d.code = "missing-page";
            d.message =
                differs
                    ? filled(tr("the link leads to \"{1}\" ({2}), a page the build does not make"),
                             {shown, leads})
                    : filled(tr("the link leads to \"{1}\", a page the build does not make"),
                             {shown});
        } else {
            d.code = "missing-media";
            d.message =
                differs
                    ? filled(tr("the media address \"{1}\" ({2}) names no file of the site"),
                             {shown, leads})
                    : filled(tr("the media address \"{1}\" names no file of the site"), {shown});
        }
        const std::string_view name = last_name(path);
        constexpr std::string_view folder_index = "/index.html";
        if (path.ends_with(folder_index) && path.size() > folder_index.size()) {
            // A folder's page lies beside the folder, not inside it.
            const std::string folder_page =
                path.substr(0, path.size() - folder_index.size()) + ".html";
            const auto it = std::lower_bound(
                files_.begin(), files_.end(), std::string_view(folder_page),
                [this](std::uint32_t step, std::string_view p) { return path_of(step) < p; });
            if (it != files_.end() && path_of(*it) == folder_page)
                d.hint = filled(tr("a folder's page lies beside it: did you mean \"{1}\"?"),
                                {printable_text(address_from(page.menu_url(), folder_page))});
        } else {
            const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                                             [this](std::uint32_t step, std::string_view n) {
                                                 return last_name(path_of(step)) < n;
                                             });
            if (it != by_name_.end() && last_name(path_of(*it)) == name)
                d.hint = filled(tr("did you mean \"{1}\"?"),
                                {printable_text(address_from(page.menu_url(), path_of(*it)))});
        }
        if (d.hint.empty() && ref.kind == page_reference::kind_t::link && name.ends_with(".html"))
            d.hint = nearest_page(page, name.substr(0, name.size() - 5));
        out.push_back(std::move(d));
    }
    cap.append_summaries(out, page.source);
}

std::string site_index::nearest_page(const plan_step& page, std::string_view wanted) const
{
    page_names& known = *page_names_;
    std::call_once(known.read, [&] {
        // Three names a page, made one at a time as the tree takes them.
        for (const plan_step& p : plan_.steps)
            if (p.what == plan_step::action::write_page) known.pages.push_back(&p);
        known.pages.shrink_to_fit();
        known.near.emplace(3 * known.pages.size(), [&](std::size_t i) {
            const plan_step& p = *known.pages[i / 3];
            switch (i % 3) {
            case 0: {
                const std::string_view file = last_name(p.menu_url());
                return std::string(file.substr(0, file.size() - 5));
            }
            case 1: {
                const std::string_view source = p.source;
                return trslt(last_component(source.substr(0, source.rfind('/'))));
            }
            default:
                return trslt(document_title(p.source));
            }
        });
    });
    std::optional<std::size_t> seen;
    {
        const std::lock_guard lock(known.found_lock);
        const auto it = known.found.find(std::string(wanted));
        if (it != known.found.end()) seen = it->second;
    }
    const std::size_t i = seen ? *seen : known.near->nearest(wanted);
    if (!seen) {
        const std::lock_guard lock(known.found_lock);
        known.found.emplace(std::string(wanted), i);
    }
    if (i == near_names::npos) return {};
    // The author's own name for it: the folder of its document.
    const plan_step& found = *known.pages[i / 3];
    const std::string_view source = found.source;
    const std::string_view folder = source.substr(0, source.rfind('/'));
    return filled(tr("did you mean \"{1}\", the page of {2}?"),
                  {printable_text(address_from(page.menu_url(), found.menu_url())),
                   printable_text(last_component(folder))});
}

namespace {

// The checks' sink: each document read and checked, on several threads, and
// its findings gathered in the plan's order; nothing is written.
class check_sink final : public site_sink {
  public:
    check_sink(const build_plan& plan, check_report& report, unsigned jobs)
        : index_(plan), report_(report)
    {
        if (jobs > 1 && page_count(plan) > 1) {
            window_ = 4 * static_cast<std::size_t>(jobs) + 4;
            pool_.emplace([this](const plan_step& step, const std::string& source,
                                 const std::string&,
                                 const std::string&) { return checked(step, source); },
                          jobs - 1); // this thread checks documents too
        }
    }
    void folder(const step_output&) override {}
    void copy(const step_output&) override {}
    void page(const step_output& out) override
    {
        // Only documents have findings; fragments and the menu are as they are.
        if (out.content != step_output::from::document) return;
        ++report_.documents;
        if (!pool_) {
            gather(checked(*out.step, std::string(out.source)));
            return;
        }
        while (pool_->pending() >= window_) gather(pool_->take());
        pool_->add(*out.step, std::string(out.source), std::string(out.target),
                   std::string(out.menu_url));
    }
    void finish() override
    {
        if (pool_)
            while (pool_->pending() > 0) gather(pool_->take());
    }

  private:
    // The document of `step` checked, its links and media too, on any thread.
    made_page checked(const plan_step& step, const std::string& source) const
    {
        made_page page = checked_document(source);
        index_.check_references(step, page.references, page.diagnostics);
        return page;
    }
    // Taken in the plan's order, so the diagnostics come in the same order
    // on any number of threads.
    void gather(made_page page)
    {
        for (diagnostic& d : page.diagnostics) report_.diagnostics.push_back(std::move(d));
    }

    const site_index index_;
    check_report& report_;
    std::size_t window_ = 0;
    std::optional<page_pool> pool_; // last: its workers stop first
};

// The checks show no menu: the walk gives it here, and no menu tree is kept.
class no_menu final : public menu_sink {
  public:
    void open_level(const menu_element*) override {}
    void page(const menu_element&) override {}
    void close_level() override {}
};

} // namespace

check_report check_source(const std::string& source_path, unsigned jobs,
                          const std::string& site_path, const settings_overrides& overrides)
{
    check_report report;
    settings_reading settings = read_site_settings(source_path);
    apply_overrides(settings.settings, overrides);
    no_menu menu;
    const build_plan plan =
        html_structure_creating(source_path, std::string(planned_site), false, false, &menu);
    report.diagnostics = std::move(settings.diagnostics);
    report.diagnostics.insert(report.diagnostics.end(), plan.diagnostics.begin(),
                              plan.diagnostics.end());
    report.skipped = plan.skipped;
    if (!site_path.empty()) {
        const std::string templ = template_path(site_path);
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::u8path(templ), ec))
            for (diagnostic& d : check_template(templ)) report.diagnostics.push_back(std::move(d));
    }
    check_sink sink(plan, report, threads_for(jobs, page_count(plan)));
    carry_out(plan, sink);
    std::stable_sort(report.diagnostics.begin(), report.diagnostics.end(), diagnostic_order_less);
    return report;
}

} // namespace zb
