#pragma once
// Every setting of the service, read from the environment once at start and passed to what
// needs it. Each member is unset unless its variable is given, and unset means the behaviour
// the service has always had.
#include "http/client_address.hpp"
#include "http/middleware.hpp"
#include "result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tabulon::http {

struct Settings {
    std::string port = "8080";                          // PORT, as the operator gave it
    std::string listenHost;                             // TABULON_LISTEN; empty: every interface
    std::string root;                                   // TABULON_ROOT; empty: every path the process reaches
    std::string token;                                  // TABULON_TOKEN or TABULON_TOKEN_FILE; never logged
    std::vector<std::string> allowedOrigins;            // TABULON_ALLOWED_ORIGINS
    std::vector<std::string> allowedHosts;              // TABULON_ALLOWED_HOSTS
    std::vector<AddressRange> trustedProxies;           // TABULON_TRUSTED_PROXIES; empty: every peer
    std::optional<std::uint64_t> maxBodyBytes;          // TABULON_MAX_BODY_MB
    std::optional<std::chrono::seconds> headerTimeout;  // TABULON_HEADER_TIMEOUT_S
    std::optional<std::chrono::seconds> idleTimeout;    // TABULON_IDLE_TIMEOUT_S
    std::optional<std::chrono::seconds> bodyTimeout;    // TABULON_BODY_TIMEOUT_S; unset: bodyTime()'s default
    std::optional<std::uint64_t> memoryBudgetBytes;     // TABULON_MEMORY_MB; unset: 3/4 of the machine's
    std::optional<std::uint64_t> requestMemoryBytes;    // TABULON_REQUEST_MEMORY_MB; unset: memory's default
    std::chrono::seconds drain{30};                     // TABULON_DRAIN_S: a stop waits this long
    AccessLogFormat logFormat = AccessLogFormat::text;  // TABULON_LOG_FORMAT: "text" or "json"
    std::uint64_t cacheBytes = 256u << 20;              // TABULON_CACHE_MB: the workbook cache; 0 turns it off
    bool anyGiven = false;                              // some TABULON_* variable was given

    // How long a body may go without a byte arriving before its connection is closed.
    std::chrono::seconds bodyTime() const { return bodyTimeout.value_or(std::chrono::seconds(60)); }
    // The listen address as the server takes it: "host:port", an empty host for every interface.
    std::string listenAddress() const;
    // The protections that are on, as the line after the bind names them; empty when none is.
    std::vector<std::string> protections() const;
};

// Reads the variables through `lookup` (the environment in the program, a table in tests); fails
// with the variable's name and what is wrong with its value.
using EnvironmentLookup = std::function<const char*(const char* name)>;
Result<Settings> readSettings(EnvironmentLookup lookup);

}  // namespace tabulon::http
