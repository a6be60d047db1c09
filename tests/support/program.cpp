/*
 * Runs a command through std::system and hands back its status and output. run_program quotes its
 * arguments into one line for run_shell, which sends both streams to temporary files, reads them
 * once the command has ended and deletes them. The process id and a counter shared by the calls
 * keep the file names of parallel runs apart.
 */
#include "program.h"

#include <atomic>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include "files.h"

namespace zb::testing {

std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
        // opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

run_result run_shell(const std::string& command, const fs::path& cwd)
{
    static std::atomic<int> counter = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const fs::path out_file = fs::temp_directory_path() / ("zbsite-test-out-" + tag);
    const fs::path err_file = fs::temp_directory_path() / ("zbsite-test-err-" + tag);
    std::string line = cwd.empty() ? "" : "cd " + shell_quoted(cwd.string()) + " && ";
    // The braces put the whole command under the redirections, and the line break lets it end in a
    // comment.
    line += "{ " + command + "\n} >" + shell_quoted(out_file.string()) + " 2>" +
            shell_quoted(err_file.string()) + " </dev/null";
    const int raw = std::system(line.c_str());
    run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    std::error_code ec;
    fs::remove(out_file, ec);
    fs::remove(err_file, ec);
    return r;
}

run_result run_program(const std::vector<std::string>& args, const fs::path& cwd)
{
    std::string command = shell_quoted(ZBSITE_BINARY);
    for (const std::string& a : args) command += " " + shell_quoted(a);
    return run_shell(command, cwd);
}

} // namespace zb::testing
