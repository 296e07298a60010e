#pragma once
// The heuristic judgement of whether a sheet opens with a header of several rows or with a
// merged header.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon::analysis {

enum class StructureType { singleLevel, multiLevel, mergedHeader };

std::string_view structureTypeName(StructureType type);  // "single_level", ...

struct HeaderAnalysis {
    bool detected = false;
    StructureType structureType = StructureType::singleLevel;
    double confidence = 0;
    std::vector<int> headerCandidates;  // 1-based rows among the first five, ascending
};

// Rows after this many are never looked at: a caller may pass just the first this many (all
// of them when there are fewer).
inline constexpr std::size_t headerRowsExamined = 5;

// rows: the sheet's rows from row 1 on as display texts, each from column A to its last
// non-empty cell. mergedStartRows: the 1-based first row of each merged range of the sheet.
HeaderAnalysis analyzeSheetStructure(std::span<const std::vector<std::string>> rows,
                                     std::span<const int> mergedStartRows);

}  // namespace tabulon::analysis
