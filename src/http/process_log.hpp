#pragma once
// The process log on standard error, and whole-entry writes to standard output.
#include <chrono>
#include <string>
#include <string_view>

namespace tabulon::http {

// Local time as "YYYY/MM/DD<separator>hh:mm:ss".
std::string formatLocalTime(std::chrono::system_clock::time_point when, std::string_view separator = " ");

// Each call is one write of the whole text; concurrent calls never interleave.
void writeStandardOutput(std::string_view text);

// One process-log entry: prefix, local date and time, a space, the message, and a line
// feed unless the message already ends with one.
void logProcess(std::string_view message, std::string_view prefix = {});

}  // namespace tabulon::http
