#include "base/memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace zb {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_from = std::size_t{512} << 10;
// More than the allocator keeps before a block it maps by itself (16 bytes
// with the GNU C library), so that block and header stay within the pages.
constexpr std::size_t allocator_header = 64;

// Collapse a range into huge pages now (Linux 6.1); an older kernel refuses it.
#ifdef MADV_COLLAPSE
constexpr int collapse_advice = MADV_COLLAPSE;
#else
constexpr int collapse_advice = 25;
#endif

} // namespace

std::size_t large_buffer_size(std::size_t bytes)
{
    if (bytes < large_from) return bytes;
    return (bytes + allocator_header + huge_page - 1) / huge_page * huge_page - allocator_header;
}

void advise_large_buffer(void* data, std::size_t bytes)
{
    if (bytes < large_from) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = at & ~(page - 1);
    // Only hints: a kernel without huge pages refuses them, and nothing changes.
    ::madvise(reinterpret_cast<void*>(begin), at + bytes - begin, MADV_HUGEPAGE);
    // A buffer that starts a 2 MiB page (see large_buffer_size) has the
    // allocator's header written in that page already, so that the page
    // would fault in 4 KiB at a time: it is made one huge page now.
    const std::uintptr_t first = at & ~(huge_page - 1);
    if (at - first < page && first + huge_page <= at + bytes + allocator_header)
        ::madvise(reinterpret_cast<void*>(first), huge_page, collapse_advice);
}

} // namespace zb
