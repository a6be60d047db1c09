// What each step of a build plan puts in the site, said once for every sink
// that carries a plan out: the disk (a build, into the new site folder beside
// the published one), the preview's memory (which compares and writes only
// what changed) and the checks (which write nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZimbrelHTML_converter/document_checks.h"
#include "base/diagnostic.h"
#include "site/plan.h"
#include "site/templater.h"

namespace zb {

// One output of a step: a folder, a copied file or a page, with the paths of
// the plan (in its site folder).
struct step_output {
    enum class kind : std::uint8_t { folder, copy, page };
    // What a page is poured from.
    enum class from : std::uint8_t {
        document, // the document `source`, converted
        fragment, // the page fragment `source` (a ".htm" file of the source), as it is
        menu,     // the menu (the menu file's page)
    };
    const plan_step* step = nullptr; // the step it comes from
    kind what = kind::folder;
    from content = from::document; // page
    std::string_view target;       // the path it takes in the site
    std::string_view source;       // copy: the file copied; page: its document or fragment
    std::string_view menu_url;     // page: its address
    // A path of the site that goes as the page goes into place: the copy
    // "X.htm" whose place its fragment takes. Empty for none.
    std::string_view removes;
    // copy: the file is a page fragment ("X.htm"), whose text is read first so
    // that bad text is found naming its source.
    bool checks_text = false;
};

// What `step` puts in the site; views into `step`.
step_output output_of(const plan_step& step);

// What a page is poured from, read or made on any thread.
struct page_fragment {
    std::string text; // empty for the menu's page, which the template holds
    std::optional<std::string> title;
    // A document's: what its conversion printed, found and links to.
    std::string link_echo;
    std::vector<diagnostic> diagnostics;
    std::vector<page_reference> references;
};

// Converts the document of `page` or reads its fragment (an error names the
// file); nothing for the menu's page.
page_fragment fragment_of(const step_output& page);

// The bytes of the page `page` poured from `fragment` into `templ`, as views
// into them (see page_pieces); a page without a title takes `default_title`.
void pour_page(std::vector<std::string_view>& pieces, const step_output& page,
               const page_fragment& fragment, const template_fragments& templ,
               std::string_view default_title);

// Carries out the outputs of a plan, each in its own way.
class site_sink {
  public:
    virtual ~site_sink() = default;
    virtual void folder(const step_output& out) = 0;
    virtual void copy(const step_output& out) = 0;
    // Makes the page, and deletes `out.removes` as it goes into place.
    virtual void page(const step_output& out) = 0;
    // After the last step: what is still being made goes into place.
    virtual void finish() {}
};

// Gives each step of `plan`, in order, to `sink`, then finishes it.
void carry_out(const build_plan& plan, site_sink& sink);

// The number of the author's pages that `plan` writes: converted documents
// and wrapped fragments (not the menu file).
std::size_t page_count(const build_plan& plan);

} // namespace zb
