#pragma once
// The HTTP/1 server: accepts connections and hands every request to the engine.
#include "http/engine.hpp"
#include "http/settings.hpp"
#include "result.hpp"

#include <functional>
#include <string>

namespace tabulon::http {

class Server {
public:
    Server(const Engine& engine, const Settings& settings) : engine_(engine), settings_(settings) {}

    // Listens on "host:port" (an empty host means every interface, IPv4 and IPv6; an IPv6 host
    // may stand in brackets) and serves until the listening socket fails; returns only with that
    // failure. `onBound` hears the bound address as "host:port" once the socket listens.
    Status listenAndServe(const std::string& address, const std::function<void(const std::string&)>& onBound = {});

private:
    const Engine& engine_;
    const Settings& settings_;
};

}  // namespace tabulon::http
