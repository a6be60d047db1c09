/*
 * Turns diagnostics into text or JSON, limits how many of one code a document lists, and sorts a
 * large collection of them while holding back memory use. In the sorter, add() packs each
 * diagnostic into a byte record in held_, and spill() moves those bytes to a temporary file when
 * the limit would be passed. Offsets run through the file first and then through held_, with
 * file_bytes_ as the border between them. drain() walks that range to build a small index, sorts
 * the index, hands the records out in order and leaves the collection empty for reuse.
 */
#include "base/diagnostic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <numeric>
#include <ostream>
#include <tuple>
#include <unordered_map>

#include <unistd.h>

#include "base/error.h"
#include "base/messages.h"
#include "base/text.h"

namespace zb {

namespace {

std::string location(const diagnostic& d)
{
    std::string at = printable_text(d.path);
    if (d.line != 0) {
        at.append(":").append(std::to_string(d.line));
        if (d.column != 0) at.append(":").append(std::to_string(d.column));
    }
    return at;
}

} // namespace

std::string_view severity_name(severity level)
{
    return level == severity::error ? "error" : "warning";
}

// A hint becomes a second line that repeats the location, so either line can be understood alone.
std::string diagnostic_text(const diagnostic& d)
{
    const std::string at = location(d);
    std::string out = at;
    out.append(": ").append(severity_name(d.level)).append(": ").append(printable_text(d.message));
    out.append(" [").append(printable_text(d.code)).append("]\n");
    if (!d.hint.empty())
        out.append(at).append(": note: ").append(printable_text(d.hint)).append("\n");
    return out;
}

std::string diagnostic_json(const diagnostic& d)
{
    std::string out = "{\"path\": ";
    append_json_string(out, d.path);
    out.append(", \"line\": ").append(std::to_string(d.line));
    out.append(", \"column\": ").append(std::to_string(d.column));
    out.append(", \"severity\": \"").append(severity_name(d.level)).append("\"");
    out.append(", \"code\": ");
    append_json_string(out, d.code);
    out.append(", \"message\": ");
    append_json_string(out, d.message);
    out.append(", \"hint\": ");
    append_json_string(out, d.hint);
    out.append("}\n");
    return out;
}

// Counts the diagnostic under its code and tells whether to list it. With a limit of 3, calls one
// to three return true and the fourth and later ones false; append_summaries reports those
// afterwards.
bool diagnostic_cap::admit(std::string_view code, std::size_t line, std::size_t column,
                           severity level)
{
    auto it = tallies_.begin();
    while (it != tallies_.end() && it->code != code) ++it;
    if (it == tallies_.end()) {
        tallies_.push_back({std::string(code), 0, {}});
        // push_back can invalidate the iterator, so it is taken again from the new last element.
        it = tallies_.end() - 1;
    }
    if (++it->seen <= diagnostics_per_code) return true;
    // True once per code, at the first refusal, so the summary points to the first place that was
    // left out.
    if (it->seen == diagnostics_per_code + 1) {
        it->first_held.line = line;
        it->first_held.column = column;
        it->first_held.level = level;
    }
    return false;
}

// Adds one diagnostic for each code that went over the limit, placed at its first refused
// occurrence and with that one's level.
void diagnostic_cap::append_summaries(std::vector<diagnostic>& out, std::string_view path) const
{
    for (const tally& t : tallies_) {
        if (t.seen <= diagnostics_per_code) continue;
        diagnostic d = t.first_held;
        d.path = path;
        d.code = t.code;
        const std::size_t held = t.seen - diagnostics_per_code;
        // The skip above guarantees that held is at least 1, so this cannot wrap. With 5 held
        // back, the text says "this and 4 more".
        const unsigned long more = held - 1;
        d.message = filled(d.level == severity::error
                               ? tr_plural("this and {1} more error of this kind after the first "
                                           "{2} in this document are not listed",
                                           "this and {1} more errors of this kind after the first "
                                           "{2} in this document are not listed",
                                           more)
                               : tr_plural("this and {1} more warning of this kind after the first "
                                           "{2} in this document are not listed",
                                           "this and {1} more warnings of this kind after the "
                                           "first {2} in this document are not listed",
                                           more),
                           {std::to_string(more), std::to_string(diagnostics_per_code)});
        d.hint = tr("mend the ones listed, then look again");
        out.push_back(std::move(d));
    }
}

// Compares position only. Diagnostics at the same place count as equal, so only a stable sort
// keeps their order of arrival.
bool diagnostic_order_less(const diagnostic& a, const diagnostic& b)
{
    return std::tie(a.path, a.line, a.column) < std::tie(b.path, b.line, b.column);
}

namespace {

// A diagnostic as sorted_diagnostics keeps it: line, column, level and the
// sizes of path, code, message and hint, then their bytes.
constexpr std::size_t record_header = 8 + 8 + 1 + 4 * 4;

// Appends the value's bytes in the machine's own order and without padding. Callers name T
// explicitly, because it fixes the width that take() must read back.
template <class T> void put(std::string& out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// Reads a value and moves the view past it. The view must hold at least sizeof(T) bytes; memcpy is
// used because a record can start at any alignment.
template <class T> T take(std::string_view& in)
{
    T value;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return value;
}

// The fixed part of a record. total() is also the distance to the next record: with a path of 5
// bytes, a code of 4, a message of 20 and no hint it is 33 + 29 = 62.
struct record_sizes {
    std::uint64_t line, column;
    severity level;
    std::uint32_t path, code, message, hint;
    std::size_t total() const { return record_header + path + code + message + hint; }
};

// The order and widths here must match what add() writes.
record_sizes header_of(std::string_view in)
{
    record_sizes r{};
    r.line = take<std::uint64_t>(in);
    r.column = take<std::uint64_t>(in);
    r.level = static_cast<severity>(take<std::uint8_t>(in));
    r.path = take<std::uint32_t>(in);
    r.code = take<std::uint32_t>(in);
    r.message = take<std::uint32_t>(in);
    r.hint = take<std::uint32_t>(in);
    return r;
}

// The diagnostic of the whole record `in`.
void decode(std::string_view in, diagnostic& d)
{
    const record_sizes r = header_of(in);
    // header_of worked on its own copy of the view, so the header still has to be skipped here.
    in.remove_prefix(record_header);
    d.line = static_cast<std::size_t>(r.line);
    d.column = static_cast<std::size_t>(r.column);
    d.level = r.level;
    d.path.assign(in.substr(0, r.path));
    in.remove_prefix(r.path);
    d.code.assign(in.substr(0, r.code));
    in.remove_prefix(r.code);
    d.message.assign(in.substr(0, r.message));
    in.remove_prefix(r.message);
    d.hint.assign(in.substr(0, r.hint));
}

// Bytes read from the temporary file at a time while it is indexed.
constexpr std::size_t read_block = std::size_t{1} << 20;

} // namespace

sorted_diagnostics::sorted_diagnostics(std::size_t memory_bytes) : memory_bytes_(memory_bytes) {}

// Closing a file made by tmpfile also deletes it.
sorted_diagnostics::~sorted_diagnostics()
{
    if (file_) std::fclose(file_);
}

void sorted_diagnostics::add(const diagnostic& d)
{
    const std::size_t size =
        record_header + d.path.size() + d.code.size() + d.message.size() + d.hint.size();
    // Spilling comes before appending, so held_ passes the limit only for a single oversized
    // record or once the file has failed. With a limit of 100, 80 bytes held and a record of 30,
    // the 80 go to the file and held_ restarts with 30.
    if (!held_.empty() && held_.size() + size > memory_bytes_) spill();
    // Room for all that memory holds at once, taken when needed: the pages
    // of a large allocation that nothing is written to cost nothing.
    if (held_.capacity() < memory_bytes_) held_.reserve(memory_bytes_);
    put<std::uint64_t>(held_, d.line);
    put<std::uint64_t>(held_, d.column);
    put<std::uint8_t>(held_, static_cast<std::uint8_t>(d.level));
    for (const std::string* part : {&d.path, &d.code, &d.message, &d.hint})
        put<std::uint32_t>(held_, static_cast<std::uint32_t>(part->size()));
    held_.append(d.path).append(d.code).append(d.message).append(d.hint);
    ++count_;
}

// Moves all of held_ to the end of the file, so a record never lies partly in the file and partly
// in memory.
void sorted_diagnostics::spill()
{
    // After one failure nothing more is written: later records gather in memory beyond the limit,
    // but none is lost.
    if (file_failed_) return;
    if (!file_) file_ = std::tmpfile();
    if (!file_) {
        file_failed_ = true;
        return;
    }
    const int fd = ::fileno(file_);
    std::size_t done = 0;
    while (done < held_.size()) {
        const ssize_t n = ::pwrite(fd, held_.data() + done, held_.size() - done,
                                   static_cast<off_t>(file_bytes_ + done));
        if (n < 0 && errno == EINTR) continue;
        // file_bytes_ has not moved yet, so bytes already written by this call lie past the border
        // and are not read; held_ still has them all.
        if (n <= 0) {
            // What did not fit stays in memory, after what the file holds.
            file_failed_ = true;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    file_bytes_ += held_.size();
    held_.clear();
}

void sorted_diagnostics::read_at(std::uint64_t offset, std::size_t size, std::string& out) const
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(::fileno(file_), out.data() + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // An early end of file sets no errno, so one is supplied for the error report.
        if (n == 0) errno = EIO;
        if (n <= 0) fail_errno(P_tmpdir, tr("cannot read the file"));
        done += static_cast<std::size_t>(n);
    }
}

// Calls `each` in order of path, line, column and arrival. The same diagnostic object is refilled
// for every call, so a callback must copy what it wants to keep.
void sorted_diagnostics::drain(const std::function<void(const diagnostic&)>& each)
{
    struct entry {
        std::uint64_t offset;
        std::uint64_t line, column;
        std::uint32_t size;
        std::uint32_t path; // the rank of its path among all
    };
    std::vector<entry> entries;
    entries.reserve(count_);
    {
        // The records one after another: the file's through a window of
        // read_block bytes, then those still in memory.
        std::string window;
        std::uint64_t window_at = 0;
        // The returned view lasts only until the next call, which may refill the window. That is
        // why the header is decoded into values before the path is asked for.
        const auto view = [&](std::uint64_t at, std::size_t size) -> std::string_view {
            if (at >= file_bytes_) return std::string_view(held_).substr(at - file_bytes_, size);
            if (at < window_at || at + size > window_at + window.size()) {
                // A refill stops at the border: with 1,500,000 bytes in the file and `at`
                // 1,048,570, it reads the remaining 451,430.
                const auto rest = static_cast<std::size_t>(file_bytes_ - at);
                read_at(at, std::min(rest, std::max(size, read_block)), window);
                window_at = at;
            }
            return std::string_view(window).substr(static_cast<std::size_t>(at - window_at), size);
        };
        // The map's keys are views into these strings. A deque does not move its elements when it
        // grows at the end; a vector would, leaving the keys dangling.
        std::deque<std::string> paths;
        std::unordered_map<std::string_view, std::uint32_t> known;
        const std::uint64_t end = file_bytes_ + held_.size();
        for (std::uint64_t at = 0; at < end;) {
            const record_sizes r = header_of(view(at, record_header));
            const std::string_view path = view(at + record_header, r.path);
            auto it = known.find(path);
            if (it == known.end()) {
                paths.emplace_back(path);
                it =
                    known.emplace(paths.back(), static_cast<std::uint32_t>(paths.size() - 1)).first;
            }
            entries.push_back(
                {at, r.line, r.column, static_cast<std::uint32_t>(r.total()), it->second});
            at += r.total();
        }
        // Turns numbers given by first appearance into alphabetical ranks, so the big sort
        // compares integers. Paths seen as c, a, b give by_path {1, 2, 0} and rank {2, 0, 1}.
        std::vector<std::uint32_t> by_path(paths.size());
        std::iota(by_path.begin(), by_path.end(), 0);
        std::sort(by_path.begin(), by_path.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return paths[a] < paths[b]; });
        std::vector<std::uint32_t> rank(paths.size());
        for (std::uint32_t i = 0; i < by_path.size(); ++i) rank[by_path[i]] = i;
        for (entry& e : entries) e.path = rank[e.path];
    }
    // Path, line, column, then the order they came in.
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        // Offsets grow in the order of add() and are unique, so they settle ties and make the
        // unstable std::sort repeatable.
        return std::tie(a.path, a.line, a.column, a.offset) <
               std::tie(b.path, b.line, b.column, b.offset);
    });
    diagnostic d;
    std::string run;
    for (std::size_t i = 0; i < entries.size();) {
        // Records that lie one after another in the file are read at once:
        // those of one document mostly do.
        std::size_t last = i;
        const std::uint64_t start = entries[i].offset;
        std::uint64_t stop = start + entries[i].size;
        if (start < file_bytes_) {
            // The run grows only while the next entry in sorted order also comes next in the file.
            // Sizes 60 and 70 at offsets 0 and 60, followed by an entry at 200, give one read of
            // 130 bytes.
            while (last + 1 < entries.size() && entries[last + 1].offset == stop &&
                   stop < file_bytes_ && stop - start < read_block) {
                ++last;
                stop += entries[last].size;
            }
            read_at(start, static_cast<std::size_t>(stop - start), run);
        }
        // Advances the outer loop's index. For a record in memory `last` equals i, so this runs
        // once.
        for (; i <= last; ++i) {
            const std::string_view record =
                start < file_bytes_
                    ? std::string_view(run).substr(
                          static_cast<std::size_t>(entries[i].offset - start), entries[i].size)
                    : std::string_view(held_).substr(
                          static_cast<std::size_t>(entries[i].offset - file_bytes_),
                          entries[i].size);
            decode(record, d);
            each(d);
        }
    }
    held_ = std::string();
    count_ = 0;
    file_bytes_ = 0;
    // A later add() may try a new temporary file, even if the last one failed.
    file_failed_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Writes in pieces of about 64 KiB instead of gathering the whole output. It drains the
// collection, so a second call writes nothing unless more was added.
void sorted_diagnostics::write_to(std::ostream& out)
{
    std::string text;
    drain([&](const diagnostic& d) {
        text += diagnostic_text(d);
        if (text.size() >= std::size_t{1} << 16) {
            out << text;
            text.clear();
        }
    });
    out << text << std::flush;
}

} // namespace zb
