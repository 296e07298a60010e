#pragma once
// The request bodies of the POST routes, with their member tables for decoding.
#include "json/binding.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

struct ReadRequest {
    static constexpr std::string_view recordName = "ReadRequest";

    std::string FilePath;
    std::string SheetName;
    std::int64_t StartRow = 0;
    std::int64_t EndRow = 0;
    std::string StartCol;  // accepted and ignored
    std::string EndCol;    // accepted and ignored

    std::array<json::MemberSlot, 6> memberSlots();
};

struct WriteRequest {
    static constexpr std::string_view recordName = "WriteRequest";

    std::string FilePath;
    std::string SheetName;
    // Each record keeps its keys in first-seen order; that order makes the header row.
    json::TextRecordList Data;
    std::int64_t StartRow = 0;
    std::string StartCol;

    std::array<json::MemberSlot, 5> memberSlots();
};

struct ChartRequest {
    static constexpr std::string_view recordName = "ChartRequest";

    std::string FilePath;
    std::string SheetName;
    std::string ChartType;
    std::string DataRange;
    std::string Title;
    std::string XAxisTitle;  // accepted and never used
    std::string YAxisTitle;  // accepted and never used

    std::array<json::MemberSlot, 7> memberSlots();
};

}  // namespace tabulon
