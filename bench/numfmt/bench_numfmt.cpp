// Rendering throughput of a few common format codes, in cells per second.
#include "numfmt/number_format.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using tabulon::numfmt::normalizeNumberText;
using tabulon::numfmt::NumberFormat;

namespace {

// Keeps a number beside its general text, because render is handed both.
struct Cell {
    std::string text;
    double value;
};

// The constant seed gives the same cells on each run of the same build, so rates can be compared
// between runs. The texts are made here, which keeps their cost out of the timed part.
std::vector<Cell> makeCells(size_t count, double low, double high) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> pick(low, high);
    std::vector<Cell> cells;
    cells.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        double v = pick(random);
        cells.push_back({tabulon::numfmt::generalText(v), v});
    }
    return cells;
}

template <typename Work>
double cellsPerSecond(size_t cells, Work work) {
    auto start = std::chrono::steady_clock::now();
    size_t bytes = work();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Testing the count gives the work a visible result, so the compiler cannot drop it as dead
    // code. The test comes after the clock has been read, so it adds nothing to the measured time.
    if (bytes == 0) std::puts("(nothing rendered)");
    return static_cast<double>(cells) / elapsed.count();
}

void run(const char* code, const std::vector<Cell>& cells) {
    NumberFormat format = NumberFormat::compile(code);
    double best = 0;
    // The fastest of three rounds is kept, as it is the one least disturbed by other load on the
    // machine and by cold caches.
    for (int round = 0; round < 3; ++round) {
        double rate = cellsPerSecond(cells.size(), [&] {
            size_t bytes = 0;
            std::string out;
            for (const Cell& c : cells) {
                format.render(c.text, true, c.value, false, out);
                bytes += out.size();
            }
            return bytes;
        });
        if (rate > best) best = rate;
    }
    std::printf("%-14s %8.2f M cells/s\n", code, best / 1e6);
}

}  // namespace

int main() {
    const size_t count = 1'000'000;
    run("yyyy-mm-dd", makeCells(count, 1, 2958465));
    run("#,##0.00", makeCells(count, -1e9, 1e9));
    run("0.00%", makeCells(count, -1, 1));
    run("General", makeCells(count, -1e9, 1e9));

    std::vector<std::string> stored;
    // std::to_string writes six digits after the point, so -12.5 is stored as "-12.500000". The
    // texts are all built before the first round, so only the normalizing is timed.
    for (const Cell& c : makeCells(count, -1e9, 1e9)) stored.push_back(std::to_string(c.value));
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        double rate = cellsPerSecond(stored.size(), [&] {
            size_t bytes = 0;
            for (const std::string& s : stored) bytes += normalizeNumberText(s)->size();
            return bytes;
        });
        if (rate > best) best = rate;
    }
    std::printf("%-14s %8.2f M cells/s\n", "normalize", best / 1e6);
}
