// `zbsite convert INPUT OUTPUT`, run as a user runs it: the fragment written,
// the link echo on standard output, the error line and exit statuses; and the
// faults that once cost a document: an output that is the document itself, an
// input that never ends, a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

using namespace zb::testing;

class convert_command : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_scratch_folder("zbsite-convert"); }
    void TearDown() override { remove_tree(dir); }

    run_result run(const std::vector<std::string>& args) { return run_program(args); }

    // Runs the program with `args` in a child process whose files may grow to
    // `max_bytes` at most, as on a disk with that much room left.
    run_result run_with_room(const std::vector<std::string>& args, rlim_t max_bytes)
    {
        // The captured streams lie beside the folder, which tests list.
        const std::string out = dir.string() + ".stdout", err = dir.string() + ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out_fd, 1);
            ::dup2(err_fd, 2);
            // A write past the limit then fails with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{max_bytes, max_bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<std::string> all = {ZBSITE_BINARY};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        run_result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_file(out);
        r.err = read_file(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // The names in the folder.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir;
    const fs::path data = fs::path(ZBSITE_TEST_DATA) / "converter";
};

TEST_F(convert_command, story_fragment_and_link_echo)
{
    fs::path output = dir / "story.htm";
    write_file(output, repeated("left over from an earlier run\n", 100));
    run_result r = run({"convert", (data / "story.text").string(), output.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, read_file(data / "story.console"));
    EXPECT_EQ(read_file(output), read_file(data / "story.htm"));
}

TEST_F(convert_command, invalid_utf8_names_file_and_line_and_writes_nothing)
{
    struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"fine\nbad \xFF byte\nmore\n", "2:5"},
        {"a\r\nb\rc\nd \xC3\n", "4:3"}, // CR LF and lone CR end lines too
        {"\xED\xA0\x80", "1:1"},        // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::path input = dir / "bad.text";
        fs::path output = dir / "bad.htm";
        write_file(input, c.text);
        run_result r = run({"convert", input.string(), output.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string prefix = "zbsite: error: " + input.string() + ":" + c.line + ": ";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one error line";
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(convert_command, missing_input_is_an_error)
{
    fs::path input = dir / "absent.text";
    fs::path output = dir / "absent.htm";
    run_result r = run({"convert", input.string(), output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zbsite: error: " + input.string() + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

// The export file is opened before the lines are converted, so a failure to
// open it comes before any link echo.
TEST_F(convert_command, unwritable_output_is_an_error_before_any_echo)
{
    fs::path output = dir / "no-such-folder" / "story.htm";
    run_result r = run({"convert", (data / "story.text").string(), output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zbsite: error: " + output.string() + ": ", 0), 0u) << r.err;
}

// The output is the document under another name: converting would replace
// the document with its own fragment. Refused, and the document stays.
TEST_F(convert_command, an_output_that_is_the_document_is_refused_and_the_document_stays)
{
    const std::string story = read_file(data / "story.text");
    const struct {
        const char* what;
        std::string output;            // relative to the folder
        void (*make)(const fs::path&); // makes the output name, if it needs making
    } cases[] = {
        {"the same path", "story.text", nullptr},
        {"another path to the same file", "./sub/../story.text",
         [](const fs::path& d) { fs::create_directory(d / "sub"); }},
        {"a symbolic link to it", "link.htm",
         [](const fs::path& d) { fs::create_symlink("story.text", d / "link.htm"); }},
        {"a hard link to it", "hard.htm",
         [](const fs::path& d) { fs::create_hard_link(d / "story.text", d / "hard.htm"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        write_file(dir / "story.text", story);
        if (c.make) c.make(dir);
        const auto before = names();
        const fs::path input = dir / "story.text", output = dir / c.output;
        run_result r = run({"convert", input.string(), output.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zbsite: error: cannot convert " + input.string() + " into " +
                             output.string() +
                             ": the output is the document itself (the same file, or a link "
                             "to it), which the fragment would replace; choose another output "
                             "file\n");
        EXPECT_EQ(read_file(input), story);
        EXPECT_EQ(names(), before) << "something made or removed";
        if (c.output == "link.htm") {
            EXPECT_TRUE(fs::is_symlink(output));
        }
    }
}

// An OUTPUT that is there and is not a plain file is refused, and stays what
// it was: renaming the fragment over a pipe, socket or folder would replace
// it for everyone who uses it (as root, /dev/null for the whole system), and
// a symbolic link is not written through (one planted in a shared folder
// would send the fragment over any file the converting user may write).
TEST_F(convert_command, an_output_that_is_not_a_plain_file_is_refused_and_stays)
{
    const struct {
        const char* name;
        std::string says;
        void (*make)(const fs::path&);
        fs::file_type kind;
    } cases[] = {
        {"folder.htm", "a folder, which the fragment would replace",
         [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"pipe.htm", "not a regular file (a device, pipe or socket)",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"socket.htm", "not a regular file (a device, pipe or socket)",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(p.string().size(), sizeof addr.sun_path);
             std::strcpy(addr.sun_path, p.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         },
         fs::file_type::socket},
        {"link.htm", "a symbolic link to other.htm; the fragment is not written through links",
         [](const fs::path& p) { fs::create_symlink("other.htm", p); }, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        write_file(dir / "other.htm", "someone else's page");
        const fs::path output = dir / c.name;
        c.make(output);
        const auto before = names();
        run_result r = run({"convert", (data / "story.text").string(), output.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zbsite: error: " + output.string() + ": " + c.says, 0), 0u) << r.err;
        EXPECT_EQ(fs::symlink_status(output).type(), c.kind);
        EXPECT_EQ(read_file(dir / "other.htm"), "someone else's page");
        EXPECT_EQ(names(), before) << "something made or removed";
    }
}

// A replaced OUTPUT keeps its permissions and, when the one who converts may
// give it, its owner: a private fragment stays private.
TEST_F(convert_command, a_replaced_output_keeps_its_mode_and_owner)
{
    const fs::path output = dir / "story.htm";
    for (const mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        write_file(output, "an earlier fragment");
        ASSERT_EQ(::chmod(output.c_str(), mode), 0);
        const bool as_root = ::geteuid() == 0;
        if (as_root) {
            ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
        }
        run_result r = run({"convert", (data / "story.text").string(), output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(output), read_file(data / "story.htm"));
        struct stat st;
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (as_root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

// A pipe waits for a writer for ever and /dev/zero never ends: what is not a
// regular file is refused before it is opened. The run is cut short after a
// while, so a hang fails the test instead of stopping it.
TEST_F(convert_command, an_input_that_is_not_a_regular_file_is_refused_at_once)
{
    ASSERT_EQ(::mkfifo((dir / "pipe.text").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.text");
    const struct {
        std::string input;
        std::string says;
    } cases[] = {
        {(dir / "pipe.text").string(), "not a regular file (a pipe, socket or device)"},
        {"/dev/zero", "not a regular file (a pipe, socket or device)"},
        {(dir / "folder.text").string(), "a folder, not a document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path output = dir / "out.htm";
        const run_result r = run_shell("timeout 20 " + shell_quoted(ZBSITE_BINARY) + " convert " +
                                       shell_quoted(c.input) + " " + shell_quoted(output.string()));
        EXPECT_EQ(r.status, 1) << "124: it hung";
        EXPECT_EQ(r.err.rfind("zbsite: error: " + c.input + ": " + c.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("give the path of a Zimbrel text file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(output));
    }
}

// `-` as OUTPUT: the fragment on standard output, the link echo on standard
// error, and no file made.
TEST_F(convert_command, dash_writes_the_fragment_to_standard_output_and_the_links_to_standard_error)
{
    run_result r = run({"convert", (data / "story.text").string(), "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(data / "story.htm"));
    EXPECT_EQ(r.err, read_file(data / "story.console"));
    EXPECT_EQ(names(), std::vector<std::string>{});

    run_result bad = run({"convert", (dir / "absent.text").string(), "-"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("zbsite: error: " + (dir / "absent.text").string() + ": ", 0), 0u)
        << bad.err;
}

// A disk that fills up half way through the fragment: the error names the
// output, the earlier output stays whole and no temporary file is left.
TEST_F(convert_command, a_full_disk_leaves_the_earlier_output_whole)
{
    const fs::path input = dir / "long.text", output = dir / "long.htm";
    write_file(input, repeated(read_file(data / "story.text") + "\n", 200));
    const std::string earlier = repeated("an earlier fragment\n", 100);
    write_file(output, earlier);
    const auto before = names();

    run_result r = run_with_room({"convert", input.string(), output.string()}, 16384);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no link echo before the fragment is in place";
    EXPECT_EQ(r.err, "zbsite: error: " + output.string() + ": cannot write: File too large\n");
    EXPECT_EQ(read_file(output), earlier);
    EXPECT_EQ(names(), before) << "a temporary file is left";

    // With room enough, the same run writes the whole fragment.
    run_result roomy = run_with_room({"convert", input.string(), output.string()}, 1 << 24);
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_GT(read_file(output).size(), earlier.size());
}

// The document's checks go to standard error as a build prints them, in
// the order of their lines; the fragment is written all the same.
TEST_F(convert_command, the_checks_go_to_standard_error_as_a_build_prints_them)
{
    const fs::path input = dir / "open.text", output = dir / "open.htm";
    write_file(input, "Text\n[[\ncat.jpg\n]]\n[=\nopen\n");
    for (const std::string& to : {output.string(), std::string("-")}) {
        SCOPED_TRACE(to);
        run_result r = run({"convert", input.string(), to});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t picture = r.err.find(input.string() + ":3:1: warning: the picture");
        const std::size_t block = r.err.find(input.string() + ":5:1: warning: the block");
        EXPECT_NE(picture, std::string::npos) << r.err;
        EXPECT_NE(block, std::string::npos) << r.err;
        EXPECT_LT(picture, block) << r.err;
    }
    EXPECT_NE(read_file(output).find("cat.jpg"), std::string::npos);
}

TEST_F(convert_command, usage_errors_exit_with_two)
{
    const std::vector<std::vector<std::string>> usages = {
        {"convert"},
        {"convert", "only-one.text"},
        {"convert", "a.text", "b.htm", "c"},
        {"convert", "--no-such-option", "a.text", "b.htm"},
    };
    for (const auto& args : usages) {
        run_result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// About 10 MB of a section that holds every kind of line; each section
// converts alone, so the fragment is the section's fragment repeated.
TEST_F(convert_command, ten_megabyte_document)
{
    const std::string section = "===\nStart\n"
                                "A **bold** word and =[x<y]= here[*1].\n"
                                " - first item //? check\n - second item\n"
                                "|*1 The note.\n"
                                "See ~[the page]~ now.\n|~> My Page.text (Read it)\n"
                                "[=> #out Output\na < b\n=] Printed\n___\n"
                                "[(! #tip Remember\nHello ``there``\n)]\n"
                                "[[\nCat Photo.JPG (A cat)\n]]\n"
                                "\n";
    std::string story = read_file(data / "story.htm");
    std::string section_html = story.substr(story.find("<h2 "));
    section_html += "<figure class=\"inclusion text advise\" id=\"tip\">\n"
                    "\t<figcaption>Remember</figcaption>\n"
                    "\t<text class=\"incl-body\"><p class=\"incl\">Hello <em>there</em></p>\n"
                    "\t\t</text>\n</figure>\n"
                    "<img class=\"inclusion\" src=\"cat_photo.jpg\" alt=\"A cat\"/>\n";
    const std::size_t times = 10 * 1024 * 1024 / section.size() + 1;

    fs::path input = dir / "big.text";
    fs::path output = dir / "big.htm";
    write_file(input, repeated(section, times));
    run_result r = run({"convert", input.string(), output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(output) == repeated(section_html, times)) << "fragment differs";
    EXPECT_TRUE(r.out == repeated(read_file(data / "story.console"), times)) << "echo differs";
}

TEST_F(convert_command, one_megabyte_line)
{
    struct {
        std::string unit;
        std::string unit_html;
    } cases[] = {
        {"a **b** <c> =[x]= ``e`` ",
         "a <strong>b</strong> &lt;c&gt; <span class=\"strincl pre\">x</span> <em>e</em> "},
        {"word ", "word "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::size_t times = 1024 * 1024 / c.unit.size() + 1;
        fs::path input = dir / "line.text";
        fs::path output = dir / "line.htm";
        write_file(input, repeated(c.unit, times) + "\n");
        run_result r = run({"convert", input.string(), output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string html = repeated(c.unit_html, times);
        html.pop_back(); // the trailing space is trimmed
        EXPECT_TRUE(read_file(output) == "<p class=\"text\">" + html + "</p>\n");
    }
}

} // namespace
