// The base layer: the one file writer, paths, and printable names.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/diagnostic.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/files.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

class files : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zb-base-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string read(const std::string& p) { return testing::read_file(p); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(files, a_writer_replaces_the_file_only_when_committed)
{
    write_file(path("page.html"), "old");
    {
        file_writer out(path("page.html"));
        out.write("new, but never finished");
        // Destroyed without commit: as a failed or interrupted write ends.
    }
    EXPECT_EQ(read(path("page.html")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"page.html"}) << "no temporary file is left";

    file_writer out(path("page.html"));
    const std::vector<std::string_view> pieces{"<p>", "", "new", "</p>\n"};
    out.write(pieces);
    EXPECT_EQ(read(path("page.html")), "old") << "nothing under the final name before commit";
    out.commit();
    EXPECT_EQ(read(path("page.html")), "<p>new</p>\n");
    EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
}

// In a folder nobody reads yet, a file is written under its own name: never
// into another file, and gone again when the write does not finish.
TEST_F(files, a_writer_in_place_writes_only_a_new_file_under_its_own_name)
{
    {
        file_writer out(path("page.html"), -1, write_place::in_place);
        out.write("half a pa");
        EXPECT_EQ(names(), std::vector<std::string>{"page.html"}) << "no temporary name";
        // Destroyed without commit: as a failed write ends.
    }
    EXPECT_TRUE(names().empty()) << "the unfinished file is removed";

    file_writer out(path("page.html"), -1, write_place::in_place);
    const std::vector<std::string_view> pieces{"<p>", "", "new", "</p>\n"};
    out.write(pieces);
    out.commit();
    EXPECT_EQ(read(path("page.html")), "<p>new</p>\n");

    // A file already there, even a read-only one, is replaced, not written
    // into: whoever held the old one keeps its bytes.
    fs::permissions(path("page.html"), fs::perms::owner_read);
    const int held = ::open(path("page.html").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    write_file(path("page.html"), "other", write_place::in_place);
    EXPECT_EQ(read(path("page.html")), "other");
    char old_bytes[32] = {};
    EXPECT_EQ(::read(held, old_bytes, sizeof old_bytes), 11);
    EXPECT_EQ(std::string(old_bytes), "<p>new</p>\n");
    ::close(held);

    // A copy in place keeps the bytes and the permission bits, as one beside.
    write_file(path("photo.jpg"), std::string(70000, 'p'));
    fs::permissions(path("photo.jpg"), fs::perms::owner_read | fs::perms::group_read);
    copy_file(path("photo.jpg"), path("copy.jpg"), write_place::in_place);
    EXPECT_EQ(read(path("copy.jpg")), std::string(70000, 'p'));
    EXPECT_EQ(fs::status(path("copy.jpg")).permissions(),
              fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(names(), (std::vector<std::string>{"copy.jpg", "page.html", "photo.jpg"}));
}

TEST_F(files, a_writer_into_a_missing_folder_names_the_file)
{
    const std::string target = path("missing/page.html");
    try {
        write_file(target, "x");
        FAIL() << "no error";
    } catch (const error& e) {
        EXPECT_EQ(std::string(e.what()),
                  target + ": cannot open for writing: No such file or directory");
    }
}

TEST_F(files, a_copy_keeps_the_bytes_and_permission_bits)
{
    std::string big(300000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i % 251);
    write_file(path("photo.jpg"), big);
    fs::permissions(path("photo.jpg"), fs::perms::owner_read | fs::perms::group_read);
    copy_file(path("photo.jpg"), path("copy.jpg"));
    EXPECT_EQ(read(path("copy.jpg")), big);
    EXPECT_EQ(fs::status(path("copy.jpg")).permissions(),
              fs::perms::owner_read | fs::perms::group_read);
    // A second copy replaces the read-only first one.
    write_file(path("other.jpg"), "other");
    copy_file(path("other.jpg"), path("copy.jpg"));
    EXPECT_EQ(read(path("copy.jpg")), "other");
}

// A tree made in a temporary folder appears under its name whole, or not at
// all; the names left behind by a killed run are known as such.
TEST_F(files, a_temporary_folder_is_deleted_unless_committed_and_never_replaces)
{
    {
        temporary_folder tree(dir / "theme");
        EXPECT_EQ(tree.path().parent_path(), dir) << "beside its target";
        EXPECT_TRUE(is_temporary_name(tree.path().filename().string())) << tree.path();
        write_file((tree.path() / "site.css").string(), "half");
        // Destroyed without commit: as a failed copy ends.
    }
    EXPECT_EQ(names(), std::vector<std::string>{});

    temporary_folder taken(dir / "theme");
    fs::create_directory(dir / "theme");
    EXPECT_EQ(taken.commit(), std::errc::file_exists) << "an existing target stays";

    temporary_folder tree(dir / "fresh");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(tree.path()).permissions()), 0777 & ~mask);
    write_file((tree.path() / "site.css").string(), "whole");
    EXPECT_FALSE(tree.commit());
    EXPECT_EQ(read(path("fresh/site.css")), "whole");

    for (const char* name : {".theme.zbsite-new-Ab12Cd", ".page.html.zbsite-4242-0"})
        EXPECT_TRUE(is_temporary_name(name)) << name;
    for (const char* name : {"theme", ".site.zbsite-new", ".git", "page.zbsite-new-Ab12Cd",
                             ".page.html.zbsite-lock", ".a.zbsite-12-x"})
        EXPECT_FALSE(is_temporary_name(name)) << name;
}

// What a stopped run left beside a target goes; what a live run holds, and
// links, files and the copies of other targets stay. One row per entry met
// beside a target: made, then looked at after a clean-up for `target`.
TEST_F(files, stale_temporary_folders_go_and_held_ones_stay)
{
    // A temporary folder for `target`, half filled by a run killed since.
    auto killed_run = [this](const char* target) {
        return [this, target] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                temporary_folder copy(dir / target);
                write_file((copy.path() / "half.text").string(), "half");
                ::raise(SIGKILL);
            }
            ::waitpid(pid, nullptr, 0);
        };
    };
    std::optional<temporary_folder> held;
    const struct {
        const char* what;
        std::function<void()> make;
        const char* target;
        bool any_target_starting;
        bool stays;
    } rows[] = {
        {"left by a killed run", killed_run("notes"), "notes", false, false},
        {"made by an older run, never locked",
         [this] { testing::write_file(dir / ".notes.zbsite-new-Old001/a.text", "a"); }, "notes",
         false, false},
        {"held by a live run", [&] { held.emplace(dir / "notes"); }, "notes", false, true},
        {"of another target", killed_run("notes-site"), "notes", false, true},
        {"of a target that begins so", killed_run("site.theme-backup-20261215-093000"),
         "site.theme-backup-", true, false},
        {"a link to a folder, named so",
         [this] {
             testing::write_file(dir / "elsewhere/mine.text", "mine");
             fs::create_directory_symlink("elsewhere", dir / ".notes.zbsite-new-Link01");
         },
         "notes", false, true},
        {"a file, named so",
         [this] { testing::write_file(dir / ".notes.zbsite-new-File01", "mine"); }, "notes", false,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        held.reset();
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        row.make();
        std::vector<std::string> made = names();
        std::erase(made, "elsewhere");
        ASSERT_EQ(made.size(), 1u);
        ASSERT_TRUE(is_temporary_name(made[0])) << made[0];

        const std::vector<fs::path> removed =
            remove_stale_temporary_folders(dir, row.target, row.any_target_starting);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / made[0])), row.stays);
        EXPECT_EQ(removed.size(), row.stays ? 0u : 1u);
        if (fs::exists(dir / "elsewhere")) {
            EXPECT_EQ(read(path("elsewhere/mine.text")), "mine");
        }
    }
}

TEST_F(files, reading_checks_utf8_and_normalises_line_ends)
{
    write_file(path("doc.text"), "a\r\nb\rc\n");
    EXPECT_EQ(read_text_file(path("doc.text")), "a\nb\nc\n");
    write_file(path("bad.text"), "ok\n\xFF\n");
    try {
        read_text_file(path("bad.text"));
        FAIL() << "no error";
    } catch (const error& e) {
        EXPECT_EQ(std::string(e.what()),
                  path("bad.text") + ":2:1: not valid UTF-8 text; save the file as UTF-8");
    }
}

// A file is read to its end whatever its size says: empty, larger than a
// read's usual share, a pipe that gives it piece by piece, or a file of the
// kernel's that says it is empty.
TEST_F(files, reading_takes_the_whole_file_of_any_kind)
{
    write_file(path("empty.text"), "");
    EXPECT_EQ(read_text_file(path("empty.text")), "");
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
    write_file(path("big.text"), big);
    EXPECT_EQ(read_text_file(path("big.text")), big);
    // Past 512 KiB the text is read into a buffer laid out for huge pages;
    // line ends are still normalised across all of it.
    std::string large, large_crlf;
    for (int i = 0; large.size() < (std::size_t{5} << 20) / 2; ++i) {
        large += "line " + std::to_string(i) + "\n";
        large_crlf += "line " + std::to_string(i) +
                      (i % 3 == 0   ? "\r\n"
                       : i % 3 == 1 ? "\r"
                                    : "\n");
    }
    write_file(path("large.text"), large_crlf);
    EXPECT_EQ(read_text_file(path("large.text")), large);

    ASSERT_EQ(::mkfifo(path("pipe.text").c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(path("pipe.text"), std::ios::binary);
        for (std::size_t at = 0; at < big.size(); at += 1000) {
            out.write(big.data() + at,
                      static_cast<std::streamsize>(std::min<std::size_t>(1000, big.size() - at)));
            out.flush();
        }
    });
    const std::string piped = read_text_file(path("pipe.text"));
    writer.join();
    EXPECT_EQ(piped, big);

    const std::string status = read_text_file("/proc/self/status");
    EXPECT_TRUE(status.starts_with("Name:")) << status;
    EXPECT_NE(status.find("\nVmRSS:"), std::string::npos) << "read past the first piece";
}

TEST(paths, nest_and_split_as_text)
{
    struct nest_case {
        const char* inner;
        const char* outer;
        bool inside;
    };
    for (const nest_case& c : std::initializer_list<nest_case>{
             {"/a/b", "/a/b", true},
             {"/a/b/c", "/a/b", true},
             {"/a/bc", "/a/b", false},
             {"/a", "/a/b", false},
             {"/a/b", "/", true},
             {"/a/b/", "/a/b/", true},
         })
        EXPECT_EQ(same_or_inside(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;
    EXPECT_EQ(last_component("/srv/www/site/"), "site");
    EXPECT_EQ(last_component("site"), "site");
    EXPECT_EQ(path_below("out/site/news.html", "out/site"), "/news.html");
    EXPECT_EQ(path_below("elsewhere/x", "out/site"), "elsewhere/x");
}

// Names that zbsite makes after an entry's name fit the file system's limit
// for every legal name: cut between characters, with a hash that keeps two
// long names apart; short ones are as they always were.
TEST(paths, names_made_after_a_name_fit_the_name_limit)
{
    EXPECT_EQ(hidden_sibling_name("site", ".zbsite-lock"), ".site.zbsite-lock");
    EXPECT_EQ(fitted_name("", "site", ".theme-backup-20261215-093000"),
              "site.theme-backup-20261215-093000");
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 127; ++i) s += "ж"; // 254 bytes
        return s;
    }();
    const struct {
        std::string name;
        std::string suffix;
    } cases[] = {
        {std::string(241, 'a'), ".zbsite-12345-0"},
        {std::string(255, 'a'), ".zbsite-new-XXXXXX"},
        {std::string(254, 'a') + "b", ".zbsite-lock"},
        {cyrillic, ".zbsite-new"},
        {"x" + cyrillic, ".zbsite-99999-99"},
    };
    std::vector<std::string> made;
    for (const auto& c : cases) {
        const std::string hidden = hidden_sibling_name(c.name, c.suffix);
        SCOPED_TRACE(hidden);
        EXPECT_LE(hidden.size(), longest_name);
        EXPECT_TRUE(hidden.starts_with(".") && hidden.ends_with(c.suffix));
        EXPECT_EQ(printable_text(hidden), hidden) << "cut inside a character";
        made.push_back(hidden.substr(0, hidden.size() - c.suffix.size()));
    }
    // Names that differ only past the cut stay apart.
    EXPECT_NE(hidden_sibling_name(std::string(250, 'a') + "1", ".zbsite-new"),
              hidden_sibling_name(std::string(250, 'a') + "2", ".zbsite-new"));
}

TEST(paths, canonical_form_resolves_what_exists_and_keeps_the_rest)
{
    const std::string here = fs::current_path().generic_string();
    EXPECT_EQ(canonical_path("./not-there/x/../y/"), here + "/not-there/y");
    EXPECT_EQ(canonical_path("."), here);
}

TEST(printable_text, escapes_control_characters_and_bad_bytes)
{
    struct printable_case {
        std::string_view raw;
        std::string_view shown;
    };
    for (const printable_case& c : std::initializer_list<printable_case>{
             {"Новости", "Новости"},
             {"a\nzbsite: error: forged", "a\\nzbsite: error: forged"},
             {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
             {"tab\there", "tab\\there"},
             {"Pic\xFF.jpg", "Pic\\xFF.jpg"},
             {"\xC2\x85", "\\u0085"},
             {"", ""},
             {"a\xC2\x85б\x7F\xFFz é\r", "a\\u0085б\\x7F\\xFFz é\\r"},
         })
        EXPECT_EQ(printable_text(c.raw), c.shown);
}

// A diagnostic prints as its lines and no more, whatever its parts hold; a
// plain one prints as it always has.
TEST(diagnostic_text, escapes_control_characters_of_every_part)
{
    diagnostic d{"src/a\nb.text", 3, 2, severity::warning, "code", "no page \"x\x1b]0;t\x07\"",
                 "write\nit"};
    EXPECT_EQ(diagnostic_text(d), "src/a\\nb.text:3:2: warning: no page \"x\\x1B]0;t\\x07\" "
                                  "[code]\nsrc/a\\nb.text:3:2: note: write\\nit\n");
    const diagnostic plain{
        "src/Новости/a.text",      1,         0, severity::error, "unclosed-block",
        "the block is not closed", "close it"};
    EXPECT_EQ(diagnostic_text(plain),
              "src/Новости/a.text:1: error: the block is not closed [unclosed-block]\n"
              "src/Новости/a.text:1: note: close it\n");
}

// Gathered diagnostics come back whole and in the order check lists them
// (path, line, column, then as they came), whether they stayed in memory,
// went to the temporary file at once, or partly.
TEST(sorted_diagnostics, give_back_every_diagnostic_in_listing_order)
{
    const std::vector<diagnostic> came = {
        {"src/b/page.text", 12, 3, severity::warning, "missing-page", "the link leads nowhere",
         "did you mean \"/a.html\"?"},
        {"src/b/page.text", 2, 0, severity::warning, "link-without-span", "no span", ""},
        {"src/Новости/index.text", 1, 1, severity::error, "name-collision", "taken", "rename"},
        {"src/a", 0, 0, severity::warning, "unsafe-name", "keeps \"?\"", ""},
        {"src/b/page.text", 12, 3, severity::warning, "missing-media", "second at the same place",
         ""},
        {"src/B/page.text", 5000000000ULL, 7, severity::warning, "code", "a line past 2^32", ""},
        {"src/b/page.text", 12, 1, severity::warning, "missing-page", std::string(3000, 'x'),
         "long"},
        {"src/b/page.text", 12, 3, severity::warning, "missing-page", "third at the same place",
         ""},
        {"", 0, 0, severity::warning, "", "", ""},
    };
    std::vector<diagnostic> expected = came;
    std::stable_sort(expected.begin(), expected.end(), diagnostic_order_less);
    struct memory_case {
        std::size_t bytes;
        bool spills;
    };
    for (const memory_case& c :
         {memory_case{sorted_diagnostics::default_memory_bytes, false}, memory_case{0, true},
          memory_case{200, true}, memory_case{3100, true}}) {
        SCOPED_TRACE(c.bytes);
        sorted_diagnostics held(c.bytes);
        EXPECT_TRUE(held.empty());
        for (const diagnostic& d : came) held.add(d);
        EXPECT_FALSE(held.empty());
        EXPECT_EQ(held.spilled(), c.spills);
        std::vector<diagnostic> listed;
        held.drain([&](const diagnostic& d) { listed.push_back(d); });
        EXPECT_EQ(listed, expected);
        // Drained, it is empty, and gathers anew.
        EXPECT_TRUE(held.empty());
        held.drain([&](const diagnostic& d) { listed.push_back(d); });
        EXPECT_EQ(listed.size(), expected.size());
        held.add(came[0]);
        listed.clear();
        held.drain([&](const diagnostic& d) { listed.push_back(d); });
        EXPECT_EQ(listed, std::vector<diagnostic>{came[0]});
    }
}

} // namespace
} // namespace zb

namespace zb {
namespace {

// "Did you mean": the nearest name when it is a likely slip of the keys, and
// nothing when every name is far.
TEST(nearest_name, finds_a_slip_of_the_keys_and_nothing_farther)
{
    const std::vector<std::string> folders = {"мой сайт", "notes", "Новости", "build"};
    const struct {
        std::string wanted, nearest;
    } cases[] = {
        {"мо сайт", "мой сайт"}, // a letter left out
        {"ntoes", "notes"},      // two letters swapped
        {"НОВОСТИ", "Новости"},  // case ignored
        {"новсти", "Новости"},
        {"biuld", "build"},
        {"bu", ""}, // two letters short: too far for a short name
        {"elsewhere", ""},
        {"notes", "notes"}, // the name itself
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_name(c.wanted, folders), c.nearest) << c.wanted;
    EXPECT_EQ(name_distance("ab", "ba"), 1u);
    EXPECT_EQ(name_distance("", "abc"), 3u);
    EXPECT_EQ(nearest_name("x", {}), "");
}

// Looked up among many names, longer and shorter ones alike: of equally near
// names the one given first, whatever its length.
TEST(nearest_name, takes_the_first_of_equally_near_names_of_any_length)
{
    const struct {
        std::vector<std::string> names;
        std::string wanted, nearest;
    } cases[] = {
        {{"notes12", "notes"}, "notes1", "notes12"},
        {{"notes", "notes12"}, "notes1", "notes"},
        {{"zzzzzz", "notes2", "notes1"}, "notes", "notes2"},
        {{"abcdwxyz12", "abcdefgh", "abcdefghij"}, "abcdefgh1", "abcdefgh"},
        {{"istoriya", "istorija", "iStoriya"}, "ISTORIYA", "istoriya"},
        {{"документы", "документ"}, "докуменыт", "документы"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_name(c.wanted, c.names), c.nearest) << c.wanted;
        const near_names near(c.names);
        const std::size_t i = near.nearest(c.wanted);
        EXPECT_EQ(i == near_names::npos ? std::string() : c.names[i], c.nearest) << c.wanted;
    }
}

// The index's answer is that of weighing every name in turn: the nearest by
// name_distance, of equally near ones the first, nothing beyond the bound.
// Names made of a few syllables share many beginnings and lie close to each
// other; the wanted names are some of them after a few slips, and others.
TEST(nearest_name, the_index_answers_as_weighing_every_name)
{
    const struct {
        const char* what;
        std::vector<std::string> syllables;
        std::size_t names, wanted;
        unsigned seed;
    } cases[] = {
        {"Latin names sharing their beginnings",
         {"no", "tes", "ne", "ws", "_", "1", "2", "a"},
         400,
         300,
         1},
        {"Russian and Latin, case mixed",
         {"ДО", "ку", "мен", "ты", "d", "ok", "Ё", "ё", " "},
         300,
         300,
         2},
        {"long names: a wide bound", {"khozyaystvo", "_vesny", "_1", "a", "b", "y"}, 200, 200, 3},
        // A wanted name of up to 64 characters has each row of the table
        // worked out in one machine word; longer ones cell by cell.
        {"names of about 64 characters", {"0123456789ab", "cdefghijklmn", "-", "z"}, 200, 300, 5},
        {"a handful of short names", {"a", "b", "ab"}, 12, 200, 4},
    };
    for (const auto& c : cases) {
        std::uint32_t state = c.seed;
        const auto next = [&](std::uint32_t below) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % below;
        };
        const auto word = [&] {
            std::string w;
            for (std::uint32_t k = next(7); k-- > 0;)
                w += c.syllables[next(static_cast<std::uint32_t>(c.syllables.size()))];
            return w;
        };
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.names; ++i) names.push_back(word());
        const near_names near(names);
        // The same names asked for one at a time: the empty ones left out.
        const near_names asked(names.size(), [&](std::size_t i) { return names[i]; });
        for (std::size_t q = 0; q < c.wanted; ++q) {
            std::string wanted =
                next(4) == 0 ? word() : names[next(static_cast<std::uint32_t>(names.size()))];
            // A few slips of the keys, byte by byte on ASCII.
            for (std::uint32_t slips = next(4); slips-- > 0 && !wanted.empty();) {
                const std::size_t at = next(static_cast<std::uint32_t>(wanted.size()));
                if (static_cast<unsigned char>(wanted[at]) >= 0x80) continue;
                switch (next(4)) {
                case 0:
                    wanted.erase(at, 1);
                    break;
                case 1:
                    wanted.insert(at, 1, 'o');
                    break;
                case 2:
                    wanted[at] = 'e';
                    break;
                default:
                    if (at + 1 < wanted.size() && static_cast<unsigned char>(wanted[at + 1]) < 0x80)
                        std::swap(wanted[at], wanted[at + 1]);
                }
            }
            const std::size_t allowed = std::max<std::size_t>(1, count_chars(wanted) / 4);
            std::size_t expected = near_names::npos, expected_distance = allowed + 1;
            std::size_t expected_asked = near_names::npos, asked_distance = allowed + 1;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::size_t d = name_distance(wanted, names[i]);
                if (d < expected_distance) {
                    expected_distance = d;
                    expected = i;
                }
                if (!names[i].empty() && d < asked_distance) {
                    asked_distance = d;
                    expected_asked = i;
                }
            }
            EXPECT_EQ(near.nearest(wanted), expected) << c.what << ": \"" << wanted << '"';
            EXPECT_EQ(asked.nearest(wanted), expected_asked) << c.what << ": \"" << wanted << '"';
        }
    }
}

} // namespace
} // namespace zb
