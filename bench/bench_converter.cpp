// Throughput of the converter on the large benchmark document (about 5 MB,
// the same one that `gen_corpus doc 5242880 1` writes): reading, line
// splitting, classification alone, the whole conversion; on page-sized
// documents like those of the site corpus; and name slugs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/premarkup.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "ZimbrelHTML_converter/zbtohtml.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "corpus.h"
#include "site/document.h"

namespace {

constexpr std::size_t large_bytes = 5 * 1024 * 1024;
constexpr std::uint64_t large_seed = 1;

const std::string& large_text()
{
    static const std::string text = zb::bench::large_document(large_bytes, large_seed);
    return text;
}

// The console of a file conversion: takes the link echo and drops it.
class null_buffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void set_bytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_split_lines(benchmark::State& state)
{
    const auto& text = large_text();
    for (auto _ : state) benchmark::DoNotOptimize(zb::split_lines(text));
    set_bytes(state, text.size());
}
BENCHMARK(BM_split_lines)->Unit(benchmark::kMillisecond);

// Classification alone: the first pass over lines already split.
void BM_preliminary_markup(benchmark::State& state)
{
    const auto& text = large_text();
    auto lines = zb::split_lines(text);
    for (auto _ : state) benchmark::DoNotOptimize(zb::preliminary_markup(lines));
    set_bytes(state, text.size());
}
BENCHMARK(BM_preliminary_markup)->Unit(benchmark::kMillisecond);

// The whole conversion of a document held in memory: split, classify, render.
void BM_convert_document(benchmark::State& state)
{
    const auto& text = large_text();
    for (auto _ : state) benchmark::DoNotOptimize(zb::convert_document(text));
    set_bytes(state, text.size());
}
BENCHMARK(BM_convert_document)->Unit(benchmark::kMillisecond);

// The documents of the 1,000-page corpus (1 to 40 KB, median 5 KB), each
// converted on its own in memory, as a site build converts them.
void BM_convert_page_documents(benchmark::State& state)
{
    static const std::vector<std::string> documents = [] {
        zb::bench::rng r(1);
        std::vector<std::string> docs;
        for (int i = 0; i < 1000; ++i) {
            zb::bench::document_options o;
            o.target_bytes = zb::bench::document_size(r);
            o.parts = r.chance(15);
            o.chapters = r.chance(30);
            docs.push_back(zb::bench::make_document(r, o));
        }
        return docs;
    }();
    std::size_t bytes = 0;
    for (const auto& d : documents) bytes += d.size();
    null_buffer sink;
    std::ostream console(&sink);
    for (auto _ : state)
        for (const auto& d : documents) benchmark::DoNotOptimize(zb::convert_document(d));
    set_bytes(state, bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * documents.size()));
}
BENCHMARK(BM_convert_page_documents)->Unit(benchmark::kMillisecond);

// File to file, as `zbsite convert` does it: read and check UTF-8, convert, write.
void BM_convert_file(benchmark::State& state)
{
    const auto& text = large_text();
    auto dir = std::filesystem::temp_directory_path();
    auto source = dir / "zbsite-bench-large.text";
    auto fragment = dir / "zbsite-bench-large.htm";
    {
        std::ofstream f(source, std::ios::binary);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    null_buffer sink;
    std::ostream console(&sink);
    for (auto _ : state) {
        // Into a new file each time, as a first conversion writes it: emptying
        // an existing file costs the file system more.
        state.PauseTiming();
        std::filesystem::remove(fragment);
        state.ResumeTiming();
        zb::convert_to_html_fromfile(source, fragment, console);
    }
    set_bytes(state, text.size());
    std::filesystem::remove(source);
    std::filesystem::remove(fragment);
}
BENCHMARK(BM_convert_file)->Unit(benchmark::kMillisecond);

// Reading alone: the file read, UTF-8 check and line-end normalisation.
void BM_read_text_file(benchmark::State& state)
{
    const auto& text = large_text();
    auto source = std::filesystem::temp_directory_path() / "zbsite-bench-read.text";
    {
        std::ofstream f(source, std::ios::binary);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    for (auto _ : state) benchmark::DoNotOptimize(zb::read_text_file(source));
    set_bytes(state, text.size());
    std::filesystem::remove(source);
}
BENCHMARK(BM_read_text_file)->Unit(benchmark::kMillisecond);

// Slugs of typical names: folder names, picture names, media addresses, link targets.
void BM_trslt(benchmark::State& state)
{
    static const auto names = zb::bench::typical_names(4096, 7);
    std::size_t bytes = 0;
    for (const auto& n : names) bytes += n.size();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(zb::trslt(n));
    set_bytes(state, bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_trslt)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
