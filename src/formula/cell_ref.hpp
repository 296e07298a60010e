#pragma once
// A1 cell references: column letters, cell names and range ends, with the sheet's size limits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

inline constexpr int maxColumnNumber = 16384;  // XFD
inline constexpr int maxRowNumber = 1048576;

struct CellCoordinates {
    int column = 0;  // 1-based, A is 1
    int row = 0;     // 1-based
    friend bool operator==(const CellCoordinates&, const CellCoordinates&) = default;
};

// Bijective base 26, letters in either case: A is 1, AA is 27, XFD is 16384.
Result<int> columnLettersToNumber(std::string_view letters);

// Upper-case letters of a column number from 1 to maxColumnNumber.
Result<std::string> columnNumberToLetters(std::int64_t column);

// Column and row of a reference such as B3, $B$3 or xfd1048576. Allocates only on failure.
Result<CellCoordinates> parseCellRef(std::string_view ref);

// parseCellRef for the form writers store, up to three upper-case letters and a row number
// without leading zeros, within the sheet; nullopt for anything else. Inline: sheets hold
// millions of such references.
inline std::optional<CellCoordinates> plainCellRef(std::string_view ref) {
    std::size_t i = 0;
    int column = 0;
    for (; i < ref.size() && i < 3 && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) column = column * 26 + (ref[i] - 'A' + 1);
    if (i == 0 || i == ref.size() || ref[i] == '0' || ref.size() - i > 7) return std::nullopt;
    int row = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return std::nullopt;
        row = row * 10 + (ref[i] - '0');
    }
    if (row > maxRowNumber || column > maxColumnNumber) return std::nullopt;
    return CellCoordinates{column, row};
}

// The reference without dollar signs, such as AB5.
Result<std::string> formatCellRef(std::int64_t column, std::int64_t row);

// The part of a range before the first colon; the whole text when it has none.
std::string_view rangeStartCell(std::string_view range);

// The second piece of a range split at every colon when there are exactly two pieces,
// otherwise the first piece: A1:B2 gives B2, C3 gives C3, A1:B2:C3 gives A1.
std::string_view rangeEndCell(std::string_view range);

}  // namespace tabulon
