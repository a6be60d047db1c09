// Files and folder trees for the tests: reading and writing whole files,
// a tree's contents as one value to compare, and scratch folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zb::testing {

namespace fs = std::filesystem;

// The bytes of the file `path`; empty when it cannot be read.
std::string read_file(const fs::path& path);

// Writes `text` to `path` (replacing it), making the folders above it; the
// running test fails when the file cannot be written.
void write_file(const fs::path& path, std::string_view text);

// Every entry under `root` by its path relative to `root` ('/' between
// names): a file's bytes, "/" for a folder, "-> TARGET" for a symbolic link.
// Two trees are equal exactly when their maps are.
std::map<std::string, std::string> tree_of(const fs::path& root);

// The lines of `text` without their line ends; a last line without one is
// left out.
std::vector<std::string> lines_of(std::string_view text);

// `text` written `times` times in a row.
std::string repeated(std::string_view text, std::size_t times);

// A new, empty folder in the system's temporary folder whose name begins with
// `prefix`; its canonical path. The caller removes it (remove_tree).
fs::path make_scratch_folder(std::string_view prefix);

// Removes `root` and everything under it, read-only folders included.
void remove_tree(const fs::path& root);

} // namespace zb::testing
