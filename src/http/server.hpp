#pragma once
// The HTTP/1 server: accepts connections and hands every request to the engine.
#include "http/engine.hpp"
#include "http/settings.hpp"
#include "result.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace tabulon::http {

// What SIGTERM or SIGINT does: stop accepting, let the requests in flight finish for up to
// `drain`, then return. A second signal, or the drain time running out, ends the process at once
// (status 0) after `abandon` has cleaned up what the unfinished requests leave.
struct StopPolicy {
    std::chrono::seconds drain{30};
    std::function<void()> abandon = [] {};
};

class Server {
public:
    Server(const Engine& engine, const Settings& settings, StopPolicy stop = {})
        : engine_(engine), settings_(settings), stop_(std::move(stop)) {}

    // Listens on "host:port" (an empty host means every interface, IPv4 and IPv6; an IPv6 host
    // may stand in brackets) and serves until the listening socket fails, which it returns, or
    // until a stop has drained, which returns success. `onBound` hears the bound address as
    // "host:port" once the socket listens.
    Status listenAndServe(const std::string& address, const std::function<void(const std::string&)>& onBound = {});

private:
    const Engine& engine_;
    const Settings& settings_;
    StopPolicy stop_;
};

}  // namespace tabulon::http
