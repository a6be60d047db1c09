// The preview program: the same command line as `zbsite`, with the launcher
// window (when built with Qt) and the preview server of `zbsite serve` in
// the process. `zbsite` starts it in its own place for those two commands
// (program.cpp), with the same arguments.
#include <csignal>
#include <iostream>

#include "app/cli.h"
#include "serve/serve.h"

#ifdef ZBSITE_WITH_GUI
#include "app/zbsite_creator.h"
#endif

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // As in `zbsite`: a file beyond the size limit is a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    zb::window_and_preview runners;
#ifdef ZBSITE_WITH_GUI
    runners.window = zb::graph_is;
#endif
    runners.serve = zb::run_serve;
    return zb::run_cli(argc, argv, runners);
}
