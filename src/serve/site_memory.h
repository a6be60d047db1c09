// The site as the preview server keeps it between builds: every output of the
// last build, known by its bytes or by the source file it copies, and every
// document's conversion, known by its file's stamp. A rebuild re-plans the
// site, converts only the documents whose files changed, pours again only the
// pages that can differ, and then writes only the files whose bytes differ and
// deletes the outputs the plan no longer has. The site folder ends as a clean
// build would leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/diagnostic.h"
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
    std::shared_ptr<const std::string> fragment;
    std::uint64_t template_serial = 0;
};

// What a prepared rebuild holds until it is written.
struct prepared_site {
    std::map<std::string, site_output> outputs; // by path in the site folder
    std::vector<diagnostic> warnings;           // the plan's and the documents', in order
    std::size_t converted = 0;                  // documents converted anew
    std::size_t pages = 0;                      // pages in the site
    std::string link_echo;                      // every page's, in the order of the plan
};

// What writing a prepared rebuild did.
struct write_counts {
    std::size_t written = 0; // files written or copied
    std::size_t deleted = 0; // files and folders deleted
};

class site_memory {
  public:
    // For the source folder `source_path` and the site folder `site_path`,
    // whose checks and preparation (check_site_folders, prepare_site_folders)
    // are the caller's. Nothing is known of the site folder yet: the first
    // write empties it but its theme, as a build does.
    site_memory(std::string source_path, std::string site_path);

    // Plans the site, reads its template, converts the documents that changed
    // since the last prepare() and pours the pages that can differ, all in
    // memory. Writes nothing. A failure (a name collision, a document that is
    // not UTF-8, a missing template) throws zb::error and leaves the memory as
    // it was. The link echo of the converted documents goes to `echo` when set.
    prepared_site prepare(std::ostream* echo = nullptr);

    // Makes the site folder hold exactly `site` (and the theme): deletes the
    // outputs it no longer has, makes new folders and writes the files whose
    // bytes differ from what is there, each through a temporary file. The
    // first write empties the site folder but its theme first, and writes
    // `clean_console` the lines a build prints for that, when set. A failure
    // throws zb::error; what was done before it is remembered.
    write_counts write(prepared_site&& site, std::ostream* clean_console = nullptr);

  private:
    struct document_entry {
        file_stamp stamp;
        std::shared_ptr<const std::string> fragment;
        std::string title; // empty: the page takes the default title
        bool has_title = false;
        std::vector<diagnostic> diagnostics;
        std::string link_echo;
    };

    std::string source_path_;
    std::string site_path_;
    template_fragments template_;
    std::uint64_t template_serial_ = 0;
    std::unordered_map<std::string, document_entry> documents_;
    std::map<std::string, site_output> on_disk_;
    bool disk_known_ = false;
};

} // namespace zb
