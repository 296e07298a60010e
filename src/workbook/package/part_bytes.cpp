/*
 * Has the kernel populate a buffer's pages for writing ahead of their use.
 */
#include "workbook/package/part_bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tabulon::package {

void makePresent(char* begin, std::size_t size) {
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so a partial first page is skipped; a buffer without a
    // page boundary inside is left alone.
    auto start = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    auto end = reinterpret_cast<std::uintptr_t>(begin) + size;
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace tabulon::package
