// Updating a site's theme to the starter theme: the backup beside the site
// folder, names taken, refusals, and failures that must leave the old theme.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>

#include <unistd.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/error.h"
#include "site/build.h"
#include "site/initial.h"
#include "site/lock.h"
#include "site/theme_update.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

class theme_update : public testing::site_tree {
  protected:
    // A built site whose theme the author changed and added to.
    void SetUp() override
    {
        site_tree::SetUp();
        write_initial_files();
        write("src/index.text", "***\nHome\n\nHello.\n");
        build("src", "site");
        write("site/theme/style.css", "body { color: red }\n");
        write("site/theme/fonts/mine.woff", "font bytes");
        old_theme = snapshot("site/theme");
    }

    std::map<std::string, std::string> old_theme;
};

TEST_F(theme_update, the_starter_theme_replaces_the_old_one_kept_beside_the_site)
{
    const std::string backup = update_theme("site", "20261215-093000");

    EXPECT_EQ(backup, (root / "site.theme-backup-20261215-093000").string());
    EXPECT_EQ(snapshot("site.theme-backup-20261215-093000"), old_theme);
    EXPECT_EQ(snapshot("site/theme"), snapshot("initial_files/theme"));
    // Nothing else in the site folder changed, and no temporary folder is left.
    EXPECT_EQ(listing("site"), "index.html\ntheme/.template/template.html\ntheme/style.css\n");
    for (const auto& entry : fs::directory_iterator(root / "site"))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

    // The next build keeps the new theme, and the backup outside the site.
    build("src", "site");
    EXPECT_EQ(snapshot("site/theme"), snapshot("initial_files/theme"));
    EXPECT_EQ(snapshot("site.theme-backup-20261215-093000"), old_theme);
}

TEST_F(theme_update, a_taken_backup_name_gets_a_number)
{
    write("site.theme-backup-20261215-093000/keep.txt", "someone's folder");
    const std::string second = update_theme("site/", "20261215-093000");
    EXPECT_EQ(second, (root / "site.theme-backup-20261215-093000-2").string());
    EXPECT_EQ(read("site.theme-backup-20261215-093000/keep.txt"), "someone's folder");

    const std::string third = update_theme("./site", "20261215-093000");
    EXPECT_EQ(third, (root / "site.theme-backup-20261215-093000-3").string());
    EXPECT_EQ(snapshot("site.theme-backup-20261215-093000-2"), old_theme);
    EXPECT_EQ(snapshot("site.theme-backup-20261215-093000-3"), snapshot("initial_files/theme"));
}

TEST_F(theme_update, refusals_change_nothing)
{
    write("no-theme/index.html", "a page");
    write("a-file", "text");
    const struct {
        const char* site;
        const char* message;
    } cases[] = {
        {"", "no site folder is given whose theme to update; name the site folder that zbsite "
             "build wrote"},
        {"missing", "missing: there is no such site folder; name the site folder that zbsite "
                    "build wrote"},
        {"a-file", "a-file: is a file, not a site folder; name the site folder that zbsite "
                   "build wrote"},
        {"no-theme", "no-theme: holds no theme folder, so it is not a site folder that zbsite "
                     "build wrote; name the site folder, the one whose theme is to be updated"},
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(error_of([&] { update_theme(c.site, "20261215-093000"); }), c.message);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(theme_update, a_site_being_built_is_left_alone)
{
    const site_lock build = try_lock_site("site");
    ASSERT_TRUE(build.held());
    const auto before = snapshot();
    EXPECT_EQ(error_of([&] { update_theme("site", "20261215-093000"); }),
              "site is being built by another zbsite process (a build, process " +
                  std::to_string(::getpid()) + "); wait until it ends, then try again");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(theme_update, a_starter_theme_without_its_template_is_refused)
{
    fs::remove(root / "initial_files/theme/.template/template.html");
    const auto before = snapshot();
    const std::string message = error_of([&] { update_theme("site", "20261215-093000"); });
    EXPECT_NE(message.find("the starter theme is incomplete"), std::string::npos) << message;
    EXPECT_NE(message.find("reinstall zbsite"), std::string::npos) << message;
    EXPECT_EQ(snapshot(), before);
}

// A copy of the starter theme that fails half way (a named pipe cannot be
// copied) leaves the old theme in place, no backup and no temporary folder.
TEST_F(theme_update, a_failed_copy_leaves_the_old_theme_as_it_was)
{
    ASSERT_EQ(::mkfifo((root / "initial_files/theme/pipe").c_str(), 0644), 0);
    write("initial_files/theme/zz-after-the-pipe.css", "more");
    const std::map<std::string, std::string> site_before = snapshot("site");
    const std::string message = error_of([&] { update_theme("site", "20261215-093000"); });
    EXPECT_NE(message.find("cannot copy the starter theme"), std::string::npos) << message;
    EXPECT_NE(message.find("the old theme is left as it was"), std::string::npos) << message;
    EXPECT_EQ(snapshot("site"), site_before);
    EXPECT_FALSE(exists("site.theme-backup-20261215-093000"));
}

// An update stopped between moving the old theme to its backup and putting
// the starter theme in place left no theme: the next command finishes it
// (the starter theme in place, the old one in the backup), whichever it is.
TEST_F(theme_update, an_update_stopped_half_way_is_finished_by_the_next_command)
{
    const struct {
        const char* what;
        std::function<void()> next;
    } nexts[] = {
        {"a build", [this] { build("src", "site"); }},
        {"another update", [] { update_theme("site", "20261215-100000"); }},
    };
    for (const auto& next : nexts) {
        SCOPED_TRACE(next.what);
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().starts_with("site.theme-backup-"))
                fs::remove_all(e.path());
        fs::remove_all(root / "site" / "theme");
        fs::copy(root / "initial_files/theme", root / "site/theme", fs::copy_options::recursive);
        write("site/theme/style.css", "body { color: red }\n");
        write("site/theme/fonts/mine.woff", "font bytes");
        ASSERT_EQ(snapshot("site/theme"), old_theme);

        const pid_t pid = ::fork();
        if (pid == 0) {
            build_options options;
            options.fault_point = [](std::string_view point) {
                if (point == "theme-moved") ::raise(SIGKILL);
            };
            try {
                update_theme("site", "20261215-093000", options);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the update was not stopped";
        ASSERT_FALSE(exists("site/theme"));

        next.next();
        EXPECT_EQ(snapshot("site.theme-backup-20261215-093000"), old_theme);
        EXPECT_TRUE(exists("site/theme/.template/template.html"));
        EXPECT_FALSE(exists("site/theme/fonts/mine.woff"));
        EXPECT_FALSE(exists("site/" + std::string(theme_ready_name)));
    }
}

// A site folder that is a mount point: its backup, on the other file system
// of the folder beside it, is copied, through a hidden folder that an update
// killed meanwhile leaves behind; the next update takes it away. Needs a
// mount namespace of its own (root, as in CI).
TEST_F(theme_update, a_half_copied_backup_of_a_killed_update_is_taken_away)
{
    const std::string report = testing::in_mount_namespace([&]() -> std::string {
        fs::rename(root / "site", root / "built");
        fs::create_directory(root / "site");
        if (::mount("tmpfs", (root / "site").c_str(), "tmpfs", 0, nullptr) != 0)
            return "skip: cannot mount a tmpfs: " + errno_text(errno);
        fs::copy(root / "built", root / "site", fs::copy_options::recursive);
        const pid_t update = ::fork();
        if (update == 0) {
            build_options options;
            options.fault_point = [](std::string_view point) {
                if (point == "backup-copied") ::raise(SIGKILL);
            };
            try {
                update_theme("site", "20261215-093000", options);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(update, &status, 0);
        auto hidden_beside = [&] {
            std::string names;
            for (const auto& e : fs::directory_iterator(root))
                if (e.path().filename().string().starts_with('.'))
                    names += e.path().filename().string() + " ";
            return names;
        };
        std::string seen = std::string(WIFSIGNALED(status) ? "killed" : "not killed") +
                           (hidden_beside().empty() ? ", nothing left" : ", a copy left");
        update_theme("site", "20261215-100000");
        seen += "; then: " + hidden_beside() + "old theme " +
                (snapshot("site.theme-backup-20261215-100000") == old_theme ? "kept" : "lost");
        ::umount2((root / "site").c_str(), MNT_DETACH);
        return seen;
    });
    if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "killed, a copy left; then: old theme kept");
}

// A site folder whose theme went to a backup (by hand, or by an update
// stopped by an older zbsite) is refused, and the error says where the theme
// is and how to put it back.
TEST_F(theme_update, a_build_without_theme_but_with_a_backup_says_how_to_restore_it)
{
    update_theme("site", "20261215-093000");
    fs::remove_all(root / "site/theme");
    const auto before = snapshot();
    const std::string message = error_of([&] {
        std::ostringstream console;
        zimbrel_website_creating("src", "site", build_options::with_console(console));
    });
    EXPECT_NE(message.find("its theme may be the backup " +
                           (root / "site.theme-backup-20261215-093000").string() +
                           ": move that back to site/theme"),
              std::string::npos)
        << message;
    EXPECT_EQ(snapshot(), before);
}

} // namespace
} // namespace zb
