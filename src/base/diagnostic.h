// What a check found in an author's source: a warning, or an error that ends
// the build. Collected by the line classifier, the converter and the source
// walk; printed by the front ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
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

// Diagnostics gathered while a build runs, to be listed once it is done in
// the order of diagnostic_order_less (and among equals in the order they
// came). They are kept as their bytes: in memory up to `memory_bytes`, the
// rest in an unnamed temporary file (or in memory still when none can be
// made or written), so that a site of a hundred thousand pages with as many
// mistakes in them does not hold them all in memory while it is built.
class sorted_diagnostics {
  public:
    static constexpr std::size_t default_memory_bytes = std::size_t{2} << 20;
    explicit sorted_diagnostics(std::size_t memory_bytes = default_memory_bytes);
    sorted_diagnostics(const sorted_diagnostics&) = delete;
    sorted_diagnostics& operator=(const sorted_diagnostics&) = delete;
    ~sorted_diagnostics();

    void add(const diagnostic& d);
    bool empty() const { return count_ == 0; }
    // Whether some of them went to the temporary file.
    bool spilled() const { return file_ != nullptr && file_bytes_ != 0; }
    // Gives every diagnostic gathered to `each`, in order, and forgets them.
    // Throws zb::error when the temporary file cannot be read back.
    void drain(const std::function<void(const diagnostic&)>& each);
    // Writes every diagnostic gathered to `out` as diagnostic_text() gives
    // it, in order, in pieces of about 64 KiB, and forgets them. Throws
    // zb::error when the temporary file cannot be read back.
    void write_to(std::ostream& out);

  private:
    void spill();
    void read_at(std::uint64_t offset, std::size_t size, std::string& out) const;

    std::size_t memory_bytes_;
    std::size_t count_ = 0;
    std::FILE* file_ = nullptr;    // the temporary file, once one was needed
    bool file_failed_ = false;     // none could be made or written: memory only
    std::uint64_t file_bytes_ = 0; // the records in the file, before those of `held_`
    std::string held_;             // the records after the file's, one after another
};

} // namespace zb
