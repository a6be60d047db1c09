// How the time for pathological inputs grows with their size: nested text
// inclusions, unclosed inline openers on one line, one long line, many lines,
// and nested source folders (a whole site build). Each family runs at four
// sizes up to the size that the pathological tests use, and Google Benchmark
// fits the times to a straight line in N after each family: "BigO" is the
// time per unit of N, "RMS" how far the times stray from that line (a few
// per cent for linear growth; a quadratic family strays by tens of per cent).
//
//   build-bench/bench/bench_pathological --benchmark_filter=inline
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "ZimbrelHTML_converter/zbtohtml.h"
#include "pathological_inputs.h"
#include "site/build.h"

namespace {

namespace fs = std::filesystem;
using namespace zb::pathological;

class null_buffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void convert_each_time(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) benchmark::DoNotOptimize(zb::convert_document(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_nested_text_inclusions(benchmark::State& state)
{
    convert_each_time(state, nested_text_inclusions(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_nested_text_inclusions)
    ->RangeMultiplier(2)
    ->Range(12'500, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_unclosed_inline(benchmark::State& state, std::string_view piece)
{
    convert_each_time(state, unclosed_openers(piece, static_cast<std::size_t>(state.range(0))));
}

const int registered_inline_kinds = [] {
    for (const inline_kind& kind : inline_kinds)
        benchmark::RegisterBenchmark((std::string("BM_unclosed_inline/") + kind.name).c_str(),
                                     BM_unclosed_inline, kind.piece)
            ->RangeMultiplier(2)
            ->Range(12'500, 100'000)
            ->Unit(benchmark::kMillisecond)
            ->Complexity(benchmark::oN);
    return 0;
}();

// Link lines whose anchors hold "~[" and "]~", each anchor landing inside
// the one before.
void BM_link_lines_holding_delimiters(benchmark::State& state)
{
    convert_each_time(state,
                      "~[a]~\n" + repeat("|~ ~[ (]~)\n", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_link_lines_holding_delimiters)
    ->RangeMultiplier(2)
    ->Range(12'500, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_long_line(benchmark::State& state)
{
    convert_each_time(state, long_line(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_long_line)
    ->RangeMultiplier(2)
    ->Range(5 << 18, 5 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_many_lines(benchmark::State& state)
{
    convert_each_time(state, many_lines(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_many_lines)
    ->RangeMultiplier(2)
    ->Range(125'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void write_file(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A whole build of folders nested `depth` deep, each a page with a picture.
// N is the depth squared: there are `depth` pages, and each page carries the
// whole menu of `depth` entries and is opened through a path of `depth`
// folders, so the work grows with pages times depth, the size of the output.
void BM_nested_folders(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    const fs::path top =
        fs::temp_directory_path() / ("zb-bench-nested-" + std::to_string(::getpid()));
    fs::remove_all(top);
    write_file(top / "src/index.text", "***\nДом\n");
    fs::path folder = top / "src";
    for (int level = 1; level <= depth; ++level) {
        folder /= "01-Глава";
        write_file(folder / "страница.text", "***\nГлава " + std::to_string(level) + "\n");
        write_file(folder / "Рисунок.PNG", "png");
    }
    const std::string source = (top / "src").string(), site = (top / "site").string();
    null_buffer sink;
    std::ostream console(&sink);
    std::int64_t written = 0;
    for (auto _ : state) {
        zb::zimbrel_website_creating(source, site, zb::build_options::with_console(console));
        state.PauseTiming();
        written = 0;
        for (const auto& e : fs::recursive_directory_iterator(site))
            if (e.is_regular_file() && e.path().extension() == ".html")
                written += static_cast<std::int64_t>(e.file_size());
        state.ResumeTiming();
    }
    fs::remove_all(top);
    state.SetComplexityN(static_cast<std::int64_t>(depth) * depth);
    state.SetBytesProcessed(state.iterations() * written);
}
BENCHMARK(BM_nested_folders)
    ->RangeMultiplier(2)
    ->Range(25, 200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
