// The site build driver and the source tree walker.
#pragma once

#include <iosfwd>
#include <string>

namespace zb {

// Builds the site at `site_path` from the source folder `source_path`: prepares
// the site folder, walks the source tree, renders the menu and writes every
// page. Progress lines go to `console`; a failure throws zb::error.
void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console);

} // namespace zb
