// Site settings: the optional file "zbsite.toml" at the root of the source
// folder (the site's title and language, the address it is published at,
// whether its pages link each other by relative addresses and whether the
// template's search box and the search index are made), and the options
// of the command line that override it. Without the file and the options,
// every setting has the value that leaves the built site as the build makes
// it by default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"

namespace zb {

// The name of the settings file in the source folder. It is never copied
// into the site.
inline constexpr std::string_view settings_file_name = "zbsite.toml";

// Where the site is published, taken apart from a base URL.
struct base_address {
    // "https://example.org", or empty for a base URL without a host.
    std::string origin;
    // The path the site lives under, always beginning and ending with "/":
    // "/notes/", or "/" at the root.
    std::string path = "/";

    friend bool operator==(const base_address&, const base_address&) = default;
};

struct site_settings {
    std::string title;    // the site's name; empty when not set
    std::string language; // the value of <html lang>; empty: the template's own
    std::string base_url; // as written; empty when not set
    base_address base;    // base_url taken apart
    bool relative_urls = false;
    // Whether a template's "{{search}}" line places the search box and the
    // build writes the search index.
    bool search = true;

    // Whether addresses are written as the build writes them by default
    // (root-relative, at the root of the host).
    bool default_addresses() const { return !relative_urls && base.path == "/"; }

    friend bool operator==(const site_settings&, const site_settings&) = default;
};

// What the settings file gave: the settings and its warnings (an unknown key,
// with a hint for a near one; a value of the wrong type or form, which is
// then ignored).
struct settings_reading {
    site_settings settings;
    std::vector<diagnostic> diagnostics;
};

// Parses `text`, the contents of the settings file at `path` (which names it
// in messages and diagnostics). A file that is not TOML throws zb::error
// "PATH:LINE:COLUMN: WHAT"; so does a base URL that cannot be used.
settings_reading parse_site_settings(std::string_view text, const std::string& path);

// Reads "SOURCE/zbsite.toml" when it exists (see parse_site_settings); the
// defaults when it does not. An unreadable file throws zb::error naming it.
settings_reading read_site_settings(const std::string& source_path);

// Takes a base URL apart: "https://example.org/notes/" or "/notes/" (a
// missing final "/" is added). Throws zb::error, its message beginning with
// `where`, for anything else: a relative path, another scheme, white space,
// quotes or angle brackets, a query or a fragment.
base_address parse_base_url(std::string_view url, std::string_view where);

// The command line's overrides of the settings file.
struct settings_overrides {
    std::string base_url;       // --base-url; empty when not given
    bool relative_urls = false; // --relative-urls
};

// `settings` with `overrides` applied; a bad --base-url throws zb::error.
void apply_overrides(site_settings& settings, const settings_overrides& overrides);

} // namespace zb
