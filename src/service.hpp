#pragma once
// The service object: its port, its routes and its handlers.
#include "api/route_reply.hpp"
#include "http/engine.hpp"
#include "result.hpp"

#include <string>

namespace tabulon {

class Tabulon {
public:
    std::string port;  // as the operator gave it; only written into the log and the listen address

    // Serves until the server cannot start or stops; returns why.
    Status Start();
    http::Engine setupRoutes();

    static RouteReply health(const http::Context& ctx);
};

}  // namespace tabulon
