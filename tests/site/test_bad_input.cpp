// Bad input and faults: broken documents, odd names, unlucky folders. Each
// case must end the build with an error that names the path (and the line,
// where there is one) and says what to do where that is not obvious, and must
// leave the files it has no business with exactly as they were: bytes, kind
// and permission bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "site/build.h"
#include "site_test_support.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

using bad_input = testing::site_tree;

// Permission bits do not stop the superuser (tests run as root in CI).
bool permissions_apply()
{
    // The effective user is what the system checks on file access, so that is the one asked for,
    // not the real user.
    return ::geteuid() != 0;
}

void put(const fs::path& file, std::string_view bytes)
{
    // Parents are made on demand, so a case can list just files. Binary mode keeps broken UTF-8 as
    // given, and truncation lets a case overwrite a file of the usual tree.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every entry under `top` (or `top` itself when it is a file): its kind,
// permission bits and, for files, bytes. Links and special files are not
// followed or read.
std::map<std::string, std::string> state_of(const fs::path& top)
{
    std::map<std::string, std::string> state;
    auto record = [&](const fs::path& p, const std::string& name) {
        // symlink_status looks at the link itself. A broken link or a loop is therefore recorded
        // like any other entry instead of raising an error or being taken for its target.
        const fs::file_status st = fs::symlink_status(p);
        std::string& entry = state[name];
        entry = std::to_string(static_cast<unsigned>(st.permissions())) + " ";
        switch (st.type()) {
        case fs::file_type::regular: {
            std::ifstream in(p, std::ios::binary);
            // A file that may not be read gives an empty stream, so its entry holds just the bits
            // and the word "file". That is the same before and after a build, so the comparison
            // still works. The stream buffer iterator also keeps white space, which a formatted
            // read would skip.
            entry += "file " + std::string(std::istreambuf_iterator<char>(in), {});
            break;
        }
        case fs::file_type::directory:
            entry += "folder";
            break;
        case fs::file_type::symlink:
            entry += "link " + fs::read_symlink(p).string();
            break;
        default:
            // A pipe must not be opened here: with no writer at the other end, opening it for
            // reading would block the test for good.
            entry += "special";
            break;
        }
    };
    // A path that does not exist gives an empty map. If the build creates it, the later map has at
    // least the entry "." and the two differ.
    if (!fs::exists(fs::symlink_status(top))) return state;
    record(top, ".");
    if (!fs::is_directory(fs::symlink_status(top))) return state;
    // The option makes a folder locked by a case count as having no entries; without it the walk
    // would throw. Links to folders are listed but not entered, which is the iterator's default,
    // so a link leading back up cannot make the walk endless.
    for (auto it =
             fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        record(it->path(), it->path().lexically_relative(top).generic_string());
    return state;
}

using files = std::vector<std::pair<std::string, std::string>>;

// A source tree, starter files and a site that a build made before.
files usual_tree()
{
    // The tree is ready for a build with no fault in it, so the error in each case comes from what
    // that case changes. The file old.html plays the leftover of an earlier build, which a new
    // build may delete.
    return {
        {"src/index.text", "***\nHome\n\nWelcome.\n"},
        {"src/01-A/a.text", "***\nA\n"},
        {"src/01-A/Pic.JPG", "jpg"},
        {"initial_files/content/index.text", "Starter\n"},
        {"initial_files/theme/.template/template.html", "{{title}}\n{{content}}\n"},
        {"site/theme/.template/template.html", "{{title}}\n{{nav}}\n{{content}}\n"},
        {"site/theme/style.css", "body {}\n"},
        {"site/old.html", "old page"},
    };
}

// Describes one fault: how to bend the usual tree, what to build and what to expect. Every member
// has a default, so a case names just what differs. The named initializers in the table must
// follow the order of the members here.
struct bad_input_case {
    const char* name = "";
    files changes = {};                             // written over the usual tree
    std::vector<std::string> removed = {};          // taken out of the usual tree
    // Receives the folder of the case, and runs last, after files have been removed and written.
    std::function<void(const fs::path&)> also = {}; // links, pipes, permissions
    std::vector<std::string> message_parts = {};    // each must be in the message
    // The site as a whole is not in the default list, because a build may already have emptied it
    // when the fault shows. A case that must fail before any change to the site lists "site" as
    // well, and then old.html has to survive too.
    std::vector<std::string> untouched = {"src", "initial_files", "site/theme"};
    // Both names are given to the build as they stand and are taken relative to the folder of the
    // case, so the messages contain short paths such as "src/01-A/a.text".
    const char* source = "src";
    const char* site = "site";
    bool needs_permissions = false;
};

std::vector<bad_input_case> bad_input_cases()
{
    // The byte FF cannot occur in UTF-8. The expected message spells it as a backslash, "x" and
    // "FF", so the message itself stays readable text.
    const std::string bad_name = "Pic\xFF.jpg";
    // 240 bytes as written, 480 as a slug: more than a file name may hold.
    std::string long_name, long_slug;
    // With its prefix or ending the written name has 243 or 244 bytes, still under the usual limit
    // of 255, so the source can be created. The fault then appears just when the build makes the
    // longer name in the site.
    for (int i = 0; i < 120; ++i) long_name += "Щ", long_slug += "shch";
    return {
        {.name = "invalid UTF-8 in a document",
         .changes = {{"src/01-A/a.text", "***\nA\n\nbad \xC3\x28 byte\n"}},
         .message_parts = {"src/01-A/a.text:4:5: ", "not valid UTF-8", "save the file as UTF-8"}},
        {.name = "invalid UTF-8 in the template",
         .changes = {{"site/theme/.template/template.html", "{{title}}\n{{nav}}\n\xE2\x82\n"}},
         .message_parts = {"site/theme/.template/template.html:3:1: ", "not valid UTF-8"}},
        {.name = "invalid UTF-8 in a copied .htm page",
         .changes = {{"src/01-A/Notes.htm", "<p>fine</p>\n<p>\xF0\x9F\x98</p>\n"}},
         .message_parts = {"src/01-A/Notes.htm:2:4: ", "not valid UTF-8"}},
        {.name = "a file name that is not valid UTF-8",
         .changes = {{"src/01-A/" + bad_name, "x"}},
         .message_parts = {"src/01-A/Pic\\xFF.jpg: ", "not valid UTF-8", "rename it"}},
        {.name = "a folder name that is not valid UTF-8",
         .changes = {{"src/02-B\xC0\xAF/b.text", "B\n"}},
         .message_parts = {"src/02-B\\xC0\\xAF: ", "not valid UTF-8", "rename it"}},
        {.name = "a document behind a broken symbolic link",
         .also = [](const fs::path& r) { fs::create_symlink("gone.text", r / "src/01-A/b.text"); },
         .message_parts = {"src/01-A/b.text: a broken symbolic link: it points to gone.text, "
                           "which does not exist; remove the link from the source folder"}},
        {.name = "a picture behind a broken symbolic link",
         .also =
             [](const fs::path& r) {
                 // A relative target is resolved from the folder of the link, so this one means
                 // photos/cat.jpg beside src, which the tree does not have. The message must quote
                 // the target as it is stored in the link.
                 fs::create_symlink("../../photos/cat.jpg", r / "src/01-A/Cat.jpg");
             },
         .message_parts = {"src/01-A/Cat.jpg: a broken symbolic link: it points to "
                           "../../photos/cat.jpg, which does not exist",
                           "make it point to a file or folder that exists"}},
        {.name = "a site folder that is a broken symbolic link",
         .removed = {"site"},
         .also = [](const fs::path& r) { fs::create_symlink("gone-site", r / "site"); },
         .message_parts = {"site: a broken symbolic link: it points to gone-site, which does not "
                           "exist; make the folder it points to, or remove the link"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "a theme folder that is a broken symbolic link",
         .removed = {"site/theme"},
         .also = [](const fs::path& r) { fs::create_symlink("../themes/mine", r / "site/theme"); },
         .message_parts = {"site/theme: a broken symbolic link: it points to ../themes/mine, "
                           "which does not exist; make the folder it points to, or remove the "
                           "link to get the starter theme"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "a source folder that is a broken symbolic link",
         .removed = {"src"},
         .also = [](const fs::path& r) { fs::create_symlink("gone-src", r / "src"); },
         .message_parts = {"src: a broken symbolic link: it points to gone-src, which does not "
                           "exist; make the folder it points to, or remove the link"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "a root file named theme",
         .changes = {{"src/theme", "not the theme"}},
         .message_parts = {"src/theme: error: cannot copy it to \"/theme\": the theme's folder "
                           "takes this site name already",
                           "rename it in the source folder; the site keeps this name for its "
                           "theme"}},
        {.name = "an unreadable document",
         .also = [](const fs::path& r) { fs::permissions(r / "src/01-A/a.text", fs::perms::none); },
         .message_parts = {"src/01-A/a.text: cannot open for reading: Permission denied"},
         .needs_permissions = true},
        {.name = "an unreadable folder",
         .also = [](const fs::path& r) { fs::permissions(r / "src/01-A", fs::perms::none); },
         .message_parts = {"src/01-A: cannot list the folder: Permission denied"},
         .needs_permissions = true},
        {.name = "a pipe named like a document",
         .also = [](const fs::path& r) { ::mkfifo((r / "src/01-A/b.text").c_str(), 0644); },
         .message_parts = {"src/01-A/b.text: not a regular file or folder",
                           "remove it from the source folder"}},
        {.name = "an unwritable site folder",
         .removed = {"site/old.html"},
         .also =
             [](const fs::path& r) {
                 // Just the write bits go. The site can still be listed and entered, but no entry
                 // can be made or deleted directly in it. The theme below keeps its own bits.
                 fs::permissions(r / "site",
                                 fs::perms::owner_write | fs::perms::group_write |
                                     fs::perms::others_write,
                                 fs::perm_options::remove);
             },
         .message_parts = {"site/", "Permission denied"},
         .untouched = {"src", "initial_files", "site"},
         .needs_permissions = true},
        {.name = "a site folder that cannot be made",
         .changes = {{"a-file", "not a folder"}},
         .message_parts = {"a-file/site: cannot make the site folder: Not a directory"},
         .untouched = {"src", "initial_files", "a-file"},
         .site = "a-file/site"},
        {.name = "a source folder that is a file",
         .changes = {{"a-file", "not a folder"}},
         .message_parts = {"a-file", "not a folder"},
         .untouched = {"a-file", "initial_files", "site"},
         .source = "a-file"},
        {.name = "no source folder given",
         .message_parts = {"no source folder is given; choose one"},
         .untouched = {"src", "initial_files", "site"},
         .source = ""},
        {.name = "no site folder given",
         .message_parts = {"no site folder is given; choose one"},
         .untouched = {"src", "initial_files", "site"},
         .site = ""},
        {.name = "starter content missing",
         .removed = {"initial_files/content"},
         .message_parts = {"initial_files/content: ", "starter files are incomplete"},
         .untouched = {"initial_files", "site"},
         .source = "new-src",
         .site = "new-site"},
        {.name = "starter theme missing",
         .removed = {"initial_files/theme"},
         .message_parts = {"initial_files/theme: ", "starter files are incomplete"},
         .untouched = {"src", "initial_files", "site"},
         .site = "new-site"},
        {.name = "starter template missing",
         .removed = {"initial_files/theme/.template/template.html",
                     "site/theme/.template/template.html"},
         .message_parts = {"initial_files/theme/.template/template.html: ",
                           "starter files are incomplete"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "a theme folder without its template folder",
         .removed = {"site/theme/.template"},
         .message_parts = {"site/theme/.template/template.html: ",
                           "the folder site/theme/.template is missing"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "a theme that is a file",
         .changes = {{"site/theme", "a file"}},
         .removed = {"site/theme"},
         .message_parts = {"cannot build the site site from src", "holds no theme folder"},
         .untouched = {"src", "initial_files", "site"}},
        {.name = "two folders with the same site name",
         .changes = {{"src/02-A/b.text", "B\n"}, {"src/02-A/b.jpg", "b"}},
         .message_parts = {"src/02-A: error: cannot make its site folder \"/a\": src/01-A takes "
                           "this site name already",
                           "rename one of the two", "1 name collision; nothing was changed"}},
        {.name = "a copied file whose slug collides",
         .changes = {{"src/01-A/Фото.jpg", "1"}, {"src/01-A/ФОТО.jpg", "2"}},
         .message_parts = {"src/01-A/Фото.jpg: error: cannot copy it to \"/a/foto.jpg\": "
                           "src/01-A/ФОТО.jpg takes this site name already",
                           "rename one of the two"}},
        {.name = "a picture name whose slug is too long for the file system",
         .changes = {{"src/01-A/" + long_name + ".JPG", "jpg"}},
         .message_parts = {"site/a/" + long_slug + ".jpg: ", "File name too long"}},
        {.name = "a folder name whose slug is too long for the file system",
         .changes = {{"src/02-" + long_name + "/b.text", "B\n"}},
         .message_parts = {"site/" + long_slug + ".htm", "File name too long"}},
        {.name = "a symbolic link loop",
         .also = [](const fs::path& r) { fs::create_directory_symlink("..", r / "src/01-A/up"); },
         .message_parts = {"src/01-A/up: the symbolic link leads back to"}},
        {.name = "a symbolic link to itself",
         .also = [](const fs::path& r) { fs::create_symlink("self.jpg", r / "src/01-A/self.jpg"); },
         .message_parts = {"src/01-A/self.jpg", "Too many levels of symbolic links"}},
    };
}

TEST_F(bad_input, each_fault_ends_the_build_with_a_clear_error_and_touches_nothing_else)
{
    int index = 0;
    for (const bad_input_case& c : bad_input_cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, so what one leaves behind cannot affect the
        // next. The path has to be absolute, because it is still used after the current folder has
        // changed. The counter also moves on for skipped cases, so a number matches the place in
        // the table.
        const fs::path here = root / std::to_string(++index);
        if (c.needs_permissions && !permissions_apply()) continue;
        for (const auto& [rel, bytes] : usual_tree()) put(here / rel, bytes);
        // Removal has to come before the changes. The case with a theme that is a file removes the
        // folder site/theme and then writes a file of that name; the other way round, the new file
        // would be deleted again.
        for (const std::string& rel : c.removed) fs::remove_all(here / rel);
        for (const auto& [rel, bytes] : c.changes) put(here / rel, bytes);
        // Links and permissions come last: a link takes the place of something removed above, and
        // a folder that is already locked would refuse the files still to be written.
        if (c.also) c.also(here);
        fs::current_path(here);

        std::map<std::string, std::map<std::string, std::string>> before;
        // Recorded once the fault is in place, so the comparison shows what the build changed and
        // not what the case prepared.
        for (const std::string& rel : c.untouched) before[rel] = state_of(here / rel);

        std::ostringstream console;
        std::string message;
        try {
            zimbrel_website_creating(c.source, c.site, build_options::with_console(console));
            // Reached just when the build returns normally. The test goes on with an empty
            // message, so the checks below report the parts they expected as well.
            ADD_FAILURE() << "the build did not fail";
        } catch (const error& e) {
            message = e.what();
        }
        for (const std::string& part : c.message_parts)
            EXPECT_NE(message.find(part), std::string::npos)
                << "missing \"" << part << "\" in: " << message;
        // A build that finishes prints "end|", as the rebuild test below checks. It must not
        // appear after a fault.
        EXPECT_EQ(console.str().find("end|"), std::string::npos);
        for (const std::string& rel : c.untouched)
            EXPECT_EQ(state_of(here / rel), before[rel]) << rel << " changed";

        // The current folder is moved out of the case before anything is cleaned up, and later
        // cases start from the root again.
        fs::current_path(root);
        // Let the fixture clean up what the case locked.
        std::error_code ec;
        // The bits are added to those present, which undoes the case that made the site read-only.
        // The error code is ignored because site may be absent or a broken link, and the throwing
        // form would then end the test.
        fs::permissions(here / "site", fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// Whether every double-quoted attribute value of `html` ends where its
// attribute does: the quote mark that closes it is followed by white space,
// "/" or ">". (The fixtures' text holds no "=\"" outside tags.)
bool attributes_end_cleanly(std::string_view html)
{
    // The search position is set in the condition and moved on at the end of the body. A page
    // without any quoted attribute passes.
    for (std::size_t at = 0; (at = html.find("=\"", at)) != std::string_view::npos;) {
        const std::size_t close = html.find('"', at + 2);
        if (close == std::string_view::npos || close + 1 >= html.size()) return false;
        // A quote mark left raw inside a value shows up here. In title="Say "hi"" the value seems
        // to end after "Say ", the next character is "h", and the result is false; written as
        // &quot; the marks are not seen at all.
        if (std::string_view(" \t\n/>").find(html[close + 1]) == std::string_view::npos)
            return false;
        // Going on behind the closing mark keeps the value itself from being searched for further
        // attributes.
        at = close + 1;
    }
    return true;
}

// Odd content that is no fault builds, and the page stays well formed.
TEST_F(bad_input, quote_marks_and_tags_in_names_and_titles_give_well_formed_pages)
{
    // Gives files to add to the usual tree, the page they lead to and the pieces of HTML that page
    // must contain.
    struct odd_case {
        const char* name;
        files changes;
        const char* page;                    // the page to look at
        std::vector<std::string> page_parts; // each must be in it
    };
    // Quote marks stay as they are in file names and in visible text, but must become &quot;
    // inside attributes. So one folder gives the file say_"hi".html, the address
    // "/say_&quot;hi&quot;.html" and the link text Say "Hi". In the second case the title element
    // loses the em tags, while the heading keeps them, and the lone ">" stays in both.
    const odd_case cases[] = {
        {"quote marks in a folder name, a link, a picture, an identifier",
         {{"src/02-Say \"Hi\"/b.text", "=== #x\"y\nHead\n\nSee ~[it]~.\n|~ a\"b.html (Say \"hi\")\n"
                                       "[[\nPic \"1\".png (A \"pic\")\n]]\n"},
          {"src/02-Say \"Hi\"/Pic \"1\".png", "png"}},
         "site/say_\"hi\".html",
         {"<meta name=\"menu-url\" content=\"/say_&quot;hi&quot;.html\">",
          "<a href=\"/say_&quot;hi&quot;.html\">Say \"Hi\"</a>",
          "<h2 class=\"th1\" id=\"x&quot;y\">",
          "<a href=\"a&quot;b.html\" title=\"Say &quot;hi&quot;\">it</a>",
          "src=\"pic_&quot;1&quot;.png\" alt=\"A &quot;pic&quot;\""}},
        {"a title holding \">\" and a tag",
         {{"src/01-A/a.text", "***\nCats > <em>Dogs</em>\n"}},
         "site/a.html",
         {"<title>Cats > Dogs</title>\n", "<h1 class=\"title\">Cats > <em>Dogs</em></h1>"}},
    };
    int index = 0;
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = root / ("odd-" + std::to_string(++index));
        for (const auto& [rel, bytes] : usual_tree()) put(here / rel, bytes);
        // Replaces the usual template with one that also has {{meta-url}}, which the check for the
        // menu-url element needs. It is written before the changes of the case, so a case could
        // still bring its own template.
        put(here / "site/theme/.template/template.html",
            "{{title}}\n{{meta-url}}\n{{nav}}\n{{content}}\n");
        for (const auto& [rel, bytes] : c.changes) put(here / rel, bytes);
        fs::current_path(here);
        std::ostringstream console;
        zimbrel_website_creating("src", "site", build_options::with_console(console));
        fs::current_path(root);
        std::ifstream in(here / c.page, std::ios::binary);
        // If the page was not made, this is an empty string, and the loop below reports each part
        // as not found.
        const std::string page{std::istreambuf_iterator<char>(in), {}};
        for (const std::string& part : c.page_parts)
            EXPECT_NE(page.find(part), std::string::npos) << "missing " << part << " in:\n" << page;
        EXPECT_TRUE(attributes_end_cleanly(page)) << page;
    }
}

// A rebuild empties the site folder, read-only files and folders included:
// whoever made them read-only (a copy keeps its source's permission bits), a
// rebuild is expected to replace them. The theme keeps its bits.
TEST_F(bad_input, a_rebuild_deletes_read_only_files_and_folders_of_the_site)
{
    for (const auto& [rel, bytes] : usual_tree()) put(root / rel, bytes);
    put(root / "src/01-A/Old.pdf", "pdf");
    put(root / "site/theme/locked.css", "locked");
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
    // The build copies a picture together with its permission bits, so this makes pic.jpg in the
    // site read-only without touching it there. The ASSERT after the build confirms that the
    // rebuild really meets such a file.
    fs::permissions(root / "src/01-A/Pic.JPG", read_only);
    fs::permissions(root / "site/theme/locked.css", read_only);
    build("src", "site");
    ASSERT_EQ(fs::status(root / "site/a/pic.jpg").permissions(), read_only);

    // Made read-only after the build: a page, a generated folder and a file in it.
    fs::permissions(root / "site/a/old.pdf", read_only);
    fs::permissions(root / "site/index.html", read_only);
    // Deleting a file needs write permission on its folder, not on the file. Without that bit on
    // site/a the rebuild has to deal with the folder before it can remove what is inside.
    fs::permissions(root / "site/a", fs::perms::owner_read | fs::perms::owner_exec);
    // With its source gone the document cannot be copied again, so its absence after the rebuild
    // shows that the old copy was really deleted. The picture keeps its source and must come back.
    fs::remove(root / "src/01-A/Old.pdf");
    // Taken after the first build and with locked.css already read-only, so the last check covers
    // names, bytes and permission bits of the theme across the rebuild.
    const auto theme = state_of(root / "site/theme");

    std::string console = build("src", "site");
    EXPECT_NE(console.find("ok | Old files in site is deleted. [initial]"), std::string::npos);
    EXPECT_NE(console.find("end|"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "site/a/old.pdf"));
    EXPECT_EQ(read("site/a/pic.jpg"), "jpg");
    // The new copy takes its bits from the source picture, which is still read-only, so the second
    // build ends in the same state as the first.
    EXPECT_EQ(fs::status(root / "site/a/pic.jpg").permissions(), read_only);
    EXPECT_EQ(state_of(root / "site/theme"), theme);
}

} // namespace
} // namespace zb
