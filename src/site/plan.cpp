#include "site/plan.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "ZimbrelHTML_converter/trslt.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "site/listing.h"
#include "site/names.h"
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

struct walk_context {
    build_plan& plan;
    // Canonical paths of the folders being walked, root first, and of the
    // site: a symbolic link back into the walk would never let it end, and
    // one into the site would copy the site into itself.
    std::vector<std::string> walked;
    std::string site_canonical;
    // Every path of the site that the plan has filled so far.
    std::unordered_map<std::string, planned> taken;
    // ".htm" files copied into the site and not replaced by a page since: they
    // are wrapped as pages once the walk is done.
    std::set<std::string> copied_fragments;
    // The path of the menu file, when the plan writes one.
    std::string menu_file;
    // The source entry that filled each path of `taken` (the theme: empty).
    std::unordered_map<std::string, std::string> owner;
    bool list_entries = false; // fill build_plan::entries
};

// The source entry that made a site path, as messages name it.
std::string owner_text(const walk_context& ctx, const std::string& target)
{
    auto it = ctx.owner.find(target);
    if (it == ctx.owner.end() || it->second.empty()) return "the theme's folder";
    return printable_text(it->second);
}

// A path of the source that would take the menu file's name.
bool takes_menu_file(walk_context& ctx, const std::string& path, const std::string& what)
{
    if (ctx.menu_file.empty() || path != ctx.menu_file) return false;
    diagnostic d;
    d.path = path;
    d.level = severity::error;
    d.code = "name-collision";
    d.message = what + " would take the name of the menu file, which the template asks for with "
                       "its {{nav-file}} line; rename it, or use {{nav}} in the template instead";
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
            bad = "a space of another kind";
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
         "the site name \"" + printable_text(slug) + "\" keeps " + shown +
             ", which needs escaping in an address: links to it may break",
         "rename it using letters, digits, \"-\" and \"_\"");
}

// A name collision of the source entry `source`, whose output `target`
// (a path of the site) something else of the plan has taken already.
void collision(walk_context& ctx, const std::string& source, const std::string& target,
               std::string_view what)
{
    diagnostic d;
    d.path = source;
    d.level = severity::error;
    d.code = "name-collision";
    const auto owner = ctx.owner.find(target);
    const bool theme = owner == ctx.owner.end() || owner->second.empty();
    d.message = std::string(what) + " \"" + printable_text(path_below(target, ctx.plan.site_path)) +
                "\": " + owner_text(ctx, target) + " takes this site name already";
    // The theme's name is the site's own: only the source entry can change.
    d.hint = theme ? "rename it in the source folder; the site keeps this name for its theme"
                   : "rename one of the two";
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
    if (ec) fail_fs(path, "cannot resolve the symbolic link", ec);
    for (const std::string& walked : ctx.walked)
        if (same_or_inside(walked, target))
            fail(path, "the symbolic link leads back to " + target +
                           ", a folder the walk is already in (or one that holds it); the walk "
                           "would never end");
    if (same_or_inside(target, ctx.site_canonical) || same_or_inside(ctx.site_canonical, target))
        fail(path, "the symbolic link leads to " + target + ", which is or holds the site folder " +
                       ctx.plan.site_path);
    ctx.walked.push_back(std::move(target));
}

void make_site_folder(walk_context& ctx, const std::string& path, const std::string& source)
{
    if (takes_menu_file(ctx, path, "the site folder " + path)) return;
    if (!ctx.taken.try_emplace(path, planned::folder).second) {
        collision(ctx, source, path, "cannot make its site folder");
        return;
    }
    ctx.owner.emplace(path, source);
    ctx.plan.steps.push_back({plan_step::action::make_folder, path, {}, {}, false});
}

void add_page(walk_context& ctx, menu_list& menu, const std::string& file,
              const std::string& source_path, const std::string& target_path, char marker)
{
    const bool home = marker == 'i';
    const std::string base = home ? target_path + "/index" : target_path;
    std::string address = page_address(ctx.plan.site_path, base);
    if (home)
        menu.push_back(menu_element::page("home", address));
    else
        menu.push_back(menu_element::page(clean_menu_name(last_component(source_path)), address));

    const std::string page = base + ".html";
    if (takes_menu_file(ctx, page, "the page of " + printable_text(file))) return;
    if (auto it = ctx.taken.find(page); it != ctx.taken.end()) {
        if (it->second == planned::folder) {
            collision(ctx, file, page, "cannot write its page");
            return;
        }
        const std::string& earlier = ctx.owner[page];
        if (earlier.substr(0, earlier.rfind('/')) == source_path)
            warn(ctx, file, "two-text-files",
                 "a second text file in the folder: its page replaces the page of " +
                     printable_text(earlier),
                 "keep one text file per folder, or give this one a folder of its own");
        else
            warn(ctx, file, "one-address",
                 "its page lands on " + printable_text(std::string(address)) + ", as the page of " +
                     printable_text(earlier) +
                     " does: the later one replaces the earlier, and the menu shows two entries "
                     "with one address",
                 "rename one of the two folders");
    }
    std::string fragment = base + ".htm";
    // A file copied earlier to X.htm would have been replaced by the page's
    // fragment.
    const bool replaces_copy = ctx.copied_fragments.erase(fragment) > 0;
    ctx.plan.steps.push_back(
        {plan_step::action::write_page, page, file, std::move(address), replaces_copy});
    ctx.taken.try_emplace(page, planned::file);
    ctx.owner[page] = file;
    ctx.owner[fragment] = file;
    ctx.taken[std::move(fragment)] = planned::page_fragment;
}

// Copies a file into `target_path` under its slug. Taking over a name that an
// earlier file of the folder took is a collision, unless the file's own name
// is already that slug: then it replaces the earlier copy.
void copy_other_file(walk_context& ctx, const std::string& file, const std::string& target_path,
                     const std::string& name)
{
    const std::string slug = trslt(name);
    const std::string dest = target_path + "/" + slug;
    if (takes_menu_file(ctx, dest, "the copy of " + file)) return;
    // A page already written at this name would replace the copy anyway.
    if (dest.ends_with(".html")) {
        auto page = ctx.taken.find(dest.substr(0, dest.size() - 1));
        if (page != ctx.taken.end() && page->second == planned::page_fragment) return;
    }
    const auto it = ctx.taken.find(dest);
    if (it != ctx.taken.end() && it->second == planned::folder) {
        collision(ctx, file, dest, "cannot copy it to");
        return;
    }
    if (slug != name && it != ctx.taken.end()) {
        collision(ctx, file, dest, "cannot copy it to");
        return;
    }
    check_slug(ctx, file, slug);
    ctx.owner[dest] = file;
    ctx.plan.steps.push_back({plan_step::action::copy_file, dest, file, {}, false});
    ctx.taken.try_emplace(dest, planned::file);
    if (dest.ends_with(".htm")) ctx.copied_fragments.insert(dest);
}

menu_list walk(walk_context& ctx, const std::string& source_path, const std::string& target_path,
               char marker, const source_folder& folder)
{
    menu_list menu;
    for (const source_entry& entry : folder.entries) {
        const std::string path = source_path + "/" + entry.name;
        if (ctx.list_entries) ctx.plan.entries.push_back(path);
        if (entry.kind == entry_kind::text_file) {
            add_page(ctx, menu, path, source_path, target_path, marker);
            continue;
        }
        if (entry.kind == entry_kind::other_file) {
            copy_other_file(ctx, path, target_path, entry.name);
            continue;
        }
        if (entry.name.starts_with('.')) continue;
        const source_folder listing = list_folder(path);
        const folder_kind kind = kind_of(listing);
        if (kind == folder_kind::empty) continue;
        const std::size_t prefix = order_prefix_length(entry.name);
        const char sub_marker = prefix > 0 ? entry.name[prefix - 1] : '-';
        const std::string slug = clean_folder_name(entry.name);
        if (slug.empty()) {
            diagnostic d;
            d.path = path;
            d.level = severity::error;
            d.code = "empty-name";
            d.message = "the folder's name is only an order prefix: it leaves no site name";
            d.hint =
                "write a name after the prefix, e.g. \"" + printable_text(entry.name) + "News\"";
            ctx.plan.diagnostics.push_back(std::move(d));
            continue;
        }
        check_slug(ctx, path, slug);
        const std::string sub_target = target_path + "/" + slug;
        enter_folder(ctx, path, entry);
        if (kind != folder_kind::only_text) make_site_folder(ctx, sub_target, path);
        menu_list sub = walk(ctx, path, sub_target, sub_marker, listing);
        ctx.walked.pop_back();
        if (kind != folder_kind::other_only) menu.push_back(menu_element::nested(std::move(sub)));
    }
    return menu;
}

} // namespace

build_plan html_structure_creating(const std::string& source_path, const std::string& site_path,
                                   bool menu_file, bool list_entries)
{
    build_plan plan;
    plan.source_path = source_path;
    plan.site_path = site_path;
    plan.default_title = std::string(last_component(site_path));
    walk_context ctx{
        plan,        {canonical_path(source_path)}, canonical_path(site_path), {}, {}, {}, {},
        list_entries};
    if (menu_file) ctx.menu_file = site_path + "/" + std::string(nav_file_name);
    // What a clean leaves in the site folder.
    // The build makes the theme before it plans, so it is always there.
    ctx.taken.emplace(site_path + "/theme", planned::folder);

    const source_folder root = list_folder(source_path);
    plan.menu = walk(ctx, source_path, site_path, 'i', root);
    // ".htm" files copied from the source are wrapped like page fragments.
    for (const std::string& fragment : ctx.copied_fragments) {
        if (takes_menu_file(ctx, fragment + "l", "the page fragment " + fragment)) continue;
        std::string address(path_below(fragment, site_path));
        address.push_back('l');
        plan.steps.push_back(
            {plan_step::action::wrap_copy, fragment + "l", fragment, std::move(address), false});
    }
    if (menu_file)
        plan.steps.push_back(
            {plan_step::action::write_menu_file,
             ctx.menu_file,
             {},
             page_address(site_path, ctx.menu_file.substr(0, ctx.menu_file.size() - 5)),
             false});
    return plan;
}

void require_no_collisions(const build_plan& plan)
{
    for (const diagnostic& d : plan.diagnostics)
        if (d.level == severity::error)
            fail(d.path, d.hint.empty() ? d.message : d.message + "; " + d.hint);
}

} // namespace zb
