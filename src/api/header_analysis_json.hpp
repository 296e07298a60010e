#pragma once
// The header heuristic's verdict as file-info reports it.
#include "analysis/header_analysis.hpp"
#include "json/value.hpp"

namespace tabulon {

// detected, structure_type, confidence, header_candidates (always an array).
json::Value headerAnalysisToJson(const analysis::HeaderAnalysis& analysis);

}  // namespace tabulon
