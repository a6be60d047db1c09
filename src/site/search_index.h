// The site search index: every page's title, headings and text reduced to
// word stems, written as static script files beside the pages, cut so that a
// reader's query loads only the parts it needs. The theme's script
// (theme/search.js) reads them through <script> elements, so the index works
// from a web host, under a sub-path and from the disk alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "site/navigation.h"

namespace zb {

// The folder of the index in the site folder, and its first file, which
// names the others.
inline constexpr std::string_view search_folder_name = "search-index";
inline constexpr std::string_view search_manifest_name = "index.js";

// The words of `text` as the index keeps them: runs of letters and digits
// (Unicode categories L, N and M), lower-cased, "ё" as "е". Everything else
// separates words.
std::vector<std::string> search_words(std::string_view text);

// The stem of a word from search_words(): the Russian stemmer for a word with
// a Cyrillic letter, the English one for a word with a Latin letter, the word
// itself otherwise (numbers). The theme's script stems query words the same
// way. Safe to call from several threads at once.
std::string search_stem(std::string_view word);

// The stem a Russian noun has in its other forms where its last vowel drops
// ("картинок" -> "картинк", "конец" -> "конц"): a stem that ends in "ок",
// "ек" or "ец" after a consonant and at least two letters gives the stem
// without that vowel. The index keeps both; the theme's script looks both
// up. Nothing for any other stem.
std::optional<std::string> search_stem_variant(std::string_view stem);

// A stem known by number: each stem has one number for the life of the
// program, the same on every thread.
using search_stem_id = std::uint32_t;

// The number of `stem`, given it now if it has none. Safe from any thread.
search_stem_id search_stem_number(std::string_view stem);
// The stem numbered `id` by search_stem_number(); the text lives as long as
// the program. Safe from any thread.
std::string_view search_stem_text(search_stem_id id);

// What the index keeps of one page, made from its HTML fragment alone (on
// the thread that made the page).
struct search_record {
    std::string title;
    // The page's text without its title and markup, white space collapsed,
    // cut at search_text_limit bytes: the snippets of results come from it.
    std::string text;
    // Each stem of the page by number, in the order of the numbers, with its
    // weight: 20 for each time in the title, 5 in a heading, 1 in the other
    // text (capped at 255).
    std::vector<std::pair<search_stem_id, std::uint8_t>> stems;
    friend bool operator==(const search_record&, const search_record&) = default;
};
inline constexpr std::size_t search_text_limit = 2000;

// The record of a page whose fragment is `fragment` and whose title is
// `title`. The fragment's markup is dropped (tags, and the content of script
// and style elements); the entities the converter writes are decoded.
search_record page_search_record(std::string_view title, std::string_view fragment);

// A file of the index: its name in the index folder and its bytes.
struct search_file {
    std::string name;
    std::string content;
};

// The path in the menu above each page: menu address -> the names of the
// pages above it, from the top, joined by " › " (the home page left out).
// A large site has one for each page, so they are kept compact: the
// addresses one after another in one string, sorted, each with the number of
// its path, and each path once (pages side by side share it).
class search_menu_path_table {
  public:
    // The path above the page at the menu address `url` (of two pages at one
    // address, the first in the menu); empty for an address not in the menu.
    std::string_view find(std::string_view url) const;

  private:
    friend class search_menu_path_maker;
    struct page {
        std::uint32_t url_start, url_size; // in urls_
        std::uint32_t path;                // in paths_
    };
    std::string_view url_of(const page& p) const
    {
        return std::string_view(urls_).substr(p.url_start, p.url_size);
    }
    std::string urls_;
    std::vector<page> pages_; // by address; of equal ones, in the order of the menu
    std::vector<std::string> paths_;
};

// Makes the table of menu paths from a menu given level by level (the same
// table as search_menu_paths of its tree): no tree is kept.
class search_menu_path_maker final : public menu_sink {
  public:
    void open_level(const menu_element* page) override;
    void page(const menu_element&) override {}
    void close_level() override;
    // The table, once the menu's root level has closed; the maker is empty
    // after.
    search_menu_path_table take();

  private:
    struct level {
        std::uint32_t above = 0; // the path above the level's page
        std::string name;        // of the level's page: its nested levels' path ends with it
        bool has_page = false;
        bool below_known = false; // `below` is set: a nested level has opened
        std::uint32_t below = 0;  // the path above the pages of its nested levels
    };
    std::vector<level> open_;
    search_menu_path_table table_;
};

search_menu_path_table search_menu_paths(const menu_list& menu);

// A page of a stem and the stem's weight there.
struct search_posting {
    std::uint32_t page;
    std::uint8_t weight;
};

// Builds the index page by page, in the order of the site; the page files
// are handed out as they fill, the rest at the end. The files:
//   index.js       zbSearch.manifest({"pages":N,"per_doc":K,"shards":[KEYS]})
//   tI.js          zbSearch.terms(I,{STEM:[DELTA,WEIGHT,...],...}): the stems
//                  that begin with KEYS[I] and with no longer key
//   dJ.js          zbSearch.docs(J,[[URL,TITLE,PATH,TEXT],...]): pages J*K
//                  to J*K+K-1
// A stem's pages are listed by number, each as the difference from the one
// before and the stem's weight there; a stem found on more pages than
// search_posting_limit keeps those where it weighs most.
class search_index_builder {
  public:
    // Index parts of at most about `shard_bytes` bytes where a single stem
    // does not exceed that, pages in files of `per_doc`.
    explicit search_index_builder(std::size_t shard_bytes = 48 * 1024, std::size_t per_doc = 8);

    // Adds the page at menu address `url`, under `menu_path` in the menu.
    // Returns a page file when this page fills one.
    std::optional<search_file> add(std::string_view url, std::string_view menu_path,
                                   const search_record& record);
    // The last page file, the stem files and the manifest, handed to `put`
    // one by one as each is made. Call once.
    void finish(const std::function<void(const search_file&)>& put);
    // The same files, all at once.
    std::vector<search_file> finish();

  private:
    std::optional<search_file> flush_docs();

    std::size_t shard_bytes_;
    std::size_t per_doc_;
    std::uint32_t pages_ = 0;
    std::string docs_; // the page file being filled
    std::size_t docs_pages_ = 0;
    // A stem's pages in order, in few bytes: each page as one number, the
    // difference from the page before shifted left by four bits, the weight
    // in the low four bits (15 for a weight of 15 or more, which then follows
    // in a byte of its own), seven bits a byte, the last byte of a number
    // without its high bit. A stem on many pages keeps only as many as can
    // still come out (see search_posting_limit).
    struct posting_list {
        std::string bytes;
        std::uint32_t last = 0;  // the last page listed
        std::uint32_t count = 0; // the pages listed
    };
    std::vector<posting_list> postings_; // by stem number
    std::vector<search_stem_id> stems_;  // the stems with pages, as found
};

// The index kept whole and changed page by page (the preview): the same
// files as search_index_builder makes for the same pages, each remade only
// when what it holds changed.
class search_index_memory {
  public:
    explicit search_index_memory(std::size_t shard_bytes = 48 * 1024, std::size_t per_doc = 8);

    struct page {
        std::string url, menu_path;
        std::shared_ptr<const search_record> record;
    };
    // Adds a page after the others.
    void add(page p);
    // The page numbered `number` (from 0, in the order added) now has `record`.
    void replace(std::size_t number, std::shared_ptr<const search_record> record);
    const std::vector<page>& pages() const { return pages_; }

    // Every file of the index by name. A file whose bytes did not change
    // since the last call keeps the same bytes object.
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> files();

  private:
    struct part {
        std::string key;
        std::vector<search_stem_id> stems;
        std::shared_ptr<const std::string> bytes;
    };
    void change_stems(std::uint32_t page, const search_record* before, const search_record* after);
    void mark(search_stem_id id);

    std::size_t shard_bytes_;
    std::size_t per_doc_;
    std::vector<page> pages_;
    std::vector<std::vector<search_posting>> postings_; // by stem number
    std::vector<std::string> entries_;                  // by stem number: its text in a part
    std::vector<char> changed_, listed_;                // by stem number
    std::vector<search_stem_id> changed_list_;
    // The stems with pages, in the order of their text.
    std::vector<std::pair<std::string_view, search_stem_id>> sorted_;
    std::vector<part> parts_;
    std::vector<std::shared_ptr<const std::string>> docs_; // by page file
    std::vector<char> docs_changed_;
    std::shared_ptr<const std::string> manifest_;
};
inline constexpr std::size_t search_posting_limit = 10000;

} // namespace zb
