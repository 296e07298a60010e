#pragma once
// The three middleware that every request passes.
#include "http/client_address.hpp"
#include "http/context.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace tabulon::http {

// What one access line says about a finished request.
struct AccessRecord {
    std::chrono::system_clock::time_point completed;
    int status = 0;
    std::chrono::nanoseconds latency{};
    std::string client;
    std::string method;
    std::string path;  // percent-decoded
    std::string rawQuery;
    std::vector<std::string> errors;
    // Written by the structured format only.
    std::string requestId;
    std::string route;
    std::string filePath;
    std::string errorText;
};

enum class AccessLogFormat { text, json };

// The access line with the request's recorded errors under it.
std::string formatAccessLine(const AccessRecord& record, bool coloured);

// One JSON object on one line: time, id, method, path, route, status, duration, client, file path
// and error text.
std::string formatAccessJson(const AccessRecord& record);

// Colour only for a terminal whose TERM is not "dumb".
bool standardOutputTakesColour();

// Writes one access line to standard output after the rest of the chain has run; the client is
// the one the trusted proxies name (any peer, when none is given).
HandlerFunc accessLogMiddleware(bool coloured = standardOutputTakesColour(),
                                AccessLogFormat format = AccessLogFormat::text,
                                std::vector<AddressRange> trustedProxies = {});

// Turns an exception escaping the rest of the chain into a fault block and a bare 500.
void recoveryMiddleware(Context& ctx);

// Cross-origin headers on every reply; OPTIONS ends here with 204.
void corsMiddleware(Context& ctx);

// Sets the cross-origin headers naming `allowOrigin`; answers OPTIONS with 204 and says so.
bool answerCrossOrigin(Context& ctx, std::string_view allowOrigin);

}  // namespace tabulon::http
