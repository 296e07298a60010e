#pragma once
// The settings of running as a service: how long a stop waits, and the access log's form.
#include "http/middleware.hpp"
#include "result.hpp"

#include <chrono>

namespace tabulon::http {

struct OperationSettings {
    std::chrono::seconds drain{30};  // TABULON_DRAIN_S: requests in flight may finish this long
    AccessLogFormat logFormat = AccessLogFormat::text;  // TABULON_LOG_FORMAT: "text" or "json"
};

// From the environment; a value that is given but not understood is refused, naming it.
Result<OperationSettings> readOperationSettings();

}  // namespace tabulon::http
