#pragma once
// Cleaning a sheet's list of merged ranges before it is reported, so that damaged sheets
// still give a list in which no two ranges share a cell.
#include <span>
#include <string>
#include <vector>

#include "xml/pull_tokenizer.hpp"

namespace tabulon {

// Takes the merged-range references in the order the sheet stores them and returns:
// - each range unchanged (same text) when it is sound and overlaps no other;
// - overlapping ranges combined into one covering range, repeated until no two overlap, at the
//   place of the earliest of them, written as a plain reference such as A1:C4;
// - a range with reversed corners (B2:A1) written with its corners in order (A1:B2);
// - a single-cell reference (C3) kept as it stands;
// - references that do not name cells (empty, more than one colon, beyond the sheet's limits)
//   dropped, since they cover no cell that could be reported.
std::vector<std::string> combineMergedRanges(std::span<const std::string> rangeRefs);

// The 1-based first row of each range; a range whose start cell cannot be read is left out.
std::vector<int> mergedRangeStartRows(std::span<const std::string> rangeRefs);

// Appends the reference of every <mergeCell> in the <mergeCells> element just started and moves
// past its end; false on a syntax error.
bool readMergeCells(xml::PullTokenizer& tokenizer, std::vector<std::string>& refs);

}  // namespace tabulon
