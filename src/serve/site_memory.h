// The site as the preview server keeps it between builds: every output of the
// last build, known by its bytes or by the source file it copies, every
// document's conversion, known by its file's stamp, and the last plan. A
// rebuild after changes that only touch the contents of documents and copied
// files (the watcher says which) keeps the plan, converts those documents and
// pours and writes their pages alone. Any other change re-plans the site,
// converts the documents whose files changed, pours again only the pages that
// can differ, and then writes only the files whose bytes differ and deletes
// the outputs the plan no longer has. Either way the site folder ends as a
// clean build would leave it, the search index included: a rebuild after a
// save changes the index for the saved pages alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZimbrelHTML_converter/document_checks.h"
#include "base/diagnostic.h"
#include "serve/watcher.h"
#include "site/options.h"
#include "site/plan.h"
#include "site/plan_outputs.h"
#include "site/search_index.h"
#include "site/templater.h"

namespace zb {

// What identifies the contents of a file without reading it.
struct file_stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    friend bool operator==(const file_stamp&, const file_stamp&) = default;
};

// The stamp of the file at `path` (links followed); an error names the file.
file_stamp stamp_of(const std::string& path);

// One output of the site: a folder, a file copied from a source file, or a
// page poured in memory.
struct site_output {
    enum class kind : std::uint8_t { folder, copy, page };
    kind what = kind::folder;
    std::string source;                       // copy: the file copied
    file_stamp stamp;                         // copy: its stamp
    std::shared_ptr<const std::string> bytes; // page: its bytes
    std::string document;                     // page: the document or fragment poured
    std::string menu_url;                     // page: its address
    // page: what it was poured from, to know when it needs pouring again
    std::shared_ptr<const page_fragment> fragment;
    std::uint64_t template_serial = 0;
};

// What a prepared rebuild holds until it is written.
struct prepared_site {
    // Every output of the site; or, when `partial`, only those that may have
    // changed, the others staying as they are.
    std::map<std::string, site_output> outputs; // by path in the site folder
    bool partial = false;
    // the plan's, then each page's own and those of its links and media
    std::vector<diagnostic> warnings;
    std::size_t converted = 0; // documents converted anew
    std::size_t pages = 0;     // pages in the site
    std::string link_echo;     // of every page (partial: of the converted ones), in order
};

// What writing a prepared rebuild did.
struct write_counts {
    std::size_t written = 0; // files written or copied
    std::size_t deleted = 0; // files and folders deleted
};

class site_memory {
  public:
    // For the source folder `source_path` and the site folder `site_path`,
    // whose checks and opening (open_site) are the caller's. Nothing is known
    // of the site folder yet: the first write writes the whole site as a
    // build does. `options` gives the fault points and is told what the
    // build says of itself (a site rebuilt in place).
    site_memory(std::string source_path, std::string site_path, build_options options = {});

    // Creates what is missing from the starter files (the template, say) as a
    // build does, plans the site, reads its template, converts the documents
    // that changed since the last prepare() and pours the pages that can
    // differ, all in memory. Writes only what a build restores. A failure (a
    // name collision, a document that is not UTF-8) throws zb::error and
    // leaves the memory as it was. The link echo of the converted documents
    // goes to `echo` when set.
    prepared_site prepare(std::ostream* echo = nullptr);

    // The same after `changes`, all that the watcher of the source folder and
    // the theme reported since the last prepare(). When they name only
    // documents and copied files of the last plan that are still files, and
    // names that came and went, and the last rebuild was written whole, the
    // plan stays: only those documents are converted, and the result is
    // partial (their pages and copies). Otherwise as prepare().
    prepared_site prepare(const change_report& changes, std::ostream* echo = nullptr);

    // Makes the site folder hold exactly `site` (and the theme): deletes the
    // outputs it no longer has (not for a partial one), makes new folders and
    // writes the files whose bytes differ from what is there or (not for a
    // partial one) that are no longer as written (changed or deleted by
    // hand), each through a
    // temporary file. The first write writes the whole site as a build does
    // (publish_site: beside the published one, then swapped in), and writes
    // `clean_console` the lines a build prints for that, when set. A failure
    // throws zb::error; what was done before it is remembered, and the next
    // prepare re-plans.
    write_counts write(prepared_site&& site, std::ostream* clean_console = nullptr);

  private:
    struct document_entry {
        file_stamp stamp;
        // The document converted or the fragment read; its links and media
        // are checked against the plan.
        std::shared_ptr<const page_fragment> made;
        std::uint64_t used_by = 0; // the last full prepare that took it
        // What the search index keeps of its page, made from `made` under
        // the title `search_title` when the index first needs it.
        std::shared_ptr<const search_record> search;
        std::string search_title;
    };
    // What a path of the source tree is to the last plan.
    struct known_source {
        enum class role : std::uint8_t { document, copy, other };
        role what = role::other;
        std::size_t step = 0; // document, copy: its step, the last to fill its target
    };

    prepared_site prepare_all(std::ostream* echo);
    // The partial rebuild for `changes`; false when they need a new plan.
    bool prepare_changed(const change_report& changes, std::ostream* echo, prepared_site& out);
    site_output pour(const step_output& page, const std::shared_ptr<const page_fragment>& made,
                     const template_fragments& templ, std::uint64_t serial,
                     const std::string& default_title);
    // Writes the outputs of `site` that differ from what is on the disk, into
    // `folder` (the site folder, or the new one beside it).
    void write_outputs(prepared_site& site, const std::string& folder, write_counts& counts);
    std::vector<diagnostic>
    collect_warnings(const std::unordered_map<std::string, document_entry>& fresh) const;
    // The search record of the document `e`, made now if it has none for
    // the title its page shows.
    std::shared_ptr<const search_record> search_record_of(document_entry& e,
                                                          const std::string& default_title) const;
    // Puts the index files that differ from those of the last call into
    // `outputs` (with the index's folder when `whole`). False when a file of
    // the last call is gone: only a full rebuild deletes.
    bool search_outputs(std::map<std::string, site_output>& outputs, bool whole);

    // The sitemap and robots.txt of the plan, when the settings ask for them.
    void add_crawler_files(prepared_site& out) const;

    std::string source_path_;
    std::string site_path_;
    build_options options_;
    template_fragments template_;
    std::uint64_t template_serial_ = 0;
    std::uint64_t full_prepares_ = 0;
    std::size_t pages_ = 0; // in the last plan
    std::unordered_map<std::string, document_entry> documents_;
    // The plan of the last full prepare that succeeded, its sources by path,
    // and the warnings of the last prepare.
    build_plan plan_;
    std::unordered_map<std::string, known_source> known_;
    std::vector<diagnostic> warnings_;
    // With a template that asks for it: the search index, and the number of
    // each document's page in it by the page's step in the plan (a deque:
    // its steps stay in place when the plan moves); the bytes of
    // its files as last given out, by name.
    std::optional<search_index_memory> search_;
    std::unordered_map<const plan_step*, std::size_t> search_pages_;
    std::map<std::string, std::shared_ptr<const std::string>> search_files_;
    // The memory, the plan and the site folder agree: the last prepare
    // succeeded and was written whole.
    bool in_step_ = false;
    std::map<std::string, site_output> on_disk_;
    // What the written files were when written, by path, to find them
    // changed or deleted by hand.
    std::unordered_map<std::string, file_stamp> written_;
    bool disk_known_ = false;
    std::vector<std::string_view> pieces_;
};

} // namespace zb
