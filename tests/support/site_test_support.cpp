/*
 * Runs the site build step by step for the tests, in a folder of each test's own.
 * html_structure_creating plans a walk, checks the plan for collisions and carries it out through
 * fragment_route, which leaves pages as .htm fragments; create_html then wraps them in the
 * template, so it must come after the walk. The site_tree fixture makes the test's folder the
 * working directory, so relative paths work in calls and messages, and puts the old one back at
 * the end. in_mount_namespace runs a check in a child process whose mounts are its own.
 */
#include "site_test_support.h"

#include <cerrno>
#include <exception>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/error.h"
#include "program.h"
#include "site/build.h"
#include "site/document.h"
#include "site/plan.h"
#include "site/plan_outputs.h"

namespace zb::testing {

namespace {

void create_html_in(const std::string& site_path, const std::string& current_path,
                    const template_fragments& templ, std::vector<std::string_view>& pieces)
{
    // The listing is read whole first: wrapping adds and deletes entries.
    std::vector<std::pair<std::string, bool>> entries; // name, is a folder
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(current_path), ec), end; !ec && it != end;
         it.increment(ec)) {
        // With an error code a failing type check gives false for both, and the entry is left out.
        // Folders are tested first, so one named "x.htm" is entered and not wrapped.
        std::error_code type_ec;
        const bool is_folder = it->is_directory(type_ec);
        const bool is_file = !is_folder && it->is_regular_file(type_ec);
        std::string name = it->path().filename().string();
        if (is_folder || (is_file && name.ends_with(".htm")))
            entries.emplace_back(std::move(name), is_folder);
    }
    // An error ends the loop above early, so it is checked before any entry is changed: no
    // half-read folder gets wrapped.
    if (ec) fail(current_path, "cannot list the folder: " + ec.message());
    // Only the theme folder directly in the site is left alone; one called theme deeper down is
    // entered like any other.
    const bool at_top = current_path == site_path;
    for (const auto& [name, is_folder] : entries) {
        const std::string path = current_path + "/" + name;
        if (!is_folder)
            wrap_fragment(site_path, path, templ, pieces);
        else if (!(at_top && name == "theme"))
            create_html_in(site_path, path, templ, pieces);
    }
}

} // namespace

namespace {

// The fragment route: each page written as its fragment "X.htm" as the walk
// meets it, and every fragment in the site wrapped afterwards.
class fragment_route final : public site_sink {
  public:
    explicit fragment_route(std::ostream& console) : console_(console) {}
    void folder(const step_output& out) override
    {
        if (!fs::create_directory(fs::path(out.target)))
            fail(std::string(out.target), "already exists");
    }
    void copy(const step_output& out) override
    {
        fs::copy_file(fs::path(out.source), fs::path(out.target),
                      fs::copy_options::overwrite_existing);
    }
    void page(const step_output& out) override
    {
        switch (out.content) {
        case step_output::from::document:
            // The target's last letter is cut off: "site/news.html" becomes "site/news.htm", the
            // ending create_html_in looks for.
            convert_to_html_fromfile(fs::path(out.source),
                                     fs::path(out.target.substr(0, out.target.size() - 1)),
                                     console_);
            break;
        case step_output::from::fragment: // its copy is wrapped with the others
            break;
        case step_output::from::menu: // planned only for a {{nav-file}} template
            fail(std::string(out.target), "the fragment route has no menu file");
        }
    }

  private:
    std::ostream& console_;
};

} // namespace

menu_list html_structure_creating(const std::string& source_path, const std::string& site_path,
                                  const std::string& target_path, std::ostream& console)
{
    if (target_path != site_path) throw error("the fragment route walks from the site root");
    const build_plan plan = zb::html_structure_creating(source_path, site_path);
    // Before the first step is carried out, so a collision leaves the site untouched.
    require_no_collisions(plan);
    fragment_route route(console);
    carry_out(plan, route);
    return plan.menu;
}

void create_html(const std::string& site_path, const std::string& current_path,
                 const template_fragments& templ)
{
    std::vector<std::string_view> pieces;
    create_html_in(site_path, current_path, templ, pieces);
}

void convert_htm_to_html(const std::string& site_path, const std::string& template_path,
                         std::string_view html_menu)
{
    create_html(site_path, site_path, template_preparation(template_path, std::string(html_menu)));
}

void site_tree::SetUp()
{
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    root = fs::temp_directory_path() / ("zbsite-site-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++counter) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    // canonical needs an existing path, so it follows the creation. It resolves links in the
    // temporary folder's path, which makes root equal to what current_path returns.
    root = fs::canonical(root);
    old_cwd = fs::current_path();
    fs::current_path(root);
}

void site_tree::TearDown()
{
    // The test's folder is left before it is removed, so the process does not stay in a deleted
    // one.
    fs::current_path(old_cwd);
    remove_tree(root);
}

void site_tree::write(const std::string& rel, std::string_view text) const
{
    write_file(root / rel, text);
}

std::string site_tree::read(const std::string& rel) const
{
    // read_file gives an empty string for a missing file; this check makes that a failure that
    // names the file.
    EXPECT_TRUE(fs::is_regular_file(root / rel)) << rel;
    return read_file(root / rel);
}

void site_tree::write_initial_files(std::string_view templ) const
{
    write("initial_files/content/index.text", "***\nStarter\n\nFirst page.\n");
    write("initial_files/theme/style.css", "body { margin: 0 }\n");
    write("initial_files/theme/.template/template.html", templ);
}

void site_tree::write_theme(const std::string& site, std::string_view templ) const
{
    write(site + "/theme/.template/template.html", templ);
}

std::string site_tree::build(const std::string& source, const std::string& site) const
{
    std::ostringstream console;
    zimbrel_website_creating(source, site, build_options::with_console(console));
    return console.str();
}

std::map<std::string, std::string> site_tree::snapshot(const std::string& rel) const
{
    return tree_of(root / rel);
}

std::string site_tree::listing(const std::string& rel) const
{
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(rel))
        if (content != "/") names.push_back(name);
    std::string out;
    for (const std::string& n : names) out.append(n).append("\n");
    return out;
}

int run_program(const fs::path& folder, const std::string& args, std::string& out, std::string& err)
{
    // args is shell text and not quoted here: "a b" is two arguments, unlike in the run_program
    // that takes a vector.
    run_result r = run_shell(shell_quoted(ZBSITE_BINARY) + " " + args, folder);
    out = std::move(r.out);
    err = std::move(r.err);
    return r.status;
}

std::string in_mount_namespace(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) return "skip: no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        // Unshared in the child only, so the test process keeps its mounts. Marking them private
        // afterwards stops the child's mounts from spreading back to the system.
        if (::unshare(CLONE_NEWNS) != 0)
            report = "skip: cannot make a mount namespace: " + errno_text(errno);
        else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            report = "skip: cannot make the mounts private: " + errno_text(errno);
        else
            try {
                report = body();
            } catch (const std::exception& e) {
                report = std::string("exception: ") + e.what();
            }
        // write may take only part of the report, so the rest is sent from where it stopped.
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    // The read ends when the last write end is closed, which is why the parent closes its own
    // first. Reading comes before waitpid: a child with more to write than the pipe holds would
    // otherwise block while the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return report;
}

} // namespace zb::testing
