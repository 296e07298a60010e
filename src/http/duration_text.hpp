#pragma once
// Durations as short texts such as 85.041µs, 1.5ms or 1h2m3.5s.
#include <chrono>
#include <string>

namespace tabulon::http {

std::string formatDuration(std::chrono::nanoseconds duration);

}  // namespace tabulon::http
