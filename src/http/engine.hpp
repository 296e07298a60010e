#pragma once
// Route table, global middleware, trailing-slash redirects and the 404 of unmatched requests.
#include "http/context.hpp"
#include "metrics/metrics.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace tabulon::http {

// Where a route's chain runs: cheap routes on the connection's own thread, routes that may
// take long on the worker pool so that they never hold up other connections.
enum class RunOn { connectionThread, workerPool };

class Engine {
public:
    // Global middleware; add them before the routes, whose chains are fixed when added.
    void use(HandlerFunc middleware);
    void addRoute(std::string_view method, const std::string& path, HandlerFunc handler,
                  RunOn runOn = RunOn::connectionThread);

    bool runsOnWorkerPool(const Request& request) const;
    // Where the server counts a reply it gives by itself (a refused body): the route's, when one matches.
    metrics::RouteSlot slotFor(const Request& request) const;
    // Runs the request through the engine and returns the complete reply (status, headers, body);
    // `bodyMemory` counts the body until the handler lets it go.
    Reply handle(Request& request, std::string peerAddress, memory::Reservation bodyMemory = {}) const;

private:
    struct Route {
        HandlerChain chain;
        RunOn runOn;
        metrics::RouteSlot slot;
        std::string path;
    };
    using RouteSet = std::unordered_map<std::string, Route>;

    const RouteSet* routesFor(std::string_view method) const;
    const Route* find(std::string_view method, const std::string& path) const;
    const Route* routeOf(const Request& request) const;
    bool hasTrailingSlashTwin(const RouteSet& routes, const std::string& path) const;
    Reply dispatch(Context& context, metrics::RouteSlot& slot) const;

    HandlerChain middleware_;
    RouteSet getRoutes_;
    RouteSet postRoutes_;
};

}  // namespace tabulon::http
