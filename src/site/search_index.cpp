#include "site/search_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <libstemmer.h>
#include <mutex>
#include <utf8proc.h>

#include "base/error.h"
#include "base/text.h"

namespace zb {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_word_char(char32_t c)
{
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

// Words longer than this are not words a reader types: left out.
constexpr std::size_t longest_word = 64;

// One stemmer of each language per thread: a stemmer keeps its state
// between calls.
class stemmers {
  public:
    stemmers()
        : russian_(sb_stemmer_new("russian", "UTF_8")), english_(sb_stemmer_new("english", "UTF_8"))
    {
        if (!russian_ || !english_)
            throw error("the word stemmers could not be made: reinstall libstemmer");
    }
    stemmers(const stemmers&) = delete;
    stemmers& operator=(const stemmers&) = delete;
    ~stemmers()
    {
        sb_stemmer_delete(russian_);
        sb_stemmer_delete(english_);
    }
    std::string stem(sb_stemmer* s, std::string_view word)
    {
        const sb_symbol* out = sb_stemmer_stem(s, reinterpret_cast<const sb_symbol*>(word.data()),
                                               static_cast<int>(word.size()));
        if (!out) throw error("out of memory while stemming words");
        return std::string(reinterpret_cast<const char*>(out),
                           static_cast<std::size_t>(sb_stemmer_length(s)));
    }
    sb_stemmer* russian() const { return russian_; }
    sb_stemmer* english() const { return english_; }

  private:
    sb_stemmer* russian_;
    sb_stemmer* english_;
};

stemmers& thread_stemmers()
{
    thread_local stemmers s;
    return s;
}

// A tag name of at most 8 bytes as one number, to compare names at once.
constexpr std::uint64_t packed_name(std::string_view name)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return v;
}

// The elements whose text is not text of the page, by packed_name().
bool is_hidden_element(std::uint64_t name)
{
    constexpr std::uint64_t script = packed_name("script"), style = packed_name("style"),
                            templ = packed_name("template");
    return name == script || name == style || name == templ;
}

// The elements that sit inside a line of text, by packed_name(): their tags
// do not part words. A table of 64 slots filled by a multiplicative hash,
// each name in the first free slot from its own: a tag costs a multiply and
// a compare or two (a fragment has a tag every few dozen bytes).
class inline_element_names {
  public:
    constexpr inline_element_names()
    {
        constexpr std::string_view names[] = {
            "a",     "abbr", "b",      "bdi",  "bdo", "cite", "code", "data", "del",
            "dfn",   "em",   "i",      "ins",  "kbd", "mark", "q",    "s",    "samp",
            "small", "span", "strong", "time", "u",   "var",  "wbr"};
        for (std::string_view n : names) {
            const std::uint64_t v = packed_name(n);
            std::size_t i = slot_of(v);
            while (slots_[i] != 0) i = (i + 1) % size;
            slots_[i] = v;
        }
    }
    constexpr bool contains(std::uint64_t name) const
    {
        if (name == 0) return false;
        for (std::size_t i = slot_of(name);; i = (i + 1) % size) {
            if (slots_[i] == name) return true;
            if (slots_[i] == 0) return false;
        }
    }

  private:
    static constexpr std::size_t size = 64;
    static constexpr std::size_t slot_of(std::uint64_t name)
    {
        return static_cast<std::size_t>((name * 0x9E3779B97F4A7C15ull) >> 58);
    }
    std::array<std::uint64_t, size> slots_{};
};

bool is_inline_element(std::uint64_t name)
{
    static constexpr inline_element_names names;
    return names.contains(name);
}

constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The character that the entity at `at` ("&...;") stands for, with its
// length; 0 for text that is no entity the converter or a template writes.
char32_t entity_at(std::string_view s, std::size_t at, std::size_t& length)
{
    const std::size_t end = s.find(';', at);
    if (end == npos || end - at > 10) return 0;
    const std::string_view name = s.substr(at + 1, end - at - 1);
    length = end - at + 1;
    constexpr std::pair<std::string_view, char32_t> named[] = {
        {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0}};
    for (const auto& [n, c] : named)
        if (name == n) return c;
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    char32_t c = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            v = d - 'A' + 10;
        if (v < 0 || c > 0x10FFFF) return 0;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
    }
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

// `s` with the entities of entity_at() decoded.
std::string decoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t amp = s.find('&', i);
        if (amp == npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        std::size_t length = 0;
        if (const char32_t c = entity_at(s, amp, length)) {
            append_utf8(out, c);
            i = amp + length;
        } else {
            out.push_back('&');
            i = amp + 1;
        }
    }
    return out;
}

// What each byte can begin: 0 no white space, 1 white space (ASCII), 2 maybe
// white space (the lead bytes 0xC2, 0xE1, 0xE2 and 0xE3).
constexpr std::array<unsigned char, 256> white_space_starts = [] {
    std::array<unsigned char, 256> kinds{};
    for (int b = '\t'; b <= '\r'; ++b) kinds[static_cast<std::size_t>(b)] = 1;
    kinds[' '] = 1;
    for (int b : {0xC2, 0xE1, 0xE2, 0xE3}) kinds[static_cast<std::size_t>(b)] = 2;
    return kinds;
}();

// The first byte of `s` from `i` on that may begin white space: one of
// white_space_starts, or another byte below 0x21, or 0xE0; looked for eight
// bytes at a time; the end of `s` if there is none.
std::size_t next_maybe_white(std::string_view s, std::size_t i)
{
    const char* const p = s.data();
    const std::size_t n = s.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t top_bits = 0x8080808080808080ull;
        // Bit 7 of each byte below `below` (of those below 0x80): exact for
        // the lowest such byte, as the subtraction borrows from no other.
        auto bytes_below = [](std::uint64_t x, unsigned char below) {
            return (x - ones * below) & ~x & top_bits;
        };
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t found = bytes_below(w, 0x21) | bytes_below(w ^ (ones * 0xC2), 1) |
                                        bytes_below((w & (ones * 0xFC)) ^ (ones * 0xE0), 1);
            if (found) return i + static_cast<std::size_t>(std::countr_zero(found) / 8);
            i += 8;
        }
    }
    while (i < n && white_space_starts[static_cast<unsigned char>(p[i])] == 0) ++i;
    return i;
}

// Appends `s` with runs of white space as one space, until `out` holds
// `limit` bytes or more (it may then hold more than that: cut it). Other
// bytes are copied in runs.
void append_collapsed(std::string& out, std::string_view s, std::size_t limit)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char kind = white_space_starts[static_cast<unsigned char>(s[i])];
        if (kind == 0) {
            i = next_maybe_white(s, i + 1);
            continue;
        }
        // A single space between two other characters stays as it is.
        if (s[i] == ' ' && i > run && s[i - 1] != ' ' && i + 1 < s.size() &&
            white_space_starts[static_cast<unsigned char>(s[i + 1])] == 0) {
            i += 2;
            continue;
        }
        std::size_t next = i + 1;
        if (kind == 2) {
            next = i;
            if (!is_white_space(decode_utf8(s, next))) {
                i = next;
                continue;
            }
        }
        out.append(s.data() + run, i - run);
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        if (out.size() >= limit) return;
        i = run = next;
    }
    out.append(s.data() + run, s.size() - run);
}

// `s` cut to at most `limit` bytes at a character boundary.
std::string_view cut_at(std::string_view s, std::size_t limit)
{
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// The code points of `s` from `from`: the offset after the next one.
std::size_t next_char(std::string_view s, std::size_t from)
{
    std::size_t next = from;
    decode_utf8(s, next);
    return next;
}

// The digits of `n` in decimal.
std::size_t decimal_digits(std::uint32_t n)
{
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// Writes `n` in decimal at `w`, which has room for ten digits; returns the
// end.
char* write_number(char* w, std::uint32_t n)
{
    if (n < 10) {
        *w = static_cast<char>('0' + n);
        return w + 1;
    }
    return std::to_chars(w, w + 10, n).ptr;
}

// The stems by number, one table for the program: a number given never
// changes, and a stem's text never moves.
class stem_names {
  public:
    search_stem_id number(std::string_view stem)
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = ids_.find(stem); it != ids_.end()) return it->second;
        const std::string_view kept = texts_.emplace_back(stem);
        const auto id = static_cast<search_stem_id>(views_.size());
        views_.push_back(kept);
        ids_.emplace(kept, id);
        return id;
    }
    std::string_view text(search_stem_id id)
    {
        const std::lock_guard lock(mutex_);
        return views_.at(id);
    }
    // Appends the text and number of each of `ids` to `out`, under one lock.
    void texts(const std::vector<search_stem_id>& ids,
               std::vector<std::pair<std::string_view, search_stem_id>>& out)
    {
        const std::lock_guard lock(mutex_);
        out.reserve(out.size() + ids.size());
        for (const search_stem_id id : ids) out.emplace_back(views_.at(id), id);
    }

  private:
    std::mutex mutex_;
    std::deque<std::string> texts_; // a deque keeps its elements in place
    std::vector<std::string_view> views_;
    std::unordered_map<std::string_view, search_stem_id> ids_;
};

stem_names& stem_numbers()
{
    static stem_names names;
    return names;
}

constexpr search_stem_id no_stem = UINT32_MAX;

// The character each ASCII byte is in a word (letters lower-cased), or 0
// for a byte that parts words.
constexpr std::array<char, 128> ascii_word_chars = [] {
    std::array<char, 128> table{};
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    for (int c = 'a'; c <= 'z'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<char>(c);
        table[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<char>(c);
    }
    return table;
}();

// The character `c` is in a word (lower case, "ё" as "е"), or 0 for a
// character that parts words.
char32_t word_char(char32_t c)
{
    if (c < 0x80) return static_cast<unsigned char>(ascii_word_chars[c]);
    if (c >= U'А' && c <= U'я') return c <= U'Я' ? c + 0x20 : c;
    if (c == U'ё' || c == U'Ё') return U'е';
    if (!is_word_char(c)) return 0;
    c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    return c == U'ё' ? U'е' : c;
}

// The characters that word_reader hands out unfolded: ASCII letters and
// digits, and the Cyrillic letters of two bytes (U+0400 to U+047F, lead byte
// 0xD0 or 0xD1), each of which folds to as many bytes as it has.
//
// `word`, made of those characters alone, folded as the index keeps words.
std::string folded_plain_word(std::string_view word)
{
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        const auto b = static_cast<unsigned char>(word[i]);
        if (b < 0x80) {
            out.push_back(ascii_word_chars[b]);
            ++i;
            continue;
        }
        append_utf8(out, word_char(decode_utf8(word, i)));
    }
    return out;
}

// Eight bytes of `p` as one number, in the machine's order.
inline std::uint64_t load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t load4(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight bytes that are four two-byte characters of lead D0 or D1 (U+0400 to
// U+047F), read by load8(): each lead without its lowest bit, and the top
// two bits of each continuation byte.
constexpr std::uint64_t cyrillic_mask = 0xC0FEC0FEC0FEC0FEull;
constexpr std::uint64_t cyrillic_bits = 0x80D080D080D080D0ull;

// Reads words out of text given in pieces: a word goes on from one piece to
// the next until end_word(); each piece must stay in place until then. A
// word of the characters of folded_plain_word() alone, within one piece, is
// handed out as it stands in the text, unfolded; any other word is folded
// into a buffer first (case, "ё", entities and the other characters, through
// utf8proc).
class word_reader {
  public:
    // Reads `s`, decoding entities when `entities`; calls
    // `on_word(word, folded)` with each word that ends in it: `word` is a
    // view into a piece when `folded` is false (fold it with
    // folded_plain_word()), else into a buffer reused from word to word.
    // Words of more than longest_word bytes folded are left out.
    template <class F> void read(std::string_view s, bool entities, F&& on_word)
    {
        const char* const p = s.data();
        const std::size_t n = s.size();
        std::size_t i = 0;
        if (!pending_.empty() && n != 0) {
            // The word at the end of the piece before: it ends there, or goes
            // on here and is folded.
            const char32_t c = char_at(s, i, entities);
            if (c == 0) {
                plain(pending_, on_word);
                pending_ = {};
                i = 0;
            } else {
                keep(pending_);
                pending_ = {};
                put(c);
                i = go_on(s, i, entities, on_word);
            }
        } else if (in_word_) {
            i = go_on(s, 0, entities, on_word);
        }
        while (i < n) {
            const std::size_t start = i;
            unsigned char b = 0;
            // Four Cyrillic letters at a time while there are (most words of
            // a Russian text), then byte by byte.
            if constexpr (std::endian::native == std::endian::little)
                while (i + 8 <= n && (load8(p + i) & cyrillic_mask) == cyrillic_bits) i += 8;
            while (i < n) {
                b = static_cast<unsigned char>(p[i]);
                if (b < 0x80) {
                    if (ascii_word_chars[b] == 0) break;
                    ++i;
                } else if ((b & 0xFE) == 0xD0 && i + 1 < n) {
                    i += 2;
                } else {
                    break;
                }
            }
            const std::string_view word(p + start, i - start);
            if (i == n) {
                // The piece ends inside the word: it may go on in the next.
                pending_ = word;
                return;
            }
            if (b < 0x80 && (b != '&' || !entities)) {
                if (i != start) plain(word, on_word);
                ++i;
                continue;
            }
            std::size_t next = i;
            const char32_t c = char_at(s, next, entities);
            if (c == 0) {
                if (i != start) plain(word, on_word);
                i = next;
                continue;
            }
            keep(word);
            put(c);
            i = go_on(s, next, entities, on_word);
        }
    }

    // Calls `on_word` with the word read so far, if any.
    template <class F> void end_word(F&& on_word)
    {
        if (!pending_.empty()) {
            plain(pending_, on_word);
            pending_ = {};
            return;
        }
        if (in_word_ && !too_long_) on_word(std::string_view(word_, size_), true);
        in_word_ = too_long_ = false;
        size_ = 0;
    }

  private:
    template <class F> [[gnu::always_inline]] void plain(std::string_view word, F&& on_word)
    {
        if (word.size() <= longest_word) on_word(word, false);
    }

    // The word character at `i` (folded), or 0 for one that parts words;
    // moves `i` past it (an entity when `entities`).
    static char32_t char_at(std::string_view s, std::size_t& i, bool entities)
    {
        if (s[i] == '&' && entities) {
            std::size_t length = 0;
            const char32_t entity = entity_at(s, i, length);
            if (entity == 0) {
                ++i;
                return 0;
            }
            i += length;
            return word_char(entity);
        }
        return word_char(decode_utf8(s, i));
    }

    // Reads on from `i` the word in the buffer, character by character;
    // returns where the word ended, or the end of `s`.
    template <class F>
    std::size_t go_on(std::string_view s, std::size_t i, bool entities, F&& on_word)
    {
        while (i < s.size()) {
            const auto b = static_cast<unsigned char>(s[i]);
            char32_t c = 0;
            if (b < 0x80 && (b != '&' || !entities)) {
                c = static_cast<unsigned char>(ascii_word_chars[b]);
                ++i;
            } else {
                c = char_at(s, i, entities);
            }
            if (c == 0) {
                end_word(on_word);
                return i;
            }
            put(c);
        }
        return i;
    }

    // Puts the characters of folded_plain_word() in the buffer, folded.
    void keep(std::string_view plain_chars)
    {
        in_word_ = true;
        for (std::size_t i = 0; i < plain_chars.size();) {
            const auto b = static_cast<unsigned char>(plain_chars[i]);
            if (b < 0x80) {
                put(static_cast<unsigned char>(ascii_word_chars[b]));
                ++i;
            } else {
                put(word_char(decode_utf8(plain_chars, i)));
            }
        }
    }

    // Adds the folded word character `c` to the buffer.
    void put(char32_t c)
    {
        in_word_ = true;
        char bytes[4];
        std::size_t length = 0;
        if (c < 0x80) {
            bytes[length++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[length++] = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            bytes[length++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            bytes[length++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        if (c >= 0x80) bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
        if (size_ + length > longest_word) {
            too_long_ = true;
            return;
        }
        for (std::size_t k = 0; k < length; ++k) word_[size_++] = bytes[k];
    }

    // A word that ended a piece, as it stands there: the pieces of a text
    // are views into one text that outlives the reading.
    std::string_view pending_;
    // Words longer than longest_word are dropped, so a word never needs more.
    char word_[longest_word];
    std::size_t size_ = 0;
    bool in_word_ = false, too_long_ = false;
};

template <class F> void for_each_word(std::string_view text, F&& f)
{
    word_reader reader;
    auto word = [&](std::string_view w, bool folded) {
        if (folded)
            f(w);
        else
            f(folded_plain_word(w));
    };
    reader.read(text, false, word);
    reader.end_word(word);
}

// A hash of the `n` bytes at `p`, read eight at a time (the last eight
// overlapping the ones before; short words by their first, middle and last
// bytes).
[[gnu::always_inline]] inline std::uint64_t hash_bytes(const char* p, std::size_t n)
{
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = n * k;
    auto mix = [](std::uint64_t a, std::uint64_t b) {
        const std::uint64_t m = a * b;
        return m ^ (m >> 29);
    };
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 < n; i += 8) h = mix(h ^ load8(p + i), k);
        h = mix(h ^ load8(p + n - 8), 0xC4CEB9FE1A85EC53ull);
    } else if (n >= 4) {
        h = mix(h ^ (std::uint64_t{load4(p)} << 32 | load4(p + n - 4)), 0xC4CEB9FE1A85EC53ull);
    } else if (n > 0) {
        const std::uint64_t v = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                                std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                                static_cast<unsigned char>(p[n - 1]);
        h = mix(h ^ v, 0xC4CEB9FE1A85EC53ull);
    }
    return h;
}

// Whether the `n` bytes at `a` and `b` are the same, eight at a time.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n)
{
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A word's stem and the other stem of its forms, kept per thread: a site has
// far fewer distinct words than words. An open table of the words' bytes, as
// the text has them (a word and its capitalised form are two entries).
class word_stem_cache {
  public:
    struct stems {
        search_stem_id stem = no_stem, variant = no_stem;
    };

    word_stem_cache() { make_room(); }

    // The stems of `word` (of hash `h`, see hash_bytes()) if the table has
    // them, else nullptr.
    [[gnu::always_inline]] const stems* find(std::string_view word, std::uint64_t h) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = home(h);; i = (i + 1) & mask) {
            const slot& s = slots_[i];
            if (s.size == 0) return nullptr;
            if (s.hash == h && s.size == word.size() &&
                same_bytes(bytes_.data() + s.at, word.data(), word.size()))
                return &s.found;
        }
    }

    // Finds the stems of `word` (of hash `h`), folded or (see word_reader)
    // not yet, and keeps them for the next time.
    [[gnu::noinline]] stems add(std::string_view word, bool folded, std::uint64_t h)
    {
        const std::string stem = folded ? search_stem(word) : search_stem(folded_plain_word(word));
        stems found;
        found.stem = search_stem_number(stem);
        if (const std::optional<std::string> other = search_stem_variant(stem))
            found.variant = search_stem_number(*other);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = home(h);
        while (slots_[i].size != 0) i = (i + 1) & mask;
        slot& s = slots_[i];
        s.hash = h;
        s.at = static_cast<std::uint32_t>(bytes_.size());
        s.size = static_cast<std::uint32_t>(word.size());
        s.found = found;
        bytes_.append(word);
        if (++used_ * 2 >= slots_.size()) make_room();
        return found;
    }

  private:
    struct slot {
        std::uint64_t hash = 0;
        std::uint32_t at = 0, size = 0; // the word in bytes_; size 0 for a free slot
        stems found;
    };
    static constexpr std::size_t first_slots = 1 << 10;
    static constexpr std::size_t most_words = 1 << 19;

    // Doubles the table, or starts again when it holds most_words.
    [[gnu::noinline]] void make_room()
    {
        if (used_ >= most_words || slots_.empty()) {
            slots_.assign(first_slots, slot{});
            shift_ = 64 - std::countr_zero(first_slots);
            bytes_.clear();
            used_ = 0;
            return;
        }
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        --shift_;
        const std::size_t mask = slots_.size() - 1;
        for (const slot& s : old) {
            if (s.size == 0) continue;
            std::size_t i = home(s.hash);
            while (slots_[i].size != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    // The first slot to look at for a word of hash `h`: the high bits of a
    // product, which all bits of the hash move.
    std::size_t home(std::uint64_t h) const { return (h * 0x9E3779B97F4A7C15ull) >> shift_; }

    std::vector<slot> slots_;
    int shift_ = 64; // 64 less the bits of a slot's number
    std::string bytes_;
    std::size_t used_ = 0;
};

// Weighs the stems of one page's words, per thread: the weights by stem
// number, and the stems the page has.
class page_weigher {
  public:
    void read(std::string_view s, bool entities, unsigned weight)
    {
        weight_ = weight;
        // The weighing, its hash and lookup put in the reader's loop: as
        // calls, they cost a word nearly as much as the lookups themselves.
        reader_.read(
            s, entities, [this](std::string_view w, bool folded) __attribute__((always_inline)) {
                weigh(w, folded);
            });
    }
    void end_word()
    {
        reader_.end_word([this](std::string_view w, bool folded) { weigh(w, folded); });
    }
    // Moves the page's stems and weights into `r`, ready for the next page.
    void take(search_record& r)
    {
        end_word();
        std::sort(touched_.begin(), touched_.end());
        r.stems.reserve(touched_.size());
        for (const search_stem_id id : touched_) {
            r.stems.emplace_back(id, static_cast<std::uint8_t>(std::min(weights_[id], 255u)));
            weights_[id] = 0;
        }
        touched_.clear();
    }
    void reset()
    {
        for (const search_stem_id id : touched_) weights_[id] = 0;
        touched_.clear();
        reader_ = word_reader();
    }

  private:
    [[gnu::always_inline]] void weigh(std::string_view word, bool folded)
    {
        const std::uint64_t h = hash_bytes(word.data(), word.size());
        const word_stem_cache::stems* found = cache_.find(word, h);
        const word_stem_cache::stems s = found ? *found : learn(word, folded, h);
        add(s.stem);
        if (s.variant != no_stem) add(s.variant);
    }
    // The stems of a word the cache does not have yet; weights_ made long
    // enough for them, so that add() need not check.
    [[gnu::noinline]] word_stem_cache::stems learn(std::string_view word, bool folded,
                                                   std::uint64_t h)
    {
        const word_stem_cache::stems s = cache_.add(word, folded, h);
        std::size_t need = std::size_t{s.stem} + 1;
        if (s.variant != no_stem) need = std::max<std::size_t>(need, std::size_t{s.variant} + 1);
        if (need > weights_.size()) weights_.resize(std::max(need, weights_.size() * 2));
        return s;
    }
    [[gnu::always_inline]] void add(search_stem_id id)
    {
        unsigned& w = weights_[id];
        if (w == 0) touched_.push_back(id);
        w += weight_;
    }

    word_reader reader_;
    word_stem_cache cache_;
    unsigned weight_ = 1;
    std::vector<unsigned> weights_; // by stem number, 0 for the stems not on the page
    std::vector<search_stem_id> touched_;
};

page_weigher& thread_weigher()
{
    thread_local page_weigher weigher;
    return weigher;
}

// Where the element `name` (lower case) closes from `from` on: the next
// "</NAME" in any case.
std::size_t closing_tag(std::string_view s, std::size_t from, std::string_view name)
{
    for (std::size_t at = s.find("</", from); at != npos; at = s.find("</", at + 2)) {
        if (s.size() - at - 2 < name.size()) return npos;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower_ascii(s[at + 2 + i]) == name[i];
        if (same) return at;
    }
    return npos;
}

// Appends a page of a posting list (see search_index_builder::posting_list):
// `delta` from the page before, and the stem's `weight` there.
void append_posting(std::string& out, std::uint32_t delta, std::uint8_t weight)
{
    std::uint64_t v = std::uint64_t{delta} << 4 | std::min<unsigned>(weight, 15);
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    if (weight >= 15) out.push_back(static_cast<char>(weight));
}

// Calls `f(delta, weight)` for each page of the posting list `bytes`.
template <class F> void for_each_posting(std::string_view bytes, F&& f)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto b = static_cast<unsigned char>(bytes[i++]);
            v |= std::uint64_t{b & 0x7Fu} << shift;
            if (b < 0x80) break;
        }
        auto weight = static_cast<std::uint8_t>(v & 15);
        if (weight == 15) weight = static_cast<std::uint8_t>(bytes[i++]);
        f(static_cast<std::uint32_t>(v >> 4), weight);
    }
}

// The `count` pages of the posting list `bytes`.
std::vector<search_posting> postings_of(std::string_view bytes, std::size_t count)
{
    std::vector<search_posting> out;
    out.reserve(count);
    std::uint32_t page = 0;
    for_each_posting(bytes, [&](std::uint32_t delta, std::uint8_t weight) {
        page += delta;
        out.push_back({page, weight});
    });
    return out;
}

// Keeps of `pages` (in the order of the pages) the search_posting_limit
// where the stem weighs most, the earlier pages among those of one weight,
// in the order of the pages.
void keep_heaviest(std::vector<search_posting>& pages)
{
    if (pages.size() <= search_posting_limit) return;
    std::stable_sort(
        pages.begin(), pages.end(),
        [](const search_posting& a, const search_posting& b) { return a.weight > b.weight; });
    pages.resize(search_posting_limit);
    std::sort(pages.begin(), pages.end(),
              [](const search_posting& a, const search_posting& b) { return a.page < b.page; });
}

// A stem's entry in a part of the index, "STEM":[DELTA,WEIGHT,...], from
// its pages in order; a stem on more than search_posting_limit pages keeps
// those where it weighs most. `scratch` is room reused between calls.
void append_stem_entry(std::string& out, std::string_view stem,
                       const std::vector<search_posting>& pages,
                       std::vector<search_posting>& scratch)
{
    const std::vector<search_posting>* p = &pages;
    if (pages.size() > search_posting_limit) {
        scratch = pages;
        keep_heaviest(scratch);
        p = &scratch;
    }
    append_json_string(out, stem);
    out.append(":[");
    // Written in place: two numbers of at most ten digits and two commas
    // a page.
    const std::size_t at = out.size();
    out.resize(at + 22 * p->size());
    char* w = out.data() + at;
    std::uint32_t before = 0;
    for (std::size_t i = 0; i < p->size(); ++i) {
        if (i != 0) *w++ = ',';
        w = write_number(w, (*p)[i].page - before);
        *w++ = ',';
        w = write_number(w, (*p)[i].weight);
        before = (*p)[i].page;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    out.push_back(']');
}

// A page's entry in a page file: [URL,TITLE,PATH,TEXT].
void append_page_entry(std::string& out, std::string_view url, std::string_view menu_path,
                       const search_record& record)
{
    out.push_back('[');
    append_json_string(out, url);
    out.push_back(',');
    append_json_string(out, record.title);
    out.push_back(',');
    append_json_string(out, menu_path);
    out.push_back(',');
    append_json_string(out, record.text);
    out.push_back(']');
}

std::string page_file_name(std::size_t number)
{
    return "d" + std::to_string(number) + ".js";
}

std::string stem_file_name(std::size_t number)
{
    return "t" + std::to_string(number) + ".js";
}

// A stem in the order of the index, and the size of its entry.
struct stem_entry {
    std::string_view stem;
    std::size_t bytes;
};
// A part of the index: its key and its stems, [from, to) of the entries.
struct part_range {
    std::string key;
    std::size_t from, to;
};

// The stems cut into parts by their beginnings: a part too large is split by
// the next character, a stem that is the whole beginning keeping a part of
// its own.
std::vector<part_range> split_parts(const std::vector<stem_entry>& entries, std::size_t shard_bytes)
{
    std::vector<part_range> parts;
    if (entries.empty()) return parts;
    std::vector<std::size_t> before(entries.size() + 1, 0); // bytes of the entries before each
    for (std::size_t i = 0; i < entries.size(); ++i)
        before[i + 1] = before[i] + entries[i].bytes + 1;
    auto split = [&](auto& self, std::size_t from, std::size_t to, std::size_t prefix) -> void {
        const std::size_t bytes = before[to] - before[from];
        std::string key(entries[from].stem.substr(0, prefix));
        if (bytes <= shard_bytes || to - from == 1) {
            parts.push_back({std::move(key), from, to});
            return;
        }
        if (entries[from].stem.size() == prefix) {
            parts.push_back({std::move(key), from, from + 1});
            ++from;
        }
        while (from < to) {
            const std::size_t longer = next_char(entries[from].stem, prefix);
            const std::string_view group = entries[from].stem.substr(0, longer);
            std::size_t end = from + 1;
            while (end < to && entries[end].stem.starts_with(group)) ++end;
            self(self, from, end, longer);
            from = end;
        }
    };
    split(split, 0, entries.size(), 0);
    return parts;
}

std::string stem_file_start(std::size_t number)
{
    return "zbSearch.terms(" + std::to_string(number) + ",{";
}
constexpr std::string_view stem_file_end = "});\n";

std::string manifest_of(std::size_t pages, std::size_t per_doc,
                        const std::vector<part_range>& parts)
{
    std::string manifest = "zbSearch.manifest({\"pages\":";
    manifest.append(std::to_string(pages));
    manifest.append(",\"per_doc\":").append(std::to_string(per_doc)).append(",\"shards\":[");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) manifest.push_back(',');
        append_json_string(manifest, parts[i].key);
    }
    manifest.append("]});\n");
    return manifest;
}

} // namespace

search_stem_id search_stem_number(std::string_view stem)
{
    return stem_numbers().number(stem);
}

std::string_view search_stem_text(search_stem_id id)
{
    return stem_numbers().text(id);
}

std::vector<std::string> search_words(std::string_view text)
{
    std::vector<std::string> words;
    for_each_word(text, [&](std::string_view w) { words.emplace_back(w); });
    return words;
}

std::string search_stem(std::string_view word)
{
    bool latin = false;
    for (std::size_t i = 0; i < word.size();) {
        const char32_t c = decode_utf8(word, i);
        if (c >= 0x400 && c <= 0x4FF)
            return thread_stemmers().stem(thread_stemmers().russian(), word);
        if (c >= 'a' && c <= 'z') latin = true;
    }
    if (latin) return thread_stemmers().stem(thread_stemmers().english(), word);
    return std::string(word);
}

std::optional<std::string> search_stem_variant(std::string_view stem)
{
    constexpr std::string_view endings[] = {"ок", "ек", "ец"};
    constexpr std::string_view vowels = "аеиоуыэюяйь";
    for (std::string_view e : endings) {
        if (!stem.ends_with(e)) continue;
        const std::string_view rest = stem.substr(0, stem.size() - e.size());
        if (count_chars(rest) < 2) return std::nullopt;
        std::size_t last = rest.size() - 1;
        while ((static_cast<unsigned char>(rest[last]) & 0xC0) == 0x80) --last;
        if (vowels.find(rest.substr(last)) != std::string_view::npos) return std::nullopt;
        std::string variant(rest);
        variant.append(e.substr(e.size() - 2)); // the consonant: "к" or "ц"
        return variant;
    }
    return std::nullopt;
}

search_record page_search_record(std::string_view title, std::string_view fragment)
{
    search_record record;
    record.title = decoded(title);
    page_weigher& weigher = thread_weigher();
    weigher.reset();
    weigher.read(record.title, false, 20);
    weigher.end_word();

    // One pass over the fragment: its words are weighed as they come, and
    // its text is kept as far as the snippets need it (with room for the
    // cut at a character boundary).
    std::string& text = record.text;
    constexpr std::size_t text_room = search_text_limit + 8;
    bool title_skipped = false;
    int heading = 0;       // inside a heading element: its level
    bool in_title = false; // inside the first h1, shown as the title
    std::size_t copied = 0;
    auto take_text = [&](std::size_t end) {
        if (in_title || end <= copied) return;
        const std::string_view part(fragment.data() + copied, end - copied);
        weigher.read(part, true, heading != 0 ? 5 : 1);
        if (text.size() >= text_room) return;
        if (part.find('&') == npos)
            append_collapsed(text, part, text_room);
        else
            append_collapsed(text, decoded(part), text_room);
    };
    const char* const f = fragment.data();
    const std::size_t size = fragment.size();
    for (std::size_t at = fragment.find('<'); at != npos; at = fragment.find('<', at)) {
        const char next = at + 1 < size ? f[at + 1] : '\0';
        const bool closing = next == '/';
        const std::size_t name_start = at + (closing ? 2 : 1);
        // The name, lower case, as one number (see packed_name()); a name
        // longer than eight letters is none that matters here.
        std::uint64_t name = 0;
        std::size_t name_end = name_start;
        for (; name_end < size; ++name_end) {
            char c = f[name_end];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                break;
            if (name_end - name_start < 8)
                name |= std::uint64_t{static_cast<unsigned char>(c)}
                        << (8 * (name_end - name_start));
        }
        const std::size_t name_size = name_end - name_start;
        if (name_size > 8) name = 0;
        const bool is_tag = name_size != 0 || next == '!' || next == '?';
        if (!is_tag) {
            ++at;
            continue;
        }
        take_text(at);
        std::size_t end = fragment.find('>', name_end);
        if (next == '!' && fragment.substr(at, 4) == "<!--") {
            end = fragment.find("-->", at + 4);
            if (end != npos) end += 2;
        }
        if (end == npos) {
            copied = size;
            break;
        }
        copied = at = end + 1;
        if (!closing && is_hidden_element(name)) {
            char name_bytes[8];
            for (std::size_t i = 0; i < name_size; ++i)
                name_bytes[i] = static_cast<char>(name >> (8 * i));
            const std::size_t close =
                closing_tag(fragment, at, std::string_view(name_bytes, name_size));
            if (close == npos) {
                copied = size;
                break;
            }
            copied = at = close;
            continue;
        }
        if (!is_inline_element(name)) {
            // Before a heading's end changes the weight of its last word.
            weigher.end_word();
            if (!text.empty() && text.back() != ' ' && text.size() < text_room) text.push_back(' ');
        }
        const char level = static_cast<char>(name >> 8);
        if (name_size == 2 && (name & 0xFF) == 'h' && level >= '1' && level <= '6') {
            heading = closing ? 0 : level - '0';
            if (level == '1' && !title_skipped) {
                in_title = !closing;
                if (closing) title_skipped = true;
            }
        }
    }
    take_text(fragment.size());
    weigher.take(record);
    if (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    text.resize(cut_at(text, search_text_limit).size());
    return record;
}

void search_menu_path_maker::open_level(const menu_element* page)
{
    if (open_.empty()) {
        table_ = search_menu_path_table();
        table_.paths_.emplace_back();
    }
    std::uint32_t above = 0;
    if (!open_.empty()) {
        // The first nested level of a page other than home starts the path
        // that names it.
        level& parent = open_.back();
        if (!parent.below_known) {
            parent.below_known = true;
            parent.below = parent.above;
            if (parent.has_page && parent.name != "home") {
                std::string path = table_.paths_[parent.above];
                if (!path.empty()) path.append(" › ");
                path.append(parent.name);
                parent.below = static_cast<std::uint32_t>(table_.paths_.size());
                table_.paths_.push_back(std::move(path));
            }
        }
        above = parent.below;
    }
    level opened;
    opened.above = above;
    if (page) {
        const std::string_view url = page->url();
        table_.pages_.push_back({static_cast<std::uint32_t>(table_.urls_.size()),
                                 static_cast<std::uint32_t>(url.size()), above});
        table_.urls_.append(url);
        opened.has_page = true;
        opened.name = page->name();
    }
    open_.push_back(std::move(opened));
}

void search_menu_path_maker::close_level()
{
    open_.pop_back();
}

search_menu_path_table search_menu_path_maker::take()
{
    search_menu_path_table table = std::move(table_);
    table_ = search_menu_path_table();
    if (table.paths_.empty()) table.paths_.emplace_back();
    std::stable_sort(table.pages_.begin(), table.pages_.end(), [&](const auto& a, const auto& b) {
        return table.url_of(a) < table.url_of(b);
    });
    table.urls_.shrink_to_fit();
    table.pages_.shrink_to_fit();
    table.paths_.shrink_to_fit();
    return table;
}

search_menu_path_table search_menu_paths(const menu_list& menu)
{
    search_menu_path_maker paths;
    menu_visiting(menu, paths);
    return paths.take();
}

std::string_view search_menu_path_table::find(std::string_view url) const
{
    const auto it =
        std::lower_bound(pages_.begin(), pages_.end(), url,
                         [&](const page& p, std::string_view u) { return url_of(p) < u; });
    if (it == pages_.end() || url_of(*it) != url) return {};
    return paths_[it->path];
}

search_index_builder::search_index_builder(std::size_t shard_bytes, std::size_t per_doc)
    : shard_bytes_(shard_bytes), per_doc_(per_doc == 0 ? 1 : per_doc)
{
}

std::optional<search_file> search_index_builder::add(std::string_view url,
                                                     std::string_view menu_path,
                                                     const search_record& record)
{
    const std::uint32_t page = pages_++;
    for (const auto& [id, weight] : record.stems) {
        if (id >= postings_.size())
            postings_.resize(std::max<std::size_t>(std::size_t{id} + 1, postings_.size() * 2));
        posting_list& pages = postings_[id];
        if (pages.count == 0) stems_.push_back(id);
        append_posting(pages.bytes, page - pages.last, weight);
        pages.last = page;
        // Pages beyond what the index keeps of a stem are let go as they
        // come, not all held to the end.
        if (++pages.count == 2 * search_posting_limit) {
            std::vector<search_posting> list = postings_of(pages.bytes, pages.count);
            keep_heaviest(list);
            pages.bytes.clear();
            pages.bytes.shrink_to_fit();
            std::uint32_t before = 0;
            for (const search_posting& p : list) {
                append_posting(pages.bytes, p.page - before, p.weight);
                before = p.page;
            }
            pages.count = static_cast<std::uint32_t>(list.size());
            pages.last = before;
        }
    }
    docs_.append(docs_pages_ == 0 ? "[" : ",\n");
    append_page_entry(docs_, url, menu_path, record);
    if (++docs_pages_ == per_doc_) return flush_docs();
    return std::nullopt;
}

std::optional<search_file> search_index_builder::flush_docs()
{
    if (docs_pages_ == 0) return std::nullopt;
    const std::size_t number = (pages_ - 1) / per_doc_;
    search_file file{page_file_name(number), "zbSearch.docs("};
    file.content.append(std::to_string(number)).append(",").append(docs_).append("]);\n");
    docs_.clear();
    docs_pages_ = 0;
    return file;
}

void search_index_builder::finish(const std::function<void(const search_file&)>& put)
{
    if (std::optional<search_file> last = flush_docs()) put(*last);

    // The size of each stem's entry first, to cut the parts; then each part
    // made and handed out in turn, its stems' pages let go.
    std::vector<std::pair<std::string_view, search_stem_id>> order;
    stem_numbers().texts(stems_, order);
    std::sort(order.begin(), order.end());
    std::vector<stem_entry> entries;
    entries.reserve(order.size());
    std::string stem_text;
    std::vector<search_posting> heaviest;
    for (const auto& [stem, id] : order) {
        const posting_list& pages = postings_[id];
        stem_text.clear();
        append_json_string(stem_text, stem);
        std::size_t bytes = stem_text.size() + 3; // ":[" and "]"
        auto count = [&](std::uint32_t delta, std::uint8_t weight) {
            bytes += decimal_digits(delta) + decimal_digits(weight) + 2; // two commas
        };
        if (pages.count > search_posting_limit) {
            heaviest = postings_of(pages.bytes, pages.count);
            keep_heaviest(heaviest);
            std::uint32_t before = 0;
            for (const search_posting& p : heaviest) {
                count(p.page - before, p.weight);
                before = p.page;
            }
        } else {
            for_each_posting(pages.bytes, count);
        }
        if (pages.count != 0) bytes -= 1; // no comma after the last
        entries.push_back({stem, bytes});
    }

    const std::vector<part_range> parts = split_parts(entries, shard_bytes_);
    std::vector<search_posting> scratch;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        search_file file{stem_file_name(i), stem_file_start(i)};
        for (std::size_t e = parts[i].from; e < parts[i].to; ++e) {
            if (e != parts[i].from) file.content.append(",\n");
            const search_stem_id id = order[e].second;
            append_stem_entry(file.content, order[e].first,
                              postings_of(postings_[id].bytes, postings_[id].count), scratch);
            postings_[id] = posting_list();
        }
        file.content.append(stem_file_end);
        put(file);
    }
    put({std::string(search_manifest_name), manifest_of(pages_, per_doc_, parts)});
    postings_.clear();
    stems_.clear();
}

std::vector<search_file> search_index_builder::finish()
{
    std::vector<search_file> files;
    finish([&](const search_file& file) { files.push_back(file); });
    return files;
}

search_index_memory::search_index_memory(std::size_t shard_bytes, std::size_t per_doc)
    : shard_bytes_(shard_bytes), per_doc_(per_doc == 0 ? 1 : per_doc)
{
}

void search_index_memory::add(page p)
{
    const auto number = static_cast<std::uint32_t>(pages_.size());
    pages_.push_back(std::move(p));
    change_stems(number, nullptr, pages_.back().record.get());
    const std::size_t file = number / per_doc_;
    if (file >= docs_.size()) {
        docs_.resize(file + 1);
        docs_changed_.resize(file + 1);
    }
    docs_changed_[file] = 1;
}

void search_index_memory::replace(std::size_t number, std::shared_ptr<const search_record> record)
{
    page& p = pages_.at(number);
    if (*p.record != *record) {
        change_stems(static_cast<std::uint32_t>(number), p.record.get(), record.get());
        docs_changed_[number / per_doc_] = 1;
    }
    p.record = std::move(record);
}

void search_index_memory::mark(search_stem_id id)
{
    if (id >= changed_.size()) {
        const std::size_t size = std::max<std::size_t>(std::size_t{id} + 1, changed_.size() * 2);
        changed_.resize(size);
        listed_.resize(size);
        postings_.resize(size);
        entries_.resize(size);
    }
    if (changed_[id]) return;
    changed_[id] = 1;
    changed_list_.push_back(id);
}

void search_index_memory::change_stems(std::uint32_t page, const search_record* before,
                                       const search_record* after)
{
    static const std::vector<std::pair<search_stem_id, std::uint8_t>> none;
    const auto& old = before ? before->stems : none;
    const auto& now = after ? after->stems : none;
    auto at_page = [&](std::vector<search_posting>& pages) {
        return std::lower_bound(
            pages.begin(), pages.end(), page,
            [](const search_posting& p, std::uint32_t number) { return p.page < number; });
    };
    // Both lists are in the order of the stem numbers.
    std::size_t i = 0, j = 0;
    while (i < old.size() || j < now.size()) {
        const bool gone = j == now.size() || (i < old.size() && old[i].first < now[j].first);
        const bool come = i == old.size() || (j < now.size() && now[j].first < old[i].first);
        if (gone) {
            mark(old[i].first);
            std::vector<search_posting>& pages = postings_[old[i].first];
            pages.erase(at_page(pages));
            ++i;
        } else if (come) {
            mark(now[j].first);
            std::vector<search_posting>& pages = postings_[now[j].first];
            pages.insert(at_page(pages), {page, now[j].second});
            ++j;
        } else {
            if (old[i].second != now[j].second) {
                mark(now[j].first);
                at_page(postings_[now[j].first])->weight = now[j].second;
            }
            ++i;
            ++j;
        }
    }
}

std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> search_index_memory::files()
{
    // The stems whose pages changed: their entries again, and their places
    // among the stems in order.
    std::vector<std::pair<std::string_view, search_stem_id>> changed;
    stem_numbers().texts(changed_list_, changed);
    std::sort(changed.begin(), changed.end());
    std::vector<std::pair<std::string_view, search_stem_id>> added;
    bool removed = false;
    std::vector<search_posting> scratch;
    for (const auto& [stem, id] : changed) {
        entries_[id].clear();
        if (postings_[id].empty()) {
            removed = removed || listed_[id];
            listed_[id] = 0;
            continue;
        }
        append_stem_entry(entries_[id], stem, postings_[id], scratch);
        if (!listed_[id]) added.emplace_back(stem, id);
        listed_[id] = 1;
    }
    if (removed) std::erase_if(sorted_, [&](const auto& s) { return !listed_[s.second]; });
    if (!added.empty()) {
        const std::size_t before = sorted_.size();
        sorted_.insert(sorted_.end(), added.begin(), added.end());
        std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(before),
                           sorted_.end());
    }

    // The parts; one whose stems and their entries stayed keeps its bytes.
    std::vector<stem_entry> entries;
    entries.reserve(sorted_.size());
    for (const auto& [stem, id] : sorted_) entries.push_back({stem, entries_[id].size()});
    const std::vector<part_range> ranges = split_parts(entries, shard_bytes_);
    std::vector<part> parts;
    parts.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const part_range& r = ranges[i];
        bool same =
            i < parts_.size() && parts_[i].key == r.key && parts_[i].stems.size() == r.to - r.from;
        for (std::size_t e = r.from; same && e < r.to; ++e)
            same = parts_[i].stems[e - r.from] == sorted_[e].second && !changed_[sorted_[e].second];
        if (same) {
            parts.push_back(std::move(parts_[i]));
            continue;
        }
        part p{r.key, {}, {}};
        std::string bytes = stem_file_start(i);
        for (std::size_t e = r.from; e < r.to; ++e) {
            if (e != r.from) bytes.append(",\n");
            bytes.append(entries_[sorted_[e].second]);
            p.stems.push_back(sorted_[e].second);
        }
        bytes.append(stem_file_end);
        if (i < parts_.size() && *parts_[i].bytes == bytes)
            p.bytes = std::move(parts_[i].bytes);
        else
            p.bytes = std::make_shared<const std::string>(std::move(bytes));
        parts.push_back(std::move(p));
    }
    parts_ = std::move(parts);
    for (const search_stem_id id : changed_list_) changed_[id] = 0;
    changed_list_.clear();

    for (std::size_t f = 0; f < docs_.size(); ++f) {
        if (!docs_changed_[f]) continue;
        docs_changed_[f] = 0;
        std::string bytes = "zbSearch.docs(" + std::to_string(f) + ",[";
        const std::size_t end = std::min(pages_.size(), (f + 1) * per_doc_);
        for (std::size_t n = f * per_doc_; n < end; ++n) {
            if (n != f * per_doc_) bytes.append(",\n");
            append_page_entry(bytes, pages_[n].url, pages_[n].menu_path, *pages_[n].record);
        }
        bytes.append("]);\n");
        if (!docs_[f] || *docs_[f] != bytes)
            docs_[f] = std::make_shared<const std::string>(std::move(bytes));
    }
    std::string manifest = manifest_of(pages_.size(), per_doc_, ranges);
    if (!manifest_ || *manifest_ != manifest)
        manifest_ = std::make_shared<const std::string>(std::move(manifest));

    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> files;
    files.reserve(docs_.size() + parts_.size() + 1);
    for (std::size_t f = 0; f < docs_.size(); ++f) files.emplace_back(page_file_name(f), docs_[f]);
    for (std::size_t i = 0; i < parts_.size(); ++i)
        files.emplace_back(stem_file_name(i), parts_[i].bytes);
    files.emplace_back(std::string(search_manifest_name), manifest_);
    return files;
}

} // namespace zb
