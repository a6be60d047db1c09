#include "site/main.h"

#include <ostream>

namespace zb {

void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console)
{
    console << "run| Starts creating a site " << site_path << " from a folder " << source_path
            << ". [main]\n";
    console << "end| Site " << site_path << " is completed. [main]\n";
}

} // namespace zb
