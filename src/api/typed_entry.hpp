#pragma once
// What a person types into a cell, read as the desktop's en-US entry reads it.
#include <optional>
#include <string>
#include <string_view>

namespace tabulon {

struct TypedEntry {
    enum class Kind { Number, Error };
    Kind kind = Kind::Number;
    double value = 0;   // Number; dates as serials of the 1900 date system
    std::string error;  // Error: the literal as stored ("#DIV/0!")
    // The format the entry shows with: a built-in id, else a code of its own when not empty;
    // neither leaves the cell's format.
    int builtinFormat = -1;
    std::string formatCode;
    bool date = false, time = false;  // which parts of a date-time were typed
};

// Numbers ("-1,234.5", "(12)", "$1,234.50", "5 €", "12%", "1e3"), dates ("1/15/2024", "1/15/24",
// "2024-01-15", each optionally followed by a time), times ("14:30", "12:30 PM", "2:05:09 am") and
// error literals ("#N/A"); surrounding spaces are ignored. Nothing for any other text.
std::optional<TypedEntry> readTypedEntry(std::string_view text);

}  // namespace tabulon
