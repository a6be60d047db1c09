// `zbsite serve`: the live preview on the command line.
#pragma once

#include <optional>
#include <string>

#include "site/settings.h"

namespace zb {

struct serve_command {
    std::string source;
    std::string site;
    std::string bind = "127.0.0.1";
    std::optional<int> port;      // none: 8000, or the next free one up to 8099
    bool open = false;            // open the default browser on the site
    settings_overrides overrides; // --base-url, --relative-urls
};

// Builds and serves the site until SIGINT, SIGTERM or SIGHUP; returns the
// exit status: 0 after such a signal, 1 when the folders are refused or the
// port cannot be had (the error printed on standard error). The first build's
// progress goes to standard output as `zbsite build` prints it; the address,
// rebuilds and errors go to standard error.
int run_serve(const serve_command& command);

} // namespace zb
