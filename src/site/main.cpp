#include "site/main.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include "ZimbrelHTML_converter/text.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "ZimbrelHTML_converter/zbtohtml.h"
#include "site/initial.h"
#include "site/templater.h"

namespace zb {

namespace fs = std::filesystem;

// --- names ---------------------------------------------------------------------

namespace {

// Length of the order prefix at the start of `name` (decimal digits of any
// script, then "-" or "~"), or 0 when there is none.
std::size_t order_prefix_length(std::string_view name)
{
    std::size_t pos = 0;
    while (pos < name.size()) {
        if (name[pos] == '-' || name[pos] == '~') return pos + 1;
        std::size_t next = pos;
        if (!is_decimal_digit(decode_utf8(name, next))) return 0;
        pos = next;
    }
    return 0;
}

std::u32string order_key(std::string_view name)
{
    std::u32string key;
    key.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        auto b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80) {
            key.push_back(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
            ++pos;
            continue;
        }
        char32_t c = decode_utf8(name, pos);
        key.push_back(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
    return key;
}

std::string_view last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `path` with the leading `site_path` removed.
std::string_view site_address(std::string_view path, std::string_view site_path)
{
    if (path.starts_with(site_path)) path.remove_prefix(site_path.size());
    return path;
}

// `inner` is `outer` or lies inside it (canonical paths as text).
bool same_or_inside(std::string_view inner, std::string_view outer)
{
    if (!inner.starts_with(outer)) return false;
    return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

} // namespace

std::string clean_menu_name(std::string_view name)
{
    return std::string(name.substr(order_prefix_length(name)));
}

std::string clean_folder_name(std::string_view name)
{
    return trslt(name.substr(order_prefix_length(name)));
}

bool is_text_file_name(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    return (dot == std::string_view::npos ? name : name.substr(dot + 1)) == "text";
}

bool name_order_less(std::string_view a, std::string_view b)
{
    std::u32string ka = order_key(a), kb = order_key(b);
    return ka != kb ? ka < kb : a < b;
}

// --- folder listings -----------------------------------------------------------

namespace {

enum class entry_kind : unsigned char { text_file, other_file, folder };
enum class folder_kind : unsigned char { empty, only_text, other_only, text_and_other };

struct source_folder;

struct source_entry {
    std::string name;
    entry_kind kind = entry_kind::other_file;
    bool is_link = false;                   // a symbolic link to a folder
    std::unique_ptr<source_folder> listing; // folders: read on first need
};

// A folder's entries in the order in which the walk takes them.
struct source_folder {
    std::vector<source_entry> entries;
};

// `name` with every byte that is not part of valid UTF-8 written as "\xNN",
// so that an error message naming it stays readable text.
std::string printable_name(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t bad;
    while ((bad = find_invalid_utf8(name)) != std::string_view::npos) {
        auto b = static_cast<unsigned char>(name[bad]);
        out.append(name.substr(0, bad)).append("\\x").push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
        name.remove_prefix(bad + 1);
    }
    return out.append(name);
}

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

source_folder list_folder(const std::string& path)
{
    std::unique_ptr<DIR, dir_closer> dir(::opendir(path.c_str()));
    if (!dir) fail(path, std::string("cannot list the folder: ") + std::strerror(errno));
    struct keyed {
        std::u32string key;
        source_entry entry;
    };
    std::vector<keyed> found;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0)
                fail(path, std::string("cannot list the folder: ") + std::strerror(errno));
            break;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (find_invalid_utf8(name) != std::string_view::npos)
            fail(path + "/" + printable_name(name),
                 "the name is not valid UTF-8 text (its bad bytes are shown as \\xNN); rename it");
        source_entry entry;
        entry.name = name;
        bool folder = e->d_type == DT_DIR;
        bool special = e->d_type == DT_FIFO || e->d_type == DT_SOCK || e->d_type == DT_CHR ||
                       e->d_type == DT_BLK;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // Links count by what they lead to; a broken link counts as a file.
            struct stat st;
            std::string full = path + "/" + entry.name;
            const bool found = ::stat(full.c_str(), &st) == 0;
            folder = found && S_ISDIR(st.st_mode);
            special = found && !folder && !S_ISREG(st.st_mode);
            if (e->d_type == DT_LNK)
                entry.is_link = folder;
            else if (folder) {
                struct stat lst;
                entry.is_link = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
            }
        }
        // A pipe would block the build for ever, and none of these can be copied.
        if (special)
            fail(path + "/" + entry.name,
                 "not a regular file or folder (a pipe, socket or device), so it can be neither "
                 "read nor copied; remove it from the source folder");
        entry.kind = folder                    ? entry_kind::folder
                     : is_text_file_name(name) ? entry_kind::text_file
                                               : entry_kind::other_file;
        found.push_back({order_key(name), std::move(entry)});
    }
    std::sort(found.begin(), found.end(), [](const keyed& a, const keyed& b) {
        return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
    });
    source_folder listing;
    listing.entries.reserve(found.size());
    for (keyed& k : found) listing.entries.push_back(std::move(k.entry));
    return listing;
}

folder_kind kind_of(const source_folder& folder)
{
    bool text = false, other = false;
    for (const source_entry& entry : folder.entries) {
        if (entry.kind == entry_kind::text_file)
            text = true;
        else
            other = true;
    }
    if (text && other) return folder_kind::text_and_other;
    if (other) return folder_kind::other_only;
    return text ? folder_kind::only_text : folder_kind::empty;
}

} // namespace

std::string check_folder(const std::string& path)
{
    switch (kind_of(list_folder(path))) {
    case folder_kind::empty:
        return "empty";
    case folder_kind::only_text:
        return "only_text";
    case folder_kind::other_only:
        return "ff!text";
    case folder_kind::text_and_other:
        break;
    }
    return "ff&text";
}

// --- the walk --------------------------------------------------------------------

namespace {

enum class walk_mode {
    menu_only, // names and folder kinds only: nothing is converted, copied or made
    fragments, // each document becomes a page fragment ".htm"
    pages,     // each document becomes its finished page ".html" at once
};

// Converts the documents of a pages walk on a worker thread, in the order in
// which the walk takes them and a few ahead of it, so that converting overlaps
// with writing pages. What a conversion writes on its console (the link echo)
// is kept with its fragment and written out when the walk takes it, and so is
// a conversion's error: the walk sees the same lines and the same failure, at
// the same document, as when it converts each document itself. The worker
// stops after a failed conversion, and is stopped and joined on destruction.
class conversions_ahead {
  public:
    explicit conversions_ahead(const std::vector<std::string>& documents)
        : documents_(documents), worker_([this] { run(); })
    {
    }
    conversions_ahead(const conversions_ahead&) = delete;
    conversions_ahead& operator=(const conversions_ahead&) = delete;

    ~conversions_ahead()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    // The fragment of `document`, the next document in the walk's order.
    std::string take(const std::string& document, std::ostream& console)
    {
        if (taken_ >= documents_.size() || documents_[taken_] != document)
            throw error("the page walk takes " + document + " where the conversions ahead have " +
                        (taken_ < documents_.size() ? documents_[taken_] : "no document left"));
        ++taken_;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            if (worker_failure_) std::rethrow_exception(worker_failure_);
            throw error("the page walk takes " + document + " after the conversions ahead ended");
        }
        converted done = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        console << done.console_text;
        if (done.failure) std::rethrow_exception(done.failure);
        return std::move(done.fragment);
    }

  private:
    // Fragments ready and waiting: memory stays bounded by the largest
    // documents, not by the number of pages.
    static constexpr std::size_t max_ready = 8;

    struct converted {
        std::string fragment;
        std::string console_text;
        std::exception_ptr failure;
    };

    void run()
    {
        std::exception_ptr failure;
        try {
            convert_all();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            worker_failure_ = failure;
            finished_ = true;
        }
        changed_.notify_all();
    }

    // Stops when told to, or after a failed conversion.
    void convert_all()
    {
        std::ostringstream echo;
        for (const std::string& document : documents_) {
            converted done;
            try {
                done.fragment = convert_file_to_fragment(fs::path(document), echo);
            } catch (...) {
                done.failure = std::current_exception();
            }
            done.console_text = echo.str();
            echo.str({});
            const bool failed = done.failure != nullptr;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || ready_.size() < max_ready; });
            if (stop_) return;
            ready_.push_back(std::move(done));
            lock.unlock();
            changed_.notify_all();
            if (failed) return;
        }
    }

    const std::vector<std::string>& documents_;
    std::size_t taken_ = 0; // the walk's thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<converted> ready_;
    std::exception_ptr worker_failure_; // the worker's own failure, outside a conversion
    bool stop_ = false;                 // set by the walk's thread: convert no further
    bool finished_ = false;             // set by the worker as it ends
    std::thread worker_;                // last: it starts once everything above is made
};

struct walk_context {
    walk_context(walk_mode m, const std::string& site, std::ostream& out)
        : mode(m), site_path(site), console(out)
    {
    }

    walk_mode mode;
    std::string site_path;
    std::ostream& console;
    // Canonical paths of the folders being walked, root first, and of the
    // site: a symbolic link back into the walk would never let it end, and
    // one into the site would copy the site into itself.
    std::vector<std::string> walked;
    std::string site_canonical;
    // Pages mode: the template, the reused page pieces, the fragment paths
    // (X.htm) of the pages written so far, and the ".htm" files copied from
    // the source that are still on disk (wrapped once the walk is done).
    const template_fragments* templ = nullptr;
    std::string default_title;
    std::vector<std::string_view> pieces;
    std::unordered_set<std::string> pages_written;
    std::set<std::string> copied_fragments;
    // The documents in the order the walk takes them (recorded by a menu_only
    // walk), and, in pages mode, their conversions ahead of the walk.
    std::vector<std::string> documents;
    conversions_ahead* ahead = nullptr;
};

[[noreturn]] void fail_fs(const std::string& path, std::string_view what, const std::error_code& ec)
{
    fail(path, std::string(what) + ": " + ec.message());
}

std::string canonical_text(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    if (ec) fail_fs(path, "cannot resolve the folder", ec);
    return p.string();
}

void start_walk(walk_context& ctx, const std::string& source_path)
{
    ctx.walked.assign(1, canonical_text(source_path));
    ctx.site_canonical = canonical_text(ctx.site_path);
}

// Enters a sub-folder: a symbolic link that leads back to a folder being
// walked (or to one that holds it), or to the site, ends the build.
void enter_folder(walk_context& ctx, const std::string& path, const source_entry& entry)
{
    if (!entry.is_link) {
        const std::string& parent = ctx.walked.back();
        ctx.walked.push_back(parent.ends_with('/') ? parent + entry.name
                                                   : parent + "/" + entry.name);
        return;
    }
    std::error_code ec;
    std::string target = fs::canonical(fs::path(path), ec).string();
    if (ec) fail_fs(path, "cannot resolve the symbolic link", ec);
    for (const std::string& walked : ctx.walked)
        if (same_or_inside(walked, target))
            fail(path, "the symbolic link leads back to " + target +
                           ", a folder the walk is already in (or one that holds it); the walk "
                           "would never end");
    if (same_or_inside(target, ctx.site_canonical) || same_or_inside(ctx.site_canonical, target))
        fail(path, "the symbolic link leads to " + target + ", which is or holds the site folder " +
                       ctx.site_path);
    ctx.walked.push_back(std::move(target));
}

void make_site_folder(const walk_context& ctx, const std::string& path)
{
    std::error_code ec;
    // A page's fragment name counts as taken, as if the fragment were on disk.
    bool made = !ctx.pages_written.contains(path) && fs::create_directory(fs::path(path), ec);
    if (ec) fail_fs(path, "cannot make the site folder", ec);
    if (!made)
        fail(path, "cannot make the site folder: it already exists (two source folders of one "
                   "level have this site name, or the name is empty or taken by the theme); rename "
                   "one of the source folders");
}

void add_page(walk_context& ctx, menu_list& menu, const std::string& file,
              const std::string& source_path, const std::string& target_path, char marker)
{
    const bool home = marker == 'i';
    const std::string base = home ? target_path + "/index" : target_path;
    if (home)
        menu.push_back(menu_element::page("home", "/index.html"));
    else
        menu.push_back(
            menu_element::page(clean_menu_name(last_component(source_path)),
                               std::string(site_address(target_path, ctx.site_path)) + ".html"));

    std::string fragment_path = base + ".htm";
    if (ctx.mode == walk_mode::menu_only) {
        ctx.documents.push_back(file);
    } else if (ctx.mode == walk_mode::fragments) {
        convert_to_html_fromfile(fs::path(file), fs::path(fragment_path), ctx.console);
    } else {
        const std::string fragment = ctx.ahead
                                         ? ctx.ahead->take(file, ctx.console)
                                         : convert_file_to_fragment(fs::path(file), ctx.console);
        std::string address(site_address(fragment_path, ctx.site_path));
        address.push_back('l');
        page_pieces(ctx.pieces, *ctx.templ, page_title(fragment).value_or(ctx.default_title),
                    address, fragment);
        write_file_pieces(base + ".html", ctx.pieces);
        // A file copied earlier to X.htm would have been overwritten by the
        // page's fragment.
        if (ctx.copied_fragments.erase(fragment_path)) {
            std::error_code ec;
            fs::remove(fs::path(fragment_path), ec);
            if (ec) fail_fs(fragment_path, "cannot delete", ec);
        }
        ctx.pages_written.insert(std::move(fragment_path));
    }
}

// Copies a file into `target_path` under its slug. Taking over a name that an
// earlier file of the folder took is an error, unless the file's own name is
// already that slug: then it replaces the earlier copy.
void copy_other_file(walk_context& ctx, const std::string& file, const std::string& target_path,
                     const std::string& name)
{
    const std::string slug = trslt(name);
    const std::string dest = target_path + "/" + slug;
    const bool pages = ctx.mode == walk_mode::pages;
    // A page already written at this name would replace the copy anyway.
    if (pages && dest.ends_with(".html") &&
        ctx.pages_written.contains(dest.substr(0, dest.size() - 1)))
        return;
    if (slug != name) {
        std::error_code ec;
        bool taken = fs::exists(fs::path(dest), ec) || (pages && ctx.pages_written.contains(dest));
        if (taken)
            fail(dest,
                 "cannot rename the copy of " + file +
                     ": an earlier file of the folder already has this name; rename one of the two "
                     "source files");
    }
    // A copied ".htm" file is wrapped like a page fragment later on: check its
    // text now, so that an error names the source file that needs fixing.
    if (dest.ends_with(".htm")) read_text_file(fs::path(file));
    std::error_code ec;
    fs::copy_file(fs::path(file), fs::path(dest), fs::copy_options::overwrite_existing, ec);
    if (ec) fail_fs(dest, "cannot copy " + file, ec);
    if (pages && dest.ends_with(".htm")) ctx.copied_fragments.insert(dest);
}

menu_list walk(walk_context& ctx, const std::string& source_path, const std::string& target_path,
               char marker, source_folder& folder)
{
    menu_list menu;
    for (source_entry& entry : folder.entries) {
        const std::string path = source_path + "/" + entry.name;
        if (entry.kind == entry_kind::text_file) {
            add_page(ctx, menu, path, source_path, target_path, marker);
            continue;
        }
        if (entry.kind == entry_kind::other_file) {
            if (ctx.mode != walk_mode::menu_only)
                copy_other_file(ctx, path, target_path, entry.name);
            continue;
        }
        if (entry.name.starts_with('.')) continue;
        if (!entry.listing) entry.listing = std::make_unique<source_folder>(list_folder(path));
        const folder_kind kind = kind_of(*entry.listing);
        if (kind == folder_kind::empty) continue;
        const std::size_t prefix = order_prefix_length(entry.name);
        const char sub_marker = prefix > 0 ? entry.name[prefix - 1] : '-';
        const std::string sub_target = target_path + "/" + clean_folder_name(entry.name);
        enter_folder(ctx, path, entry);
        if (kind != folder_kind::only_text && ctx.mode != walk_mode::menu_only)
            make_site_folder(ctx, sub_target);
        menu_list sub = walk(ctx, path, sub_target, sub_marker, *entry.listing);
        ctx.walked.pop_back();
        if (kind != folder_kind::other_only) menu.push_back(menu_element::nested(std::move(sub)));
    }
    return menu;
}

} // namespace

menu_list html_structure_creating(const std::string& source_path, const std::string& site_path,
                                  const std::string& target_path, std::ostream& console,
                                  char folder_marker)
{
    walk_context ctx(walk_mode::fragments, site_path, console);
    start_walk(ctx, source_path);
    source_folder root = list_folder(source_path);
    return walk(ctx, source_path, target_path, folder_marker, root);
}

// --- the build --------------------------------------------------------------------

void zimbrel_website_creating(const std::string& source_path, const std::string& site_path,
                              std::ostream& console)
{
    const std::string theme_path = site_path + "/theme";
    const std::string template_path = theme_path + "/.template/template.html";
    check_site_folders(source_path, site_path);
    console << "run| Starts creating a site " << site_path << " from a folder " << source_path
            << ". [main]\n";
    structure_init(source_path, site_path, theme_path, template_path, console);

    // The menu comes first, from a walk that only reads names; the pages can
    // then be written finished, each in one go.
    walk_context ctx(walk_mode::menu_only, site_path, console);
    start_walk(ctx, source_path);
    source_folder root = list_folder(source_path);
    const std::string html_menu = html_menu_creating(walk(ctx, source_path, site_path, 'i', root));
    const template_fragments templ = template_preparation(template_path, html_menu);

    ctx.mode = walk_mode::pages;
    ctx.templ = &templ;
    ctx.default_title = site_folder_name(site_path);
    {
        // Documents are converted on a second thread while pages are written;
        // a site of one page has nothing to overlap.
        std::optional<conversions_ahead> ahead;
        if (ctx.documents.size() > 1) ahead.emplace(ctx.documents);
        ctx.ahead = ahead ? &*ahead : nullptr;
        walk(ctx, source_path, site_path, 'i', root);
        ctx.ahead = nullptr;
    }
    // ".htm" files copied from the source are wrapped like page fragments.
    for (const std::string& fragment : ctx.copied_fragments)
        wrap_fragment(site_path, fragment, templ, ctx.pieces);

    console << "end| Site " << site_path << " is completed. [main]\n";
}

} // namespace zb
