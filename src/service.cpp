#include "service.hpp"

#include "http/middleware.hpp"
#include "http/process_log.hpp"
#include "http/server.hpp"
#include "api/chart_handler.hpp"
#include "api/file_info_handler.hpp"
#include "api/read_handler.hpp"
#include "api/write_handler.hpp"

namespace tabulon {

Status Tabulon::Start() {
    const http::Engine engine = setupRoutes();
    http::logProcess("Tabulon starting on port " + port);
    http::Server server(engine);
    return server.listenAndServe(":" + port);
}

http::Engine Tabulon::setupRoutes() {
    http::Engine engine;
    engine.use(http::accessLogMiddleware());
    engine.use(http::recoveryMiddleware);
    engine.use(http::corsMiddleware);
    engine.addRoute("GET", "/api/v1/health", replying(health));
    engine.addRoute("POST", "/api/v1/read", replying(readExcel), http::RunOn::workerPool);
    engine.addRoute("GET", "/api/v1/file-info", replying(getFileInfo), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/write", replying(writeExcel), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/chart", replying(createChart), http::RunOn::workerPool);
    return engine;
}

RouteReply Tabulon::health(const http::Context&) {
    return Success{json::Object{{"status", "healthy"}, {"service", "tabulon"}, {"version", "1.0.0"}},
                   "Service is running"};
}

}  // namespace tabulon
