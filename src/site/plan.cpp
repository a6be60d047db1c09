#include "site/plan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include "ZimbrelHTML_converter/trslt.h"
#include "base/error.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/listing.h"
#include "site/names.h"
#include "site/settings.h"
#include "site/templater.h"

namespace zb {

namespace fs = std::filesystem;

namespace {

// What a path of the site holds at a point of the plan.
enum class planned : std::uint8_t {
    folder,        // a folder made by the plan, or the theme
    file,          // a copied file or a written page
    page_fragment, // "X.htm" of a page: taken as if the page's fragment were on disk
};

// Every path of the site that the plan has filled so far: what it holds and
// the source entry that filled it. A path is kept as the plan step that names
// it (its target, or for a page's fragment "X.htm" the target without its last
// letter), so the table holds no copy of the paths, which matters for sites of
// many thousand pages; and in one flat array of slots, open addressing with
// linear probing, not a node per path.
class site_table {
  public:
    static constexpr std::uint32_t none = UINT32_MAX; // the theme: no step, no owner
    struct use {
        std::uint32_t owner = none; // the step whose source entry filled the path
        planned what = planned::file;
    };

    site_table(const build_plan& plan, std::string theme)
        : steps_(plan.steps), theme_(std::move(theme)), slots_(64)
    {
        try_emplace(theme_key, {none, planned::folder});
    }
    site_table(const site_table&) = delete;
    site_table& operator=(const site_table&) = delete;

    // The use of `path`, or null. Valid until the next try_emplace.
    const use* find(std::string_view path) const
    {
        const std::size_t at = place_of(path, hash_of(path));
        return slots_[at].key == empty ? nullptr : &slots_[at].value;
    }
    // The use of the path that the step `step` names (`fragment`: its page's
    // fragment), added as `fresh` when the path is not taken yet. Valid until
    // the next try_emplace.
    use& try_emplace(std::uint32_t step, bool fragment, use fresh)
    {
        return try_emplace(step * 2 + (fragment ? 1 : 0), fresh);
    }

  private:
    // A slot's key: the step's number twice, plus one for its fragment.
    static constexpr std::uint32_t empty = UINT32_MAX;
    static constexpr std::uint32_t theme_key = UINT32_MAX - 1;
    struct slot {
        std::uint32_t key = empty;
        std::uint32_t hash = 0; // of its path, kept for growing
        use value;
    };

    std::string_view path_of(std::uint32_t key) const
    {
        if (key == theme_key) return theme_;
        const std::string& target = steps_[key / 2].target;
        return std::string_view(target).substr(0, target.size() - key % 2);
    }
    static std::uint32_t hash_of(std::string_view path)
    {
        return static_cast<std::uint32_t>(std::hash<std::string_view>()(path));
    }
    // The slot of `path`, or the empty one where it would go.
    std::size_t place_of(std::string_view path, std::uint32_t hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const slot& s = slots_[at];
            if (s.key == empty || (s.hash == hash && path_of(s.key) == path)) return at;
        }
    }
    use& try_emplace(std::uint32_t key, use fresh)
    {
        // At most three slots in four taken, so that a probe ends soon.
        if (4 * (used_ + 1) > 3 * slots_.size()) grow();
        const std::string_view path = path_of(key);
        const std::uint32_t hash = hash_of(path);
        slot& s = slots_[place_of(path, hash)];
        if (s.key == empty) {
            s = {key, hash, fresh};
            ++used_;
        }
        return s.value;
    }
    void grow()
    {
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const slot& s : old) {
            if (s.key == empty) continue;
            std::size_t at = s.hash & mask;
            while (slots_[at].key != empty) at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    const std::deque<plan_step>& steps_;
    std::string theme_;
    std::vector<slot> slots_; // a power of two of them
    std::size_t used_ = 0;
};

struct walk_context {
    build_plan& plan;
    // Canonical paths of the folders being walked, root first, and of the
    // site: a symbolic link back into the walk would never let it end, and
    // one into the site would copy the site into itself.
    std::vector<std::string> walked;
    std::string site_canonical;
    // Every path of the site that the plan has filled so far, from what a
    // clean leaves in the site folder on: the theme, which the build makes
    // before it plans.
    site_table taken;
    // The source folders of the make_folder steps, by step.
    std::unordered_map<std::uint32_t, std::string> folder_sources;
    // ".htm" files copied into the site and not replaced by a page since, with
    // the source file of the last copy: they are wrapped as pages once the
    // walk is done.
    std::map<std::string, std::string> copied_fragments;
    // The path of the menu file, when the plan writes one.
    std::string menu_file;
    // What takes the menu as the walk finds it.
    menu_sink& menu;
    bool list_entries = false; // fill build_plan::entries
    // Source folders whose site folder collided: their page is the same
    // collision, said once.
    std::set<std::string> collided_folders;
};

// The source entry that filled a path of the site (`use`), or null for the
// theme.
const std::string* owner_of(const walk_context& ctx, const site_table::use* use)
{
    if (!use || use->owner == site_table::none) return nullptr;
    const plan_step& step = ctx.plan.steps[use->owner];
    if (step.what == plan_step::action::make_folder) return &ctx.folder_sources.at(use->owner);
    return &step.source;
}

// The length of a page's menu address, kept in its step: the address is the
// end of the page's path in the site folder.
std::uint32_t address_size(std::string_view address)
{
    return static_cast<std::uint32_t>(address.size());
}

// The source entry that made a site path, as messages name it.
std::string owner_text(const walk_context& ctx, const std::string& target)
{
    const std::string* owner = owner_of(ctx, ctx.taken.find(target));
    if (!owner) return tr("the theme's folder");
    return printable_text(*owner);
}

// A path of the source that would take the menu file's name.
bool takes_menu_file(walk_context& ctx, const std::string& path, const std::string& what)
{
    if (ctx.menu_file.empty() || path != ctx.menu_file) return false;
    diagnostic d;
    d.path = path;
    d.level = severity::error;
    d.code = "name-collision";
    d.message = filled(tr("{1} would take the name of the menu file, which the template asks for "
                          "with its {{nav-file}} line; rename it, or use {{nav}} in the template "
                          "instead"),
                       {what});
    ctx.plan.diagnostics.push_back(std::move(d));
    return true;
}

void warn(walk_context& ctx, const std::string& path, std::string_view code, std::string message,
          std::string hint = {})
{
    diagnostic d;
    d.path = path;
    d.level = severity::warning;
    d.code = code;
    d.message = std::move(message);
    d.hint = std::move(hint);
    ctx.plan.diagnostics.push_back(std::move(d));
}

// Characters that an address keeps as written but a browser reads otherwise
// ("?" starts a query, "#" a fragment, "%" an escape) or that HTML must escape.
constexpr std::string_view address_breakers = "&\"?#%<>'\\";

// Warns when the slug `slug` of the entry `path` keeps a character that needs
// escaping in an address.
void check_slug(walk_context& ctx, const std::string& path, std::string_view slug)
{
    std::string bad;
    for (std::size_t pos = 0; pos < slug.size();) {
        const auto b = static_cast<unsigned char>(slug[pos]);
        if (b < 0x80) {
            if (address_breakers.find(slug[pos]) != std::string_view::npos || b <= 0x20 ||
                b == 0x7F)
                bad = std::string(1, slug[pos]);
            ++pos;
        } else if (std::size_t n = white_space_prefix_length(slug.substr(pos)); n != 0) {
            bad = tr("a space of another kind");
            pos += n;
        } else {
            const std::size_t start = pos;
            decode_utf8(slug, pos);
            if (pos <= start) pos = start + 1;
        }
        if (!bad.empty()) break;
    }
    if (bad.empty()) return;
    const std::string shown = bad.size() == 1 ? "\"" + printable_text(bad) + "\"" : bad;
    warn(ctx, path, "unsafe-name",
         filled(tr("the site name \"{1}\" keeps {2}, which needs escaping in an address: links "
                   "to it may break"),
                {printable_text(slug), shown}),
         tr("rename it using letters, digits, \"-\" and \"_\""));
}

// A name collision of the source entry `source`, whose output `target`
// (a path of the site) something else of the plan has taken already; `what`
// is the message, with {1} for the site name and {2} for what took it.
void collision(walk_context& ctx, const std::string& source, const std::string& target,
               std::string_view what)
{
    diagnostic d;
    d.path = source;
    d.level = severity::error;
    d.code = "name-collision";
    const bool theme = owner_of(ctx, ctx.taken.find(target)) == nullptr;
    d.message = filled(
        what, {printable_text(path_below(target, ctx.plan.site_path)), owner_text(ctx, target)});
    // The theme's name is the site's own: only the source entry can change.
    d.hint = theme ? tr("rename it in the source folder; the site keeps this name for its theme")
                   : tr("rename one of the two");
    ctx.plan.diagnostics.push_back(std::move(d));
}

// Enters a sub-folder: a symbolic link that leads back to a folder being
// walked (or to one that holds it), or to the site, ends the walk.
void enter_folder(walk_context& ctx, const std::string& path, const source_entry& entry)
{
    if (!entry.is_link) {
        const std::string& parent = ctx.walked.back();
        ctx.walked.push_back(parent.ends_with('/') ? parent + entry.name
                                                   : parent + "/" + entry.name);
        return;
    }
    std::error_code ec;
    std::string target = fs::canonical(fs::path(path), ec).generic_string();
    if (ec) fail_fs(path, tr("cannot resolve the symbolic link"), ec);
    for (const std::string& walked : ctx.walked)
        if (same_or_inside(walked, target))
            fail(path, filled(tr("the symbolic link leads back to {1}, a folder the walk is "
                                 "already in (or one that holds it); the walk would never end"),
                              {target}));
    if (same_or_inside(target, ctx.site_canonical) || same_or_inside(ctx.site_canonical, target))
        fail(path, filled(tr("the symbolic link leads to {1}, which is or holds the site folder "
                             "{2}"),
                          {target, ctx.plan.site_path}));
    ctx.walked.push_back(std::move(target));
}

void make_site_folder(walk_context& ctx, const std::string& path, const std::string& source)
{
    if (takes_menu_file(ctx, path, filled(tr("the site folder {1}"), {path}))) return;
    if (ctx.taken.find(path)) {
        collision(ctx, source, path,
                  tr("cannot make its site folder \"{1}\": {2} takes this site name already"));
        ctx.collided_folders.insert(source);
        return;
    }
    const auto step = static_cast<std::uint32_t>(ctx.plan.steps.size());
    ctx.plan.steps.push_back(
        {.what = plan_step::action::make_folder, .target = path, .source = {}});
    ctx.taken.try_emplace(step, false, {step, planned::folder});
    ctx.folder_sources.emplace(step, source);
}

// The menu's page entry of the folder `source_path`, planned at
// `target_path`, with `marker` the last letter of its order prefix: each text
// file of the folder gives this entry (the root's: "home").
menu_element folder_page(const walk_context& ctx, const std::string& source_path,
                         const std::string& target_path, char marker)
{
    if (marker == 'i')
        return menu_element::page("home", page_address(ctx.plan.site_path, target_path + "/index"));
    return menu_element::page(clean_menu_name(last_component(source_path)),
                              page_address(ctx.plan.site_path, target_path));
}

// Plans the page of the text file `file` of the folder `source_path`, whose
// menu entry is `entry` (see folder_page), when its menu takes it (`menu`).
void add_page(walk_context& ctx, menu_sink* menu, const menu_element& entry,
              const std::string& file, const std::string& source_path,
              const std::string& target_path, char marker)
{
    const bool home = marker == 'i';
    const std::string base = home ? target_path + "/index" : target_path;
    const std::string_view address = entry.url();
    if (menu) menu->page(entry);

    const std::string page = base + ".html";
    if (takes_menu_file(ctx, page, filled(tr("the page of {1}"), {printable_text(file)}))) return;
    if (const site_table::use* it = ctx.taken.find(page)) {
        if (it->what == planned::folder) {
            collision(ctx, file, page,
                      tr("cannot write its page \"{1}\": {2} takes this site name already"));
            return;
        }
        const std::string& earlier = *owner_of(ctx, it);
        if (earlier.substr(0, earlier.rfind('/')) == source_path) {
            warn(ctx, file, "two-text-files",
                 filled(tr("a second text file in the folder: its page replaces the page of {1}"),
                        {printable_text(earlier)}),
                 tr("keep one text file per folder, or give this one a folder of its own"));
        } else if (!ctx.collided_folders.contains(source_path)) {
            // Two folders on one page address: one page would be lost, so the
            // build stops before anything is changed.
            diagnostic d;
            d.path = file;
            d.level = severity::error;
            d.code = "one-address";
            d.message = filled(tr("its page would land on \"{1}\", where the page of {2} lands "
                                  "already: one of the two would be lost"),
                               {printable_text(address), printable_text(earlier)});
            d.hint = filled(
                tr("rename one of the two folders, {1} or {2}: both give the site name \"{3}\""),
                {printable_text(last_component(earlier.substr(0, earlier.rfind('/')))),
                 printable_text(last_component(source_path)),
                 printable_text(clean_folder_name(last_component(source_path)))});
            ctx.plan.diagnostics.push_back(std::move(d));
        }
    }
    std::string fragment = base + ".htm";
    // A file copied earlier to X.htm would have been replaced by the page's
    // fragment.
    const bool replaces_copy = ctx.copied_fragments.erase(fragment) > 0;
    // The page keeps what its path held (a copy to "X.html" stays a file), with
    // this document as its owner; its fragment is the page's from now on.
    const auto step = static_cast<std::uint32_t>(ctx.plan.steps.size());
    ctx.plan.steps.push_back({.what = plan_step::action::write_page,
                              .replaces_copy = replaces_copy,
                              .address_size = address_size(address),
                              .target = page,
                              .source = file});
    ctx.taken.try_emplace(step, false, {step, planned::file}).owner = step;
    ctx.taken.try_emplace(step, true, {}) = {step, planned::page_fragment};
}

// Copies a file into `target_path` under its slug. Taking over a name that an
// earlier file of the folder took is a collision, unless the file's own name
// is already that slug: then it replaces the earlier copy.
void copy_other_file(walk_context& ctx, const std::string& file, const std::string& target_path,
                     const std::string& name)
{
    const std::string slug = trslt(name);
    const std::string dest = target_path + "/" + slug;
    if (takes_menu_file(ctx, dest, filled(tr("the copy of {1}"), {file}))) return;
    // A page already written at this name would replace the copy anyway.
    if (dest.ends_with(".html")) {
        const site_table::use* page =
            ctx.taken.find(std::string_view(dest).substr(0, dest.size() - 1));
        if (page && page->what == planned::page_fragment) return;
    }
    const site_table::use* it = ctx.taken.find(dest);
    if (it && it->what == planned::folder) {
        collision(ctx, file, dest,
                  tr("cannot copy it to \"{1}\": {2} takes this site name already"));
        return;
    }
    if (slug != name && it) {
        collision(ctx, file, dest,
                  tr("cannot copy it to \"{1}\": {2} takes this site name already"));
        return;
    }
    check_slug(ctx, file, slug);
    const auto step = static_cast<std::uint32_t>(ctx.plan.steps.size());
    ctx.plan.steps.push_back(
        {.what = plan_step::action::copy_file, .target = dest, .source = file});
    ctx.taken.try_emplace(step, false, {step, planned::file}).owner = step;
    if (dest.ends_with(".htm")) ctx.copied_fragments.insert_or_assign(dest, file);
}

// The characters of `text`, each once in the order of their first use, as
// "\"Ъ\" (U+042A)", joined by ", ".
std::string character_list(std::string_view text)
{
    std::u32string seen;
    std::string list;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8(text, pos);
        if (seen.find(c) != std::u32string::npos) continue;
        seen.push_back(c);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        if (!list.empty()) list.append(", ");
        list.append("\"").append(printable_text(text.substr(start, pos - start)));
        list.append("\" (").append(code).append(")");
    }
    return list;
}

// The error for the folder `path` named `name` (with an order prefix of
// `prefix` bytes) whose site name is empty: either nothing follows its order
// prefix, or what follows has an empty Latin form (only "Ъ", "Ь", apostrophes
// and white space).
diagnostic empty_name(const std::string& path, std::string_view name, std::size_t prefix)
{
    diagnostic d;
    d.path = path;
    d.level = severity::error;
    d.code = "empty-name";
    const std::string_view rest = name.substr(prefix);
    const std::string example = printable_text(name.substr(0, prefix));
    if (rest.empty()) {
        d.message = tr("the folder's name is only an order prefix: it leaves no site name");
        d.hint = filled(tr("write a name after the prefix, e.g. \"{1}News\""), {example});
        return d;
    }
    d.message = filled(prefix > 0 ? tr("the folder's name after its order prefix, \"{1}\", has an "
                                       "empty Latin form: its site name drops {2}, which leaves "
                                       "nothing")
                                  : tr("the folder's name, \"{1}\", has an empty Latin form: its "
                                       "site name drops {2}, which leaves nothing"),
                       {printable_text(rest), character_list(rest)});
    d.hint = filled(tr("rename the folder with a letter or digit that stays in its site name, "
                       "e.g. \"{1}News\""),
                    {example});
    return d;
}

// Names that a site keeps at its top as they are, although they end in ".txt".
constexpr std::string_view site_text_files[] = {"robots.txt", "humans.txt", "ads.txt",
                                                "app-ads.txt", "security.txt"};

bool ends_with_ascii_case(std::string_view name, std::string_view end)
{
    if (name.size() < end.size()) return false;
    const std::string_view tail = name.substr(name.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// The name that would make the file `name` a document, when it looks like one
// but is not ("notes.txt", "notes.TEXT", "notes.text.txt", "notes.md"), or
// empty.
std::string document_name_for(std::string_view name)
{
    for (std::string_view known : site_text_files)
        if (name == known) return {};
    std::string_view base;
    if (ends_with_ascii_case(name, ".text.txt"))
        base = name.substr(0, name.size() - 9);
    else if (ends_with_ascii_case(name, ".text"))
        base = name.substr(0, name.size() - 5);
    else if (ends_with_ascii_case(name, ".txt"))
        base = name.substr(0, name.size() - 4);
    else if (ends_with_ascii_case(name, ".md"))
        base = name.substr(0, name.size() - 3);
    else
        return {};
    if (base.empty()) return {};
    return std::string(base) + ".text";
}

// Warns about a file that looks like a document and is copied instead.
void check_document_like(walk_context& ctx, const std::string& path, std::string_view name)
{
    const std::string rename = document_name_for(name);
    if (rename.empty()) return;
    warn(ctx, path, "not-a-document",
         filled(tr("\"{1}\" is not a document: only names that end in \".text\" make pages, so "
                   "it is copied to the site as it is"),
                {printable_text(name)}),
         filled(tr("rename it to \"{1}\" to make it the folder's page; a file meant as a "
                   "download can stay"),
                {printable_text(rename)}));
}

// Plans the folder `source_path`, listed as `folder`, at `target_path`, and
// gives its menu level to `menu` when the menu takes it.
void walk(walk_context& ctx, menu_sink* menu, const std::string& source_path,
          const std::string& target_path, char marker, const source_folder& folder)
{
    const bool has_page =
        std::any_of(folder.entries.begin(), folder.entries.end(),
                    [](const source_entry& e) { return e.kind == entry_kind::text_file; });
    const menu_element level_page =
        has_page ? folder_page(ctx, source_path, target_path, marker) : menu_element::nested({});
    if (menu) menu->open_level(has_page ? &level_page : nullptr);
    for (const std::string& name : folder.skipped)
        ctx.plan.skipped.push_back(source_path + "/" + name);
    for (const source_entry& entry : folder.entries) {
        const std::string path = source_path + "/" + entry.name;
        if (ctx.list_entries) ctx.plan.entries.push_back(path);
        if (entry.kind == entry_kind::text_file) {
            add_page(ctx, menu, level_page, path, source_path, target_path, marker);
            continue;
        }
        if (entry.kind == entry_kind::other_file) {
            check_document_like(ctx, path, entry.name);
            copy_other_file(ctx, path, target_path, entry.name);
            continue;
        }
        if (entry.name.starts_with('.')) continue;
        const source_folder listing = list_folder(path);
        const folder_kind kind = kind_of(listing);
        if (kind == folder_kind::empty) {
            for (const std::string& name : listing.skipped)
                ctx.plan.skipped.push_back(path + "/" + name);
            continue;
        }
        const std::size_t prefix = order_prefix_length(entry.name);
        const char sub_marker = prefix > 0 ? entry.name[prefix - 1] : '-';
        const std::string slug = clean_folder_name(entry.name);
        if (slug.empty()) {
            ctx.plan.diagnostics.push_back(empty_name(path, entry.name, prefix));
            continue;
        }
        check_slug(ctx, path, slug);
        const std::string sub_target = target_path + "/" + slug;
        enter_folder(ctx, path, entry);
        if (kind != folder_kind::only_text) make_site_folder(ctx, sub_target, path);
        // A folder without a text file of its own leaves the menu, with
        // what is below it.
        walk(ctx, kind != folder_kind::other_only ? menu : nullptr, path, sub_target, sub_marker,
             listing);
        ctx.walked.pop_back();
    }
    if (menu) menu->close_level();
}

} // namespace

build_plan html_structure_creating(const std::string& source_path, const std::string& site_path,
                                   bool menu_file, bool list_entries, menu_sink* menu)
{
    menu_tree_maker tree;
    build_plan plan;
    plan.source_path = source_path;
    plan.site_path = site_path;
    plan.default_title = std::string(last_component(site_path));
    walk_context ctx{plan,
                     {canonical_path(source_path)},
                     canonical_path(site_path),
                     site_table(plan, site_path + "/theme"),
                     {},
                     {},
                     {},
                     menu ? *menu : tree,
                     list_entries,
                     {}};
    if (menu_file) ctx.menu_file = site_path + "/" + std::string(nav_file_name);

    source_folder root = list_folder(source_path);
    // The site settings file at the source root is read, never published.
    std::erase_if(root.entries, [](const source_entry& entry) {
        return entry.kind == entry_kind::other_file && entry.name == settings_file_name;
    });
    walk(ctx, &ctx.menu, source_path, site_path, 'i', root);
    if (!menu) plan.menu = tree.take();
    if (std::none_of(root.entries.begin(), root.entries.end(),
                     [](const source_entry& e) { return e.kind == entry_kind::text_file; }))
        warn(ctx, source_path, "no-home-page",
             tr("the source folder holds no document of its own: the site gets no home page "
                "(index.html), and the home link of every page leads nowhere"),
             tr("write the home page as a text file at the top of the source folder, such as "
                "\"index.text\""));
    // ".htm" files copied from the source are wrapped like page fragments.
    for (const auto& [fragment, source] : ctx.copied_fragments) {
        if (takes_menu_file(ctx, fragment + "l", filled(tr("the page fragment {1}"), {fragment})))
            continue;
        std::string address(path_below(fragment, site_path));
        address.push_back('l');
        plan.steps.push_back({.what = plan_step::action::wrap_copy,
                              .address_size = address_size(address),
                              .target = fragment + "l",
                              .source = source});
    }
    if (menu_file)
        plan.steps.push_back({.what = plan_step::action::write_menu_file,
                              .address_size = address_size(page_address(
                                  site_path, ctx.menu_file.substr(0, ctx.menu_file.size() - 5))),
                              .target = ctx.menu_file,
                              .source = {}});
    return plan;
}

void require_no_collisions(const build_plan& plan)
{
    for (const diagnostic& d : plan.diagnostics)
        if (d.level == severity::error)
            fail(d.path, d.hint.empty() ? d.message : d.message + "; " + d.hint);
}

} // namespace zb
