/*
 * Splits a request target into a decoded path and a raw query, and separately picks the host and
 * port out of an absolute URL. The helpers pass views into the caller's text. targetAuthority
 * returns such a view, so that text must outlive it, while RequestTarget holds its own copies.
 */
#include "http/request_target.hpp"

#include <optional>

#include "http/url_decoding.hpp"

namespace tabulon::http {
namespace {

// What follows "scheme://" in an absolute URL; nothing for any other form.
std::optional<std::string_view> afterScheme(std::string_view target) {
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    for (char c : target.substr(0, scheme)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    return target.substr(scheme + 3);
}

// The path-and-query part of the target, or nothing when the form is not accepted.
std::optional<std::string_view> pathAndQuery(std::string_view target) {
    if (target == "*" || target.starts_with('/')) return target;
    const auto rest = afterScheme(target);
    if (!rest) return std::nullopt;
    const std::size_t end = rest->find_first_of("/?");
    return end == std::string_view::npos ? std::string_view() : rest->substr(end);
}

}  // namespace

std::optional<std::string_view> targetAuthority(std::string_view target) {
    if (target.starts_with('/')) return std::nullopt;
    auto rest = afterScheme(target);
    if (!rest) return std::nullopt;
    std::string_view authority = rest->substr(0, rest->find_first_of("/?#"));
    // User information ends at the last '@', so "user@host:80" leaves "host:80".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

Result<RequestTarget> parseRequestTarget(std::string_view target) {
    const auto part = pathAndQuery(target);
    if (!part) return makeError("invalid request target");
    RequestTarget out;
    std::string_view path = *part;
    // The query is cut off before decoding, so an escaped question mark, %3F, stays in the path
    // instead of starting a query.
    if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
        out.hasQuery = true;
        out.rawQuery = std::string(path.substr(mark + 1));
        path = path.substr(0, mark);
    }
    Result<std::string> decoded = percentDecode(path);
    RETURN_IF_ERROR(decoded);
    out.path = std::move(decoded).value();
    return out;
}

}  // namespace tabulon::http
