// The command line front end: `zbsite build`, `serve`, `convert`, `new`,
// `update-theme`, `help` and `version`, and the launcher window for `zbsite`
// alone or `zbsite gui`.
#pragma once

#include <functional>

namespace zb {

struct serve_command;

// What runs the two commands that need the launcher window or the HTTP
// server. The `zbsite` program links neither, so that every other command
// starts quickly: it hands them over to the preview program, which runs them
// itself.
struct window_and_preview {
    // Opens the launcher window, given the program's arguments, and returns
    // the exit status; empty when this build has no window.
    std::function<int(int argc, char** argv)> window;
    // Runs `zbsite serve` with its options and returns the exit status.
    std::function<int(const serve_command&)> serve;
};

// Runs the program for the given arguments and returns its exit status:
// 0 on success, 1 when a build or conversion fails, 2 on a usage error. The
// arguments are parsed (and a usage error or the help printed) before
// `runners` is asked for anything.
int run_cli(int argc, char** argv, const window_and_preview& runners);

} // namespace zb
