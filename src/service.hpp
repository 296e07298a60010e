#pragma once
// The service object: its port, its routes and its handlers.
#include "api/route_reply.hpp"
#include "http/engine.hpp"
#include "http/settings.hpp"
#include "result.hpp"

#include <string>

namespace tabulon {

class Tabulon {
public:
    http::Settings settings;  // the port as the operator gave it, and every optional protection

    // Serves until the server cannot start or stops; returns why.
    Status Start();
    http::Engine setupRoutes();

    static RouteReply health(const http::Context& ctx);
};

}  // namespace tabulon
