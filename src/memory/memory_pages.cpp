/*
 * Passes advice about large buffers to the kernel through madvise. Results are ignored, since a
 * refused hint leaves the memory usable as before.
 */
#include "memory/memory_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tabulon::memory {

namespace {

// madvise wants page-aligned starts; huge pages cover only whole aligned blocks.
void advise(void* begin, std::size_t size, std::uintptr_t unit, int advice) {
    // Rounds the start up to the unit: 0x1001 with a unit of 0x1000 becomes 0x2000.
    auto start = (reinterpret_cast<std::uintptr_t>(begin) + unit - 1) / unit * unit;
    auto end = reinterpret_cast<std::uintptr_t>(begin) + size;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address rounded to a page boundary
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, advice);
}

}  // namespace

void preferHugePages(void* begin, std::size_t size) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    // From twice the huge page size on, at least one whole aligned block lies inside, wherever the
    // buffer starts.
    if (size >= 2 * hugePage) advise(begin, size, hugePage, MADV_HUGEPAGE);
}

void makePresent(void* begin, std::size_t size) {
    preferHugePages(begin, size);
    advise(begin, size, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
}

void releasePages(void* begin, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down, because the kernel would otherwise drop the whole last page, including bytes
    // beyond the buffer.
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    if (start + page <= end) advise(begin, end - start, page, MADV_DONTNEED);
}

}  // namespace tabulon::memory
