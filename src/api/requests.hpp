#pragma once
// The request bodies of the POST routes, with their member tables for decoding.
#include "json/binding.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon {

// A path the system would cut at a NUL names another file than the one sent; fails with
// "file_path contains a NUL character".
Status checkFilePath(std::string_view path);

struct ReadRequest {
    static constexpr std::string_view recordName = "ReadRequest";

    std::string FilePath;
    std::string SheetName;
    std::int64_t StartRow = 0;
    std::int64_t EndRow = 0;
    std::string StartCol;  // accepted and ignored
    std::string EndCol;    // accepted and ignored

    std::array<json::MemberSlot, 6> memberSlots();
    Status check() const { return checkFilePath(FilePath); }
};

struct WriteRequest {
    static constexpr std::string_view recordName = "WriteRequest";

    std::string FilePath;
    std::string SheetName;
    // Each record keeps its keys in first-seen order; that order makes the header row. The records
    // are read from the body as they are written.
    json::TextRecords Data;
    std::int64_t StartRow = 0;
    std::string StartCol;

    std::array<json::MemberSlot, 5> memberSlots();
    Status check() const { return checkFilePath(FilePath); }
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
    Status check() const { return checkFilePath(FilePath); }
};

}  // namespace tabulon
