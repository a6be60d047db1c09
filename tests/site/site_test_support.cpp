/*
 * Gives each test its own temporary directory tree, with helpers to fill it, run the site builder
 * on it and compare what results. SetUp makes the tree and moves the process into it, so relative
 * paths given to build resolve there; TearDown moves back and deletes it. The write helpers and
 * the reading ones take paths relative to root, so they depend on SetUp having run. The builder
 * can be called in-process through build, or as a separate program through run_program.
 */
#include "site_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "site/main.h"

namespace zb::testing {

namespace {

std::string read_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

void site_tree::SetUp()
{
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would turn one folder into nested
    // ones: "All/Suite.Case/0" becomes "All_Suite.Case_0".
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps parallel test processes apart, and the counter keeps apart tests within
    // one process.
    root = fs::temp_directory_path() / ("zbsite-site-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++counter) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    // Needs the folder to exist, so it follows the creation. Resolving links in the temporary path
    // makes root agree with what current_path reports later.
    root = fs::canonical(root);
    old_cwd = fs::current_path();
    fs::current_path(root);
}

void site_tree::TearDown()
{
    fs::current_path(old_cwd);
    std::error_code ec;
    // Read-only folders would keep their files; open everything up first.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

void site_tree::write(const std::string& rel, std::string_view text) const
{
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << p;
}

std::string site_tree::read(const std::string& rel) const
{
    EXPECT_TRUE(fs::is_regular_file(root / rel)) << rel;
    return read_bytes(root / rel);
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
    zimbrel_website_creating(source, site, console);
    return console.str();
}

// Maps each path relative to rel to file bytes, "/" for a folder or "-> target" for a link. Links
// are tested first because is_directory would follow them.
std::map<std::string, std::string> site_tree::snapshot(const std::string& rel) const
{
    std::map<std::string, std::string> files;
    const fs::path base = root / rel;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = fs::relative(it->path(), base).generic_string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            files[name] = "/";
        else
            files[name] = read_bytes(it->path());
    }
    return files;
}

// Names come out sorted, one per line, because the snapshot is an ordered map.
std::string site_tree::listing(const std::string& rel) const
{
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(rel))
        if (content != "/") names.push_back(name);
    std::string out;
    for (const std::string& n : names) out.append(n).append("\n");
    return out;
}

// args goes to the shell unquoted, so it may hold several arguments. Returns the exit code, or -1
// if the command did not exit normally.
int run_program(const fs::path& folder, const std::string& args, std::string& out, std::string& err)
{
    // The captured streams live outside `folder`, which tests compare whole.
    const std::string tag = std::to_string(::getpid());
    const fs::path out_file = fs::temp_directory_path() / ("zbsite-program-out-" + tag);
    const fs::path err_file = fs::temp_directory_path() / ("zbsite-program-err-" + tag);
    std::string command = "cd '" + folder.string() + "' && '" ZBSITE_BINARY "' " + args + " >'" +
                          out_file.string() + "' 2>'" + err_file.string() + "'";
    int status = std::system(command.c_str());
    out = read_bytes(out_file);
    err = read_bytes(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zb::testing
