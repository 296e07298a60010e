#pragma once
// How a worksheet part is read; the results are the same whatever the choice.
#include <cstddef>

namespace tabulon {

struct SheetReadOptions {
    // Rows in the form writers usually store go through a quick scanner; off, every row goes
    // through the tokenizer (the results are the same).
    bool scanPlainRows = true;
    // A part of at least this many bytes is read in pieces at once, by as many threads as there
    // are processors (two at least); the threads take the pieces in turn, so that a processor
    // slowed by other work holds up the reply by one piece at most.
    std::size_t splitFrom = std::size_t{4} << 20;
    std::size_t pieces = 8;
};

}  // namespace tabulon
