/*
 * Renders the record of a finished request as one JSON object on a line of its own. The completion
 * time is split into UTC calendar fields and the failure texts are joined into one string before
 * the object is encoded. An empty query, file path or error leaves its key out, while the other
 * keys are written even when their text is empty.
 */
#include "http/middleware.hpp"

#include "json/writer.hpp"

#include <ctime>

namespace tabulon::http {
namespace {

json::DateTime utcTime(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    json::DateTime time;
    time.year = utc.tm_year + 1900;
    time.month = utc.tm_mon + 1;
    time.day = utc.tm_mday;
    time.hour = utc.tm_hour;
    time.minute = utc.tm_min;
    time.second = utc.tm_sec;
    // Flooring the time first keeps this remainder between 0 and 999999999, even before 1970: a
    // quarter second before the epoch becomes second -1 plus 750000000.
    time.nanosecond = static_cast<int>(std::chrono::duration_cast<std::chrono::nanoseconds>(when - seconds).count());
    return time;
}

// The envelope's failure text, then anything recorded while replying.
std::string errorText(const AccessRecord& record) {
    std::string text = record.errorText;
    for (const std::string& e : record.errors) text += (text.empty() ? "" : "; ") + e;
    return text;
}

}  // namespace

std::string formatAccessJson(const AccessRecord& record) {
    json::Object line{
        {"time", utcTime(record.completed)},
        {"id", record.requestId},
        {"method", record.method},
        {"path", record.path},
        {"route", record.route},
        {"status", static_cast<std::int64_t>(record.status)},
        {"duration_ms", static_cast<double>(record.latency.count()) / 1e6},
        {"client", record.client},
    };
    if (!record.rawQuery.empty()) line.emplace("query", record.rawQuery);
    if (!record.filePath.empty()) line.emplace("file_path", record.filePath);
    if (std::string error = errorText(record); !error.empty()) line.emplace("error", std::move(error));
    // Texts that are not UTF-8 are written with replacement characters; only numbers can fail.
    Result<std::string> text = json::encode(json::Value(std::move(line)));
    // A line is returned even when encoding fails, so the caller needs no error path.
    return (text ? *text : std::string("{}")) + "\n";
}

}  // namespace tabulon::http
