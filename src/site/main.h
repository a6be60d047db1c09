// The site build driver.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "site/writer.h"

namespace zb {

// What a finished build made.
struct build_summary {
    // The pages written: converted documents and wrapped ".htm" copies.
    std::size_t pages = 0;
};

// Builds the site at `site_path` from the source folder `source_path`: checks
// that the two folders are apart, creates what is missing from the starter
// files, plans the site from the source tree (every name collision is found
// here, before anything is deleted), empties the site folder but its theme,
// and writes every page and copy, pages on `jobs` threads (0: one per core).
// Progress lines and the link echo go to `console`, the same for any number
// of threads; the warnings of the walk, the documents and their links and
// media to `diagnostics` when set. A failure throws zb::error; name
// collisions are first each given to `diagnostics` (or, without it, listed in
// the message), and end the build before anything is touched. When `summary`
// is given, a finished build fills it in (the console output is the same
// either way).
void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console, build_summary* summary = nullptr,
                              unsigned jobs = 0, const diagnostic_sink& diagnostics = {});

} // namespace zb
