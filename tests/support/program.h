// Running the built program (or any shell command line) as a user runs it,
// with its standard output, standard error and exit status captured.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zb::testing {

namespace fs = std::filesystem;

struct run_result {
    int status = -1; // the exit status; -1 when the process did not exit by itself
    std::string out; // standard output
    std::string err; // standard error
};

// `text` as one word of the shell, whatever it holds.
std::string shell_quoted(std::string_view text);

// Runs the shell command line `command` in the folder `cwd` (the working
// directory when empty) with an empty standard input. The captured streams
// go through files outside `cwd`, so a test may compare `cwd` whole.
run_result run_shell(const std::string& command, const fs::path& cwd = {});

// Runs the built program with `args`, each passed as one argument, in `cwd`.
run_result run_program(const std::vector<std::string>& args, const fs::path& cwd = {});

} // namespace zb::testing
