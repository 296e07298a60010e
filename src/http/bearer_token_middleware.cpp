#include "http/guard_middleware.hpp"

#include "http/response.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <boost/beast/core/string.hpp>

#include <array>

namespace tabulon::http {
namespace {

using Digest = std::array<unsigned char, 32>;

// Digests of equal length compared in constant time: neither the token's length nor how much
// of it a guess matched shows in the time of the reply.
Digest digestOf(std::string_view text) {
    Digest digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

std::string_view presentedToken(std::string_view authorization) {
    constexpr std::string_view scheme = "Bearer ";
    if (!boost::beast::iequals(authorization.substr(0, scheme.size()), scheme)) return {};
    return authorization.substr(scheme.size());
}

}  // namespace

HandlerFunc bearerTokenMiddleware(const std::string& token, std::string open) {
    return [expected = digestOf(token), open = std::move(open)](Context& ctx) {
        if (ctx.path() == open) return ctx.next();
        const Digest presented = digestOf(presentedToken(ctx.header("Authorization")));
        if (CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0) return ctx.next();
        ctx.setHeader("WWW-Authenticate", "Bearer");
        renderResponse(ctx, 401, failureResponse("a valid bearer token is required", "unauthorized"));
        ctx.abortWithStatus(401);
    };
}

}  // namespace tabulon::http
