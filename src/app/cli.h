// The command line front end: `zbsite build`, `serve`, `convert`, `new`,
// `update-theme`, `help` and `version`, and the launcher window for `zbsite`
// alone or `zbsite gui`.
#pragma once

namespace zb {

// Runs the program for the given arguments and returns its exit status:
// 0 on success, 1 when a build or conversion fails, 2 on a usage error.
int run_cli(int argc, char** argv);

} // namespace zb
