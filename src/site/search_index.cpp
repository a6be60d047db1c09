#include "site/search_index.h"

#include <algorithm>
#include <functional>
#include <libstemmer.h>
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

// The elements whose text is not text of the page.
bool is_hidden_element(std::string_view name)
{
    return name == "script" || name == "style" || name == "template";
}

// The elements that sit inside a line of text: their tags do not part words.
bool is_inline_element(std::string_view name)
{
    constexpr std::string_view names[] = {"a",    "abbr", "b",   "bdi",  "bdo",   "cite", "code",
                                          "data", "del",  "dfn", "em",   "i",     "ins",  "kbd",
                                          "mark", "q",    "s",   "samp", "small", "span", "strong",
                                          "time", "u",    "var", "wbr"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The character an entity at `at` ("&...;") stands for, with its length, or
// nothing for text that is no entity the converter or a template writes.
bool decode_entity(std::string_view s, std::size_t at, std::string& out, std::size_t& length)
{
    const std::size_t end = s.find(';', at);
    if (end == npos || end - at > 10) return false;
    const std::string_view name = s.substr(at + 1, end - at - 1);
    length = end - at + 1;
    constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& [n, text] : named)
        if (name == n) {
            out.append(text);
            return true;
        }
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    char32_t c = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            v = d - 'A' + 10;
        if (v < 0 || c > 0x10FFFF) return false;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
    }
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    append_utf8(out, c);
    return true;
}

// `s` with the entities of decode_entity() decoded.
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
        if (decode_entity(s, amp, out, length)) {
            i = amp + length;
        } else {
            out.push_back('&');
            i = amp + 1;
        }
    }
    return out;
}

// Appends `s` with runs of white space as one space. Only ASCII and the
// lead bytes 0xC2, 0xE1, 0xE2 and 0xE3 can begin white space: other bytes are
// copied in runs.
void append_collapsed(std::string& out, std::string_view s)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const bool maybe_space = b <= 0x20 || b == 0xC2 || (b >= 0xE1 && b <= 0xE3);
        if (!maybe_space) {
            ++i;
            continue;
        }
        std::size_t next = i;
        const char32_t c = decode_utf8(s, next);
        if (!is_white_space(c)) {
            i = next;
            continue;
        }
        out.append(s.substr(run, i - run));
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        i = run = next;
    }
    out.append(s.substr(run));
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

void append_number(std::string& out, std::uint32_t n)
{
    out.append(std::to_string(n));
}

} // namespace

namespace {

// Calls `f` with each word of `text` (see search_words), in a buffer reused
// from word to word. Latin and Cyrillic letters take a short path.
template <class F> void for_each_word(std::string_view text, F&& f)
{
    // Words longer than longest_word are dropped, so a word never needs more.
    char word[longest_word + 8];
    std::size_t size = 0;
    bool too_long = false;
    auto end_word = [&] {
        if (size != 0 && !too_long) f(std::string_view(word, size));
        size = 0;
        too_long = false;
    };
    auto put = [&](std::string_view bytes) {
        if (size + bytes.size() > longest_word) {
            too_long = true;
            return;
        }
        for (char c : bytes) word[size++] = c;
    };
    std::string encoded;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            char c = static_cast<char>(b);
            if (b >= 'A' && b <= 'Z')
                c = static_cast<char>(b - 'A' + 'a');
            else if (!((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))) {
                end_word();
                continue;
            }
            if (size < longest_word)
                word[size++] = c;
            else
                too_long = true;
            continue;
        }
        char32_t c = decode_utf8(text, i);
        if (c >= U'А' && c <= U'я') {
            if (c <= U'Я') c += 0x20;
        } else if (c == U'ё' || c == U'Ё') {
            c = U'е';
        } else if (!is_word_char(c)) {
            end_word();
            continue;
        } else {
            c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
            if (c == U'ё') c = U'е';
        }
        encoded.clear();
        append_utf8(encoded, c);
        put(encoded);
    }
    end_word();
}

// A word's stem and the other stem of its forms (empty for none), kept per
// thread: a site has far fewer distinct words than words.
struct word_stems {
    std::string stem, variant;
};
constexpr std::size_t most_cached_words = 1 << 19;

struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using stem_table = std::unordered_map<std::string, word_stems, text_hash, std::equal_to<>>;

stem_table& stem_cache()
{
    thread_local stem_table cache;
    return cache;
}

const word_stems& stems_of(std::string_view word)
{
    stem_table& cache = stem_cache();
    if (auto it = cache.find(word); it != cache.end()) return it->second;
    word_stems s;
    s.stem = search_stem(word);
    if (std::optional<std::string> other = search_stem_variant(s.stem))
        s.variant = std::move(*other);
    return cache.emplace(std::string(word), std::move(s)).first->second;
}

} // namespace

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
    // The fragment's text, and the text of its headings apart.
    std::string text, headings;
    bool title_skipped = false;
    int heading = 0;       // inside a heading element: its level
    bool in_title = false; // inside the first h1, shown as the title
    std::size_t copied = 0;
    auto take_text = [&](std::size_t end) {
        const std::string part = decoded(fragment.substr(copied, end - copied));
        if (heading != 0 && !in_title) headings.append(part);
        if (!in_title) append_collapsed(text, part);
    };
    for (std::size_t at = fragment.find('<'); at != npos; at = fragment.find('<', at)) {
        const char next = at + 1 < fragment.size() ? fragment[at + 1] : '\0';
        const bool closing = next == '/';
        const std::size_t name_start = at + (closing ? 2 : 1);
        std::size_t name_end = name_start;
        while (name_end < fragment.size() &&
               ((fragment[name_end] >= 'a' && fragment[name_end] <= 'z') ||
                (fragment[name_end] >= 'A' && fragment[name_end] <= 'Z') ||
                (fragment[name_end] >= '0' && fragment[name_end] <= '9')))
            ++name_end;
        const bool is_tag = name_end > name_start || next == '!' || next == '?';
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
            copied = fragment.size();
            break;
        }
        const std::string name = lower_ascii(fragment.substr(name_start, name_end - name_start));
        copied = at = end + 1;
        if (!closing && is_hidden_element(name)) {
            const std::size_t close = lower_ascii(fragment.substr(at)).find("</" + name);
            if (close == npos) {
                copied = fragment.size();
                break;
            }
            copied = at = at + close;
            continue;
        }
        const bool is_heading =
            name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
        if (is_heading) {
            heading = closing ? 0 : name[1] - '0';
            if (heading == 0) headings.push_back(' ');
            if (name == "h1" && !title_skipped) {
                in_title = !closing;
                if (closing) title_skipped = true;
            }
        }
        if (!is_inline_element(name) && !text.empty() && text.back() != ' ') text.push_back(' ');
    }
    take_text(fragment.size());
    if (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    record.text = std::string(cut_at(text, search_text_limit));

    // Views into the stem cache, which is not cut while a page is weighed.
    if (stem_cache().size() > most_cached_words) stem_cache().clear();
    std::unordered_map<std::string_view, unsigned> weights;
    auto weigh = [&](std::string_view words, unsigned weight) {
        for_each_word(words, [&](std::string_view w) {
            const word_stems& s = stems_of(w);
            weights[s.stem] += weight;
            if (!s.variant.empty()) weights[s.variant] += weight;
        });
    };
    weigh(record.title, 20);
    weigh(headings, 4);
    weigh(text, 1);
    record.stems.reserve(weights.size());
    for (const auto& [stem, weight] : weights)
        record.stems.emplace_back(std::string(stem),
                                  static_cast<std::uint8_t>(std::min(weight, 255u)));
    std::sort(record.stems.begin(), record.stems.end());
    return record;
}

std::unordered_map<std::string, std::string> search_menu_paths(const menu_list& menu)
{
    std::unordered_map<std::string, std::string> paths;
    auto walk = [&](auto& self, const menu_list& level, const std::string& above) -> void {
        const menu_element* page = nullptr;
        for (const menu_element& element : level)
            if (element.is_page) page = &element;
        std::string below = above;
        if (page) {
            paths.emplace(std::string(page->url()), above);
            if (page->name() != "home") {
                if (!below.empty()) below.append(" › ");
                below.append(page->name());
            }
        }
        for (const menu_element& element : level)
            if (!element.is_page) self(self, element.level, below);
    };
    walk(walk, menu, std::string());
    return paths;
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
    for (const auto& [stem, weight] : record.stems) postings_[stem].push_back({page, weight});
    docs_.append(docs_pages_ == 0 ? "[" : ",\n");
    docs_.push_back('[');
    append_json_string(docs_, url);
    docs_.push_back(',');
    append_json_string(docs_, record.title);
    docs_.push_back(',');
    append_json_string(docs_, menu_path);
    docs_.push_back(',');
    append_json_string(docs_, record.text);
    docs_.push_back(']');
    if (++docs_pages_ == per_doc_) return flush_docs();
    return std::nullopt;
}

std::optional<search_file> search_index_builder::flush_docs()
{
    if (docs_pages_ == 0) return std::nullopt;
    const std::size_t number = (pages_ - 1) / per_doc_;
    search_file file{"d" + std::to_string(number) + ".js", "zbSearch.docs("};
    file.content.append(std::to_string(number)).append(",").append(docs_).append("]);\n");
    docs_.clear();
    docs_pages_ = 0;
    return file;
}

std::vector<search_file> search_index_builder::finish()
{
    std::vector<search_file> files;
    if (std::optional<search_file> last = flush_docs()) files.push_back(std::move(*last));

    // Each stem's entry, in the order of the stems.
    struct entry {
        std::string_view stem;
        std::string text; // "STEM":[...]
    };
    std::vector<std::pair<std::string_view, std::vector<posting>*>> stems;
    stems.reserve(postings_.size());
    for (auto& [stem, list] : postings_) stems.emplace_back(stem, &list);
    std::sort(stems.begin(), stems.end());
    std::vector<entry> entries;
    entries.reserve(stems.size());
    for (auto& [stem, list] : stems) {
        std::vector<posting>& p = *list;
        if (p.size() > search_posting_limit) {
            std::stable_sort(p.begin(), p.end(), [](const posting& a, const posting& b) {
                return a.weight > b.weight;
            });
            p.resize(search_posting_limit);
            std::sort(p.begin(), p.end(),
                      [](const posting& a, const posting& b) { return a.page < b.page; });
        }
        entry e{stem, {}};
        append_json_string(e.text, stem);
        e.text.append(":[");
        std::uint32_t before = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i != 0) e.text.push_back(',');
            append_number(e.text, p[i].page - before);
            e.text.push_back(',');
            append_number(e.text, p[i].weight);
            before = p[i].page;
        }
        e.text.push_back(']');
        std::vector<posting>().swap(p);
        entries.push_back(std::move(e));
    }

    // The stems cut into parts by their beginnings: a part too large is
    // split by the next character, a stem that is the whole beginning
    // keeping a part of its own.
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> shards;
    auto split = [&](auto& self, std::size_t from, std::size_t to, std::size_t prefix) -> void {
        std::size_t bytes = 0;
        for (std::size_t i = from; i < to; ++i) bytes += entries[i].text.size() + 1;
        const std::string key(entries[from].stem.substr(0, prefix));
        if (bytes <= shard_bytes_ || to - from == 1) {
            shards.push_back({key, {from, to}});
            return;
        }
        if (entries[from].stem.size() == prefix) {
            shards.push_back({key, {from, from + 1}});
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
    if (!entries.empty()) split(split, 0, entries.size(), 0);

    std::string manifest = "zbSearch.manifest({\"pages\":";
    append_number(manifest, pages_);
    manifest.append(",\"per_doc\":").append(std::to_string(per_doc_)).append(",\"shards\":[");
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const auto& [key, range] = shards[i];
        if (i != 0) manifest.push_back(',');
        append_json_string(manifest, key);
        search_file file{"t" + std::to_string(i) + ".js", "zbSearch.terms("};
        file.content.append(std::to_string(i)).append(",{");
        for (std::size_t e = range.first; e < range.second; ++e) {
            if (e != range.first) file.content.append(",\n");
            file.content.append(entries[e].text);
        }
        file.content.append("});\n");
        files.push_back(std::move(file));
    }
    manifest.append("]});\n");
    files.push_back({std::string(search_manifest_name), std::move(manifest)});
    postings_.clear();
    return files;
}

} // namespace zb
