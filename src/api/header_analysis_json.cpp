/*
 * Copies a header verdict into a JSON object, giving the structure type as its name; the
 * candidates are copied because the analysis is const.
 */
#include "api/header_analysis_json.hpp"

namespace tabulon {

json::Value headerAnalysisToJson(const analysis::HeaderAnalysis& analysis) {
    json::Array candidates(analysis.headerCandidates.begin(), analysis.headerCandidates.end());
    return json::Object{
        {"detected", analysis.detected},
        {"structure_type", analysis::structureTypeName(analysis.structureType)},
        {"confidence", analysis.confidence},
        {"header_candidates", std::move(candidates)},
    };
}

}  // namespace tabulon
