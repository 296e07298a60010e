#pragma once
// The optional guards in front of the handlers: allowed hosts, allowed origins, a bearer token.
// Each refusal is the reply envelope and ends the chain before any file work.
#include "http/context.hpp"

#include <string>
#include <vector>

namespace tabulon::http {

// 421 unless the Host header names a listed host, with or without its (digits only) port, and so
// does an absolute URL target; 400 for more than one Host header (against DNS rebinding, where a
// web page reaches the service under a name of its own).
HandlerFunc allowedHostsMiddleware(std::vector<std::string> hosts);

// In place of the permissive cross-origin headers: a listed Origin is named back (with
// "Vary: Origin"), any other is refused 403, even for requests a browser sends without asking
// first; requests without an Origin pass unless Sec-Fetch-Site says another site sent them.
// OPTIONS ends here with 204.
HandlerFunc allowedOriginsMiddleware(std::vector<std::string> origins);

// 401 with "WWW-Authenticate: Bearer" unless "Authorization: Bearer <token>" carries the token;
// the path `open` (health) needs none.
HandlerFunc bearerTokenMiddleware(const std::string& token, std::string open);

}  // namespace tabulon::http
