/*
 * Brings the HTTP service up from its settings and names the routes it answers. Start builds the
 * engine through setupRoutes, prepares the cache budget and the served folder, and only then hands
 * control to the server, whose result it returns. Both methods read the same settings member, so
 * it has to be filled in before Start is called.
 */
#include "service.hpp"

#include "api/chart_handler.hpp"
#include "api/file_info_handler.hpp"
#include "api/openapi_handler.hpp"
#include "api/read_handler.hpp"
#include "api/values_read_handler.hpp"
#include "api/values_write_handler.hpp"
#include "api/write_handler.hpp"
#include "cache/workbook_cache.hpp"
#include "files/served_folder.hpp"
#include "files/temporary_files.hpp"
#include "http/guard_middleware.hpp"
#include "http/metrics_route.hpp"
#include "http/middleware.hpp"
#include "http/process_log.hpp"
#include "http/server.hpp"

namespace tabulon {

namespace {

// Shared by the route and the bearer token middleware, so that both name the same path.
constexpr const char* healthPath = "/api/v1/health";

// Said once the socket listens, and only when the operator gave a setting: with none, the
// start-up line is all the process writes.
void logListening(const http::Settings& settings, const std::string& bound) {
    if (!settings.anyGiven) return;
    const std::vector<std::string> on = settings.protections();
    if (on.empty()) {
        http::logProcess("Listening on " + bound +
                         " with no protection on: every path the process can reach is open to any client and web page");
        return;
    }
    // With two protections a and b the line ends in "with a, b": the first follows a space, the
    // second a comma.
    std::string line = "Listening on " + bound + " with";
    for (std::size_t i = 0; i < on.size(); ++i) line += (i == 0 ? " " : ", ") + on[i];
    http::logProcess(line);
}

}  // namespace

Status Tabulon::Start() {
    const http::Engine engine = setupRoutes();
    http::logProcess("Tabulon starting on port " + settings.port);
    // Budget and folder are set before the server exists, so no request it serves can come ahead
    // of them.
    workbookCache().setBudget(settings.cacheBytes);
    if (!settings.root.empty()) {
        Result<ServedFolder> folder = ServedFolder::open(settings.root);
        // A root that cannot be opened ends Start here, before anything listens.
        RETURN_IF_ERROR(folder);
        serveBeneath(std::move(*folder));
    }
    http::Server server(engine, settings, http::StopPolicy{settings.drain, abandonTemporaryFiles});
    return server.listenAndServe(settings.listenAddress(),
                                 [this](const std::string& bound) { logListening(settings, bound); });
}

http::Engine Tabulon::setupRoutes() {
    http::Engine engine;
    engine.use(
        http::accessLogMiddleware(http::standardOutputTakesColour(), settings.logFormat, settings.trustedProxies));
    engine.use(http::recoveryMiddleware);
    if (!settings.allowedHosts.empty()) engine.use(http::allowedHostsMiddleware(settings.allowedHosts));
    // Exactly one of the two origin middlewares is registered, chosen by whether the operator
    // listed any origins.
    if (settings.allowedOrigins.empty())
        engine.use(http::corsMiddleware);
    else
        engine.use(http::allowedOriginsMiddleware(settings.allowedOrigins));
    if (!settings.token.empty()) engine.use(http::bearerTokenMiddleware(settings.token, healthPath));
    engine.addRoute("GET", healthPath, replying(health));
    // The workbook handlers ask for the worker pool; health, the OpenAPI route and the metrics
    // keep addRoute's default.
    engine.addRoute("POST", "/api/v1/read", replying(readExcel), http::RunOn::workerPool);
    engine.addRoute("GET", "/api/v1/file-info", replying(getFileInfo), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/write", replying(writeExcel), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/chart", replying(createChart), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/values/get", replying(getValues), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/values/batch-get", replying(batchGetValues), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/values/update", replying(updateValues), http::RunOn::workerPool);
    engine.addRoute("POST", "/api/v1/values/append", replying(appendValues), http::RunOn::workerPool);
    engine.addRoute("GET", "/api/v1/openapi.json", serveOpenApi);
    engine.addRoute("GET", "/metrics", http::serveMetrics);
    return engine;
}

// Answers from constants alone, without looking at the cache, the folder or the context: "healthy"
// means that the process can reply, not that workbooks can be read.
RouteReply Tabulon::health(const http::Context&) {
    return Success{json::Object{{"status", "healthy"}, {"service", "tabulon"}, {"version", "1.0.0"}},
                   "Service is running"};
}

}  // namespace tabulon
