// The benchmark corpus: deterministic Zimbrel documents and source trees that
// use every feature of the markup, made from a seed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zb::bench {

// A small, fast generator whose sequence depends on the seed alone (the
// standard library's distributions differ between implementations).
class rng {
  public:
    explicit rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A number in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // A number in [lo, hi].
    std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

struct document_options {
    std::size_t target_bytes = 5000;
    bool parts = false;    // part markers (no renumbering of parts)
    bool chapters = false; // chapter markers
    // A picture of the page's folder, shown by a media block when not empty.
    std::string picture;
    // The same document in Markdown instead: the same random draws, so the
    // same elements in the same order, written as a Markdown writer would
    // (inline HTML where Markdown has no syntax of its own).
    bool markdown = false;
    // Running text dense in inline markup: a link block every two or three
    // paragraphs, notes, and emphasis and inline code in most lines; no
    // blocks, few headings.
    bool dense = false;
};

// One document of at least `target_bytes` bytes (a little more: it stops
// after the element that reaches the size): title block, headings of every
// level, paragraphs with emphasis, inline inclusions, note references, link
// spans and comments, note lines, link lines, lists, rules, text inclusions
// and every kind of block.
std::string make_document(rng& r, const document_options& options);

// A document size from 1 KB to 40 KB with a median of about 5 KB.
std::size_t document_size(rng& r);

// The large single document: about `bytes` bytes, parts and chapters included;
// in Markdown, its equivalent of about the same size.
std::string large_document(std::size_t bytes, std::uint64_t seed, bool markdown = false);

// The large document dense in links, notes, inline code and emphasis (see
// document_options::dense): about `bytes` bytes; in Markdown, its equivalent.
std::string dense_document(std::size_t bytes, std::uint64_t seed, bool markdown = false);

struct site_stats {
    std::size_t pages = 0;
    std::size_t folders = 0;
    std::size_t pictures = 0;
    std::size_t text_bytes = 0;
    std::size_t picture_bytes = 0;
};

// Writes a source tree of `pages` pages into `dir` (which must not exist or
// be empty): the home page at the root, folders three levels deep, each with
// one document, order prefixes "01-", "~" or none, Cyrillic and Latin names
// that never share a site name with a sibling, a picture in about one folder
// in five, a folder of pictures only and a hidden folder.
site_stats write_site_corpus(const std::filesystem::path& dir, std::size_t pages,
                             std::uint64_t seed);

// Names as the site build meets them: folder names, file names, media
// addresses and link targets, Cyrillic and Latin.
std::vector<std::string> typical_names(std::size_t count, std::uint64_t seed);

} // namespace zb::bench
