// The program's entry: everything is decided by the command line front end.
// This program holds the commands that read and write files; the launcher
// window and the preview server live in the preview program
// (preview_program.cpp), which `zbsite gui` and `zbsite serve` hand over to,
// so that no other command pays for loading the window's and the HTTP
// server's libraries at every start.
#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include <unistd.h>

#include "app/cli.h"
#include "base/error.h"
#include "base/messages.h"
#include "base/text.h"
#include "site/initial.h"

namespace {

// Replaces this process with the preview program, given the same arguments,
// so that its standard streams, exit status and signals are the user's own.
// Returns only when it cannot be started: status 1, the error line printed.
int hand_over(char** argv)
{
    std::string message;
    try {
        const std::string program = zb::path_text(zb::preview_program());
        std::cout.flush();
        ::execv(program.c_str(), argv);
        const int reason = errno;
        message = reason == ENOENT
                      ? zb::filled(zb::tr("{1}: the program that holds the preview server and "
                                          "the launcher window is missing; reinstall zbsite"),
                                   {program})
                      : zb::filled(zb::tr("{1}: cannot start the program that holds the preview "
                                          "server and the launcher window: {2}; reinstall zbsite"),
                                   {program, zb::errno_text(reason)});
    } catch (const std::exception& e) {
        message = e.what();
    }
    std::cerr << "zbsite: error: " << zb::printable_text(message) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // A file that outgrows the file size limit (ulimit -f) is a write that
    // fails with "File too large", reported as any failed write, instead of
    // a signal that ends the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    zb::window_and_preview runners;
#ifdef ZBSITE_WITH_GUI
    runners.window = [argv](int, char**) { return hand_over(argv); };
#endif
    runners.serve = [argv](const zb::serve_command&) { return hand_over(argv); };
    return zb::run_cli(argc, argv, runners);
}
