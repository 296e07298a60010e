#pragma once
// The heuristic judgement of whether a sheet opens with a header of several rows or with a
// merged header.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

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
// non-empty cell. mergedRangeRefs: all merged ranges of the sheet, such as A1:C2.
HeaderAnalysis analyzeSheetStructure(std::span<const std::vector<std::string>> rows,
                                     std::span<const std::string> mergedRangeRefs);

// The reply object: detected, structure_type, confidence, header_candidates (always an array).
json::Value headerAnalysisToJson(const HeaderAnalysis& analysis);

}  // namespace tabulon::analysis
