// Compiles arbitrary format codes and renders a spread of values through them.
#include "numfmt/number_format.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tabulon::numfmt::NumberFormat;
    double seed = 0;
    // The first eight bytes become the seed bit for bit, so NaN and infinities can occur; the rest
    // is the format code. A shorter input is all code, with seed 0.
    if (size >= sizeof seed) {
        std::memcpy(&seed, data, sizeof seed);
        data += sizeof seed;
        size -= sizeof seed;
    }
    std::string_view code(reinterpret_cast<const char*>(data), size);
    NumberFormat format = NumberFormat::compile(code);
    const double values[] = {seed, -seed, 0, 1, -1, 0.5, -2.75, 45000.123456789, 2958465.9999, 1e15, -1e-300, 1e308};
    std::string out;
    for (double v : values) {
        for (bool date1904 : {false, true}) {
            format.render("1", true, v, date1904, out);
        }
    }
    // The false flag takes the path for a cell that is not a number. The output is not examined:
    // the run only has to finish.
    format.render("text", false, 0, false, out);
    (void)tabulon::numfmt::normalizeNumberText(code);
    return 0;
}
