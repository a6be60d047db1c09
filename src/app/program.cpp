// The program's entry: everything is decided by the command line front end.
#include <csignal>
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // A file that outgrows the file size limit (ulimit -f) is a write that
    // fails with "File too large", reported as any failed write, instead of
    // a signal that ends the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return zb::run_cli(argc, argv);
}
