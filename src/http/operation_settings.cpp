/*
 * Reads the service's run settings from environment variables into a struct that starts with its
 * defaults, so a variable that is unset or empty leaves the default in place. The first value that
 * is not understood ends the reading with an error that quotes it.
 */
#include "http/operation_settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tabulon::http {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

Result<OperationSettings> readOperationSettings() {
    OperationSettings settings;
    if (const std::string_view drain = environment("TABULON_DRAIN_S"); !drain.empty()) {
        constexpr long longest = 24 * 3600;
        long seconds = -1;
        const auto [end, ec] = std::from_chars(drain.data(), drain.data() + drain.size(), seconds);
        // from_chars stops at the first character it cannot use, so the check on end refuses
        // "30s", which would otherwise pass as 30.
        if (ec != std::errc() || end != drain.data() + drain.size() || seconds < 0 || seconds > longest) {
            return makeError("TABULON_DRAIN_S must be a whole number of seconds from 0 to 86400, not \"" +
                             std::string(drain) + "\"");
        }
        settings.drain = std::chrono::seconds(seconds);
    }
    if (const std::string_view format = environment("TABULON_LOG_FORMAT"); format == "json") {
        settings.logFormat = AccessLogFormat::json;
    } else if (!format.empty() && format != "text") {
        return makeError("TABULON_LOG_FORMAT must be \"text\" or \"json\", not \"" + std::string(format) + "\"");
    }
    return settings;
}

}  // namespace tabulon::http
