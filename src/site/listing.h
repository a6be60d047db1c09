// Folder listings of the source tree: each entry's name and kind, in the
// order in which the walk takes them.
#pragma once

#include <string>
#include <vector>

namespace zb {

enum class entry_kind : unsigned char { text_file, other_file, folder };
enum class folder_kind : unsigned char { empty, only_text, other_only, text_and_other };

struct source_entry {
    std::string name;
    entry_kind kind = entry_kind::other_file;
    bool is_link = false; // a symbolic link to a folder
};

// A folder's entries in the order in which the walk takes them.
struct source_folder {
    std::vector<source_entry> entries;
    // The scratch files left out (see is_scratch_file_name), by name, sorted
    // by their bytes.
    std::vector<std::string> skipped;
};

// Lists the folder `path`: every entry but ".", ".." and scratch files (which
// are only named, in `skipped`; a folder is never one), sorted by
// name_order_less. A name that is not valid UTF-8, or a pipe, socket or device
// (a pipe would block the build for ever), is an error naming it, and so is a
// broken symbolic link (with where it points). Links count by what they lead
// to; one that cannot be followed for another reason (a loop) counts as a
// file.
source_folder list_folder(const std::string& path);

// The kind of a folder by its entries.
folder_kind kind_of(const source_folder& folder);

// The kind of the folder `path` as text: "empty", "only_text" (text files
// only), "ff!text" (other files or folders, no text file) or "ff&text" (both).
std::string check_folder(const std::string& path);

} // namespace zb
