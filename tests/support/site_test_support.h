// Small source and site trees in a temporary folder, for the site tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "errors.h"
#include "files.h"
#include "site/navigation.h"
#include "site/templater.h"

namespace zb {

// Menu trees as the tests write them, for readable failure messages.
inline void PrintTo(const menu_element& e, std::ostream* os)
{
    if (e.is_page) {
        *os << "(" << e.name() << ", " << e.url() << ")";
        return;
    }
    *os << "[";
    for (std::size_t i = 0; i < e.level.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(e.level[i], os);
    }
    *os << "]";
}

} // namespace zb

namespace zb::testing {

namespace fs = std::filesystem;

// The page template of the typical road: title indented, the meta element
// followed directly by the next line, the menu and the content.
inline constexpr std::string_view road_template =
    "<head>\n  {{title}}\n{{meta-url}}\n</head><body>\n{{nav}}\n{{content}}\n</body>\n";

// A test that works in its own temporary folder, which is also the working
// directory (so the folder's own initial_files are the starter files).
class site_tree : public ::testing::Test {
  protected:
    fs::path root;

    void SetUp() override;
    void TearDown() override;

    // Writes `text` to `rel` (relative to the root), making its folders.
    void write(const std::string& rel, std::string_view text) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const { return fs::exists(root / rel); }
    // Starter files: content with one document, a theme with `templ`.
    void write_initial_files(std::string_view templ = road_template) const;
    // A site folder that a build made before: its theme with `templ`.
    void write_theme(const std::string& site, std::string_view templ = road_template) const;
    // Builds and returns what the build wrote on its console.
    std::string build(const std::string& source, const std::string& site) const;

    // Every file and folder under `rel` with its contents (folders as "/").
    std::map<std::string, std::string> snapshot(const std::string& rel = ".") const;
    // The files under `rel`, sorted, as paths relative to `rel`.
    std::string listing(const std::string& rel) const;

  private:
    fs::path old_cwd;
};

// The fragment route, the build's older form that the writer must match byte
// for byte: the walk writes each page as a fragment file "X.htm" beside the
// copies, then templating wraps every fragment of the site in the template.
// Returns the menu tree; link echo on `console`.
menu_list html_structure_creating(const std::string& source_path, const std::string& site_path,
                                  const std::string& target_path, std::ostream& console);
// Wraps every fragment ("X.htm") in `current_path` and the folders below it as
// a page and deletes it. The site's top-level theme folder is left alone.
void create_html(const std::string& site_path, const std::string& current_path,
                 const template_fragments& templ);
// Cuts the template with the menu and wraps every fragment of the site.
void convert_htm_to_html(const std::string& site_path, const std::string& template_path,
                         std::string_view html_menu);

// What `body` returned, run in a child process with a mount namespace of its
// own (mounts made there vanish with it); or why it could not run, as
// "skip: REASON"; "exception: WHAT" when `body` threw. Needs the right to
// mount, as root in CI has.
std::string in_mount_namespace(const std::function<std::string()>& body);

// Runs the real program in `folder` with `args`, a shell command line's
// words as written; returns its exit status and fills `out` and `err`.
int run_program(const fs::path& folder, const std::string& args, std::string& out,
                std::string& err);

} // namespace zb::testing

namespace zb {
// The fragment route beside the build it is compared with.
using testing::convert_htm_to_html;
using testing::create_html;
using testing::html_structure_creating;
} // namespace zb
