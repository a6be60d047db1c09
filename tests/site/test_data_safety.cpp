// Nothing lost: a build that fails, is killed, runs out of disk or runs beside
// another build leaves the published site exactly as it was, and the next
// build repairs whatever was left behind. One row per fault, set up the way it
// is met in practice.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "site/lock.h"
#include "site/main.h"
#include "site/swap.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

// The point at which the child build below is stopped, and how.
std::string stop_point;
bool stop_by_error = false;

void stop_at(std::string_view point)
{
    if (point != stop_point) return;
    if (stop_by_error) throw error("stopped at " + std::string(point));
    ::raise(SIGKILL);
}

struct outcome {
    bool killed = false;
    int status = 0; // exit status when not killed
};

// Builds "src" into "site" in a child process with the fault that `prepare`
// sets up (a hook, a file size limit); the child's console goes nowhere.
template <typename Prepare> outcome build_in_child(Prepare&& prepare)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        std::ostringstream console;
        int status = 0;
        try {
            zimbrel_website_creating("src", "site", console);
        } catch (const error&) {
            status = 1;
        }
        ::_exit(status);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    outcome result;
    result.killed = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

class data_safety_tree : public testing::site_tree {
  protected:
    void SetUp() override
    {
        site_tree::SetUp();
        write_initial_files();
        write("src/index.text", "***\nHome\n\nWelcome\n");
        write("src/01-News/news.text", "***\nNews\n\nHi\n");
        write("src/01-News/Photo 1.JPG", "\xFF\xD8picture");
        write("src/02-About/about.text", "***\nAbout\n\nUs\n");
        build("src", "site");
        // The next build has something new to publish.
        write("src/03-More/more.text", "***\nMore\n\n" + std::string(20000, 'x') + "\n");
    }

    // What a clean build of the current source gives.
    std::map<std::string, std::string> clean_build()
    {
        write_theme("clean");
        fs::remove_all(root / "clean");
        build("src", "clean");
        return snapshot("clean");
    }
};

// What the site folder holds right after the fault.
enum class left : std::uint8_t {
    previous_site,     // exactly the site before the build
    previous_no_theme, // the previous pages; the theme waits in the new folder
    new_site,          // the complete new site
};

TEST_F(data_safety_tree, a_stopped_build_leaves_the_previous_site_and_the_next_one_repairs)
{
    struct fault {
        const char* what;
        std::function<void()> inject; // runs in the build's process
        bool killed;
        left site;
    };
    auto hook = [](const char* point, bool by_error) {
        return [=] {
            stop_point = point;
            stop_by_error = by_error;
            build_hook = stop_at;
        };
    };
    const fault faults[] = {
        {"killed when every page is written", hook("written", false), true, left::previous_site},
        {"killed after the theme moved into the new site", hook("kept-moved", false), true,
         left::previous_no_theme},
        {"killed after the swap, before the old site is deleted", hook("swapped", false), true,
         left::new_site},
        {"failing when every page is written", hook("written", true), false, left::previous_site},
        {"failing after the theme moved into the new site", hook("kept-moved", true), false,
         left::previous_site},
        {"a full disk (file size limit) while pages are written",
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{8192, 8192};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         false, left::previous_site},
    };
    const auto clean = clean_build();
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        fs::remove_all(root / "site");
        fs::remove_all(root / "src/03-More");
        build("src", "site");
        const auto before = snapshot("site");
        auto before_no_theme = before;
        std::erase_if(before_no_theme, [](const auto& e) { return e.first.starts_with("theme"); });
        write("src/03-More/more.text", "***\nMore\n\n" + std::string(20000, 'x') + "\n");

        const outcome result = build_in_child(f.inject);
        EXPECT_EQ(result.killed, f.killed);
        if (!f.killed) {
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(exists(".site.zbsite-new"));
        }
        switch (f.site) {
        case left::previous_site:
            EXPECT_EQ(snapshot("site"), before);
            break;
        case left::previous_no_theme:
            EXPECT_EQ(snapshot("site"), before_no_theme);
            break;
        case left::new_site:
            EXPECT_EQ(snapshot("site"), clean);
            break;
        }
        build("src", "site");
        EXPECT_EQ(snapshot("site"), clean);
        EXPECT_FALSE(exists(".site.zbsite-new"));
    }
}

// The starter files, copied where a build finds none, are whole or absent
// after a kill or a full disk during the copy: a truncated theme would be
// kept by every later build. The next build copies them whole.
TEST_F(data_safety_tree, a_starter_tree_or_template_is_whole_or_absent_after_a_stopped_copy)
{
    const std::string template_file = "site/theme/.template/template.html";
    auto full_disk = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8}; // less than any starter file
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    auto killed_after_copy = [] {
        stop_point = "starter-copied";
        stop_by_error = false;
        build_hook = stop_at;
    };
    const struct {
        const char* what;
        std::string missing; // what the build copies from the starter files
        bool empty_site;     // the site folder is there, empty
        std::function<void()> inject;
        bool killed;
    } faults[] = {
        {"killed before the copied source folder is moved into place", "src", false,
         killed_after_copy, true},
        {"a full disk while the source folder is copied", "src", false, full_disk, false},
        {"killed before the copied theme is moved into a new site folder", "site", false,
         killed_after_copy, true},
        {"killed before the copied theme is moved into an empty site folder", "site", true,
         killed_after_copy, true},
        {"a full disk while the theme is copied into a new site folder", "site", false, full_disk,
         false},
        {"a full disk while the template is copied", template_file, false, full_disk, false},
    };
    const auto starter_content = snapshot("initial_files/content");
    const auto starter_theme = snapshot("initial_files/theme");
    const auto source = snapshot("src");
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        fs::remove_all(root / "src");
        for (const auto& [rel, bytes] : source)
            if (bytes != "/") write("src/" + rel, bytes);
        fs::remove_all(root / "site");
        build("src", "site");
        fs::remove_all(root / f.missing);
        if (f.empty_site) fs::create_directory(root / "site");

        const outcome result = build_in_child(f.inject);
        EXPECT_EQ(result.killed, f.killed);
        if (!f.killed) {
            EXPECT_EQ(result.status, 1);
        }
        // Absent, not half there.
        const std::string copied = f.missing == "site" ? "site/theme" : f.missing;
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / copied))) << copied;

        // The next build finds nothing amiss, copies it whole and clears
        // away what the kill left in the site folder.
        build("src", "site");
        EXPECT_EQ(snapshot("site/theme"), starter_theme);
        EXPECT_EQ(snapshot("src"), f.missing == "src" ? starter_content : source);
        for (const auto& [name, bytes] : snapshot("site"))
            EXPECT_FALSE(is_temporary_name(fs::path(name).filename().string())) << name;
    }
}

TEST_F(data_safety_tree, a_second_build_at_once_fails_at_once_and_touches_nothing)
{
    const auto before = snapshot("site");
    const site_lock first = try_lock_site("site");
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(site_is_locked("site"));
    std::ostringstream console;
    const std::string message =
        testing::error_of([&] { zimbrel_website_creating("src", "site", console); });
    EXPECT_EQ(message,
              "site is being built by another zbsite process; wait until it ends, then try again");
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(snapshot("site"), before);
    // The real program says so on its error line.
    std::string out, err;
    EXPECT_EQ(testing::run_program(root, "build src site", out, err), 1);
    EXPECT_EQ(err, "zbsite: error: " + message + "\n");
}

} // namespace
} // namespace zb
