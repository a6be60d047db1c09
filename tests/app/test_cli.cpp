// The command line as a user meets it, run as the built program: help,
// version, usage errors, `zbsite new`, `zbsite build --quiet` and `zbsite
// update-theme`; and the program installed by `cmake --install` into a prefix
// of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/new_site.h"
#include "site/options.h"
#include "support/files.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using namespace zb::testing;

// Entries of `folder` whose names show a temporary copy left behind.
std::vector<std::string> leftovers_in(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.find("zbsite-new") != std::string::npos) found.push_back(name);
    }
    return found;
}

class command_line : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = make_scratch_folder("zbsite-cli");
        fs::create_directory(dir / "work");
    }
    void TearDown() override { remove_tree(dir); }

    // Runs a shell command line in `cwd` (the work folder by default).
    run_result run_shell(const std::string& command_line, const fs::path& cwd = {})
    {
        return zb::testing::run_shell(command_line, cwd.empty() ? work() : cwd);
    }

    // Runs the program with `args` in `cwd` (the work folder by default).
    run_result run(const std::vector<std::string>& args, const fs::path& cwd = {})
    {
        return run_program(args, cwd.empty() ? work() : cwd);
    }

    fs::path work() const { return dir / "work"; }

    // Installs the build into `prefix` (cmake --install); the output of a
    // failed install goes with the assertion.
    run_result install_into(const fs::path& prefix)
    {
        return run_shell(shell_quoted(ZBSITE_CMAKE) + " --install " +
                         shell_quoted(ZBSITE_BUILD_DIR) + " --prefix " +
                         shell_quoted(prefix.string()));
    }

    fs::path dir;
    const fs::path starter = fs::path(ZBSITE_SOURCE_DIR) / "initial_files/content";
};

TEST_F(command_line, version_line_three_ways)
{
    const std::string version = "zbsite " ZBSITE_PROJECT_VERSION;
    std::string first;
    for (const char* arg : {"--version", "-V", "version"}) {
        SCOPED_TRACE(arg);
        run_result r = run({arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.rfind(version, 0), 0u) << r.out;
        std::string rest = r.out.substr(version.size());
        // From a checkout the commit follows: " (commit 0123abc)".
        if (rest != "\n") {
            const std::string open = " (commit ", close = ")\n";
            ASSERT_GT(rest.size(), open.size() + close.size()) << rest;
            EXPECT_EQ(rest.substr(0, open.size()), open);
            EXPECT_EQ(rest.substr(rest.size() - close.size()), close);
            std::string hash = rest.substr(open.size(), rest.size() - open.size() - close.size());
            EXPECT_GE(hash.size(), 7u);
            EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
        }
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first);
    }
}

TEST_F(command_line, help_lists_every_command)
{
    std::string first;
    for (const char* arg : {"help", "--help", "-h"}) {
        SCOPED_TRACE(arg);
        run_result r = run({arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const char* command :
             {"gui", "build", "convert", "new", "update-theme", "help", "version"})
            EXPECT_NE(r.out.find("\n  " + std::string(command) + " "), std::string::npos)
                << command << " missing from\n"
                << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos);
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first);
    }
}

// `zbsite help COMMAND` is `zbsite COMMAND --help`: the usage, a one-line
// example and what the command creates, deletes or refuses.
TEST_F(command_line, each_commands_help_has_an_example_and_what_it_changes)
{
    const struct {
        std::string command;
        std::vector<std::string> says;
    } cases[] = {
        {"build",
         {"-q,--quiet", "-j,--jobs", "Creates what is missing",
          "Deletes everything in the site folder except", "Refuses",
          "the same folder or lie one inside the other", "holds no theme folder", "--base-url",
          "--relative-urls", "SOURCE/zbsite.toml"}},
        {"new", {"Creates FOLDER", "Refuses a FOLDER that exists and is not an empty folder"}},
        {"update-theme",
         {"Moves SITE/theme to a backup folder beside SITE", "Deletes nothing",
          "Refuses a SITE that does not exist or holds no theme folder"}},
        {"convert", {"Creates OUTPUT", "Changes nothing else"}},
        {"gui", {"creates, deletes and refuses"}},
        {"help", {"Creates, deletes and refuses nothing"}},
        {"version", {"Creates, deletes and refuses nothing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        run_result help = run({"help", c.command});
        run_result flag = run({c.command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out, flag.out);
        EXPECT_EQ(flag.status, 0);
        EXPECT_NE(help.out.find("Usage: zbsite " + c.command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Example:\n  zbsite " + c.command), std::string::npos) << help.out;
        for (const std::string& words : c.says)
            EXPECT_NE(help.out.find(words), std::string::npos) << words << " missing from\n"
                                                               << help.out;
    }
}

TEST_F(command_line, usage_errors_print_the_usage_on_standard_error_and_exit_with_two)
{
    const struct {
        std::vector<std::string> args;
        std::string usage; // the usage line shown
    } cases[] = {
        {{"nosuch"}, "Usage: zbsite [OPTIONS] [SUBCOMMAND]"},
        {{"--no-such-option"}, "Usage: zbsite [OPTIONS] [SUBCOMMAND]"},
        {{"help", "nosuch"}, "Usage: zbsite [OPTIONS] [SUBCOMMAND]"},
        {{"build"}, "Usage: zbsite build [OPTIONS] SOURCE SITE"},
        {{"build", "--quiet", "only-source"}, "Usage: zbsite build [OPTIONS] SOURCE SITE"},
        {{"build", "-j", "0", "src", "site"}, "Usage: zbsite build [OPTIONS] SOURCE SITE"},
        {{"build", "--base-url", "notes/", "src", "site"},
         "Usage: zbsite build [OPTIONS] SOURCE SITE"},
        {{"check", "--base-url", "ftp://example.org/", "src"},
         "Usage: zbsite check [OPTIONS] SOURCE"},
        {{"serve", "--base-url", "/a b/", "src", "site"},
         "Usage: zbsite serve [OPTIONS] SOURCE SITE"},
        {{"new"}, "Usage: zbsite new [OPTIONS] FOLDER"},
        {{"new", "a", "b"}, "Usage: zbsite new [OPTIONS] FOLDER"},
        {{"version", "extra"}, "Usage: zbsite version"},
        {{"update-theme"}, "Usage: zbsite update-theme [OPTIONS] SITE"},
        {{"update-theme", "a", "b"}, "Usage: zbsite update-theme [OPTIONS] SITE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zbsite: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\n" + c.usage), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(work())) << "a usage error creates nothing";
    }
}

// The folder is written whole with the starter documents, and the printed
// build command, run as printed, builds the site.
TEST_F(command_line, new_writes_the_starter_documents_and_prints_the_next_commands)
{
    const struct {
        std::string folder; // as given
        std::string made;   // where it lands, under the work folder
        std::string cwd;    // where the program runs, under the work folder
        bool exists_empty;  // the folder is there already, empty
    } cases[] = {
        {"notes", "notes", "", false},
        {"notes/", "notes", "", false},
        {"two words/deeper/notes", "two words/deeper/notes", "", false}, // parents made, quoted
        {"empty", "empty", "", true},
        {".", "here", "here", true}, // the working directory itself stays the same folder
    };
    const auto starter_tree = tree_of(starter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(work());
        fs::create_directory(work());
        const fs::path made = work() / c.made;
        if (c.exists_empty) fs::create_directories(made);
        const fs::path cwd = work() / c.cwd;

        run_result r = run({"new", c.folder}, cwd);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(tree_of(made) == starter_tree) << "not the starter documents";
        EXPECT_EQ(leftovers_in(made.parent_path()), std::vector<std::string>{});

        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0].rfind("The starter documents are in ", 0), 0u) << lines[0];
        std::string build;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << "a command, indented: " << lines[i];
            if (lines[i].find(" build ") != std::string::npos) build = lines[i];
        }
        ASSERT_NE(build, "") << r.out;
        run_result built = run_shell(build, cwd);
        EXPECT_EQ(built.status, 0) << build << "\n" << built.err;
        EXPECT_TRUE(fs::is_regular_file(made.parent_path() / (made.filename().string() + "-site") /
                                        "index.html"))
            << build;
    }
}

TEST_F(command_line, new_refuses_anything_but_a_new_or_empty_folder_and_changes_nothing)
{
    const struct {
        const char* what;
        void (*make)(const fs::path& at);
        const char* says;
    } cases[] = {
        {"a folder with a file",
         [](const fs::path& at) { write_file(at / "mine.text", "My own words.\n"); },
         "the folder is not empty"},
        {"a folder with a hidden folder",
         [](const fs::path& at) { write_file(at / ".git/HEAD", "ref: refs/heads/main\n"); },
         "the folder is not empty"},
        {"a file", [](const fs::path& at) { write_file(at, "My own words.\n"); },
         "it exists and is not a folder"},
        {"a link to nothing", [](const fs::path& at) { fs::create_symlink("nowhere", at); },
         "a symbolic link to nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directory(work());
        c.make(work() / "notes");
        const auto before = tree_of(work());

        run_result r = run({"new", "notes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zbsite: error: cannot make the new source folder notes: ", 0), 0u)
            << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one error line";
        EXPECT_TRUE(tree_of(work()) == before) << "something changed";
    }
}

// A copy that fails half way leaves the folder as it was: absent, or empty.
TEST_F(command_line, new_that_fails_leaves_nothing_behind)
{
    for (bool exists_empty : {false, true}) {
        SCOPED_TRACE(exists_empty ? "an empty folder" : "a new folder");
        fs::remove_all(work());
        // Starter files of the working directory, one of them a link to nothing.
        write_file(work() / "initial_files/content/index.text", "***\nStarter\n");
        write_file(work() / "initial_files/content/01-A/a.text", "A page.\n");
        fs::create_symlink("nowhere", work() / "initial_files/content/01-A/broken.png");
        if (exists_empty) fs::create_directory(work() / "notes");

        run_result r = run({"new", "notes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zbsite: error: cannot make the new source folder notes: ", 0), 0u)
            << r.err;
        EXPECT_EQ(fs::exists(work() / "notes"), exists_empty);
        if (exists_empty) {
            EXPECT_TRUE(fs::is_empty(work() / "notes"));
        }
        EXPECT_EQ(leftovers_in(work()), std::vector<std::string>{});
    }
}

// `zbsite new` stopped at any point leaves the folder as it was or whole
// (the working directory, which stays the same folder, whole entries of the
// starter documents), and its hidden copy not for good: the next `zbsite new`
// of the folder takes that away and starts again or completes the folder.
TEST_F(command_line, a_stopped_new_leaves_the_folder_as_it_was_or_whole)
{
    enum class left { absent, empty, part, whole };
    const struct {
        const char* what;
        bool exists_empty; // the folder is there, empty
        bool inside;       // run in the folder itself, as `zbsite new .`
        const char* stop;  // the fault point where it is killed
        left leaves;
        int next_status; // of the next `zbsite new notes`
    } cases[] = {
        {"a new folder, before the copy is moved in", false, false, "starter-copied", left::absent,
         0},
        {"an empty folder, before the exchange", true, false, "starter-copied", left::empty, 0},
        {"an empty folder, after the exchange", true, false, "exchanged", left::whole, 1},
        {"the working directory, after one entry is moved in", true, true, "entry-moved",
         left::part, 0},
    };
    const auto starter_tree = tree_of(starter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directory(work());
        const fs::path notes = work() / "notes";
        if (c.exists_empty) fs::create_directory(notes);
        ::chmod(notes.c_str(), 0750);

        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir((c.inside ? notes : work()).c_str()) != 0) ::_exit(3);
            zb::build_options options;
            const std::string stop = c.stop;
            options.fault_point = [stop](std::string_view point) {
                if (point == stop) ::raise(SIGKILL);
            };
            try {
                zb::new_source_folder(c.inside ? "." : "notes", options);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "not stopped";
        EXPECT_FALSE(leftovers_in(work()).empty()) << "the stop left no copy to take away";
        switch (c.leaves) {
        case left::absent:
            EXPECT_FALSE(fs::exists(fs::symlink_status(notes)));
            break;
        case left::empty:
            EXPECT_TRUE(fs::is_empty(notes));
            break;
        case left::part: {
            const auto part = tree_of(notes);
            EXPECT_FALSE(part.empty());
            EXPECT_LT(part.size(), starter_tree.size());
            for (const auto& [name, bytes] : part) {
                const auto in_starter = starter_tree.find(name);
                ASSERT_NE(in_starter, starter_tree.end()) << name;
                EXPECT_EQ(in_starter->second, bytes) << name;
            }
            break;
        }
        case left::whole:
            EXPECT_TRUE(tree_of(notes) == starter_tree);
            break;
        }
        if (c.exists_empty) {
            EXPECT_EQ(fs::status(notes).permissions(), static_cast<fs::perms>(0750));
        }

        const run_result r = run({"new", "notes"});
        EXPECT_EQ(r.status, c.next_status) << r.err;
        EXPECT_TRUE(tree_of(notes) == starter_tree);
        EXPECT_EQ(leftovers_in(work()), std::vector<std::string>{});
    }
}

// A command or option one slip of the keys away from a real one is named
// on the error line; a word far from every name gets no guess.
TEST_F(command_line, a_mistyped_command_or_option_names_the_near_one)
{
    const struct {
        std::vector<std::string> args;
        std::string guess; // empty: none
    } cases[] = {
        {{"biuld", "src", "site"}, "(did you mean `zbsite build`?)"},
        {{"chekc", "src"}, "(did you mean `zbsite check`?)"},
        {{"check", "src", "--wererror"}, "(did you mean `zbsite check --werror`?)"},
        {{"build", "--qiuet", "src", "site"}, "(did you mean `zbsite build --quiet`?)"},
        {{"help", "buidl"}, "(did you mean `zbsite help build`?)"},
        {{"frobnicate"}, ""},
        {{"check", "src", "--colour"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_TRUE(first.starts_with("zbsite: error: ")) << r.err;
        if (c.guess.empty())
            EXPECT_EQ(first.find("did you mean"), std::string::npos) << r.err;
        else
            EXPECT_TRUE(first.ends_with(c.guess)) << r.err;
    }
}

TEST_F(command_line, quiet_build_prints_nothing_on_standard_output)
{
    run_result quiet = run({"build", "--quiet", "src", "site"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    // Only that the missing source folder now holds the starter documents.
    EXPECT_TRUE(quiet.err.starts_with("src: warning: ")) << quiet.err;
    EXPECT_TRUE(quiet.err.find("[starter-source]\nsrc: note: ") != std::string::npos) << quiet.err;
    EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 2) << quiet.err;
    run_result loud = run({"build", "src", "loud-site"});
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.out, "");
    EXPECT_TRUE(tree_of(work() / "site") == tree_of(work() / "loud-site")) << "sites differ";

    // Errors still reach standard error.
    run_result refused = run({"build", "-q", "src", "src/site"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("zbsite: error: ", 0), 0u) << refused.err;
}

// A name with a line feed would forge a second error line, and one with an
// escape sequence would reach the terminal (here: set its title). Our
// messages show them escaped, on the one error line.
TEST_F(command_line, control_characters_in_names_are_escaped_in_messages)
{
    const std::string forged = "a\nzbsite: error: forged\x1b]0;owned\x07";
    const std::string shown = "a\\nzbsite: error: forged\\x1B]0;owned\\x07";
    const struct {
        const char* what;
        std::vector<std::string> args;
        void (*make)(const fs::path& work, const std::string& name);
        std::string says; // what the error line holds, escaped
        int status;
    } cases[] = {
        {"convert of a missing document",
         {"convert", forged + ".text", "out.htm"},
         nullptr,
         "zbsite: error: " + shown + ".text: cannot open for reading: No such file or directory\n",
         1},
        {"build of a document that is not UTF-8",
         {"build", "src", "site"},
         [](const fs::path& w, const std::string& name) {
             write_file(w / "src" / (name + ".text"), "bad \xC3\x28 byte\n");
         },
         "zbsite: error: src/" + shown +
             ".text:1:5: not valid UTF-8 text; save the file as UTF-8\n",
         1},
        {"a site folder that is not a folder",
         {"build", "src", forged},
         [](const fs::path& w, const std::string& name) { write_file(w / name, "a file"); },
         "zbsite: error: cannot build the site " + shown +
             " from src: the site path is not a folder\n",
         1},
        {"help on a command that does not exist",
         {"help", forged},
         nullptr,
         "zbsite: error: there is no command " + shown + "\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directory(work());
        if (c.make) c.make(work(), forged);
        run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.says);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        if (c.status == 1) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

// Standard output carries text from documents (the link echo) and names
// (the run, end and folder lines, the commands that `new` prints): a control
// character in either shows escaped, as in the error line, and cannot set
// the terminal's title; the lines stay one each.
TEST_F(command_line, control_characters_on_standard_output_are_escaped)
{
    const std::string forged = "a\nzbsite: error: forged\x1b]0;owned\x07";
    const std::string shown = "a\\nzbsite: error: forged\\x1B]0;owned\\x07";
    const std::string link_doc = "= Home\n\nSee ~[it]~.\n|~> x\x1b]0;PWNED\x07y.text\n";
    const std::string link_shown = "|~> x\\x1B]0;PWNED\\x07y.text\n\nx\\x1B]0;PWNED\\x07y.text\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        void (*make)(const fs::path& work, const std::string& name, const std::string& doc);
        std::string says; // a piece of standard output, escaped
    } cases[] = {
        {"the link echo of a build",
         {"build", "src", "site"},
         [](const fs::path& w, const std::string&, const std::string& doc) {
             write_file(w / "src/index.text", doc);
         },
         link_shown},
        {"the link echo of a conversion",
         {"convert", "doc.text", "doc.htm"},
         [](const fs::path& w, const std::string&, const std::string& doc) {
             write_file(w / "doc.text", doc);
         },
         link_shown},
        {"the site folder's name in the run, folder and end lines",
         {"build", "src", forged},
         [](const fs::path& w, const std::string&, const std::string& doc) {
             write_file(w / "src/index.text", doc);
         },
         "end| Site " + shown + " is completed. [main]\n"},
        {"the folder that new fills, and the commands it prints",
         {"new", forged},
         nullptr,
         "The starter documents are in " + shown + "."},
        {"the site whose theme is updated",
         {"update-theme", forged},
         [](const fs::path& w, const std::string& name, const std::string&) {
             fs::create_directories(w / name / "theme");
         },
         "The theme of " + shown + " is now the starter theme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directory(work());
        if (c.make) c.make(work(), forged, link_doc);
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        for (char ch : r.out)
            EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == 0x7f)
                << "a raw control character in: " << r.out;
        for (const std::string& line : lines_of(r.out))
            EXPECT_FALSE(line.starts_with("zbsite: error: forged")) << r.out;
    }
}

// A file size limit (ulimit -f) that a build outgrows is an error line
// naming the file, not a signal that ends the program without a word; the
// site built before stays.
TEST_F(command_line, a_file_size_limit_is_an_error_line)
{
    write_file(work() / "src/index.text", "= Home\n\nShort.\n");
    ASSERT_EQ(run({"build", "src", "site"}).status, 0);
    const std::string before = read_file(work() / "site/index.html");
    write_file(work() / "src/index.text", "= Home\n\n" + std::string(200000, 'x') + "\n");
    const run_result r =
        run_shell("ulimit -f 64 && " + shell_quoted(ZBSITE_BINARY) + " build src site");
    EXPECT_EQ(r.status, 1) << "153: killed by the signal";
    EXPECT_TRUE(r.err.starts_with("zbsite: error: ")) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(work() / "site/index.html"), before);
}

// Faults that once gave a bare "Invalid argument" or "No such file or
// directory": the error says what is wrong and what to do, and the site
// built before stays as it was.
TEST_F(command_line, a_root_file_named_theme_and_a_broken_link_are_explained)
{
    const struct {
        const char* what;
        void (*make)(const fs::path& src);
        std::string err;
    } cases[] = {
        {"a file named theme at the top of the source",
         [](const fs::path& src) { write_file(src / "theme", "my notes on the theme\n"); },
         "src/theme: error: cannot copy it to \"/theme\": the theme's folder takes this site "
         "name already [name-collision]\n"
         "src/theme: note: rename it in the source folder; the site keeps this name for its "
         "theme\n"
         "zbsite: error: 1 name collision; nothing was changed\n"},
        {"a broken symbolic link",
         [](const fs::path& src) { fs::create_symlink("../pictures/cat.jpg", src / "cat.jpg"); },
         "zbsite: error: src/cat.jpg: a broken symbolic link: it points to ../pictures/cat.jpg, "
         "which does not exist; remove the link from the source folder, or make it point to a "
         "file or folder that exists\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directory(work());
        ASSERT_EQ(run({"build", "-q", "src", "site"}).status, 0);
        const auto site = tree_of(work() / "site");
        c.make(work() / "src");
        run_result r = run({"build", "src", "site"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(tree_of(work() / "site") == site) << "the site changed";
    }
}

// The old theme goes beside the site folder, under the name the program
// prints, and the starter theme takes its place; the next build keeps both.
TEST_F(command_line, update_theme_keeps_the_old_theme_beside_the_site)
{
    ASSERT_EQ(run({"build", "-q", "src", "site"}).status, 0);
    write_file(work() / "site/theme/style.css", "body { color: red }\n");
    const auto old_theme = tree_of(work() / "site/theme");

    run_result r = run({"update-theme", "site"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(work()))
        if (e.path().filename().string().starts_with("site.theme-backup-"))
            backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = backups[0].filename().string();
    const std::string stamp = name.substr(std::string("site.theme-backup-").size());
    EXPECT_EQ(stamp.size(), 15u) << name; // YYYYMMDD-HHMMSS
    EXPECT_EQ(stamp.find_first_not_of("0123456789-"), std::string::npos) << name;
    EXPECT_EQ(r.out, "The theme of site is now the starter theme; the old one is kept in " +
                         fs::canonical(backups[0]).string() + "\n");
    EXPECT_TRUE(tree_of(backups[0]) == old_theme);
    const fs::path starter_theme = fs::path(ZBSITE_SOURCE_DIR) / "initial_files/theme";
    EXPECT_TRUE(tree_of(work() / "site/theme") == tree_of(starter_theme));

    ASSERT_EQ(run({"build", "-q", "src", "site"}).status, 0);
    EXPECT_TRUE(tree_of(work() / "site/theme") == tree_of(starter_theme));
    EXPECT_TRUE(tree_of(backups[0]) == old_theme);

    run_result refused = run({"update-theme", "src"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zbsite: error: src: holds no theme folder, so it is not a site "
                           "folder that zbsite build wrote; name the site folder, the one whose "
                           "theme is to be updated\n");
}

// The messages follow the locale: LC_ALL, then LC_MESSAGES, then LANG, with
// LANGUAGE read for any locale but C; the Russian locale need not be
// installed. Codes, places, the JSON fields and what a build writes on
// standard output and into the site stay the same in every language.
TEST_F(command_line, messages_follow_the_locale_and_the_output_does_not)
{
    write_file(work() / "src/index.text",
               "***\nЗаголовок\n\n--- Кто там? --- спросил он.\n\nСм. ~[новости]~.\n"
               "|~> novsti.html (новости)\n");
    write_file(work() / "src/Новости/Новости.text", "Новости\n");
    write_file(work() / "src/Новости/заметки.txt", "заметка\n");
    const std::string program = shell_quoted(ZBSITE_BINARY);
    // `locale` is a list of assignments; the rest of the environment's
    // locale settings are removed first.
    auto run_in = [&](const std::string& locale, const std::string& args) {
        return run_shell("env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + locale + " " +
                         program + " " + args);
    };
    // Each finding as PATH:LINE:COLUMN [CODE], without the words.
    auto places = [](const std::string& report) {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(report)) {
            const std::size_t code = line.rfind(" [");
            const std::size_t kind = line.find(": warning: ");
            if (code != std::string::npos && kind != std::string::npos)
                found.push_back(line.substr(0, kind) + line.substr(code));
        }
        return found;
    };

    const struct {
        const char* locale;
        bool russian;
    } locales[] = {
        {"LANG=C", false},
        {"LANG=C.UTF-8", false},
        {"LANG=en_US.UTF-8", false},
        {"LANG=ru_RU.UTF-8", true},
        {"LANG=C LC_MESSAGES=ru_RU.UTF-8", true},
        {"LANG=ru_RU.UTF-8 LC_ALL=C", false},
        {"LANG=C LANGUAGE=ru", false}, // C reads no LANGUAGE
        {"LANG=en_US.UTF-8 LANGUAGE=ru", true},
    };
    const struct {
        const char* code;
        const char* english;
        const char* russian;
    } findings[] = {
        {"dropped-text", "its text \"Кто там? --- спросил он.\" is not on the page",
         "её текста «Кто там? --- спросил он.» нет на странице"},
        {"missing-page", "did you mean \"novosti.html\", the page of Новости?",
         "может быть, «novosti.html» — страница Новости?"},
        {"not-a-document", "rename it to \"заметки.text\"", "переименуйте его в «заметки.text»"},
        {"", "0 errors, 4 warnings in 2 documents\n",
         "0 ошибок, 4 предупреждения в 2 документах\n"},
    };
    const run_result english = run_in("LANG=C", "check src");
    ASSERT_EQ(english.status, 0) << english.err;
    ASSERT_EQ(places(english.out).size(), 4u) << english.out;
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        const run_result r = run_in(l.locale, "check src");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(places(r.out), places(english.out)) << r.out;
        for (const auto& f : findings) {
            EXPECT_NE(r.out.find(l.russian ? f.russian : f.english), std::string::npos)
                << f.code << "\n"
                << r.out;
            EXPECT_EQ(r.out.find(l.russian ? f.english : f.russian), std::string::npos)
                << f.code << "\n"
                << r.out;
        }
    }

    // JSON Lines keep their fields and codes; the words follow the locale.
    const run_result json_en = run_in("LANG=C", "check src --format=json");
    const run_result json_ru = run_in("LANG=ru_RU.UTF-8", "check src --format=json");
    ASSERT_EQ(lines_of(json_en.out).size(), lines_of(json_ru.out).size());
    for (std::size_t i = 0; i < lines_of(json_en.out).size(); ++i) {
        const std::string en = lines_of(json_en.out)[i], ru = lines_of(json_ru.out)[i];
        EXPECT_EQ(en.substr(0, en.find("\"message\"")), ru.substr(0, ru.find("\"message\"")));
    }
    EXPECT_NE(json_ru.out.find("\"message\": \"строка начинается со знака заголовка"),
              std::string::npos)
        << json_ru.out;

    // A build's standard output and the site it writes are the same in every
    // language; only its warnings on standard error are translated.
    const run_result built_en = run_in("LANG=C", "build src site");
    ASSERT_EQ(built_en.status, 0) << built_en.err;
    const auto site_en = tree_of(work() / "site");
    remove_tree(work() / "site");
    const run_result built_ru = run_in("LANG=ru_RU.UTF-8", "build src site");
    ASSERT_EQ(built_ru.status, 0) << built_ru.err;
    EXPECT_EQ(built_ru.out, built_en.out);
    EXPECT_TRUE(tree_of(work() / "site") == site_en) << "sites differ";
    EXPECT_EQ(places(built_ru.err), places(built_en.err)) << built_ru.err;
    // The same findings as `zbsite check` lists, in its order.
    EXPECT_EQ(places(built_en.err), places(english.out)) << built_en.err;
    EXPECT_NE(built_ru.err.find("её текста"), std::string::npos) << built_ru.err;

    // Errors, usage errors and the help: the form stays, the words change.
    const struct {
        const char* args;
        int status;
        const char* english; // on standard error, or on standard output for the help
        const char* russian;
    } commands[] = {
        {"build src src/inside", 1, "the site folder lies inside the source folder",
         "папка сайта лежит внутри папки исходника"},
        {"biuld src site", 2, "(did you mean `zbsite build`?)", "(может быть, `zbsite build`?)"},
        {"help check", 0, "Count warnings as errors", "Считать предупреждения ошибками"},
        // The command line parser's own words and the titles of the help.
        {"build src site -j 0", 2, "--jobs: Value 0 not in range 1 to 1024\n",
         "--jobs: 0 — не число от 1 до 1024\n"},
        {"serve src site --port 70000", 2, "--port: Value 70000 not in range 0 to 65535\n",
         "--port: 70000 — не число от 0 до 65535\n"},
        {"check src --format xml", 2, "--format: xml not in {text,json}\n",
         "--format: xml — не одно из {text,json}\n"},
        {"build src site --relative-urls=maybe", 2, "Could not convert: --relative-urls = maybe\n",
         "--relative-urls: непонятное значение maybe\n"},
        {"build src site -j", 2, "--jobs: 1 required UINT:UINT in [1 - 1024] missing\n",
         "--jobs: не хватает значения UINT:UINT от 1 до 1024 (нужно: 1)\n"},
        {"build src site -j 2 -j 3", 2, "--jobs: At Most 1 required but received 2\n",
         "--jobs: можно не больше 1, а дано 2\n"},
        {"help build", 0, "\nOptions:\n  -h,--help", "\nПараметры:\n  -h,--help"},
        {"help build", 0, "-j,--jobs UINT:UINT in [1 - 1024]\n",
         "-j,--jobs UINT:UINT от 1 до 1024\n"},
        {"help", 0, "\nSubcommands:\n  gui ", "\nКоманды:\n  gui "},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.args);
        const run_result en = run_in("LANG=C", c.args);
        const run_result ru = run_in("LANG=ru_RU.UTF-8", c.args);
        EXPECT_EQ(en.status, c.status);
        EXPECT_EQ(ru.status, c.status);
        const std::string& en_text = c.status == 0 ? en.out : en.err;
        const std::string& ru_text = c.status == 0 ? ru.out : ru.err;
        EXPECT_NE(en_text.find(c.english), std::string::npos) << en_text;
        EXPECT_NE(ru_text.find(c.russian), std::string::npos) << ru_text;
        EXPECT_EQ(ru_text.find(c.english), std::string::npos) << ru_text;
        if (c.status != 0) {
            EXPECT_TRUE(ru.err.starts_with("zbsite: error: ")) << ru.err;
        }
    }
}

// Whatever the prefix, the installed program finds its installed starter
// files (beside its bin folder), and the prefix holds everything a desktop
// needs.
TEST_F(command_line, installed_program_runs_from_any_folder)
{
    const fs::path prefix = dir / "prefix with space";
    run_result install = install_into(prefix);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file :
         {"bin/zbsite", "share/zbsite/initial_files/theme/.template/template.html",
          "share/applications/zbsite.desktop", "share/icons/hicolor/scalable/apps/zbsite.svg",
          "share/icons/hicolor/16x16/apps/zbsite.png",
          "share/icons/hicolor/256x256/apps/zbsite.png", "share/man/man1/zbsite.1.gz",
          "share/locale/ru/LC_MESSAGES/zbsite.mo"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_TRUE(tree_of(prefix / "share/zbsite/initial_files/content") == tree_of(starter));

    // Run from the work folder, which holds no starter files of its own; a
    // mark tells the installed starter files from the checkout's.
    write_file(prefix / "share/zbsite/initial_files/content/installed.txt", "installed\n");
    const std::string installed = shell_quoted((prefix / "bin/zbsite").string());
    run_result built = run_shell(installed + " build src site");
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(fs::is_regular_file(work() / "src/installed.txt"));
    EXPECT_TRUE(fs::is_regular_file(work() / "site/index.html"));
    run_result made = run_shell(installed + " new notes");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_regular_file(work() / "notes/installed.txt"));
    // Its messages come from its installed catalogues.
    run_result russian = run_shell("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=ru_RU.UTF-8 " +
                                   installed + " build notes notes");
    EXPECT_EQ(russian.status, 1);
    EXPECT_NE(russian.err.find("папки исходника и сайта — одна и та же папка"), std::string::npos)
        << russian.err;
}

// `zbsite serve` and `zbsite gui` run in the preview program, which the
// installed `zbsite` finds in its libexec folder: the preview's own errors,
// in the language of the locale, come from there.
TEST_F(command_line, installed_program_hands_serve_to_the_preview_program)
{
    const fs::path prefix = dir / "prefix";
    run_result install = install_into(prefix);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const fs::path preview = prefix / "libexec/zbsite/zbsite-preview";
    ASSERT_TRUE(fs::is_regular_file(preview));
    EXPECT_FALSE(fs::exists(prefix / "bin/zbsite-preview"));
    const std::string installed = shell_quoted((prefix / "bin/zbsite").string());
    const std::string locale = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE ";
    write_file(work() / "src/index.text", "***\nHome\n");

    const struct {
        const char* name;
        std::string environment;
        const char* args;
        int status;
        std::string error; // what standard error holds
    } cases[] = {
        // Refused by the preview's first build, so it never starts serving.
        {"serve in english", locale + "LANG=C ", " serve src src/inside", 1,
         "the site folder lies inside the source folder"},
        {"serve in russian", locale + "LANG=ru_RU.UTF-8 ", " serve src src/inside", 1,
         "папка сайта лежит внутри папки исходника"},
        // Options are checked by `zbsite` itself, as before.
        {"usage error", locale + "LANG=C ", " serve src site --port 70000", 2,
         "--port: Value 70000 not in range 0 to 65535\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_shell(c.environment + installed + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("zbsite: error: ")) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }

    // Without it, one error line that names where it belongs; the help and
    // the usage errors still come from `zbsite`.
    fs::remove(preview);
    const std::string missing =
        "zbsite: error: " + preview.string() +
        ": the program that holds the preview server and the launcher window is missing; "
        "reinstall zbsite\n";
    const run_result served = run_shell(locale + "LANG=C " + installed + " serve src site");
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.err, missing);
    EXPECT_FALSE(fs::exists(work() / "site"));
    EXPECT_FALSE(fs::exists(work() / "src/site"));
    const run_result russian =
        run_shell(locale + "LANG=ru_RU.UTF-8 " + installed + " serve src site");
    EXPECT_EQ(russian.status, 1);
    EXPECT_TRUE(russian.err.starts_with("zbsite: error: " + preview.string() + ": "))
        << russian.err;
    EXPECT_EQ(russian.err.find("reinstall"), std::string::npos) << russian.err;
    const run_result window = run_shell(locale + "LANG=C " + installed + " gui");
    EXPECT_EQ(window.status, 1);
#ifdef ZBSITE_WITH_GUI
    EXPECT_EQ(window.err, missing);
#else
    EXPECT_NE(window.err.find("this build has no launcher window"), std::string::npos)
        << window.err;
#endif
    const run_result help = run_shell(installed + " serve --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zbsite serve"), std::string::npos) << help.out;
    const run_result usage = run_shell(installed + " serve src");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("SITE is required"), std::string::npos) << usage.err;
}

// Every command but `serve` and `gui` starts without loading the libraries
// of the window and of the HTTP server (and the TLS and compression
// libraries those bring): `zbsite` names none of them, the preview program
// does.
TEST(programs, only_the_preview_program_links_the_window_and_the_server)
{
    // The shared libraries a program names (readelf -d).
    const auto needed = [](const std::string& program) {
        const run_result r = zb::testing::run_shell("readelf -d " + shell_quoted(program));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        for (const std::string& line : lines_of(r.out)) {
            if (line.find("(NEEDED)") == std::string::npos) continue;
            const std::size_t open = line.find('['), close = line.rfind(']');
            if (open != std::string::npos && close > open)
                names.push_back(line.substr(open + 1, close - open - 1));
        }
        return names;
    };
    const auto links = [](const std::vector<std::string>& names, std::string_view prefix) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return n.starts_with(prefix); });
    };
    const std::vector<std::string> program = needed(ZBSITE_BINARY);
    const std::vector<std::string> preview = needed(ZBSITE_PREVIEW_BINARY);
    ASSERT_FALSE(program.empty());
    for (const char* library : {"libQt6", "libcpp-httplib", "libssl", "libcrypto", "libbrotli"}) {
        SCOPED_TRACE(library);
        EXPECT_FALSE(links(program, library));
    }
    EXPECT_TRUE(links(preview, "libcpp-httplib"));
#ifdef ZBSITE_WITH_GUI
    EXPECT_TRUE(links(preview, "libQt6Widgets"));
#endif
}

// The settings file as the commands meet it: its warnings where each command
// puts warnings, a broken one as the error line, the console unchanged.
TEST_F(command_line, settings_file_warnings_and_errors_reach_every_command)
{
    write_file(work() / "src/index.text", "***\nHome\n");
    write_file(work() / "src/zbsite.toml", "titel = \"Notes\"\n");
    const std::string warning = "src/zbsite.toml:1:1: warning: unknown setting \"titel\"; it is "
                                "ignored [unknown-setting]\nsrc/zbsite.toml:1:1: note: did you "
                                "mean \"title\"?\n";
    run_result built = run({"build", "src", "site"});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.err, warning);
    EXPECT_EQ(built.out.find("zbsite.toml"), std::string::npos) << built.out;
    EXPECT_FALSE(fs::exists(work() / "site/zbsite.toml"));
    run_result checked = run({"check", "src"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, warning + "0 errors, 1 warning in 1 document\n");

    write_file(work() / "src/zbsite.toml", "title = \"Notes\"\nrelative_urls = yes\n");
    for (const char* command : {"build", "check"}) {
        SCOPED_TRACE(command);
        run_result r =
            command == std::string("build") ? run({"build", "src", "site"}) : run({"check", "src"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zbsite: error: src/zbsite.toml:2:17: Error while parsing value: could "
                         "not determine value type (the settings file is TOML: lines such as "
                         "title = \"My notes\")\n");
    }
    EXPECT_TRUE(fs::exists(work() / "site/index.html")) << "a broken file deletes nothing";
}

} // namespace
