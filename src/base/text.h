// Text helpers under everything: Unicode white space (the White_Space
// property), UTF-8 decoding and checking, and lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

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
// Byte length of the UTF-8 sequence whose lead byte is `lead` (1 to 4); a
// continuation byte counts as the lead of a 2-byte sequence, so a scan of
// invalid text still moves forward.
constexpr std::size_t utf8_sequence_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t find_invalid_utf8(std::string_view s);
// The line number (from 1) of byte `offset`, counting LF, CR LF and lone CR.
std::size_t line_number_at(std::string_view text, std::size_t offset);
// A decimal digit of any script (general category Nd).
bool is_decimal_digit(char32_t c);

// --- Lines -------------------------------------------------------------------
// CR LF and lone CR become LF, in place.
void normalise_line_ends(std::string& text);
// The lines of LF-ended text; each keeps its "\n", the last one may lack it.
// A final "\n" does not begin a further, empty line.
std::vector<std::string_view> split_lines(std::string_view text);
// Number of characters (code points) of valid UTF-8.
std::size_t count_chars(std::string_view s);

// `s` with every byte that is not part of valid UTF-8 written as "\xNN" and
// every control character escaped ("\n", "\t", "\x1b"), so that a message
// naming it stays one readable line of text.
std::string printable_text(std::string_view s);

// Appends `s` to `out` as a JSON string literal, quotes included: '"' and '\'
// escaped, control characters as "\u00XX". Invalid UTF-8 is first made
// printable, so the output is always valid UTF-8.
void append_json_string(std::string& out, std::string_view s);

// --- near names -----------------------------------------------------------------
// The number of characters to insert, delete, replace or swap with their
// neighbour to turn `a` into `b`, case ignored (valid UTF-8).
std::size_t name_distance(std::string_view a, std::string_view b);

// The name of `names` nearest to `wanted` (see name_distance), when it is near
// enough to be a likely typing mistake: at most one change in four characters,
// at least one. Empty when none is; of equally near names, the first.
std::string nearest_name(std::string_view wanted, const std::vector<std::string>& names);

// Names to look up the nearest of, again and again: folded once, sorted and
// stored as a tree of shared beginnings (each name as the characters it adds
// to the one before it), so that a lookup weighs each beginning once and
// passes over every name that begins too far from the wanted one. nearest()
// is nearest_name() as the index of a name in `names`, or npos; it may be
// called from several threads at once.
class near_names {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    explicit near_names(const std::vector<std::string>& names);
    // The names name_of(0) to name_of(count - 1), asked for one at a time, so
    // that a large site's names are never all held as strings; an empty name
    // is left out (it is never the nearest).
    near_names(std::size_t count, const std::function<std::string(std::size_t)>& name_of);
    std::size_t nearest(std::string_view wanted) const;

  private:
    struct entry {
        std::uint32_t start;  // its own characters in chars_, up to the next entry's start
        std::uint32_t shared; // the characters it shares with the entry before it
        std::uint32_t index;  // the first of the names given that fold to it
        std::uint32_t next;   // the first later entry that shares fewer characters
    };
    // The walk of nearest() over the entries, a name within `allowed` changes
    // of the wanted one being near: rows.far_at(r, path, limit) makes row r
    // of the distance table for the path's first r characters and says
    // whether no name that begins with them comes within `limit`;
    // rows.distance(size) is the whole path's distance once its rows are made
    // (more than `allowed` counting as allowed + 1).
    template <class Rows> std::size_t walk(std::size_t allowed, Rows& rows) const;
    // Folds `count` names (empty ones left out when `skip_empty`).
    void make(std::size_t count, const std::function<std::string(std::size_t)>& name_of,
              bool skip_empty);
    std::string chars_;          // each entry's own characters, UTF-8, one after another
    std::vector<entry> entries_; // the distinct folded names in order
    std::size_t longest_ = 0;    // the bytes of the longest name: at least its characters
};

// `word` as one shell word: unchanged when it holds only characters that
// need no quoting, otherwise in single quotes; a word with a control
// character or a byte that is not UTF-8 in the $'...' form, every such byte
// (and every byte above 0x7F) as \xNN, so that it reaches no terminal raw.
std::string shell_word(const std::string& word);

} // namespace zb
