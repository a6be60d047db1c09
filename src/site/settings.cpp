/*
 * Turns the text of the settings file into a site_settings value plus a list of warnings, then
 * lays the command line's values over it. read_site_settings finds the file and hands its text to
 * parse_site_settings, which matches each top-level key against one table and stores the values
 * that pass. Slips in a key, type or language tag become diagnostics and leave the default
 * standing, while broken TOML or a bad base URL throws and gives no settings. apply_overrides has
 * to run after the reading, since it overwrites what the file gave; both send base URLs through
 * parse_base_url, so the two sources obey the same rules.
 */
#include "site/settings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

// The TOML library is used as headers alone: nothing of it is linked, and the
// program needs nothing of it at run time.
#define TOML_HEADER_ONLY 1
// Has to stand before the include to take effect. The settings are only parsed here, never written
// back as TOML.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "base/error.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"

namespace zb {

namespace {

namespace fs = std::filesystem;

enum class setting : unsigned char { title, language, base_url, relative_urls, search };

// One row for each accepted key. The key is compared exactly, case included; is_bool picks the one
// TOML type the value may have, a string when false.
struct known_setting {
    std::string_view key;
    setting which;
    bool is_bool;
};

// A new setting needs a row here, an enumerator and a case in parse_site_settings. The row order
// also settles ties in near_key.
constexpr std::array<known_setting, 5> known_settings{{
    {"title", setting::title, false},
    {"language", setting::language, false},
    {"base_url", setting::base_url, false},
    {"relative_urls", setting::relative_urls, true},
    {"search", setting::search, true},
}};

// Names that authors bring from other site builders, and the key they mean.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> key_aliases{{
    {"languagecode", "language"},
    {"lang", "language"},
    {"name", "title"},
}};

// `key` lower-cased, without "_" and "-": "baseURL" and "base-url" both give
// "baseurl".
std::string folded_key(std::string_view key)
{
    std::string folded;
    for (char c : key) {
        if (c == '_' || c == '-') continue;
        // Only ASCII capitals change; the bytes of other UTF-8 letters pass through as they are.
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return folded;
}

// The known key that an unknown `key` most likely means, or empty.
std::string_view near_key(std::string_view key)
{
    const std::string folded = folded_key(key);
    // Aliases are compared after folding, so the table must hold them folded: "languageCode"
    // becomes "languagecode" and matches, but an entry spelled "language_code" never would.
    for (const auto& [alias, meant] : key_aliases)
        if (folded == alias) return meant;
    std::string_view best;
    std::size_t best_distance = 3; // at most two edits away
    for (const known_setting& known : known_settings) {
        const std::size_t d = name_distance(folded, folded_key(known.key));
        // Strictly less, so the earlier row wins a tie. Known keys are folded too: "baseURL" is at
        // distance 0 from "base_url".
        if (d < best_distance) {
            best_distance = d;
            best = known.key;
        }
    }
    // The view points into one of the constant tables, not into `folded`, so it outlives this
    // call.
    return best;
}

std::string_view type_name(toml::node_type type)
{
    switch (type) {
    case toml::node_type::string:
        return tr("a string");
    case toml::node_type::integer:
        return tr("a whole number");
    case toml::node_type::floating_point:
        return tr("a number");
    case toml::node_type::boolean:
        return tr("true or false");
    case toml::node_type::table:
        return tr("a table");
    case toml::node_type::array:
        return tr("an array");
    case toml::node_type::date:
        return tr("a date");
    case toml::node_type::time:
        return tr("a time");
    case toml::node_type::date_time:
        return tr("a date and time");
    case toml::node_type::none:
        break;
    }
    return tr("nothing");
}

diagnostic settings_warning(const std::string& path, const toml::source_region& where,
                            std::string code, std::string message)
{
    diagnostic d;
    d.path = path;
    d.line = where.begin.line;
    d.column = where.begin.column;
    d.code = std::move(code);
    d.message = std::move(message);
    return d;
}

// A language tag as <html lang> takes it: letters, digits and "-".
bool is_language_tag(std::string_view tag)
{
    // An empty tag must be refused here, because all_of is true for an empty range. Only the
    // characters and the two ends are checked, not whether the language exists.
    if (tag.empty() || tag.front() == '-' || tag.back() == '-') return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

std::string location(const std::string& path, const toml::source_position& at)
{
    return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

} // namespace

base_address parse_base_url(std::string_view url, std::string_view where)
{
    // Always throws; the return type is there so that callers can write "return refuse(...)" and
    // end the function in one statement.
    auto refuse = [&](std::string_view why) -> base_address {
        throw error(std::string(where) + ": " +
                    filled(tr("the base URL \"{1}\" {2}; write it as "
                              "\"https://example.org/notes/\" or as \"/notes/\""),
                           {printable_text(url), why}));
    };
    for (char c : url) {
        // Without the cast, a platform with signed char would see UTF-8 bytes above 0x7F as
        // negative and refuse them as if they were spaces.
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' ||
            c == '\\' || c == '`')
            return refuse(tr("holds a space, a quote or another character an address cannot hold"));
        if (c == '?' || c == '#') return refuse(tr("holds a query or a fragment"));
    }
    base_address base;
    std::string_view path = url;
    if (url.starts_with("https://") || url.starts_with("http://")) {
        const std::size_t host_start = url.find("//") + 2;
        const std::size_t host_end = std::min(url.find('/', host_start), url.size());
        if (host_end == host_start) return refuse(tr("names no host"));
        base.origin = url.substr(0, host_end);
        path = url.substr(host_end);
    } else if (url.starts_with("//") || !url.starts_with('/')) {
        // An empty URL ends up here as well, so callers test for one first. The scheme is matched
        // in lower case only.
        return refuse(tr("is neither an http(s) address nor a path from the root of the host"));
    }
    base.path = path;
    // Only an address that stops at its host has an empty path here; it becomes "/", which the
    // next line then leaves alone.
    if (!base.path.starts_with('/')) base.path.insert(0, "/");
    if (!base.path.ends_with('/')) base.path.push_back('/');
    if (base.path.find("//") != std::string::npos) return refuse(tr("holds an empty folder name"));
    // Each turn takes one folder name: "/notes/v2/" gives "notes", then "v2", and stops at the
    // last "/". The path "/" alone has no second slash and leaves by the npos break.
    for (std::string_view rest = base.path; !rest.empty();) {
        const std::size_t slash = rest.find('/', 1);
        const std::string_view part =
            rest.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        if (part == "." || part == "..") return refuse(tr("holds \".\" or \"..\""));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash);
        if (rest == "/") break;
    }
    return base;
}

settings_reading parse_site_settings(std::string_view text, const std::string& path)
{
    settings_reading reading;
    toml::table table;
    try {
        // TOML forbids defining a key twice, so a repeated setting fails here and the loop below
        // meets each key once.
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw error(location(path, e.source().begin) + ": " +
                    filled(tr("{1} (the settings file is TOML: lines such as title = \"My "
                              "notes\")"),
                           {e.description()}));
    }
    site_settings& settings = reading.settings;
    for (auto&& [key, node] : table) {
        const std::string_view name = key.str();
        const auto known = std::find_if(known_settings.begin(), known_settings.end(),
                                        [&](const known_setting& k) { return k.key == name; });
        // A near key is only hinted at, never applied: lang = "ru" warns and suggests "language",
        // but the language stays unset.
        if (known == known_settings.end()) {
            diagnostic d = settings_warning(
                path, key.source(), "unknown-setting",
                filled(tr("unknown setting \"{1}\"; it is ignored"), {printable_text(name)}));
            if (const std::string_view near = near_key(name); !near.empty())
                d.hint = filled(tr("did you mean \"{1}\"?"), {near});
            reading.diagnostics.push_back(std::move(d));
            continue;
        }
        const toml::node_type wanted =
            known->is_bool ? toml::node_type::boolean : toml::node_type::string;
        // No conversion is tried: search = 1 and search = "true" both warn and keep the default.
        // This test is also what allows the cases below to dereference node.value without checking
        // it.
        if (node.type() != wanted) {
            reading.diagnostics.push_back(
                settings_warning(path, node.source(), "setting-type",
                                 filled(tr("\"{1}\" takes {2}, not {3}; it is ignored"),
                                        {known->key, type_name(wanted), type_name(node.type())})));
            continue;
        }
        switch (known->which) {
        case setting::title:
            settings.title = *node.value<std::string>();
            break;
        case setting::language: {
            std::string tag = *node.value<std::string>();
            if (!is_language_tag(tag)) {
                reading.diagnostics.push_back(settings_warning(
                    path, node.source(), "setting-value",
                    filled(tr("\"{1}\" is not a language tag such as \"ru\" or \"en-GB\"; it "
                              "is ignored"),
                           {printable_text(tag)})));
                break;
            }
            settings.language = std::move(tag);
            break;
        }
        case setting::base_url: {
            std::string url = *node.value<std::string>();
            // An empty string counts as not set and gives no warning; parse_base_url would throw
            // on it.
            if (url.empty()) break;
            settings.base = parse_base_url(url, location(path, node.source().begin));
            settings.base_url = std::move(url);
            break;
        }
        case setting::relative_urls:
            settings.relative_urls = *node.value<bool>();
            break;
        case setting::search:
            settings.search = *node.value<bool>();
            break;
        }
    }
    // The table is kept in the order of its keys: the warnings go in the
    // order of the lines.
    std::stable_sort(reading.diagnostics.begin(), reading.diagnostics.end(), diagnostic_order_less);
    return reading;
}

settings_reading read_site_settings(const std::string& source_path)
{
    const std::string path = source_path + "/" + std::string(settings_file_name);
    std::error_code ec;
    // The error_code form does not throw, so a missing file can quietly mean defaults while other
    // failures, such as a folder that may not be searched, are reported.
    if (!fs::exists(fs::path(path), ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory) fail_fs(path, tr("cannot read"), ec);
        return {};
    }
    return parse_site_settings(read_text_file(fs::path(path)), path);
}

void apply_overrides(site_settings& settings, const settings_overrides& overrides)
{
    if (!overrides.base_url.empty()) {
        // Parsed before anything is stored: if this throws, `settings` still holds the file's base
        // and base_url, which agree with each other.
        settings.base = parse_base_url(overrides.base_url, "--base-url");
        settings.base_url = overrides.base_url;
    }
    // The option can only switch relative addresses on; when it is not given, a true from the file
    // stands.
    if (overrides.relative_urls) settings.relative_urls = true;
}

} // namespace zb
