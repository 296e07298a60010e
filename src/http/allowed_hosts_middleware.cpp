#include "http/guard_middleware.hpp"

#include "http/response.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace tabulon::http {
namespace {

// "example.org:8080" → "example.org", "[::1]:8080" → "[::1]"; a host without a port stays.
std::string_view withoutPort(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) return host;
    return host.substr(0, colon);
}

}  // namespace

HandlerFunc allowedHostsMiddleware(std::vector<std::string> hosts) {
    return [hosts = std::move(hosts)](Context& ctx) {
        const std::string_view host = ctx.header("Host");
        const bool listed = !host.empty() && std::any_of(hosts.begin(), hosts.end(), [&](const std::string& allowed) {
            return boost::beast::iequals(allowed, host) || boost::beast::iequals(allowed, withoutPort(host));
        });
        if (listed) return ctx.next();
        renderResponse(ctx, 421, failureResponse("host not allowed: " + std::string(host), "host_not_allowed"));
        ctx.abortWithStatus(421);
    };
}

}  // namespace tabulon::http
