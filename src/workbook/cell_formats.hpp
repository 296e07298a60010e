#pragma once
// The number formats of a workbook's cell styles, compiled on first use and kept for the session.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "numfmt/number_format.hpp"
#include "workbook/styles.hpp"

namespace tabulon {

class CellFormats {
public:
    CellFormats() = default;
    CellFormats(Styles styles, bool date1904) : styles_(std::move(styles)), date1904_(date1904) {}
    // A copy compiles its own formats, so that two threads can each use one.
    CellFormats(const CellFormats& other) : styles_(other.styles_), date1904_(other.date1904_) {}
    CellFormats& operator=(const CellFormats& other);
    CellFormats(CellFormats&&) noexcept = default;
    CellFormats& operator=(CellFormats&&) noexcept = default;

    // True when the style shows the General text unchanged.
    bool isGeneral(std::size_t styleIndex) { return formatFor(styleIndex) == nullptr; }
    // What the style's format shows of a date-time serial.
    numfmt::NumberFormat::DateParts dateParts(std::size_t styleIndex) {
        const numfmt::NumberFormat* format = formatFor(styleIndex);
        return format ? format->dateParts() : numfmt::NumberFormat::DateParts{};
    }
    // The text a cell's style shows for its General display text: `text` itself under General,
    // else the formatted text, made in `scratch`.
    std::string_view show(std::size_t styleIndex, std::string_view text, bool isNumber, double value,
                          std::string& scratch);

private:
    // The style's format; nullptr for General.
    const numfmt::NumberFormat* formatFor(std::size_t styleIndex);
    const numfmt::NumberFormat& formatOf(int formatId);

    Styles styles_;
    bool date1904_ = false;
    std::unordered_map<int, numfmt::NumberFormat> compiled_;
    // Per style index, once looked up: the format, or nullptr for General (nodes of compiled_
    // do not move).
    struct Known {
        bool looked = false;
        const numfmt::NumberFormat* format = nullptr;
    };
    std::vector<Known> byStyle_;
};

}  // namespace tabulon
