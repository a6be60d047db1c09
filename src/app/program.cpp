// The program's entry: everything is decided by the command line front end.
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    return zb::run_cli(argc, argv);
}
