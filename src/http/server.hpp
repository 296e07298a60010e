#pragma once
// The HTTP/1 server: accepts connections and hands every request to the engine.
#include "http/engine.hpp"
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
    explicit Server(const Engine& engine, StopPolicy stop = {}) : engine_(engine), stop_(std::move(stop)) {}

    // Listens on "host:port" (an empty host means every interface, IPv4 and IPv6) and serves
    // until the listening socket fails, which it returns, or until a stop has drained, which
    // returns success.
    Status listenAndServe(const std::string& address);

private:
    const Engine& engine_;
    StopPolicy stop_;
};

}  // namespace tabulon::http
