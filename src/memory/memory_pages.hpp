#pragma once
// The memory of large buffers (parts of tens of megabytes, replies made from them). The page
// faults of its first touch can cost more than the work done in it, so it is asked for in huge
// pages, and made present early where a helper thread can take those faults.
#include <cstddef>

namespace tabulon::memory {

// Asks for huge pages for the part of [begin, begin + size) they can cover (for a buffer of a few
// megabytes or more). Only memory not touched yet gains; a no-op where the system has none.
void preferHugePages(void* begin, std::size_t size);

// Reserves room for that many elements of a string or vector, in huge pages as above.
template <typename Buffer>
void reserveInHugePages(Buffer& buffer, std::size_t count) {
    buffer.reserve(count);
    preferHugePages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

// Huge pages as above, and the memory made present without writing to it: the faults of its
// first touch are taken here (on a helper thread, ahead of the writer).
void makePresent(void* begin, std::size_t size);

// Gives the whole pages of [begin, begin + size) back to the system: room a buffer holds but will
// not use. They read as zeros if touched again.
void releasePages(void* begin, std::size_t size);

}  // namespace tabulon::memory
