// What a check found in an author's source: a warning, or an error that ends
// the build. Collected by the line classifier, the converter and the source
// walk; printed by the front ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

enum class severity : unsigned char { warning, error };

struct diagnostic {
    std::string path;       // the file or folder concerned, as the build names it
    std::size_t line = 0;   // from 1; 0 when the finding has no line
    std::size_t column = 0; // characters from 1; 0 when unknown
    severity level = severity::warning;
    std::string code;    // short and stable, e.g. "unclosed-block"
    std::string message; // what is wrong
    std::string hint;    // what may help, or empty

    friend bool operator==(const diagnostic&, const diagnostic&) = default;
};

// "warning" or "error".
std::string_view severity_name(severity level);

// The diagnostic as compilers print theirs: "PATH:LINE:COLUMN: warning:
// MESSAGE [CODE]" (without ":COLUMN" when the column is unknown, without
// ":LINE:COLUMN" when the line is), then its hint, if any, on a line of its
// own as "PATH:LINE:COLUMN: note: HINT". Each line ends with "\n"; control
// characters and bad bytes of every part are escaped (see printable_text), so
// each line is one line of the terminal and no more.
std::string diagnostic_text(const diagnostic& d);

// The diagnostic as one JSON object on one line, with "\n": path, line,
// column (0 when unknown), severity, code, message, hint.
std::string diagnostic_json(const diagnostic& d);

// At most this many diagnostics of one code are listed for one document; a
// document with millions of the same mistake costs the time and memory of
// its text, not of its mistakes.
inline constexpr std::size_t diagnostics_per_code = 100;

// Holds back the diagnostics of one document beyond diagnostics_per_code of
// each code, and counts them.
class diagnostic_cap {
  public:
    // True when a diagnostic of `code` is to be listed: fewer than the cap
    // of that code came before it. Otherwise it is counted, and the place of
    // the first one held back (`line`, `column`, `level`) is kept.
    bool admit(std::string_view code, std::size_t line, std::size_t column, severity level);
    // For each code that went over the cap, one diagnostic of that code at
    // the place of its first one held back, saying how many were, appended
    // to `out` with `path`.
    void append_summaries(std::vector<diagnostic>& out, std::string_view path = {}) const;

  private:
    struct tally {
        std::string code;
        std::size_t seen = 0;
        diagnostic first_held;
    };
    std::vector<tally> tallies_; // a document has few codes: searched in order
};

// Path, then line, then column: the order in which diagnostics are listed.
bool diagnostic_order_less(const diagnostic& a, const diagnostic& b);

} // namespace zb
