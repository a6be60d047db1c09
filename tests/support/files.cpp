/*
 * Gives tests whole files and folder trees as plain values, so that two trees can be compared with
 * ==. A test takes a folder from make_scratch_folder, fills it with write_file, reads it back
 * through tree_of, which uses read_file for the contents, and ends with remove_tree. No state is
 * kept between calls; the folder on disk belongs to the caller.
 */
#include "files.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <stdlib.h>

namespace zb::testing {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view text)
{
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so the check below also sees a failure of the last
    // write.
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::map<std::string, std::string> tree_of(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // The link test must come first, as is_directory follows links. The iterator does not
        // enter linked folders, so a link to a parent cannot make the walk endless.
        std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name] = "/";
        else
            tree[name] = read_file(it->path());
    }
    return tree;
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        lines.emplace_back(text.substr(start, end - start));
    return lines;
}

std::string repeated(std::string_view text, std::size_t times)
{
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

fs::path make_scratch_folder(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw fs::filesystem_error("cannot make a scratch folder", pattern,
                                   std::error_code(errno, std::generic_category()));
    return fs::canonical(pattern);
}

void remove_tree(const fs::path& root)
{
    std::error_code ec;
    // A read-only folder would keep its files: open everything up first.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    // A folder is opened up before the increment enters it. Links are passed over because
    // permissions would change their target, perhaps outside root.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

} // namespace zb::testing
