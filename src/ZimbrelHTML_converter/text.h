// Text helpers shared by the whole program: the error type, UTF-8 reading and
// validation, line splitting, Unicode white space, and HTML escaping.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

// Every failure of a build or a conversion. The message already names what
// failed and where (path, and line where there is one).
class error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws zb::error with "PATH: WHAT".
[[noreturn]] void fail(std::string_view path, std::string_view what);
// Throws zb::error with "PATH:LINE: WHAT" (LINE counted from 1).
[[noreturn]] void fail_at(std::string_view path, std::size_t line, std::string_view what);
// A path as UTF-8 text with "/" separators, for messages and for path strings.
std::string path_text(const std::filesystem::path& p);

// --- Unicode white space (the White_Space property) -------------------------
bool is_white_space(char32_t c);
// Byte length of the white-space character that ends `s`, or 0.
std::size_t white_space_suffix_length(std::string_view s);
// Byte length of the white-space character that starts `s`, or 0.
std::size_t white_space_prefix_length(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// Splits at runs of white space, dropping them at both ends.
std::vector<std::string_view> split_white_space(std::string_view s);

// --- UTF-8 -------------------------------------------------------------------
// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t find_invalid_utf8(std::string_view s);
// The line number (from 1) of byte `offset`, counting LF, CR LF and lone CR.
std::size_t line_number_at(std::string_view text, std::size_t offset);
// A decimal digit of any script (general category Nd).
bool is_decimal_digit(char32_t c);

// --- Files -------------------------------------------------------------------
// Reads a whole text file, checks that it is UTF-8 (an error names the file and
// line) and turns every CR LF and lone CR into LF. A byte-order mark stays.
std::string read_text_file(const std::filesystem::path& path);
// Writes `text` to `path`, creating or emptying it. An error names the file.
void write_text_file(const std::filesystem::path& path, std::string_view text);
// The lines of LF-ended text; each keeps its "\n", the last one may lack it.
// A final "\n" does not begin a further, empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// --- HTML escaping -------------------------------------------------------------
// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; quote marks stay.
std::string markup_reserved_char(std::string_view s);
// Offset of the first "&", "<" or ">" at or after `from`, or npos.
std::size_t find_reserved_char(std::string_view s, std::size_t from = 0);
void append_escaped(std::string& out, std::string_view s);

} // namespace zb
