/*
 * Starts the HTTP service on the configured port and registers its middleware and routes. Start
 * asks setupRoutes for a complete engine before it creates the server, then stays in
 * listenAndServe and passes on its Status. Routes that handle workbooks ask for the worker pool,
 * while health and metrics take the default.
 */
#include "tabulon.hpp"

#include "http/metrics_route.hpp"
#include "http/middleware.hpp"
#include "http/process_log.hpp"
#include "http/response.hpp"
#include "http/server.hpp"
#include "workbook/chart_handler.hpp"
#include "workbook/file_info_handler.hpp"
#include "workbook/read_handler.hpp"
#include "workbook/temporary_files.hpp"
#include "workbook/write_handler.hpp"

namespace tabulon {

Status Tabulon::Start() {
    const http::Engine engine = setupRoutes();
    http::logProcess("Tabulon starting on port " + port);
    http::Server server(engine, http::StopPolicy{operations.drain, abandonTemporaryFiles});
    // With port "8080" the address is ":8080", with no host in front.
    return server.listenAndServe(":" + port);
}

http::Engine Tabulon::setupRoutes() {
    http::Engine engine;
    engine.use(http::accessLogMiddleware(http::standardOutputTakesColour(), operations.logFormat));
    engine.use(http::recoveryMiddleware);
    engine.use(http::corsMiddleware);
    // The lambda holds this, since health is a member function, so the object must outlive the
    // engine returned here.
    engine.addRoute("GET", "/api/v1/health", [this](http::Context& ctx) { health(ctx); });
    engine.addRoute("POST", "/api/v1/read", readExcel, http::RunOn::workerPool);
    engine.addRoute("GET", "/api/v1/file-info", getFileInfo, http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/write", writeExcel, http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/chart", createChart, http::RunOn::workerPool);
    engine.addRoute("GET", "/metrics", http::serveMetrics);
    return engine;
}

void Tabulon::health(http::Context& ctx) {
    json::Object data{{"status", "healthy"}, {"service", "tabulon"}, {"version", "1.0.0"}};
    http::renderResponse(ctx, 200, http::successResponse(std::move(data), "Service is running"));
}

}  // namespace tabulon
