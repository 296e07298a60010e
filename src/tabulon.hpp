#pragma once
// The service object: its port, its routes and its handlers.
#include "http/engine.hpp"
#include "http/operation_settings.hpp"
#include "result.hpp"

#include <string>

namespace tabulon {

class Tabulon {
public:
    std::string port;  // as the operator gave it; only written into the log and the listen address
    http::OperationSettings operations{};

    // Serves until the server cannot start or stops; returns why.
    Status Start();
    http::Engine setupRoutes();

    void health(http::Context& ctx);
};

}  // namespace tabulon
