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
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "site/build.h"
#include "site/document.h"
#include "site/lock.h"
#include "site/theme_update.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

// The point at which the child build below is stopped, and how.
std::string stop_point;
bool stop_by_error = false;
bool stopping = false; // the child build is given stop_at as its fault point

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
            build_options options = build_options::with_console(console);
            if (stopping) options.fault_point = stop_at;
            zimbrel_website_creating("src", "site", options);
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
            stopping = true;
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
        stopping = true;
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
        // A missing source beside a built site is refused: the starter
        // documents fill the source on a first run, without a site.
        if (f.missing == "src") fs::remove_all(root / "site");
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
        // away what the kill left in the site folder and beside the source.
        build("src", "site");
        EXPECT_EQ(snapshot("site/theme"), starter_theme);
        EXPECT_EQ(snapshot("src"), f.missing == "src" ? starter_content : source);
        for (const auto& [name, bytes] : snapshot("site"))
            EXPECT_FALSE(is_temporary_name(fs::path(name).filename().string())) << name;
        for (const auto& e : fs::directory_iterator(root))
            EXPECT_FALSE(is_temporary_name(e.path().filename().string())) << e.path();
    }

    // A template copy killed while it was written leaves its temporary file
    // beside it; the next build copies the template whole and takes that away,
    // so it is not published with the theme.
    fs::remove(root / template_file);
    write("site/theme/.template/.template.html.zbsite-4242-1", "<!DOCTYPE ht");
    build("src", "site");
    EXPECT_EQ(snapshot("site/theme"), starter_theme);
}

// The published site folder keeps its owner, group and permission bits
// across the swap: a build run as root into a user's site leaves the site
// folder the user's, so the user can still change and delete what is in it.
TEST_F(data_safety_tree, the_site_folder_keeps_its_owner_and_permissions_across_the_swap)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    build("src", "site");
    ASSERT_EQ(::chown((root / "site").c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod((root / "site").c_str(), 0750), 0);
    build("src", "site");
    struct stat st {};
    ASSERT_EQ(::stat((root / "site").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// A build as root into another user's site leaves everything in it that
// user's, so that the user's own next build can replace it all (a root-owned
// folder inside once made every later build of the owner fail).
TEST_F(data_safety_tree, a_build_as_root_leaves_the_whole_site_to_its_owner)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to build another user's site";
    constexpr uid_t user = 12345;
    constexpr gid_t group = 23456;
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chown((root / "site").c_str(), user, group), 0);
    for (const auto& e : fs::recursive_directory_iterator(root / "site"))
        ASSERT_EQ(::lchown(e.path().c_str(), user, group), 0);
    fs::remove(root / "site/theme/.template/template.html");
    build("src", "site"); // as root; the template comes back from the starter files
    for (const auto& e : fs::recursive_directory_iterator(root / "site")) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user) << e.path();
        EXPECT_EQ(st.st_gid, group) << e.path();
    }

    write("src/04-Last/last.text", "***\nLast\n\nBy the owner.\n");
    const outcome owners = build_in_child([] {
        if (::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(3);
    });
    EXPECT_EQ(owners.status, 0);
    EXPECT_TRUE(exists("site/last.html"));
}

// Deleting the old site never crosses into another file system: with one
// mounted anywhere inside the site folder, the build ends with an error that
// names the mount point before anything is deleted. Set up as it was found
// (the source bind-mounted inside the site), and with a small file system;
// the site is swapped in, or built in place where it is a mount point itself.
TEST_F(data_safety_tree, another_file_system_inside_the_site_ends_the_build_before_any_delete)
{
    const struct {
        const char* what;
        bool site_is_mount_point; // built in place
        const char* inside;       // the mount point, in the site folder
        bool bind_source;         // the source mounted there; else a tmpfs
    } cases[] = {
        {"the source bind-mounted inside the site", false, "site/mirror", true},
        {"a small file system in a folder of the site", false, "site/news/disk", false},
        {"the source bind-mounted inside a site that is a mount point", true, "site/mirror", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = testing::in_mount_namespace([&]() -> std::string {
            fs::remove_all(root / "site");
            fs::create_directory(root / "site");
            if (c.site_is_mount_point &&
                ::mount("tmpfs", (root / "site").c_str(), "tmpfs", 0, "size=8m") != 0)
                return "skip: cannot mount a tmpfs: " + errno_text(errno);
            build("src", "site");
            fs::create_directories(root / c.inside);
            const int mounted =
                c.bind_source ? ::mount((root / "src").c_str(), (root / c.inside).c_str(), nullptr,
                                        MS_BIND, nullptr)
                              : ::mount("tmpfs", (root / c.inside).c_str(), "tmpfs", 0, "size=1m");
            if (mounted != 0) return "skip: cannot mount: " + errno_text(errno);
            if (!c.bind_source) write(std::string(c.inside) + "/keep.txt", "someone's file");
            const auto source = snapshot("src");
            const auto site = snapshot("site");
            std::ostringstream console;
            std::string message = "no error";
            try {
                zimbrel_website_creating("src", "site", build_options::with_console(console));
            } catch (const error& e) {
                message = e.what();
            }
            return message + "\nsource " + (snapshot("src") == source ? "kept" : "changed") +
                   "\nsite " + (snapshot("site") == site ? "kept" : "changed");
        });
        if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, (root / c.inside).string() +
                              ": another file system is mounted here, inside the site folder "
                              "site; a build would delete its files. Unmount it, or mount it "
                              "elsewhere\nsource kept\nsite kept");
    }
}

// Version-control folders at the site root (a publishing repository cloned
// as the site folder) are kept by every build, as the theme is, also by one
// that is killed or fails between moving them and the swap; and a folder
// holding only them counts as empty.
TEST_F(data_safety_tree, version_control_folders_at_the_site_root_survive_every_build)
{
    auto repositories = [this] {
        write("site/.git/HEAD", "ref: refs/heads/main\n");
        write("site/.git/objects/ab/cdef", "object");
        write("site/.hg/store/data", "hg");
        write("site/.svn/entries", "svn");
    };
    auto only_repositories = [this] {
        auto all = snapshot("site");
        std::erase_if(all, [](const auto& e) {
            return !e.first.starts_with(".git") && !e.first.starts_with(".hg") &&
                   !e.first.starts_with(".svn");
        });
        return all;
    };

    // A freshly cloned repository is built into, as an empty folder is.
    fs::remove_all(root / "site");
    repositories();
    const auto cloned = only_repositories();
    ASSERT_EQ(cloned.size(), 10u);
    build("src", "site");
    EXPECT_TRUE(exists("site/index.html"));
    EXPECT_EQ(only_repositories(), cloned);

    auto hook = [](const char* point, bool by_error) {
        return [=] {
            stop_point = point;
            stop_by_error = by_error;
            stopping = true;
        };
    };
    const struct {
        const char* what;
        std::function<void()> inject;
    } builds[] = {
        {"a rebuild, swapped in", [] {}},
        {"a rebuild killed after the kept folders moved into the new site",
         hook("kept-moved", false)},
        {"a rebuild failing after the kept folders moved into the new site",
         hook("kept-moved", true)},
        {"a rebuild killed after the swap", hook("swapped", false)},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.what);
        write("src/03-More/more.text", "***\nMore\n\n" + std::string(b.what) + "\n");
        build_in_child(b.inject);
        // Whatever the kill left, the next build puts back in place.
        build("src", "site");
        EXPECT_EQ(only_repositories(), cloned);
        EXPECT_TRUE(exists("site/index.html"));
    }

    // Anything else beside them is someone's folder: refused, and kept.
    fs::remove_all(root / "site");
    repositories();
    write("site/README", "my notes");
    std::ostringstream console;
    EXPECT_NE(testing::error_of([&] {
                  zimbrel_website_creating("src", "site", build_options::with_console(console));
              }).find("the site folder is not empty and holds no theme folder"),
              std::string::npos);
    EXPECT_EQ(read("site/README"), "my notes");
    EXPECT_EQ(only_repositories(), cloned);
}

// A build writes the new site beside the published one, so it needs room
// for both: on a file system with room for one only, it fails before it
// writes anything, says how much it needs and has, and leaves the published
// site as it was (it used to fill the disk first, and say only that).
TEST_F(data_safety_tree, a_build_without_room_for_a_second_site_fails_at_once_and_says_so)
{
    const std::string report = testing::in_mount_namespace([&]() -> std::string {
        fs::create_directories(root / "small");
        if (::mount("tmpfs", (root / "small").c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip: cannot mount a tmpfs: " + errno_text(errno);
        // A page each (one text file per folder): about 0.6 MB of site.
        for (int i = 0; i < 30; ++i)
            write("src/05-Big" + std::to_string(i) + "/big.text",
                  "***\nBig\n\n" + std::string(12000, 'b') + "\n");
        build("src", "small/site");
        const auto site = snapshot("small/site");
        std::ostringstream console;
        std::string message = "no error";
        try {
            zimbrel_website_creating("src", "small/site", build_options::with_console(console));
        } catch (const error& e) {
            message = e.what();
        }
        return message + "\nsite " + (snapshot("small/site") == site ? "kept" : "changed") +
               "\nnew folder " + (exists("small/.site.zbsite-new") ? "left" : "gone");
    });
    if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
    EXPECT_NE(report.find("small/site: a build writes the new site beside the published one and "
                          "replaces it only when it is complete, so it needs room for both: "
                          "about "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(" free; free some space and build again\nsite kept\nnew folder gone"),
              std::string::npos)
        << report;
}

// A worktree or submodule checkout used for publishing holds a ".git" file
// that names its repository: kept like a ".git" folder by every build, also
// one stopped during its swap, and a folder holding only it counts as empty.
TEST_F(data_safety_tree, a_git_file_at_the_site_root_is_kept_like_a_git_folder)
{
    const std::string gitdir = "gitdir: ../repository/.git/worktrees/site\n";
    fs::remove_all(root / "site");
    write("site/.git", gitdir);
    build("src", "site");
    EXPECT_TRUE(exists("site/index.html"));
    EXPECT_EQ(read("site/.git"), gitdir);

    auto hook = [](const char* point, bool by_error) {
        return [=] {
            stop_point = point;
            stop_by_error = by_error;
            stopping = true;
        };
    };
    const struct {
        const char* what;
        std::function<void()> inject;
    } builds[] = {
        {"a rebuild, swapped in", [] {}},
        {"a rebuild killed after the kept entries moved", hook("kept-moved", false)},
        {"a rebuild failing after the kept entries moved", hook("kept-moved", true)},
        {"a rebuild killed after the swap", hook("swapped", false)},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.what);
        write("src/03-More/more.text", "***\nMore\n\n" + std::string(b.what) + "\n");
        build_in_child(b.inject);
        build("src", "site");
        EXPECT_EQ(read("site/.git"), gitdir);
        EXPECT_TRUE(exists("site/index.html"));
    }
}

// A theme parked in the new folder by a build killed before its swap, while
// something made a theme in the site again (an older zbsite, or by hand):
// the next build keeps the parked one beside the site folder, says where,
// and deletes neither.
TEST_F(data_safety_tree, a_parked_theme_that_the_site_has_again_is_kept_beside_it)
{
    write("site/theme/mine.css", "the author's own");
    write("src/03-More/more.text", "***\nMore\n\nKilled.\n");
    const outcome killed = build_in_child([] {
        stop_point = "kept-moved";
        stop_by_error = false;
        stopping = true;
    });
    ASSERT_TRUE(killed.killed);
    ASSERT_FALSE(exists("site/theme"));
    write_theme("site");
    write("site/theme/other.css", "made again");

    std::ostringstream console;
    std::vector<diagnostic> told;
    build_options options = build_options::with_console(console);
    options.diagnostics = [&](const diagnostic& d) { told.push_back(d); };
    zimbrel_website_creating("src", "site", options);
    EXPECT_EQ(read("site/theme/other.css"), "made again");
    EXPECT_EQ(read("site.theme-parked/mine.css"), "the author's own");
    std::erase_if(told, [](const diagnostic& d) { return d.code != "parked-kept"; });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].message.find((root / "site.theme-parked").string()), std::string::npos)
        << told[0].message;
}

// Every legal name works where zbsite makes a name after it (the new site
// folder, the lock, temporary files, the theme's backup): names of up to
// 255 bytes, in one-byte and two-byte characters.
TEST_F(data_safety_tree, the_longest_legal_names_work_where_names_are_made_after_them)
{
    std::string cyrillic;
    for (int i = 0; i < 127; ++i) cyrillic += "я"; // 254 bytes
    for (const std::string& name : {std::string(241, 's'), std::string(255, 's'), cyrillic}) {
        SCOPED_TRACE(name.size());
        build("src", name);
        EXPECT_TRUE(exists(name + "/index.html"));
        build("src", name); // swapped in beside the first
        EXPECT_TRUE(exists(name + "/more.html"));
        const std::string backup = update_theme(name, "20261215-093000");
        EXPECT_TRUE(fs::is_directory(backup)) << backup;
        EXPECT_LE(fs::path(backup).filename().string().size(), 255u);

        std::ostringstream console;
        convert_to_html_fromfile(root / "src/index.text", root / (name + ".htm").substr(4),
                                 console);
        EXPECT_TRUE(exists((name + ".htm").substr(4)));
    }
}

TEST_F(data_safety_tree, a_second_build_at_once_fails_at_once_and_touches_nothing)
{
    const auto before = snapshot("site");
    const site_lock first = try_lock_site("site");
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(site_is_locked("site"));
    std::ostringstream console;
    const std::string message = testing::error_of(
        [&] { zimbrel_website_creating("src", "site", build_options::with_console(console)); });
    // The message names the holder: here, this test's own process.
    EXPECT_EQ(message, "site is being built by another zbsite process (a build, process " +
                           std::to_string(::getpid()) + "); wait until it ends, then try again");
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(snapshot("site"), before);
    // The real program says so on its error line.
    std::string out, err;
    EXPECT_EQ(testing::run_program(root, "build src site", out, err), 1);
    EXPECT_EQ(err, "zbsite: error: " + message + "\n");
}

} // namespace
} // namespace zb
