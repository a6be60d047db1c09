// Large buffers: how much to reserve for one, and the hint that lets the
// kernel map it in huge pages. Touching memory for the first time costs a
// fault per 4 KiB page, which on a virtual machine can outweigh the work done
// on it: a document of 5 MB, its table of lines and its classes would take
// thousands. Both functions only shape and advise an allocation; what a
// buffer holds never depends on them.
#pragma once

#include <cstddef>

namespace zb {

// The number of bytes to allocate for a buffer that must hold `bytes`: from
// 512 KiB on, `bytes` rounded up so that the allocator's block, with the few
// bytes it keeps before it, fills whole 2 MiB pages, which the kernel maps on
// a 2 MiB boundary; below, `bytes` itself. The room past `bytes` is address
// space only until something is written to it.
std::size_t large_buffer_size(std::size_t bytes);

// Asks the kernel to back the `bytes` at `data`, allocated but not yet
// written, with huge pages where whole 2 MiB pages of their mapping lie in
// them. Does nothing below 512 KiB, and nothing where the kernel says no.
void advise_large_buffer(void* data, std::size_t bytes);

// The capacity, in elements of `size` bytes, to reserve for `count` of them
// (see large_buffer_size).
inline std::size_t large_buffer_count(std::size_t count, std::size_t size)
{
    return large_buffer_size(count * size) / size;
}

} // namespace zb
