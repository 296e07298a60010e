/*
 * Judges from a sheet's leading rows and the start rows of its merged ranges whether it opens with
 * a multi-row or a merged header. Rows that are mostly text are collected as candidates, and two
 * of them close together make the header multi-level. A merged range near the top is checked last
 * and overrides that result. If neither applies, the defaults stand, but the candidates found are
 * still returned.
 */
#include "analysis/header_analysis.hpp"

#include <algorithm>

#include "analysis/numeric_text.hpp"

namespace tabulon::analysis {
namespace {

constexpr std::size_t minimumRows = 2;
constexpr int minimumNonEmptyCells = 2;
constexpr int greatestCandidateDistance = 2;
constexpr int greatestMergedHeaderStartRow = 3;
constexpr double multiLevelConfidence = 0.7;
constexpr double mergedHeaderConfidence = 0.8;

// Strictly more than half of the non-empty cells are text, and there are at least two.
bool isHeaderCandidate(const std::vector<std::string>& row) {
    int nonEmpty = 0;
    int textCount = 0;
    for (const std::string& cell : row) {
        if (cell.empty()) continue;
        ++nonEmpty;
        if (!isNumericText(cell)) ++textCount;
    }
    // Doubling avoids a division: two texts among three cells pass (4 > 3), two among four do not
    // (4 > 4).
    return nonEmpty >= minimumNonEmptyCells && 2 * textCount > nonEmpty;
}

// The candidates are ascending, so comparing neighbours finds the smallest gap. Rows 1 and 3 are
// close enough, rows 1 and 4 are not.
bool hasCloseCandidates(const std::vector<int>& candidates) {
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i] - candidates[i - 1] <= greatestCandidateDistance) return true;
    return false;
}

}  // namespace

std::string_view structureTypeName(StructureType type) {
    switch (type) {
    case StructureType::multiLevel: return "multi_level";
    case StructureType::mergedHeader: return "merged_header";
    case StructureType::singleLevel: break;
    }
    return "single_level";
}

HeaderAnalysis analyzeSheetStructure(std::span<const std::vector<std::string>> rows,
                                     std::span<const int> mergedStartRows) {
    HeaderAnalysis analysis;
    // A sheet of fewer than two rows gets the defaults, whatever merged ranges it has.
    if (rows.size() < minimumRows) return analysis;

    const std::size_t examined = std::min(rows.size(), headerRowsExamined);
    for (std::size_t index = 0; index < examined; ++index)
        if (isHeaderCandidate(rows[index])) analysis.headerCandidates.push_back(static_cast<int>(index + 1));

    if (hasCloseCandidates(analysis.headerCandidates)) {
        analysis.detected = true;
        analysis.structureType = StructureType::multiLevel;
        analysis.confidence = multiLevelConfidence;
    }
    for (int startRow : mergedStartRows) {
        if (startRow <= greatestMergedHeaderStartRow) {
            analysis.detected = true;
            analysis.structureType = StructureType::mergedHeader;
            analysis.confidence = mergedHeaderConfidence;
            break;
        }
    }
    return analysis;
}

}  // namespace tabulon::analysis
