// The one error type of the program and the helpers that throw it. Every
// message names what failed and where (path, and line where there is one),
// and says what to do where that is not obvious.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zb {

// Every failure of a build or a conversion. Caught only by the front ends
// (command line, window, preview server), which print it.
class error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // An error at a place of a file: what() is "PATH:LINE:COLUMN: WHAT" (or
    // "PATH:LINE: WHAT" when the column is 0), and the parts stay at hand.
    error(std::string_view path, std::size_t line, std::size_t column, std::string_view what);

    // The file, line (from 1) and column (characters from 1) of an error at a
    // place; empty and 0 for every other.
    const std::string& path() const { return path_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    // What went wrong without the place, for reports that show it apart.
    const std::string& detail() const { return detail_; }

  private:
    std::string path_, detail_;
    std::size_t line_ = 0, column_ = 0;
};

// Throws zb::error with "PATH: WHAT".
[[noreturn]] void fail(std::string_view path, std::string_view what);
// Throws zb::error at a place: "PATH:LINE:COLUMN: WHAT" (LINE counted from 1,
// COLUMN in characters from 1; without it when 0).
[[noreturn]] void fail_at(std::string_view path, std::size_t line, std::size_t column,
                          std::string_view what);
// Throws zb::error with "PATH: WHAT: REASON", REASON the text of errno as it
// is when called.
[[noreturn]] void fail_errno(std::string_view path, std::string_view what);
// Throws zb::error with "PATH: WHAT: REASON", REASON the text of `ec`.
[[noreturn]] void fail_fs(std::string_view path, std::string_view what, const std::error_code& ec);

// The text of an errno value ("No such file or directory").
std::string errno_text(int errno_value);

// A path as UTF-8 text with "/" separators, for messages and for path strings.
std::string path_text(const std::filesystem::path& p);

} // namespace zb
