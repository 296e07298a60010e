#pragma once
// The HTTP/1 server: accepts connections and hands every request to the engine.
#include "http/engine.hpp"
#include "result.hpp"

#include <string>

namespace tabulon::http {

class Server {
public:
    explicit Server(const Engine& engine) : engine_(engine) {}

    // Listens on "host:port" (an empty host means every interface, IPv4 and IPv6) and serves
    // until the listening socket fails; returns only with that failure.
    Status listenAndServe(const std::string& address);

private:
    const Engine& engine_;
};

}  // namespace tabulon::http
