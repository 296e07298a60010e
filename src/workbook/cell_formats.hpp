#pragma once
// The number formats of a workbook's cell styles, compiled on first use and kept for the session.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "workbook/numfmt/number_format.hpp"
#include "workbook/styles.hpp"

namespace tabulon {

class CellFormats {
public:
    CellFormats() = default;
    CellFormats(Styles styles, bool date1904) : styles_(std::move(styles)), date1904_(date1904) {}

    // True when the style shows the General text unchanged.
    bool isGeneral(std::size_t styleIndex);
    // Turns a cell's General display text into the text its style's number format shows.
    void apply(std::size_t styleIndex, std::string& text, bool isNumber, double value);

private:
    const numfmt::NumberFormat& formatOf(int formatId);

    Styles styles_;
    bool date1904_ = false;
    std::unordered_map<int, numfmt::NumberFormat> compiled_;
};

}  // namespace tabulon
