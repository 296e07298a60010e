#include "http/guard_middleware.hpp"

#include "http/request_target.hpp"
#include "http/response.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace tabulon::http {
namespace {

// "example.org:8080" → "example.org", "[::1]:8080" → "[::1]"; a host without a port stays, and so
// does one whose port is not digits, which then matches no listed host.
std::string_view withoutPort(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) return host;
    const std::string_view port = host.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return host;
    return host.substr(0, colon);
}

void refuse(Context& ctx, int status, const std::string& error, std::string_view code) {
    renderResponse(ctx, status, failureResponse(error, std::string(code)));
    ctx.abortWithStatus(status);
}

}  // namespace

HandlerFunc allowedHostsMiddleware(std::vector<std::string> hosts) {
    return [hosts = std::move(hosts)](Context& ctx) {
        const Request& request = ctx.request();
        if (request.count(bhttp::field::host) > 1)
            return refuse(ctx, 400, "more than one Host header", "invalid_request");
        auto listed = [&](std::string_view host) {
            return !host.empty() && std::any_of(hosts.begin(), hosts.end(), [&](const std::string& allowed) {
                return boost::beast::iequals(allowed, host) || boost::beast::iequals(allowed, withoutPort(host));
            });
        };
        // An absolute URL names the host the request is for, whatever the Host header says.
        const std::string_view host = ctx.header("Host");
        const std::optional<std::string_view> authority = targetAuthority(request.target());
        if (!listed(host)) return refuse(ctx, 421, "host not allowed: " + std::string(host), "host_not_allowed");
        if (authority && !listed(*authority))
            return refuse(ctx, 421, "host not allowed: " + std::string(*authority), "host_not_allowed");
        ctx.next();
    };
}

}  // namespace tabulon::http
