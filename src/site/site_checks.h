// The site checks: what a build of a source tree would make of it, said as
// warnings and errors before anything is written. Used by `zbsite check`, by
// the build (which prints the same warnings) and by the other front ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZimbrelHTML_converter/document_checks.h"
#include "base/diagnostic.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/plan.h"
#include "site/settings.h"

namespace zb {

// The files and folders that a plan makes, by their address in the site, for
// resolving the addresses that pages point to. It holds views into the
// plan's paths: the plan must outlive it.
class site_index {
  public:
    // The plan must outlive the index.
    explicit site_index(const build_plan& plan);

    // Appends to `out` a warning for each reference of the page `page` (a
    // write_page step of the plan) that names no page or file of the site: a
    // "|~>" link ("missing-page") or a media address ("missing-media"), with a
    // hint when a file of that name lies elsewhere. Addresses resolve as a
    // browser resolves them against the page's address; external ones
    // ("scheme:", "//host"), bare "#anchors" and those under "/theme/" are not
    // checked. A link to a folder is pointed to the folder's page; a link to
    // no page at all, to the page whose name is nearest (a likely typing
    // mistake), named with its folder as the author wrote it.
    void check_references(const plan_step& page, const std::vector<page_reference>& references,
                          std::vector<diagnostic>& out) const;

  private:
    // The site path of the step `step`: "/news/beach.png", "/news.html".
    std::string_view path_of(std::uint32_t step) const
    {
        return path_below(plan_.steps[step].target, root_);
    }

    const build_plan& plan_;
    std::string_view root_; // the folder the plan's steps write into
    // Steps of the plan by number, sorted by their site path, so that a large
    // site costs four bytes a path and no copies.
    std::vector<std::uint32_t> files_, folders_;
    // The files by their last name, in the plan's order within a name.
    std::vector<std::uint32_t> by_name_;

    // The hint for a link to no page: the page whose name is nearest to
    // `wanted` (a page name without ".html") by its site name, its folder's
    // name as the author wrote it (order prefix and all) or its title, each
    // in Latin letters as a link to it would be written; or empty.
    std::string nearest_page(const plan_step& page, std::string_view wanted) const;

    // The names a link may mean a page by, with the page of each, read from
    // the documents once, when a link first needs them; and the answer for
    // each name looked up, as many pages link to the same missing one.
    struct page_names {
        std::once_flag read;
        std::vector<const plan_step*> pages; // the pages, each with three names
        std::optional<near_names> near;      // name i is of the page i / 3
        std::mutex found_lock;
        std::unordered_map<std::string, std::size_t> found; // wanted: its nearest name
    };
    std::shared_ptr<page_names> page_names_ = std::make_shared<page_names>();
};

struct check_report {
    std::vector<diagnostic> diagnostics; // sorted by path, line and column
    std::size_t documents = 0;           // the documents checked
    std::vector<std::string> skipped;    // scratch files left out, in the order of the walk
};

// Plans the site of `source_path` and reads and checks each of its documents
// (see check_file), writing nothing, and gathers every diagnostic of the walk,
// of the documents and of their links and media, and the scratch files that
// a build leaves out. Paths start with
// `source_path` as given. A document that cannot be read becomes an error
// diagnostic; a source folder that cannot be walked throws zb::error.
// Documents are checked on `jobs` threads (0: one per core); the report is
// the same on any number. With `site_path`, the page template of that site's
// theme is checked too, when it has one. The settings file is read as a build
// reads it (`overrides` applied): its warnings are in the report, and a broken
// one throws zb::error.
check_report check_source(const std::string& source_path, unsigned jobs = 0,
                          const std::string& site_path = {},
                          const settings_overrides& overrides = {});

} // namespace zb
