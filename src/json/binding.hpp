#pragma once
// Decoding a JSON body into a request record through the record's member table,
// then checking its required members.
#include "json/text_records.hpp"
#include "result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tabulon::json {

// One member of a request record: its JSON key, its name in validation texts,
// whether it is required, and where its value goes.
struct MemberSlot {
    std::string_view key;
    std::string_view name;
    bool required = false;
    std::variant<std::string*, std::int64_t*, TextRecords*> target;
};

// Fills the members from the first JSON value of body, then checks the required ones.
// Keys match exactly, else ignoring case; of duplicates the last wins; null changes nothing.
Status bindRecord(std::string_view body, std::string_view recordName, std::span<const MemberSlot> members);

// A record names itself in recordName and lists its members in memberSlots(); a record with a
// check() has it run once its members are bound.
template <typename Record>
Status bindRecord(std::string_view body, Record& record) {
    const auto members = record.memberSlots();
    RETURN_IF_ERROR(bindRecord(body, Record::recordName, std::span<const MemberSlot>(members)));
    if constexpr (requires { record.check(); }) return record.check();
    return {};
}

}  // namespace tabulon::json
