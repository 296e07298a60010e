/*
 * Matches a request to a route by method and exact decoded path, runs the route's chain and
 * returns the finished reply. Middleware is copied into each chain when the route is added, so a
 * match needs one lookup and one run. Without a match, a path that differs from a route only by
 * its trailing slash is redirected, and the rest pass the middleware alone and end as 404 unless
 * it answers otherwise. handle() wraps this with the request id and the metrics.
 */
#include "http/engine.hpp"

#include "http/redirect.hpp"
#include "http/request_target.hpp"

namespace tabulon::http {

void Engine::use(HandlerFunc middleware) { middleware_.push_back(std::move(middleware)); }

void Engine::addRoute(std::string_view method, const std::string& path, HandlerFunc handler, RunOn runOn) {
    // A copy: middleware added by a later use() does not reach this route.
    HandlerChain chain = middleware_;
    chain.push_back(std::move(handler));
    // Every method other than GET is stored, and counted, as POST.
    RouteSet& routes = method == "GET" ? getRoutes_ : postRoutes_;
    const metrics::RouteSlot slot = metrics::routeSlot(method == "GET" ? "GET" : "POST", path);
    // Adding the same method and path again replaces the earlier route.
    routes[path] = Route{std::move(chain), runOn, slot, path};
}

const Engine::RouteSet* Engine::routesFor(std::string_view method) const {
    if (method == "GET") return &getRoutes_;
    if (method == "POST") return &postRoutes_;
    // Other methods, HEAD and OPTIONS among them, have no table and so never match a route.
    return nullptr;
}

const Engine::Route* Engine::find(std::string_view method, const std::string& path) const {
    const RouteSet* routes = routesFor(method);
    if (!routes) return nullptr;
    const auto it = routes->find(path);
    return it == routes->end() ? nullptr : &it->second;
}

bool Engine::hasTrailingSlashTwin(const RouteSet& routes, const std::string& path) const {
    // Without its slash the root would become an empty path.
    if (path == "/") return false;
    if (path.ends_with('/')) return routes.contains(path.substr(0, path.size() - 1));
    return routes.contains(path + '/');
}

const Engine::Route* Engine::routeOf(const Request& request) const {
    const Result<RequestTarget> target = parseRequestTarget(request.target());
    // A target that does not parse counts as unmatched, so its slot is unmatchedSlot() and it is
    // not sent to the worker pool.
    return target ? find(request.method_string(), target->path) : nullptr;
}

bool Engine::runsOnWorkerPool(const Request& request) const {
    const Route* route = routeOf(request);
    return route && route->runOn == RunOn::workerPool;
}

metrics::RouteSlot Engine::slotFor(const Request& request) const {
    const Route* route = routeOf(request);
    return route ? route->slot : metrics::unmatchedSlot();
}

Reply Engine::handle(Request& request, std::string peerAddress, memory::Reservation bodyMemory) const {
    const auto start = std::chrono::steady_clock::now();
    Context context(request, std::move(peerAddress), std::move(bodyMemory));
    // Stays unmatched for redirects and 404s; dispatch() changes it only when a route is found.
    metrics::RouteSlot slot = metrics::unmatchedSlot();
    Reply reply = dispatch(context, slot);
    // Last, so that the headers every reply has always carried keep their order.
    reply.set("X-Request-Id", context.requestId());
    metrics::recordRequest(slot, static_cast<int>(reply.result_int()), std::chrono::steady_clock::now() - start);
    return reply;
}

Reply Engine::dispatch(Context& context, metrics::RouteSlot& slot) const {
    const Request& request = context.request();
    if (const Route* route = find(context.method(), context.path())) {
        slot = route->slot;
        // The context keeps only a view of this path, so it must point into the route table and
        // not at a temporary.
        context.setRoute(route->path);
        context.run(route->chain);
        context.finish();
        return std::move(context.reply());
    }
    // The redirect returns before any middleware runs, so it carries none of the headers
    // middleware would set.
    if (const RouteSet* routes = routesFor(context.method()); routes && hasTrailingSlashTwin(*routes, context.path())) {
        return trailingSlashRedirect(request, context.path());
    }
    // Set before the middleware runs, so that it sees 404 as the pending status. The plain text
    // follows only if nobody wrote a reply or changed the status; an OPTIONS request that the
    // cross-origin middleware ended with 204 keeps that answer.
    context.setStatus(404);
    context.run(middleware_);
    if (!context.written() && context.status() == 404) {
        context.setHeader("Content-Type", "text/plain");
        context.write("404 page not found");
    }
    context.finish();
    return std::move(context.reply());
}

}  // namespace tabulon::http
